/*
 * Calls the host's face hooks behind null checks and turns their raw results into vectors the
 * engine owns. gatherFaces takes a bounded count from queryFaceCount, then has queryFaceLandmarks
 * copy and free the host's buffers for each face. The entries start null, so until the host fills
 * them the queries find no faces and dropGraph does nothing.
 */
#include "Base/Mediaflow.h"

#include <cstdlib>
#include <utility>

#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

MediaFlowFunc* MediaFlowFunc::mInstance = nullptr;

MediaFlowFunc::MediaFlowFunc()
    : reserved0(nullptr),
      releaseGraph(nullptr),
      reserved2(nullptr),
      reserved3(nullptr),
      reserved4(nullptr),
      stopGraph(nullptr),
      faceCount(nullptr),
      faceLandmarks(nullptr) {}

MediaFlowFunc* MediaFlowFunc::instance() {
    // Created once even when the first calls race.
    static MediaFlowFunc* const table = (mInstance = new MediaFlowFunc());
    return table;
}

void MediaFlowFunc::dropGraph(int64_t graph) const {
    if (graph == 0) {
        return;
    }
    if (stopGraph) {
        stopGraph(graph);
    }
    if (releaseGraph) {
        releaseGraph(graph);
    }
}

int MediaFlowFunc::queryFaceCount(int64_t graph) const {
    if (graph == 0 || !faceCount) {
        return 0;
    }
    int n = faceCount(graph);
    if (n <= 0) {
        return 0;
    }
    if (n > kMaxFaces) {
        DNLogError("face count %d is above %d; using %d", n, kMaxFaces, kMaxFaces);
        return kMaxFaces;
    }
    return n;
}

bool MediaFlowFunc::queryFaceLandmarks(int64_t graph, int face, float width, float height,
                                       std::vector<float>& out) const {
    out.clear();
    if (graph == 0 || !faceLandmarks) {
        return false;
    }
    // Must start null: a hook that writes nothing is then read below as a failure.
    float* points = nullptr;
    int count = 0;
    void* extra = nullptr;
    faceLandmarks(graph, face, &points, &count, &extra);

    bool ok = points != nullptr;
    if (ok && (count < 0 || count > kMaxLandmarkValues)) {
        DNLogError("face %d: landmark count %d is outside 0..%d; face skipped", face, count, kMaxLandmarkValues);
        ok = false;
    }
    if (ok) {
        // A point is read only when both its x and its y lie within count.
        out.reserve(static_cast<size_t>(count / 3 + 1) * 2);
        // With count 7, j takes 0 and 3 and gives two points; at j = 6 the y would be index 7,
        // outside the array. A count of 0 still succeeds, so gatherFaces keeps an empty face.
        for (int j = 0; j + 1 < count; j += 3) {
            out.push_back(width * points[j]);
            out.push_back(height * points[j + 1]);
        }
    }
    // Reached on success and on rejection alike; free accepts null.
    std::free(points);
    std::free(extra);
    return ok;
}

std::vector<std::vector<float>> MediaFlowFunc::gatherFaces(int64_t graph, float width, float height) const {
    std::vector<std::vector<float>> faces;
    int n = queryFaceCount(graph);
    for (int i = 0; i < n; ++i) {
        std::vector<float> face;
        if (queryFaceLandmarks(graph, i, width, height, face)) {
            faces.push_back(std::move(face));
        }
    }
    return faces;
}

}  // namespace Core
}  // namespace Orvanta
