// The host's face-landmark hook table. The host fills the entries after
// instance(); the engine only reads them, through the checked calls below.
#pragma once

#include <cstdint>
#include <vector>

namespace Orvanta {
namespace Core {

// Takes the graph handle of a media source.
typedef void (*MediaFlowGraphFunc)(int64_t graph);
// Number of faces in the graph's current frame; 0 or less means none.
typedef int (*MediaFlowFaceCountFunc)(int64_t graph);
// Landmarks of one face: *points gets count floats, three a point (x, y in
// 0..1 of the frame from the top-left, then a depth); *extra may get a
// second buffer. Both are malloc'ed by the host and freed by the caller.
typedef void (*MediaFlowLandmarksFunc)(int64_t graph, int face, float** points, int* count, void** extra);

class MediaFlowFunc {
public:
    // Larger face counts from the host are clamped to this.
    static constexpr int kMaxFaces = 32;
    // A face with more floats than this is rejected.
    static constexpr int kMaxLandmarkValues = 3 * 1024;

    // Entries 0 to 7; the engine calls only 1, 5, 6 and 7.
    MediaFlowGraphFunc reserved0;
    MediaFlowGraphFunc releaseGraph;  // 1: releases a graph (second call)
    MediaFlowGraphFunc reserved2;
    MediaFlowGraphFunc reserved3;
    MediaFlowGraphFunc reserved4;
    MediaFlowGraphFunc stopGraph;             // 5: stops a graph (first call)
    MediaFlowFaceCountFunc faceCount;         // 6
    MediaFlowLandmarksFunc faceLandmarks;     // 7

    // All entries null.
    MediaFlowFunc();

    // The process-wide table, created with null entries on first use and
    // never destroyed.
    static MediaFlowFunc* instance();

    // Entry 5 then entry 1 with the handle; nothing for a handle of 0.
    void dropGraph(int64_t graph) const;
    // Entry 6, 0 or less read as 0 and clamped to kMaxFaces; 0 for a
    // handle of 0 or a missing entry.
    int queryFaceCount(int64_t graph) const;
    // Entry 7 for one face, its points scaled to width x height pixels as
    // x, y pairs. False, with out empty, when the host gives no array or a
    // count outside 0..kMaxLandmarkValues. Both host buffers are freed.
    bool queryFaceLandmarks(int64_t graph, int face, float width, float height, std::vector<float>& out) const;
    // The faces of the current frame in face order; faces that
    // queryFaceLandmarks refuses are left out.
    std::vector<std::vector<float>> gatherFaces(int64_t graph, float width, float height) const;

private:
    static MediaFlowFunc* mInstance;
};

}  // namespace Core
}  // namespace Orvanta
