// Audio fixtures made with the ffmpeg command, reference decodes by the
// ffmpeg command, and small sources and readers used as test doubles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Audio/AudioReader.h"
#include "Audio/PositionableAudioSource.h"

namespace AudioFixtures {

// Runs ffmpeg with a lavfi source expression and output options; returns
// whether the file was written.
bool makeFile(const std::string& lavfiSource, const std::vector<std::string>& outputOptions,
              const std::string& path);

// Sine tone(s): one expression per channel, e.g. {"0.5*sin(2*PI*440*t)"}.
bool makeTone(const std::string& path, const std::vector<std::string>& channels, int sampleRate,
              double seconds, const std::vector<std::string>& codecOptions);

// Mono 16-bit WAV whose sample k is (k mod 32768) / 32768.
bool makeRamp(const std::string& path, int sampleRate, int samples);

// Mono 16-bit WAV of a constant value.
bool makeConstant(const std::string& path, double value, int sampleRate, double seconds, int channels = 1);

// Interleaved float samples decoded by the ffmpeg command.
struct Decoded {
    int channels = 0;
    std::vector<float> samples;  // interleaved
    int64_t frames() const { return channels ? static_cast<int64_t>(samples.size()) / channels : 0; }
    float at(int64_t frame, int channel) const {
        return samples[static_cast<size_t>(frame * channels + channel)];
    }
};
Decoded decodeWithFfmpeg(const std::string& path, int channels);

// A stream field printed by ffprobe ("" when missing).
std::string probe(const std::string& path, const std::string& entries, bool countPackets = false);

// Frequency of channel data from its rising zero crossings.
double zeroCrossingFrequency(const float* data, int64_t count, double sampleRate);

// A reader over samples held in memory (float words).
class MemoryReader : public Orvanta::Audio::AudioReader {
public:
    MemoryReader(std::vector<std::vector<float>> channels, double rate);
    bool valid() const override { return true; }
    bool readSamples(int32_t** channels, int32_t channelCount, int32_t offset, int64_t filePosition,
                     int32_t count) override;
    int reads = 0;

private:
    std::vector<std::vector<float>> mData;
};

// A source whose sample at position k is value(k) = k * step + base in every
// channel (channel c adds c * channelStep). Counts the calls it receives.
class RampSource : public Orvanta::Audio::PositionableAudioSource {
public:
    RampSource(int64_t length, float step, float base = 0, float channelStep = 0)
        : mLength(length), mStep(step), mBase(base), mChannelStep(channelStep) {}
    void prepareToPlay(int32_t, double rate) override {
        ++prepared;
        preparedRate = rate;
    }
    void releaseResources() override { ++released; }
    void getNextAudioBlock(const Orvanta::Audio::AudioSourceChannelInfo& info) override;
    void setNextReadPosition(int64_t position) override { mPosition = position; }
    int64_t getNextReadPosition() const override { return mPosition; }
    int64_t getTotalLength() const override { return mLength; }
    bool isLooping() const override { return false; }
    int prepared = 0;
    int released = 0;
    double preparedRate = 0;

private:
    int64_t mLength;
    float mStep, mBase, mChannelStep;
    int64_t mPosition = 0;
};

}  // namespace AudioFixtures
