// Converts its input's sample rate by linear interpolation, with a
// second-order low-pass filter against aliasing.
#pragma once

#include <cstdint>
#include <vector>

#include "Audio/AudioBuffer.h"
#include "Audio/AudioSource.h"
#include "Audio/CriticalSection.h"
#include "Audio/SpinLock.h"

namespace Orvanta {
namespace Audio {

class ResamplingAudioSource : public AudioSource {
public:
    struct FilterState {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };

    ResamplingAudioSource(AudioSource* input, bool ownsInput, int32_t numChannels = 2);
    ~ResamplingAudioSource() override;

    // Input samples consumed per output sample; ignored unless > 0.
    void setResamplingRatio(double ratio);
    double getResamplingRatio() const;

    void prepareToPlay(int32_t samplesPerBlock, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const AudioSourceChannelInfo& info) override;
    // Empties the ring and the filter memory.
    void flushBuffers();

    // Filter design and state, exposed for inspection.
    void createLowPass(double ratio);
    void setFilterCoefficients(double c0, double c1, double c2, double c3, double c4, double c5);
    void resetFilters();
    void applyFilter(float* samples, int32_t count, FilterState& state);
    const double* coefficients() const { return mCoefficients; }

private:
    bool mOwnsInput;
    AudioSource* mInput;
    double mRatio = 1.0;
    double mFilterRatio = 1.0;
    AudioBuffer<float> mInputRing;
    int32_t mReadIndex = 0;
    int32_t mSamplesHeld = 0;
    double mFraction = 0;
    double mCoefficients[6] = {0, 0, 0, 0, 0, 0};
    mutable SpinLock mRatioLock;
    CriticalSection mLock;
    int32_t mNumChannels;
    std::vector<FilterState> mFilterMemory;
};

}  // namespace Audio
}  // namespace Orvanta
