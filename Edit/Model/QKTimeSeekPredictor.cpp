/*
 * Guesses the next seek position from the recent ones. update() records each position with its
 * step and the change of that step, and marks the history dirty. The next predict() classifies the
 * moves by direction and speed and keeps the answer in mLastMode and mLastIndex. Until another
 * update() it repeats that answer, and it also falls back on it when the moves show no clear
 * pattern.
 */
#include "Edit/Model/QKTimeSeekPredictor.h"

#include <cmath>

namespace QKEdit {

using namespace Orvanta::Core;

namespace {

// Relies on the order of the enum: whatever is numbered up to FastForward counts as forward, so a
// new mode has to be placed on the right side of it.
bool isForward(DnAssetTimeSeekPredictMode mode) {
    return mode <= kDnAssetTimeSeekPredictFastForward;
}

// 1000 / rate in single precision, halves away from zero; 0 when the rate
// gives no finite step (a rate of 0 would convert infinity).
int64_t stepOf(float rate) {
    const float step = (1.0f / rate) * 1000.0f;
    // The bound lies below the int64_t limit of about 9.22e18, so the rounding cannot overflow. A
    // rate of 30 gives 33, and 24 gives 42.
    if (!std::isfinite(step) || std::fabs(step) > 9.0e18f) {
        return 0;
    }
    return static_cast<int64_t>(std::llround(step));
}

}  // namespace

// Repeats the last step; a first sample has none and moves on by one frame duration.
void TimeSample::predictDefault(int64_t& index) const {
    index = first ? position + predictor->frameDuration() : position + delta;
}

// Carries the change of step forward as well. After positions 0, 100 and 250 the last step is 150
// and its change 50, so the guess is 250 + 150 + 50 = 450.
void TimeSample::predict(int64_t& index) const {
    if (first) {
        predictDefault(index);
        return;
    }
    index = static_cast<int64_t>(static_cast<double>(delta + position) + acceleration);
}

QKTimeSeekPredictor::QKTimeSeekPredictor(float frameRate) : mFrameRate(frameRate), mStep(stepOf(frameRate)) {}

// The largest step that still counts as slow, about half a second's worth of frames. At a rate of
// 30 it is 30 * 0.5 * 33 = 495, so 495 is slow and 496 fast.
int64_t QKTimeSeekPredictor::threshold() const {
    return static_cast<int64_t>(std::trunc(static_cast<double>(mFrameRate) * 0.5 * static_cast<double>(mStep)));
}

void QKTimeSeekPredictor::update(int64_t position) {
    // Trimming comes before the new sample is added, so the history can hold one more than the
    // bound: 31 samples at a rate of 29.97.
    const double bound = std::ceil(static_cast<double>(mFrameRate));
    while (!mSamples.empty() && static_cast<double>(mSamples.size()) > bound) {
        mSamples.pop_front();
    }
    TimeSample sample;
    sample.position = position;
    // The sample points back to this object for its frame duration, so it must not outlive the
    // predictor.
    sample.predictor = this;
    if (!mSamples.empty()) {
        const TimeSample& newest = mSamples.back();
        sample.delta = position - newest.position;
        sample.acceleration = static_cast<double>(sample.delta - newest.delta);
    } else if (mLastMode == kDnAssetTimeSeekPredictNone) {
        // Only set while no mode has been found yet; a sample that follows a clearing by predict()
        // after that goes without the mark.
        sample.first = true;
    }
    mSamples.push_back(sample);
    mDirty = true;
}

DnAssetTimeSeekPredictMode QKTimeSeekPredictor::predict(DnAssetTimeSeekPredictMode& mode, int64_t& index) {
    if (mDirty) {
        DnAssetTimeSeekPredictMode found = kDnAssetTimeSeekPredictNone;
        int64_t foundIndex = 0;
        if (!mSamples.empty()) {
            const TimeSample& newest = mSamples.back();
            // Steady: the last (up to four) steps were exactly one step.
            int looked = 0;
            bool allPlus = true;
            bool allMinus = true;
            // Runs from the newest sample back. At a rate of 30, positions 0, 33 and 66 give two
            // steps of 33, which is steady forward with 99 as the guess.
            for (auto it = mSamples.rbegin(); it != mSamples.rend() && looked < 4; ++it) {
                if (it->first) {
                    continue;
                }
                ++looked;
                allPlus = allPlus && it->delta == mStep;
                allMinus = allMinus && it->delta == -mStep;
                if (!allPlus && !allMinus) {
                    break;
                }
            }
            if (looked > 0 && (allPlus || allMinus)) {
                found = allPlus ? kDnAssetTimeSeekPredictForward : kDnAssetTimeSeekPredictBackward;
                foundIndex = allPlus ? newest.position + mStep : newest.position - mStep;
            } else {
                // Slow or fast, one direction; mixed moves give none.
                const int64_t c = threshold();
                // All four start out possible and each step rules some out. With a threshold of
                // 495, steps of 100 and 200 leave slow forward, while 100 and 600 leave nothing
                // and count as mixed. So does any change of direction, since each sign clears the
                // flags of the other.
                bool slowForward = true, fastForward = true, slowBackward = true, fastBackward = true;
                bool seen = false;
                bool mixed = false;
                for (auto it = mSamples.rbegin(); it != mSamples.rend() && !mixed; ++it) {
                    if (it->first) {
                        continue;
                    }
                    if (it->delta > 0) {
                        slowForward = slowForward && it->delta <= c;
                        fastForward = fastForward && it->delta > c;
                        mixed = !slowForward && !fastForward;
                        slowBackward = fastBackward = false;
                    } else if (it->delta < 0) {
                        slowBackward = slowBackward && it->delta >= -c;
                        fastBackward = fastBackward && it->delta < -c;
                        slowForward = fastForward = false;
                        mixed = !slowBackward && !fastBackward;
                    } else {
                        // A step of zero rules nothing out and fits any direction still open.
                        mixed = !(slowForward || fastForward || slowBackward || fastBackward);
                    }
                    seen = seen || !mixed;
                }
                if (!mixed && seen) {
                    // The order matters when there were only zero steps: all four flags are then
                    // still set, and slow forward wins.
                    if (slowForward) {
                        found = kDnAssetTimeSeekPredictSlowForward;
                    } else if (fastForward) {
                        found = kDnAssetTimeSeekPredictFastForward;
                    } else if (slowBackward) {
                        found = kDnAssetTimeSeekPredictSlowBackward;
                    } else if (fastBackward) {
                        found = kDnAssetTimeSeekPredictFastBackward;
                    }
                    if (found != kDnAssetTimeSeekPredictNone) {
                        newest.predict(foundIndex);
                    }
                }
            }
        }
        // A change between forward and the other modes starts afresh.
        if (isForward(found) != isForward(mLastMode)) {
            // foundIndex is already worked out at this point; newest refers into mSamples and must
            // not be used after the clearing.
            mSamples.clear();
        }
        mDirty = false;
        if (found != kDnAssetTimeSeekPredictNone) {
            mLastMode = found;
            mLastIndex = foundIndex;
            mode = found;
            index = foundIndex;
            return mode;
        }
    }
    // No pattern has ever been found. Without samples the mode stays none with index 0; with one,
    // forward is assumed and kept as the last mode, so a single update() is enough for a guess.
    if (mLastMode == kDnAssetTimeSeekPredictNone) {
        if (mSamples.empty()) {
            mLastIndex = 0;
        } else {
            mLastMode = kDnAssetTimeSeekPredictForward;
            mSamples.back().predictDefault(mLastIndex);
        }
    }
    mode = mLastMode;
    index = mLastIndex;
    return mode;
}

}  // namespace QKEdit
