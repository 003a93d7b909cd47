// A host for the face-landmark hook table: installed into
// MediaFlowFunc::instance() for its scope (the previous table restored
// after), it hands out synthetic faces as malloc'ed (x, y, z) triples in
// fractions of the frame, and counts the calls and the frees of what it
// handed out (frees are seen when the test binary links with
// -Wl,--wrap=free).
#pragma once

#include <cstdint>
#include <vector>

#include "Base/Mediaflow.h"

namespace TestUtil {

// Where a synthetic face lies in a frame of pixels: the nose tip at centre,
// the face (temple to temple) width pixels wide, turned counter-clockwise
// on screen by degrees.
struct FacePlacement {
    double centerX = 0;
    double centerY = 0;
    double width = 0;
    double degrees = 0;
};

class FaceLandmarkHost {
public:
    explicit FaceLandmarkHost(int64_t graph = 7);
    ~FaceLandmarkHost();
    FaceLandmarkHost(const FaceLandmarkHost&) = delete;
    FaceLandmarkHost& operator=(const FaceLandmarkHost&) = delete;

    // The graph handle the host answers for; other handles get no faces.
    int64_t graph() const { return mGraph; }
    // The faces of the current frame: x, y pairs in pixels of a frame of
    // the given size (handed out as fractions with z 0.5).
    void setFaces(const std::vector<std::vector<double>>& pixelFaces, double frameWidth, double frameHeight);
    // A second buffer with every face (freed by the engine too).
    void setWithExtra(bool extra) { mWithExtra = extra; }

    // Synthetic faces as x, y pairs in pixels.
    static std::vector<double> face68(const FacePlacement& placement);
    static std::vector<double> face468(const FacePlacement& placement);
    // A point of the face layout (face units: width 1, nose tip at 0, y
    // down) placed in pixels.
    static std::vector<double> place(const std::vector<double>& unitFace, const FacePlacement& placement);

    int countCalls() const { return mCountCalls; }
    int landmarkCalls() const { return mLandmarkCalls; }
    int otherCalls() const { return mOtherCalls; }
    // Buffers handed out, and those of them freed since.
    int buffersHandedOut() const { return mHandedOut; }
    static int buffersFreed();
    // Whether the engine set the three out values to null, 0 and null.
    bool outputsWereFresh() const { return mOutputsWereFresh; }

    static FaceLandmarkHost* current() { return sCurrent; }
    std::vector<std::vector<float>> mFaces;
    int mCountCalls = 0;
    int mLandmarkCalls = 0;
    int mOtherCalls = 0;
    int mHandedOut = 0;
    bool mOutputsWereFresh = true;
    bool mWithExtra = true;

private:
    static FaceLandmarkHost* sCurrent;
    int64_t mGraph;
    Orvanta::Core::MediaFlowFunc mSaved;
};

}  // namespace TestUtil
