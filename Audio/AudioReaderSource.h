// Plays an AudioReader, optionally looping over its whole length.
#pragma once

#include <atomic>
#include <cstdint>

#include "Audio/AudioReader.h"
#include "Audio/PositionableAudioSource.h"

namespace Orvanta {
namespace Audio {

class AudioReaderSource : public PositionableAudioSource {
public:
    AudioReaderSource(AudioReader* reader, bool ownsReader);
    ~AudioReaderSource() override;

    // Block size and rate are ignored: samples pass through at the reader's own rate, without
    // resampling.
    void prepareToPlay(int32_t, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock(const AudioSourceChannelInfo& info) override;

    void setNextReadPosition(int64_t position) override;
    // Wrapped into the reader length while looping.
    int64_t getNextReadPosition() const override;
    int64_t getTotalLength() const override;
    bool isLooping() const override { return mLooping.load(); }
    void setLooping(bool looping) override { mLooping.store(looping); }

    AudioReader* reader() const { return mReader; }

private:
    // May be null, in which case blocks are cleared and the total length is 0. When mOwnsReader is
    // false, the reader must stay alive as long as this source is used.
    AudioReader* mReader;
    // Holds what setNextReadPosition was given, even if negative or past the end; wrapping happens
    // where it is used.
    std::atomic<int64_t> mNextReadPosition{0};
    std::atomic<bool> mLooping{false};
    bool mOwnsReader;
};

}  // namespace Audio
}  // namespace Orvanta
