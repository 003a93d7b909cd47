// Changes speed (tempo) and pitch independently through a sonic stream.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Audio/AudioBuffer.h"
#include "Audio/AudioSource.h"
#include "Audio/CriticalSection.h"

struct sonicStreamStruct;

namespace Orvanta {
namespace Audio {

// Queues count frames of two planar channels into a stream as interleaved
// 16-bit samples (x -> trunc((1 + x) * 32768) clamped to 0..65535, minus
// 32768); a one-channel stream takes left as floats. Returns the library's
// result, 0 on failure.
int sonicWriteChannelsToStream(sonicStreamStruct* stream, const float* left, const float* right,
                               int32_t count);
// Reads up to maxSamples frames into planar channels (16-bit values divided
// by 32767); right may be null. Returns the frames read.
int sonicReadChannelsFromStream(sonicStreamStruct* stream, float* left, float* right, int32_t maxSamples);

class ResamplingAudioSource;

// A two-channel stage changes pitch by stretching time with the stream
// (speed / pitch) and converting the rate by the pitch afterwards: the
// packaged library ignores upward pitch changes on two-channel streams.
class SonicAudioSource : public AudioSource {
public:
    SonicAudioSource(AudioSource* input, bool ownsInput, int32_t numChannels = 2);
    ~SonicAudioSource() override;

    void prepareToPlay(int32_t samplesPerBlock, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const AudioSourceChannelInfo& info) override;

    // Values that are not positive and finite are ignored.
    void setSpeed(float speed);
    void setPitch(float pitch);
    float getSpeed() const;
    float getPitch() const;
    // Pushes pending input through and drops everything the stream holds.
    void flushBuffers();

    int32_t numChannels() const { return mNumChannels; }

private:
    class StreamSource;
    // Fills info from the stream, feeding it from the input as needed.
    void renderFromStream(const AudioSourceChannelInfo& info);
    // Hands the current speed and pitch to the stream; call with mLock held.
    void applySpeedAndPitch();
    bool shiftsPitchItself() const { return mNumChannels == 2 && mPitch != 1.0f; }

    bool mOwnsInput;
    AudioSource* mInput;
    int32_t mNumChannels;
    float mSpeed = 1.0f;
    float mPitch = 1.0f;
    AudioBuffer<float> mInputBlock;
    CriticalSection mLock;
    bool mPrepared = false;
    sonicStreamStruct* mStream = nullptr;
    std::unique_ptr<StreamSource> mStreamSource;
    std::unique_ptr<ResamplingAudioSource> mPitchShifter;
};

}  // namespace Audio
}  // namespace Orvanta
