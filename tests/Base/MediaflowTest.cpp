/*
 * Checks the wrappers of MediaFlowFunc, a shared table of host function pointers, against fake
 * host functions that log their calls in gHost and take their answers from it. A test fills the
 * table with install(), sets the answers, calls a wrapper through instance(), then compares the
 * returned data with the logged calls. Both the table and gHost are global, so the fixture resets
 * the log and saves the table before a test and puts the table back afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Base/Mediaflow.h"

using namespace Orvanta::Core;

namespace {

// What the test host saw and what it hands back.
struct HostState {
    std::vector<std::string> calls;
    std::vector<int64_t> graphs;
    std::vector<int> faceIndices;
    bool outputsWereFresh = true;
    int faces = 0;
    // Counts floats, not points. Three floats make up a point, so the default 6 describes two
    // points a face.
    int count = 6;
    bool nullArray = false;
    bool withExtra = true;
};

HostState gHost;

void hostRelease(int64_t graph) {
    gHost.calls.push_back("release");
    gHost.graphs.push_back(graph);
}

void hostStop(int64_t graph) {
    gHost.calls.push_back("stop");
    gHost.graphs.push_back(graph);
}

void hostUnused(int64_t) {
    gHost.calls.push_back("unused");
}

int hostFaceCount(int64_t graph) {
    gHost.calls.push_back("count");
    gHost.graphs.push_back(graph);
    return gHost.faces;
}

// Face i lies at (0.1 * (i + 1), 0.2 * (i + 1)) for every point.
void hostLandmarks(int64_t graph, int face, float** points, int* count, void** extra) {
    gHost.calls.push_back("landmarks");
    gHost.graphs.push_back(graph);
    gHost.faceIndices.push_back(face);
    // The caller must pass null, 0 and null for each face; values left over from the previous face
    // would show up here.
    if (*points != nullptr || *count != 0 || *extra != nullptr) {
        gHost.outputsWereFresh = false;
    }
    // Allocated ahead of the null-array return, so a face without points still hands back a buffer
    // to free.
    if (gHost.withExtra) {
        *extra = std::malloc(16);
    }
    *count = gHost.count;
    if (gHost.nullArray) {
        return;
    }
    // At least one float is allocated, so a count of 0 or -6 still returns a real buffer, and a
    // negative count is not turned into a huge size_t.
    int n = gHost.count > 0 ? gHost.count : 1;
    float* a = static_cast<float*>(std::malloc(sizeof(float) * static_cast<size_t>(n)));
    for (int j = 0; j < n; ++j) {
        float k = 0.1f * static_cast<float>(face + 1);
        a[j] = (j % 3 == 0) ? k : (j % 3 == 1 ? 2 * k : 0.5f);
    }
    *points = a;
}

class MediaflowTest : public testing::Test {
protected:
    void SetUp() override {
        gHost = HostState();
        mSaved = *MediaFlowFunc::instance();
    }
    void TearDown() override { *MediaFlowFunc::instance() = mSaved; }

    // The reserved slots get a function that logs "unused", so calling one would break the exact
    // call lists the tests compare.
    static void install() {
        MediaFlowFunc* t = MediaFlowFunc::instance();
        t->reserved0 = hostUnused;
        t->releaseGraph = hostRelease;
        t->reserved2 = hostUnused;
        t->reserved3 = hostUnused;
        t->reserved4 = hostUnused;
        t->stopGraph = hostStop;
        t->faceCount = hostFaceCount;
        t->faceLandmarks = hostLandmarks;
    }

    MediaFlowFunc mSaved;
};

}  // namespace

TEST_F(MediaflowTest, TableStartsEmptyAndIsShared) {
    MediaFlowFunc fresh;
    EXPECT_EQ(fresh.reserved0, nullptr);
    EXPECT_EQ(fresh.releaseGraph, nullptr);
    EXPECT_EQ(fresh.reserved2, nullptr);
    EXPECT_EQ(fresh.reserved3, nullptr);
    EXPECT_EQ(fresh.reserved4, nullptr);
    EXPECT_EQ(fresh.stopGraph, nullptr);
    EXPECT_EQ(fresh.faceCount, nullptr);
    EXPECT_EQ(fresh.faceLandmarks, nullptr);
    EXPECT_EQ(MediaFlowFunc::instance(), MediaFlowFunc::instance());
    EXPECT_NE(MediaFlowFunc::instance(), nullptr);
}

TEST_F(MediaflowTest, EmptyTableFindsNoFaces) {
    *MediaFlowFunc::instance() = MediaFlowFunc();
    const MediaFlowFunc* t = MediaFlowFunc::instance();
    EXPECT_EQ(t->queryFaceCount(42), 0);
    // Starts with two values to show that a failed query empties the vector.
    std::vector<float> face{1, 2};
    EXPECT_FALSE(t->queryFaceLandmarks(42, 0, 100, 100, face));
    EXPECT_TRUE(face.empty());
    EXPECT_TRUE(t->gatherFaces(42, 100, 100).empty());
    t->dropGraph(42);

    // Only the count entry set: still no landmarks to read.
    MediaFlowFunc::instance()->faceCount = hostFaceCount;
    gHost.faces = 2;
    EXPECT_TRUE(t->gatherFaces(42, 100, 100).empty());
    EXPECT_EQ(gHost.calls, std::vector<std::string>{"count"});
}

// The wrappers treat handle 0 as no graph: with a full table and two faces on offer, not even the
// count is asked for.
TEST_F(MediaflowTest, HandleZeroCallsNothing) {
    install();
    gHost.faces = 2;
    const MediaFlowFunc* t = MediaFlowFunc::instance();
    EXPECT_TRUE(t->gatherFaces(0, 100, 100).empty());
    t->dropGraph(0);
    EXPECT_TRUE(gHost.calls.empty());
}

TEST_F(MediaflowTest, DropCallsStopThenRelease) {
    install();
    MediaFlowFunc::instance()->dropGraph(77);
    EXPECT_EQ(gHost.calls, (std::vector<std::string>{"stop", "release"}));
    EXPECT_EQ(gHost.graphs, (std::vector<int64_t>{77, 77}));
}

TEST_F(MediaflowTest, FacesAreReadInOrderWithFreshOutputs) {
    install();
    gHost.faces = 2;
    gHost.count = 9;  // three points a face
    // The handle needs more than 32 bits, so cutting it to an int on the way would fail the
    // comparison below.
    auto faces = MediaFlowFunc::instance()->gatherFaces(0x1234567890LL, 200, 100);
    EXPECT_EQ(gHost.calls, (std::vector<std::string>{"count", "landmarks", "landmarks"}));
    EXPECT_EQ(gHost.faceIndices, (std::vector<int>{0, 1}));
    for (int64_t g : gHost.graphs) {
        EXPECT_EQ(g, 0x1234567890LL);
    }
    EXPECT_TRUE(gHost.outputsWereFresh);
    ASSERT_EQ(faces.size(), 2u);
    for (size_t i = 0; i < faces.size(); ++i) {
        float k = 0.1f * static_cast<float>(i + 1);
        ASSERT_EQ(faces[i].size(), 6u);
        for (size_t p = 0; p < 3; ++p) {
            // Face 0 has k = 0.1, which gives (200 * 0.1, 100 * 0.2) = (20, 20). The third float
            // of a triple is dropped, so 9 floats become 6.
            EXPECT_FLOAT_EQ(faces[i][2 * p], 200 * k);
            EXPECT_FLOAT_EQ(faces[i][2 * p + 1], 100 * 2 * k);
        }
    }
}

TEST_F(MediaflowTest, PointsOnlyWithinTheCount) {
    install();
    const MediaFlowFunc* t = MediaFlowFunc::instance();
    std::vector<float> face;
    // A point counts once its x and y are inside the count, even without the third float: 2 floats
    // give one point, 4 still give one, and 5 give two, hence 4 outputs. Having no points is a
    // success with an empty vector.
    const std::pair<int, size_t> cases[] = {{0, 0}, {1, 0}, {2, 2}, {3, 2}, {4, 2}, {5, 4}, {1404, 936}};
    for (const auto& c : cases) {
        gHost.count = c.first;
        EXPECT_TRUE(t->queryFaceLandmarks(5, 0, 10, 10, face)) << c.first;
        EXPECT_EQ(face.size(), c.second) << c.first;
    }
}

TEST_F(MediaflowTest, OutsideCountsAreClampedOrRejected) {
    install();
    const MediaFlowFunc* t = MediaFlowFunc::instance();
    gHost.faces = -3;
    EXPECT_EQ(t->queryFaceCount(5), 0);
    gHost.faces = 0;
    EXPECT_TRUE(t->gatherFaces(5, 10, 10).empty());
    gHost.faces = 1000000;
    EXPECT_EQ(t->queryFaceCount(5), MediaFlowFunc::kMaxFaces);
    gHost.calls.clear();
    gHost.faceIndices.clear();
    gHost.count = 3;
    EXPECT_EQ(t->gatherFaces(5, 10, 10).size(), static_cast<size_t>(MediaFlowFunc::kMaxFaces));
    EXPECT_EQ(gHost.faceIndices.size(), static_cast<size_t>(MediaFlowFunc::kMaxFaces));

    std::vector<float> face{1};
    gHost.count = -6;
    EXPECT_FALSE(t->queryFaceLandmarks(5, 0, 10, 10, face));
    EXPECT_TRUE(face.empty());
    // Too many floats are refused outright, unlike too many faces, which are cut to kMaxFaces. The
    // limit itself is accepted.
    gHost.count = MediaFlowFunc::kMaxLandmarkValues + 3;
    EXPECT_FALSE(t->queryFaceLandmarks(5, 0, 10, 10, face));
    gHost.count = MediaFlowFunc::kMaxLandmarkValues;
    EXPECT_TRUE(t->queryFaceLandmarks(5, 0, 10, 10, face));
    EXPECT_EQ(face.size(), static_cast<size_t>(MediaFlowFunc::kMaxLandmarkValues / 3 * 2));
}

// A null array skips the face; the second buffer is freed either way
// (the sanitizer build reports a leak otherwise).
TEST_F(MediaflowTest, NullArraySkipsTheFace) {
    install();
    gHost.faces = 3;
    gHost.nullArray = true;
    EXPECT_TRUE(MediaFlowFunc::instance()->gatherFaces(9, 10, 10).empty());
    // All three indices appear, so a skipped face does not end the loop.
    EXPECT_EQ(gHost.faceIndices, (std::vector<int>{0, 1, 2}));
}
