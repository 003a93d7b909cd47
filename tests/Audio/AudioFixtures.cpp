#include "AudioFixtures.h"

#include <cstring>

#include "support/TestUtil.h"

namespace AudioFixtures {

// ffmpeg applies options to the next file named, so the output options go after the input and just
// before the path. An existing file is overwritten because of -y.
bool makeFile(const std::string& lavfiSource, const std::vector<std::string>& outputOptions,
              const std::string& path) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error",
                                     "-y",     "-f",       "lavfi",        "-i",        lavfiSource};
    argv.insert(argv.end(), outputOptions.begin(), outputOptions.end());
    argv.push_back(path);
    TestUtil::ChildResult result = TestUtil::runCommand(argv, 60);
    // A timeout, an abnormal end and a non-zero status each count as failure.
    return !result.timedOut && result.exited && result.exitCode == 0;
}

bool makeTone(const std::string& path, const std::vector<std::string>& channels, int sampleRate,
              double seconds, const std::vector<std::string>& codecOptions) {
    std::string expression;
    for (size_t i = 0; i < channels.size(); ++i) {
        // aevalsrc separates channels with a bar, so {"a", "b"} becomes "a|b".
        expression += (i ? "|" : "") + channels[i];
    }
    return makeFile(
        "aevalsrc=" + expression + ":s=" + std::to_string(sampleRate) + ":d=" + std::to_string(seconds),
        codecOptions, path);
}

bool makeRamp(const std::string& path, int sampleRate, int samples) {
    // The comma is escaped so that the filter parser leaves it inside mod(). The source has no end
    // of its own; atrim stops it at the exact sample count. Values k / 32768 fit 16-bit samples
    // without rounding.
    return makeFile("aevalsrc=mod(n\\,32768)/32768:s=" + std::to_string(sampleRate) + ":n=1024",
                    {"-af", "atrim=end_sample=" + std::to_string(samples), "-c:a", "pcm_s16le"}, path);
}

bool makeConstant(const std::string& path, double value, int sampleRate, double seconds, int channels) {
    std::string expression;
    for (int i = 0; i < channels; ++i) {
        // std::to_string writes six decimals, so finer values are rounded.
        expression += (i ? "|" : "") + std::to_string(value);
    }
    return makeFile(
        "aevalsrc=" + expression + ":s=" + std::to_string(sampleRate) + ":d=" + std::to_string(seconds),
        {"-c:a", "pcm_s16le"}, path);
}

Decoded decodeWithFfmpeg(const std::string& path, int channels) {
    Decoded decoded;
    TestUtil::ChildResult result = TestUtil::runCommand(
        {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", path, "-f", "f32le", "-"}, 60);
    // A failed run returns the default Decoded, whose frames() is 0; callers should check that
    // before calling at().
    if (result.timedOut || result.exitCode != 0) {
        return decoded;
    }
    // The channel count is taken on the caller's word and has to match the file, or frames() and
    // at() split the samples wrongly.
    decoded.channels = channels;
    decoded.samples.resize(result.out.size() / sizeof(float));
    std::memcpy(decoded.samples.data(), result.out.data(), decoded.samples.size() * sizeof(float));
    return decoded;
}

std::string probe(const std::string& path, const std::string& entries, bool countPackets) {
    std::vector<std::string> argv = {"ffprobe", "-v", "error", "-select_streams", "a:0"};
    if (countPackets) {
        argv.push_back("-count_packets");
    }
    argv.insert(argv.end(), {"-show_entries", entries, "-of", "default=noprint_wrappers=1:nokey=1", path});
    TestUtil::ChildResult result = TestUtil::runCommand(argv, 60);
    std::string out = result.out;
    // Without its line ending the value can be compared with "" or "N/A" directly.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

double zeroCrossingFrequency(const float* data, int64_t count, double sampleRate) {
    // Interpolated positions of the first and last rising crossings.
    double first = -1, last = -1;
    int64_t crossings = 0;
    for (int64_t i = 1; i < count; ++i) {
        if (data[i - 1] < 0 && data[i] >= 0) {
            // A straight line between the two samples places the crossing: values -1 and 3 put it
            // a quarter of the way, at i - 1 + 0.25.
            const double where = static_cast<double>(i - 1) + data[i - 1] / (data[i - 1] - data[i]);
            if (first < 0) {
                first = where;
            }
            last = where;
            ++crossings;
        }
    }
    // A single crossing spans no period. Otherwise n crossings enclose n - 1 periods: 11 crossings
    // over 1000 samples at 44100 Hz give 441 Hz.
    if (crossings < 2) {
        return 0;
    }
    return static_cast<double>(crossings - 1) / ((last - first) / sampleRate);
}

MemoryReader::MemoryReader(std::vector<std::vector<float>> channels, double rate)
    : mData(std::move(channels)) {
    mSampleRate = rate;
    mChannelCount = static_cast<int32_t>(mData.size());
    // The first channel sets the length for the whole reader, so the others must be at least as
    // long.
    mLength = mData.empty() ? 0 : static_cast<int64_t>(mData[0].size());
    mFloatSamples = true;
    mBitsPerSample = 32;
}

bool MemoryReader::readSamples(int32_t** channels, int32_t channelCount, int32_t offset, int64_t filePosition,
                               int32_t count) {
    ++reads;
    for (int32_t c = 0; c < channelCount; ++c) {
        // A null entry means that the caller does not want this channel.
        if (!channels[c]) {
            continue;
        }
        for (int32_t i = 0; i < count; ++i) {
            const int64_t k = filePosition + i;
            float value = 0;
            if (c < mChannelCount && k >= 0 && k < mLength) {
                value = mData[static_cast<size_t>(c)][static_cast<size_t>(k)];
            }
            // The 32-bit words carry the bits of a float, as mFloatSamples announces, so the value
            // is copied bytewise and not converted.
            std::memcpy(channels[c] + offset + i, &value, sizeof(value));
        }
    }
    return true;
}

void RampSource::getNextAudioBlock(const Orvanta::Audio::AudioSourceChannelInfo& info) {
    for (int32_t c = 0; c < info.output->getNumChannels(); ++c) {
        float* out = info.output->getWritePointer(c, info.outputOffset);
        for (int32_t i = 0; i < info.sampleCount; ++i) {
            const int64_t k = mPosition + i;
            out[i] =
                (k >= 0 && k < mLength) ? static_cast<float>(k) * mStep + mBase + c * mChannelStep : 0.0f;
        }
    }
    // Moved once after the channel loop, so that the channels of a block share the same positions.
    // It also advances past the end, where the output is 0.
    mPosition += info.sampleCount;
}

}  // namespace AudioFixtures
