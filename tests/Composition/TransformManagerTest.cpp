/*
 * Checks keyed transforms from their JSON form to the finished matrices, with GLM as the
 * independent reference. Records are loaded or set by frame, the manager interpolates between
 * them, and its matrix in composition pixels is turned into the centred y-up frame by C * M *
 * inverse(C). The helpers build the same products in GLM, so a change to the order of factors or
 * to a sign shows up as a mismatch. Further tests cover the caches of a record, the anchor offset,
 * loading, merging and copying. Each test builds its own manager or records, and the random inputs
 * use fixed seeds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <rapidjson/document.h>

#include "Base/GlmRef.h"
#include "Composition/TransformManager.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

namespace {

// C maps composition pixels to the centred y-up frame.
glm::mat4 conversion(float width, float height) {
    // Rows (1, 0, 0, -w/2), (0, -1, 0, h/2), (0, 0, -1, 0), (0, 0, 0, 1),
    // given column by column.
    return glm::mat4(1, 0, 0, 0,   //
                     0, -1, 0, 0,  //
                     0, 0, -1, 0,  //
                     -width / 2, height / 2, 0, 1);
}

// Mat4 is a flat array in column order, so row r of column c is m[4 * c + r]; a translation's x is
// at m[12], where GLM has b[3][0].
void expectNear(const Mat4& a, const glm::mat4& b, float tolerance) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            EXPECT_NEAR(a.m[4 * c + r], b[c][r], tolerance) << "row " << r << " column " << c;
        }
    }
}

}  // namespace

// Compares with the full product C * M * inverse(C) for square, wide and very small compositions,
// so that a mix-up of width and height can't pass.
TEST(TransformManagerTest, ConvertsAMatrixToTheCentredFrame) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-3, 3);
    const float sizes[][2] = {{1920, 1080}, {64, 64}, {7, 3}};
    for (const auto& size : sizes) {
        for (int n = 0; n < 20; ++n) {
            glm::mat4 m = glm::translate(glm::mat4(1),
                                         glm::vec3(value(random) * 100, value(random) * 100, value(random)));
            // The fixed 1 in the axis keeps its length above zero; normalizing a zero vector would
            // give NaN and spoil the comparison.
            m = glm::rotate(m, value(random), glm::normalize(glm::vec3(value(random), value(random), 1)));
            m = glm::scale(m, glm::vec3(value(random), value(random), value(random)));
            glm::mat4 c = conversion(size[0], size[1]);
            glm::mat4 expected = c * m * glm::inverse(c);
            // Translations reach 300 and the half width 960, so float rounding in the products is
            // far coarser than for a unit matrix; hence the 1e-3 tolerance.
            expectNear(TransformManager::ConvertCoordinateFrom2DTo3D(GlmRef::fromGlm(m), size[0], size[1]),
                       expected, 1e-3f);
        }
    }
}

TEST(TransformManagerTest, ConvertedMatricesMoveCentredPointsAlike) {
    // A translation by (10, 20) in pixels (y down) moves a centred point by
    // (10, -20); the identity stays the identity.
    Mat4 move(true);
    // C flips y and z, so (10, 20, 5) becomes (10, -20, -5). The half sizes cancel for a pure
    // translation, which is why 100 by 50 doesn't appear in the results.
    move.setTranslate(10, 20, 5);
    Mat4 converted = TransformManager::ConvertCoordinateFrom2DTo3D(move, 100, 50);
    Vec3 p = converted.mult(Vec3(0, 0, 0));
    EXPECT_FLOAT_EQ(p.x, 10);
    EXPECT_FLOAT_EQ(p.y, -20);
    EXPECT_FLOAT_EQ(p.z, -5);
    // Exact equality holds here because the half sizes, 50 and 25, are subtracted and added back
    // without rounding.
    EXPECT_EQ(TransformManager::ConvertCoordinateFrom2DTo3D(Mat4(true), 100, 50), Mat4(true));
}

namespace {

// Uses EXPECT because the ASSERT macros can't be used in a function that returns a value. After a
// parse error the test goes on with whatever the document holds.
rapidjson::Document parse(const char* text) {
    rapidjson::Document doc;
    doc.Parse(text);
    EXPECT_FALSE(doc.HasParseError()) << text;
    return doc;
}

// The default tolerance suits plain values. Callers checking angles pass 1e-4, since those go from
// degrees to radians and back.
void expectVec(const Vec3& v, float x, float y, float z, float tolerance = 1e-5f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

// The rotation of the Euler angles (radians) whose matrix is Rx * Ry * Rz.
glm::quat xyz(float x, float y, float z) {
    return glm::angleAxis(x, glm::vec3(1, 0, 0)) * glm::angleAxis(y, glm::vec3(0, 1, 0)) *
           glm::angleAxis(z, glm::vec3(0, 0, 1));
}

// T(position) * R * S(scale) * T(-anchor).
glm::mat4 composed(glm::vec3 anchor, glm::vec3 position, glm::quat q, glm::vec3 scale) {
    return glm::translate(glm::mat4(1), position) * glm::mat4_cast(q) * glm::scale(glm::mat4(1), scale) *
           glm::translate(glm::mat4(1), -anchor);
}

// Degrees to radians, for the GLM side: 30 * kRad is about 0.5236. The manager's own setters and
// getters take degrees.
constexpr float kRad = 3.14159265358979f / 180.0f;

}  // namespace

// With no records the neutral values come back for negative, zero and large frames alike. The
// anchor offset is set on purpose: even the matrices that include it stay the identity while there
// are no records.
TEST(TransformManagerTest, AnEmptyManagerGivesTheNeutralTransform) {
    TransformManager manager;
    manager.setAnchorOffset(Vec3(5, 6, 7));
    for (long frame : {-4L, 0L, 99L}) {
        expectVec(manager.anchor(frame), 0, 0, 0);
        expectVec(manager.position(frame), 0, 0, 0);
        expectVec(manager.scale(frame), 1, 1, 1);
        expectVec(manager.rotation(frame), 0, 0, 0);
        EXPECT_FLOAT_EQ(manager.alpha(frame), 1);
        EXPECT_EQ(manager.aetransform(frame, false), Mat4(true));
        EXPECT_EQ(manager.transform(frame, 1920, 1080, true), Mat4(true));
        EXPECT_EQ(manager.aetransformWithAnchorOffset(frame, false), Mat4(true));
        EXPECT_EQ(manager.transformWithAnchorOffset(frame, 1920, 1080, false), Mat4(true));
    }
}

TEST(TransformManagerTest, InterpolatesBetweenKeysAndClampsOutside) {
    TransformManager manager;
    rapidjson::Document doc = parse(R"([
        {"a": [10, 20, 2], "p": [100, 200, 30], "s": [1, 2, 1], "r": [10, 20, 30], "t": 0.2}
    ])");
    // The only array element becomes the key at frame 0; the second key is added at frame 10 by
    // writing through the returned record. The frame divided by 10 is therefore the interpolation
    // weight.
    manager.load(doc);
    TransformManager::TransformData* last = manager.createDataAtTime(10);
    last->setAnchor(Vec3(30, 40, 6));
    last->setPosition(Vec3(300, 100, -10));
    last->setScale(Vec3(3, 1, 2));
    last->setRotation(Vec3(50, -40, 120));
    last->setAlpha(0.8f);

    // Frame 5 is the midpoint, so each component is a mean: anchor x is (10 + 30) / 2 = 20, scale
    // y is (2 + 1) / 2 = 1.5.
    expectVec(manager.anchor(5), 20, 30, 4);
    expectVec(manager.position(5), 200, 150, 10);
    expectVec(manager.scale(5), 2, 1.5f, 1.5f);
    // rotation() interpolates each angle on its own: 10 to 50 gives 30, 20 to -40 gives -10, 30 to
    // 120 gives 75. The matrix takes a different way, as checked next, so it can't in general be
    // rebuilt from these angles.
    expectVec(manager.rotation(5), 30, -10, 75, 1e-4f);
    EXPECT_NEAR(manager.alpha(5), 0.5f, 1e-6f);

    // The 3D matrix turns by the spherical interpolation of the two
    // rotations, against GLM.
    const float t = 0.3f;
    glm::quat qa = xyz(10 * kRad, 20 * kRad, 30 * kRad);
    glm::quat qb = xyz(50 * kRad, -40 * kRad, 120 * kRad);
    glm::mat4 expected = composed(glm::mix(glm::vec3(10, 20, 2), glm::vec3(30, 40, 6), t),
                                  glm::mix(glm::vec3(100, 200, 30), glm::vec3(300, 100, -10), t),
                                  glm::slerp(qa, qb, t), glm::mix(glm::vec3(1, 2, 1), glm::vec3(3, 1, 2), t));
    // Frame 3 gives the weight 0.3. Position, anchor and scale are mixed linearly, and only the
    // rotation goes through the quaternions.
    GlmRef::expectMat(manager.aetransform(3, false), expected, 2e-3f);
    GlmRef::expectMat(manager.transform(3, 1920, 1080, false),
                      conversion(1920, 1080) * expected * glm::inverse(conversion(1920, 1080)), 2e-3f);

    // The 2D matrix keeps x and y and the z rotation only.
    glm::mat4 expected2d =
        composed(glm::mix(glm::vec3(10, 20, 0), glm::vec3(30, 40, 0), t),
                 glm::mix(glm::vec3(100, 200, 0), glm::vec3(300, 100, 0), t),
                 glm::slerp(xyz(0, 0, 30 * kRad), xyz(0, 0, 120 * kRad), t), glm::vec3(1.6f, 1.7f, 1));
    // Scale at 0.3 is 1 + 0.3 * 2 = 1.6 and 2 - 0.3 * 1 = 1.7, with z held at 1. Turning about z
    // alone makes the spherical interpolation plain: 30 + 0.3 * 90 = 57 degrees.
    GlmRef::expectMat(manager.aetransform(3, true), expected2d, 2e-3f);

    // Before the first key and after the last, the end records hold.
    expectVec(manager.position(-3), 100, 200, 30);
    expectVec(manager.position(12), 300, 100, -10);
    EXPECT_FLOAT_EQ(manager.alpha(-3), 0.2f);
    EXPECT_FLOAT_EQ(manager.alpha(12), 0.8f);
    GlmRef::expectMat(manager.aetransform(12, false),
                      composed(glm::vec3(30, 40, 6), glm::vec3(300, 100, -10), qb, glm::vec3(3, 1, 2)),
                      2e-3f);
    // Exact equality: before the first key the result is that record's own matrix, with no
    // rounding from an interpolation.
    EXPECT_EQ(manager.aetransform(-3, false), manager.transforms().at(0)->aeTransform(false));
}

TEST(TransformManagerTest, FrameOffsetShiftsTheKeys) {
    TransformManager manager;
    // The offset is taken off when a key is stored and again when it is read: frame 104 becomes
    // key 4, and asking for 104 finds it. It has to be set before the keys, or they are stored
    // under other numbers.
    manager.mFrameOffset = 100;
    manager.setPositionAtTime(Vec3(1, 2, 3), 104);
    ASSERT_EQ(manager.transforms().count(4), 1u);
    expectVec(manager.position(104), 1, 2, 3);
    manager.clear();
    // clear() resets the offset as well as the records, so keys set afterwards are stored under
    // the frames given.
    EXPECT_EQ(manager.mFrameOffset, 0);
    EXPECT_TRUE(manager.transforms().empty());
}

// A member of the wrong type or length leaves its field neutral and doesn't fail the record. A
// lone number for "r" turns about z, while an array needs all three angles. "a", "p" and "s" take
// two or three numbers, z then being 0, or 1 for scale. With "p" given twice the later one wins
// whole: [4, 5] leaves z at 0, not at the earlier 3.
TEST(TransformManagerTest, ReadsTheJsonFormOfARecord) {
    struct Case {
        const char* json;
        Vec3 anchor;
        Vec3 position;
        Vec3 scale;
        Vec3 rotation;
        float alpha;
    };
    const Case cases[] = {
        {R"({"r": 45})", Vec3(), Vec3(), Vec3(1), Vec3(0, 0, 45), 1},
        {R"({"r": [10, 20, 30]})", Vec3(), Vec3(), Vec3(1), Vec3(10, 20, 30), 1},
        {R"({"r": [10, 20]})", Vec3(), Vec3(), Vec3(1), Vec3(), 1},
        {R"({"r": "45"})", Vec3(), Vec3(), Vec3(1), Vec3(), 1},
        {R"({"s": [0.5, 2]})", Vec3(), Vec3(), Vec3(0.5f, 2, 1), Vec3(), 1},
        {R"({"s": [0.5, 2, 3]})", Vec3(), Vec3(), Vec3(0.5f, 2, 3), Vec3(), 1},
        {R"({"a": [1, 2, 3, 4]})", Vec3(), Vec3(), Vec3(1), Vec3(), 1},
        {R"({"a": [1, 2]})", Vec3(1, 2, 0), Vec3(), Vec3(1), Vec3(), 1},
        {R"({"a": [1, "2"]})", Vec3(), Vec3(), Vec3(1), Vec3(), 1},
        {R"({"p": [1, 2, 3], "p": [4, 5]})", Vec3(), Vec3(4, 5, 0), Vec3(1), Vec3(), 1},
        {R"({"t": 0.25, "x": [1, 2]})", Vec3(), Vec3(), Vec3(1), Vec3(), 0.25f},
        {R"({"t": "0.5"})", Vec3(), Vec3(), Vec3(1), Vec3(), 1},
        {R"({"other": 1})", Vec3(), Vec3(), Vec3(1), Vec3(), 1},
    };
    for (const Case& c : cases) {
        // Failures inside expectVec are reported at the helper's lines; the trace adds the JSON
        // text that tells which case it was.
        SCOPED_TRACE(c.json);
        rapidjson::Document doc = parse(c.json);
        TransformManager::TransformData record(doc);
        expectVec(record.anchor(), c.anchor.x, c.anchor.y, c.anchor.z);
        expectVec(record.position(), c.position.x, c.position.y, c.position.z);
        expectVec(record.scale(), c.scale.x, c.scale.y, c.scale.z);
        expectVec(record.rotation(), c.rotation.x, c.rotation.y, c.rotation.z, 1e-4f);
        EXPECT_FLOAT_EQ(record.alpha(), c.alpha);
    }
    // 45 degrees are kept as radians.
    rapidjson::Document doc = parse(R"({"r": 45})");
    TransformManager::TransformData record(doc);
    GlmRef::expectMat(record.aeTransform(false), glm::mat4_cast(xyz(0, 0, 0.785398f)), 1e-6f);
}

TEST(TransformManagerTest, RecordsCacheTheirMatrices) {
    TransformManager::TransformData record;
    record.setPosition(Vec3(10, 20, 0));
    record.setRotation(Vec3(0, 0, 30));
    // One call fills both caches, as the GL matrix is derived from the one in composition pixels.
    Mat4 gl = record.transform(1920, 1080, false);
    EXPECT_TRUE(record.hasAECache());
    EXPECT_TRUE(record.hasGLCache());
    // Alpha isn't part of the matrix, so changing it must keep the caches; position, rotation and
    // scale are.
    record.setAlpha(0.5f);
    EXPECT_FALSE(record.isDirty());
    EXPECT_TRUE(record.hasGLCache());
    // The cached GL matrix keeps the size it was built for; the 2D one is
    // built for the size asked.
    EXPECT_EQ(record.transform(64, 32, false), gl);
    // Converting again at 1920 by 1080 gives the same matrix, which shows that the call with 64 by
    // 32 returned the cached one.
    EXPECT_EQ(TransformManager::ConvertCoordinateFrom2DTo3D(record.aeTransform(false), 1920, 1080), gl);
    EXPECT_NE(record.transform(64, 32, true), gl);

    record.setScale(Vec3(2, 2, 1));
    EXPECT_TRUE(record.isDirty());
    // Rebuilds only the matrix in composition pixels. The GL cache was dropped by setScale and
    // stays empty until transform() is called, which then builds it for the new size.
    Mat4 ae = record.aeTransform(false);
    EXPECT_FALSE(record.isDirty());
    EXPECT_FALSE(record.hasGLCache());
    // The first element is scale x times the cosine of the z angle: 2 * 0.866 = 1.732.
    EXPECT_NEAR(ae.m[0], 2 * std::cos(30 * kRad), 1e-5f);
    EXPECT_NE(record.transform(64, 32, false), gl);

    // Copies carry the caches; assignment drops the target's.
    TransformManager::TransformData copy(record);
    EXPECT_TRUE(copy.hasAECache());
    TransformManager::TransformData assigned;
    // Fills the target's cache first; otherwise the check after the assignment would pass without
    // anything being dropped. The matrix built afterwards equals the source's, so the values did
    // come across.
    assigned.aeTransform(false);
    assigned = record;
    EXPECT_FALSE(assigned.hasAECache());
    EXPECT_TRUE(assigned.isDirty());
    EXPECT_EQ(assigned.aeTransform(false), ae);

    TransformManager manager;
    manager.createDataAtTime(0)->aeTransform(false);
    // Drops the cached matrix but keeps the record, which is still found at frame 0.
    manager.unprepare();
    EXPECT_FALSE(manager.transforms().at(0)->hasAECache());
}

TEST(TransformManagerTest, AnchorOffsets) {
    TransformManager manager;
    rapidjson::Document doc = parse(R"([{"a": [10, 10, 0]}, {"a": [20, 30, 1]}])");
    manager.load(doc);
    // A zero offset changes nothing. The next call takes (5, 5, 0) off the anchor of both records,
    // so (20, 30, 1) becomes (15, 25, 1). This edits the stored data, unlike setAnchorOffset
    // below.
    manager.removeAnchorOffsetFrameData(Vec3(0, 0, 0));
    expectVec(manager.anchor(0), 10, 10, 0);
    manager.removeAnchorOffsetFrameData(Vec3(5, 5, 0));
    expectVec(manager.anchor(0), 5, 5, 0);
    expectVec(manager.anchor(1), 15, 25, 1);

    manager.setAnchorOffset(Vec3(3, 4, 0));
    glm::mat4 local = GlmRef::toGlm(manager.aetransform(0, false));
    glm::mat4 offset = glm::translate(glm::mat4(1), glm::vec3(-3, -4, 0));
    // The offset multiplies from the right as a translation by its negative, so it acts on a point
    // before the layer's own transform.
    GlmRef::expectMat(manager.aetransformWithAnchorOffset(0, false), local * offset, 1e-4f);
    glm::mat4 gl = GlmRef::toGlm(manager.transform(0, 100, 50, false));
    glm::mat4 c = conversion(100, 50);
    // As gl is C * M * inverse(C), the inner C factors cancel and the product is C * M * offset *
    // inverse(C): the offset is applied in pixels, then converted.
    GlmRef::expectMat(manager.transformWithAnchorOffset(0, 100, 50, false), gl * c * offset * glm::inverse(c),
                      1e-4f);
}

TEST(TransformManagerTest, LoadsInlineValuesAndDataFiles) {
    TransformManager manager;
    rapidjson::Document three = parse(R"([{"p": [1, 0]}, {"p": [2, 0]}, {"p": [3, 0]}])");
    // Array elements take frames 0, 1 and 2 by their place. Each inline load replaces what was
    // there: an object gives a single record that holds at any frame, and a number leaves no
    // records.
    manager.load(three);
    ASSERT_EQ(manager.transforms().size(), 3u);
    EXPECT_EQ(manager.transforms().begin()->first, 0);
    EXPECT_EQ(manager.transforms().rbegin()->first, 2);

    rapidjson::Document one = parse(R"({"p": [7, 8]})");
    manager.load(one);
    ASSERT_EQ(manager.transforms().size(), 1u);
    expectVec(manager.position(500), 7, 8, 0);
    rapidjson::Document number = parse("3");
    manager.load(number);
    EXPECT_TRUE(manager.transforms().empty());

    TestUtil::TempDir dir;
    ASSERT_TRUE(TestUtil::writeFile(dir.file("frames.json"), R"([{"p": [1, 1]}, {"p": [2, 2]}])"));
    ASSERT_TRUE(TestUtil::writeFile(dir.file("object.json"), R"({"p": [9, 9]})"));
    ASSERT_TRUE(TestUtil::writeFile(dir.file("trailing.json"), R"([{"p": [9, 9]}] x)"));
    manager.load(dir.file("frames.json"));
    ASSERT_EQ(manager.transforms().size(), 2u);
    // Unlike an inline value, a file that is missing, has text after the array or holds an object
    // keeps the earlier records. Both the count and a position are checked, since a partial load
    // could keep one of them.
    for (const char* name : {"object.json", "trailing.json", "missing.json"}) {
        manager.load(dir.file(name));
        EXPECT_EQ(manager.transforms().size(), 2u) << name;
        expectVec(manager.position(1), 2, 2, 0);
    }

    rapidjson::Document replacement = parse(R"([{"p": [70, 0]}, {"p": [80, 0]}])");
    manager.load(three);
    manager.createDataAtTime(9)->setPosition(Vec3(9, 0, 0));
    // Merges from frame 1 on: the two elements replace frames 1 and 2, while frames 0 and 9 stay,
    // which makes four records. A single object, as in the next call, replaces just the frame
    // given.
    manager.loadNewData(replacement, 1);
    ASSERT_EQ(manager.transforms().size(), 4u);
    expectVec(manager.position(0), 1, 0, 0);
    expectVec(manager.position(1), 70, 0, 0);
    expectVec(manager.position(2), 80, 0, 0);
    expectVec(manager.position(9), 9, 0, 0);
    manager.loadNewData(one, 9);
    expectVec(manager.position(9), 7, 8, 0);
}

TEST(TransformManagerTest, CopiesAreDeep) {
    TransformManager manager;
    manager.setAnchorOffset(Vec3(1, 1, 1));
    manager.mFrameOffset = 3;
    // With the offset 3 this is stored under key 0, which is why the records are compared at 0
    // below.
    manager.setPositionAtTime(Vec3(5, 5, 5), 3);
    TransformManager copy(manager);
    // Changes the original after the copy; if the two shared records, the copy would read 6 here.
    manager.setPositionAtTime(Vec3(6, 6, 6), 3);
    expectVec(copy.position(3), 5, 5, 5);
    EXPECT_EQ(copy.mFrameOffset, 3);
    EXPECT_EQ(copy.anchorOffset(), manager.anchorOffset());
    EXPECT_NE(copy.transforms().at(0), manager.transforms().at(0));
}

// The way back is inverse(C) * M * C. It is checked against GLM first and then by converting
// forward again, because a round trip alone would also pass if both directions had the same
// mistake.
TEST(TransformManagerTest, ConvertsBackToCompositionPixels) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-3, 3);
    for (int n = 0; n < 20; ++n) {
        glm::mat4 m =
            glm::translate(glm::mat4(1), glm::vec3(value(random) * 50, value(random) * 50, value(random)));
        m = glm::rotate(m, value(random), glm::normalize(glm::vec3(value(random), 1, value(random))));
        glm::mat4 c = conversion(640, 360);
        Mat4 back = TransformManager::ConvertCoordinateFrom3DTo2D(GlmRef::fromGlm(m), 640, 360);
        GlmRef::expectMat(back, glm::inverse(c) * m * c, 1e-3f);
        GlmRef::expectMat(TransformManager::ConvertCoordinateFrom2DTo3D(back, 640, 360), m, 1e-3f);
    }
}
