/*
 * Checks the JSON form of paths and shapes in both directions: exact compact text on the way out;
 * points, handles and closed flag on the way back. The helpers wrap a RapidJSON writer or parser
 * around the QKUtilTools calls, so the tests deal in strings and geometry. Well-formed input must
 * survive the round trip, while parts of the wrong structure are dropped one by one and their
 * valid neighbours kept. The last test uses a child process so that it can count printed warnings
 * as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "QKUtilTools.h"
#include "support/TestUtil.h"

using namespace QKEdit;

namespace {

// The compact text that write produces.
std::string written(const std::function<void(QKJsonWriter&)>& write) {
    rapidjson::StringBuffer buffer;
    QKJsonWriter writer(buffer);
    write(writer);
    // IsComplete holds only once a whole root value has been closed, so an array or object left
    // open by write fails here.
    EXPECT_TRUE(writer.IsComplete());
    return buffer.GetString();
}

std::string pathJson(const QKDNSegmentPath& p) {
    return written([&](QKJsonWriter& w) { QKUtilTools::QKSegmentPathToJson(p, w); });
}

std::string shapeJson(const QKDNShape& s) {
    return written([&](QKJsonWriter& w) { QKUtilTools::QKShapeToJson(s, w); });
}

QKDNSegmentPath readPath(const std::string& text) {
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    // The text must be valid JSON even in the malformed cases, which are wrong in structure only.
    // EXPECT is used because ASSERT cannot leave a function that returns a value.
    EXPECT_FALSE(doc.HasParseError()) << text;
    return QKUtilTools::CreatePathFromJson(doc);
}

QKDNShape readShape(const std::string& text) {
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    EXPECT_FALSE(doc.HasParseError()) << text;
    return QKUtilTools::CreateShapeFromJson(doc);
}

// Points and handles equal as floats, and the same closed flag.
void expectEqualPaths(const QKDNSegmentPath& a, const QKDNSegmentPath& b) {
    ASSERT_EQ(a.points.size(), b.points.size());
    EXPECT_EQ(a.closed, b.closed);
    for (size_t i = 0; i < a.points.size(); ++i) {
        EXPECT_EQ(a.points[i].x, b.points[i].x) << i;
        EXPECT_EQ(a.points[i].y, b.points[i].y) << i;
        // Segment i - 1 joins points i - 1 and i, so its handles are the out-tangent of the first
        // and the in-tangent of the second. They are compared for curves only, since a straight
        // segment is written as its end point alone.
        if (i > 0 && a.isBezierCurve(i - 1)) {
            EXPECT_FLOAT_EQ(a.inTangents[i].x, b.inTangents[i].x) << i;
            EXPECT_FLOAT_EQ(a.inTangents[i].y, b.inTangents[i].y) << i;
            EXPECT_FLOAT_EQ(a.outTangents[i - 1].x, b.outTangents[i - 1].x) << i;
            EXPECT_FLOAT_EQ(a.outTangents[i - 1].y, b.outTangents[i - 1].y) << i;
        }
        EXPECT_EQ(a.isBezierCurve(i), b.isBezierCurve(i)) << i;
    }
}

// One straight and one curved segment, closed. Handles are offsets from their own point: control
// point (10, 5) is (0, 5) from (10, 0) and (0, -5) from (10, 10).
QKDNSegmentPath workedPath() {
    QKDNSegmentPath p;
    p.moveTo(0, 0);
    p.lineTo(10, 0);
    p.bezierTo(10, 5, 10, 5, 10, 10);
    p.closePath(true);
    return p;
}

}  // namespace

TEST(QKShapeJson, WorkedPathIsWrittenExactlyAndReadsBack) {
    QKDNSegmentPath p = workedPath();
    ASSERT_FLOAT_EQ(p.outTangents[1].y, 5);
    ASSERT_FLOAT_EQ(p.inTangents[2].y, -5);
    const std::string text = pathJson(p);
    // A straight entry holds x and y; a curve entry holds the out-tangent of the previous point,
    // the in-tangent, then the end point.
    EXPECT_EQ(text, R"({"close":true,"points":[[0.0,0.0],[10.0,0.0],[0.0,5.0,0.0,-5.0,10.0,10.0]]})");
    expectEqualPaths(readPath(text), p);

    QKDNSegmentPath empty;
    // The flag is set on a path without points, yet the text must say false.
    empty.closePath(true);
    EXPECT_EQ(pathJson(empty), R"({"close":false,"points":[]})");
    EXPECT_TRUE(readPath(pathJson(empty)).empty());

    // Numbers are the floats widened to double, shortest form.
    QKDNSegmentPath fine;
    fine.moveTo(0.1f, -1e-7f);
    fine.lineTo(3.4028235e38f, 1.5f);
    const std::string fineText = pathJson(fine);
    EXPECT_EQ(fineText, R"({"close":false,"points":[[0.10000000149011612,-1.0000000116860974e-7],)"
                        R"([3.4028234663852887e38,1.5]]})");
    expectEqualPaths(readPath(fineText), fine);
    TestUtil::jqCompact({text, pathJson(empty), fineText});
}

TEST(QKShapeJson, MalformedPathObjects) {
    // Expected result per row. "close" counts only as a boolean and only when at least two points
    // survive, so [[3,4]] stays open. Entries need exactly two or six numbers; others are skipped.
    // A curve entry with no point before it merely starts the path, which is why [9,9,9,9,1,2]
    // gives (1, 2).
    struct Row {
        const char* text;
        bool closed;
        std::vector<std::pair<float, float>> points;
    } rows[] = {
        {R"({"close":1,"points":[[0,0],[1,1]]})", false, {{0, 0}, {1, 1}}},
        {R"({"close":"true","points":[[0,0],[1,1]]})", false, {{0, 0}, {1, 1}}},
        {R"({"close":true,"points":[[3,4]]})", false, {{3, 4}}},
        {R"({"close":false,"points":[[0,0],[1,2,3,4],[5,6]]})", false, {{0, 0}, {5, 6}}},
        {R"({"close":true,"points":[[0,0],["a",1],[1,1],7,[2]]})", true, {{0, 0}, {1, 1}}},
        {R"({"points":[[1],[2,3],[4,5]]})", false, {{2, 3}, {4, 5}}},
        {R"({"points":[[9,9,9,9,1,2],[3,4]]})", false, {{1, 2}, {3, 4}}},
        {R"({"points":[[0,0],[1,2,3,4,5,6,7]]})", false, {{0, 0}}},
        {R"({"points":[[0,0],[1e0,2,3,4,5,6],[18446744073709551615,-9223372036854775808]]})", false,
         {{0, 0}, {5, 6}, {1.8446744e19f, -9.223372e18f}}},
        {R"({"close":true})", false, {}},
        {R"({"close":true,"points":{}})", false, {}},
        {R"({"close":true,"points":[]})", false, {}},
        {R"({"close":true,"points":[[1,2,3]]})", false, {}},
        {R"([[0,0],[1,1]])", false, {}},
        {R"("points")", false, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        QKDNSegmentPath p = readPath(r.text);
        EXPECT_EQ(p.closed, r.closed);
        ASSERT_EQ(p.points.size(), r.points.size());
        for (size_t i = 0; i < r.points.size(); ++i) {
            EXPECT_EQ(p.points[i].x, r.points[i].first) << i;
            EXPECT_EQ(p.points[i].y, r.points[i].second) << i;
        }
        // Tangents are indexed by point, so skipped entries must not leave the three arrays at
        // different lengths.
        EXPECT_EQ(p.inTangents.size(), p.points.size());
        EXPECT_EQ(p.outTangents.size(), p.points.size());
    }
    // The curve entry after (0, 0): out-tangent (1, 2) of the previous point
    // and in-tangent (3, 4) of (5, 6).
    QKDNSegmentPath curve = readPath(rows[8].text);
    // The numbers are offsets, so the second control point of this curve is (8, 10), not (3, 4).
    EXPECT_FLOAT_EQ(curve.outTangents[0].x, 1);
    EXPECT_FLOAT_EQ(curve.outTangents[0].y, 2);
    EXPECT_FLOAT_EQ(curve.inTangents[1].x, 3);
    EXPECT_FLOAT_EQ(curve.inTangents[1].y, 4);
}

TEST(QKShapeJson, ShapeArraysRoundTrip) {
    QKDNShape s;
    s.rect(0, 0, 10, 20);
    s.moveTo(100, 100);
    // Clearing keeps the empty path in the list at index 1, so the circle and the open curve sit
    // at 2 and 3 here but at 1 and 2 after reading.
    s.segments().back()->clear();
    s.circle(5, 5, 2.5f);
    s.moveTo(-1, -1);
    s.bezierTo(0.3f, 0.7f, 1, -1);
    s.lineTo(2, 2);

    const std::string text = shapeJson(s);
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    ASSERT_TRUE(doc.IsArray());
    // The empty path is left out.
    EXPECT_EQ(doc.Size(), 3u);

    QKDNShape back = readShape(text);
    ASSERT_EQ(back.segments().size(), 3u);
    expectEqualPaths(*back.segments()[0], *s.segments()[0]);
    expectEqualPaths(*back.segments()[1], *s.segments()[2]);
    expectEqualPaths(*back.segments()[2], *s.segments()[3]);
    EXPECT_EQ(shapeJson(back), text);

    QKDNShape twoWithEmptyBetween;
    twoWithEmptyBetween.moveTo(0, 0);
    twoWithEmptyBetween.lineTo(1, 0);
    twoWithEmptyBetween.moveTo(5, 5);
    twoWithEmptyBetween.segments().back()->clear();
    twoWithEmptyBetween.moveTo(2, 0);
    twoWithEmptyBetween.lineTo(3, 0);
    const std::string two = shapeJson(twoWithEmptyBetween);
    EXPECT_EQ(two, R"([{"close":false,"points":[[0.0,0.0],[1.0,0.0]]},{"close":false,"points":[[2.0,0.0],[3.0,0.0]]}])");
    EXPECT_EQ(shapeJson(QKDNShape()), "[]");
    TestUtil::jqCompact({text, two, shapeJson(QKDNShape())});
}

TEST(QKShapeJson, MalformedShapeArrays) {
    // Only an array is read as a shape, and elements that are not objects are skipped. A path of
    // one point survives but stays open even when "close" is true, as {1, false} shows.
    struct Row {
        const char* text;
        std::vector<std::pair<size_t, bool>> paths;  // points and closed flag per path
    } rows[] = {
        {R"({"close":true,"points":[[0,0],[1,1]]})", {}},
        {R"([1,"a",null,[[0,0]],{"points":[[0,0],[1,1]]}])", {{2, false}}},
        // An element without points starts nothing and closes nothing.
        {R"([{"points":[[0,0],[1,1]]},{"close":true},{"close":true,"points":[]}])", {{2, false}}},
        {R"([{"points":[[0,0],[1,1]],"close":true},{"points":[[5,5]],"close":true}])", {{2, true}, {1, false}}},
        {R"([{"points":[[0,0]]},{"points":[[1,1],[2,2]]}])", {{1, false}, {2, false}}},
        {R"([])", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        QKDNShape s = readShape(r.text);
        ASSERT_EQ(s.segments().size(), r.paths.size());
        for (size_t i = 0; i < r.paths.size(); ++i) {
            EXPECT_EQ(s.segments()[i]->points.size(), r.paths[i].first) << i;
            EXPECT_EQ(s.segments()[i]->closed, r.paths[i].second) << i;
        }
    }
}

TEST(QKShapeJson, NumbersThatAreNotFiniteAreWrittenAsZero) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::string text;
    auto result = TestUtil::runInChild([&] {
        QKDNSegmentPath p;
        // Three values end up not finite: the point's x, the out-tangent's x (infinity minus NaN)
        // and the in-tangent's y. The remaining offsets are ordinary: 0 - 1 = -1 and 0 - 2 = -2.
        p.moveTo(nan, 1);
        p.bezierTo(inf, 0, 0, -inf, 2, 3);
        printf("%s\n", pathJson(p).c_str());
        fflush(stdout);
        return 0;
    });
    ASSERT_TRUE(result.exited);
    ASSERT_EQ(result.exitCode, 0);
    std::vector<std::string> lines = TestUtil::splitLines(result.out);
    ASSERT_FALSE(lines.empty());
    // pathJson finishes before printf prints its result, so the JSON is the last line and the
    // warnings come before it.
    EXPECT_EQ(lines.back(), R"({"close":false,"points":[[0.0,1.0],[0.0,-1.0,-2.0,0.0,2.0,3.0]]})");
    size_t warnings = 0;
    for (const std::string& line : lines) {
        warnings += line.find("[WARNING]") != std::string::npos && line.find("not finite") != std::string::npos;
    }
    EXPECT_EQ(warnings, 3u) << result.out;
    TestUtil::jqCompact({lines.back()});
}
