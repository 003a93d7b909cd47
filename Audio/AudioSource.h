// Audio flows by pull: a consumer asks a source to fill a region of a
// buffer, and the source asks the sources it wraps for what it needs.
#pragma once

#include <cstdint>

#include "Audio/AudioBuffer.h"

namespace Orvanta {
namespace Audio {

// The request for one block: sampleCount samples of every channel of
// output, from outputOffset.
struct AudioSourceChannelInfo {
    AudioBuffer<float>* output = nullptr;
    int32_t outputOffset = 0;
    int32_t sampleCount = 0;

    AudioSourceChannelInfo() = default;
    AudioSourceChannelInfo(AudioBuffer<float>* buffer, int32_t offset, int32_t count)
        : output(buffer), outputOffset(offset), sampleCount(count) {}

    // Clears the requested region; the whole buffer becomes flagged clear.
    void clearActiveBufferRegion() const {
        if (output) {
            output->clear(outputOffset, sampleCount);
        }
    }
};

class AudioSource {
public:
    virtual ~AudioSource() = default;
    virtual void prepareToPlay(int32_t blockSize, double sampleRate) = 0;
    virtual void releaseResources() = 0;
    // Fills exactly info.sampleCount samples of every channel of info.output.
    virtual void getNextAudioBlock(const AudioSourceChannelInfo& info) = 0;
};

}  // namespace Audio
}  // namespace Orvanta
