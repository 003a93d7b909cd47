// Guesses how the position drawn next will move (steady, slow or fast,
// forward or backward) from the positions drawn so far, so that the source
// manager can decode ahead. Positions are milliseconds; the step is one
// frame's duration and the threshold about half a second.
#pragma once

#include <cstdint>
#include <list>

#include "Media/SourceManager.h"

namespace QKEdit {

class QKTimeSeekPredictor;

// One observed position.
struct TimeSample {
    bool first = false;
    // Position minus the previous sample's position.
    int64_t delta = 0;
    int64_t position = 0;
    // Delta minus the previous sample's delta.
    double acceleration = 0;
    const QKTimeSeekPredictor* predictor = nullptr;

    // position + step for the first sample, else position + delta.
    void predictDefault(int64_t& index) const;
    // predictDefault for the first sample, else position + delta +
    // acceleration, truncated.
    void predict(int64_t& index) const;
};

class QKTimeSeekPredictor {
public:
    explicit QKTimeSeekPredictor(float frameRate);

    void update(int64_t position);
    // Writes and returns the predicted mode; index is the predicted position.
    Orvanta::Core::DnAssetTimeSeekPredictMode predict(Orvanta::Core::DnAssetTimeSeekPredictMode& mode,
                                                      int64_t& index);
    // The step: 1000 / frame rate to the nearest integer.
    int64_t frameDuration() const { return mStep; }
    // Moves forward or backward of at most this many milliseconds are slow.
    int64_t threshold() const;
    const std::list<TimeSample>& samples() const { return mSamples; }

private:
    bool mDirty = true;
    float mFrameRate;
    int64_t mStep;
    std::list<TimeSample> mSamples;
    int64_t mLastIndex = 0;
    Orvanta::Core::DnAssetTimeSeekPredictMode mLastMode = Orvanta::Core::kDnAssetTimeSeekPredictNone;
};

}  // namespace QKEdit
