/*
 * Lays files out on one timeline and reads from whichever file holds the asked position. The
 * constructor turns durations into a map from start sample to path, and readSamples looks the
 * position up there. One file is open at a time, and it is replaced when the path changes. Reads
 * change that state without a lock, so they must not overlap.
 */
#include "Audio/AudioSequenceReader.h"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "Audio/AudioFFmpegReader.h"

namespace Orvanta {
namespace Audio {

namespace {

// trunc(value) as a sample count, saturating.
int64_t toSamples(double value) {
    value = std::trunc(value);
    // Written as a negation so that NaN saturates too. The bound lies below 2^63, which keeps the
    // cast defined.
    if (!(value < 9.0e18)) {
        return static_cast<int64_t>(9.0e18);
    }
    return value > 0 ? static_cast<int64_t>(value) : 0;
}

}  // namespace

bool AudioSequenceData::isValid() {
    if (entries.empty()) {
        return false;
    }
    double total = 0;
    for (const AudioData& entry : entries) {
        total += entry.duration;
    }
    if (total == 0) {
        return false;
    }
    if (sampleRate > 0 && channelCount > 0) {
        return true;
    }
    // Opened only when the rate or the channel count is missing; both are then taken from the
    // file, even if one was set.
    std::unique_ptr<AudioFFmpegReader> reader(new AudioFFmpegReader(entries.front().path.c_str()));
    if (!reader->valid()) {
        return false;
    }
    sampleRate = static_cast<int64_t>(reader->sampleRate());
    channelCount = reader->channelCount();
    return true;
}

AudioSequenceReader::AudioSequenceReader(AudioSequenceData& data) {
    // Leaves mTotalDuration at 0, so valid() is false.
    if (!data.isValid()) {
        return;
    }
    double total = 0;
    for (const AudioData& entry : data.entries) {
        if (!(entry.duration > 0)) {
            continue;
        }
        // Taken from the running total in seconds, so truncation does not add up over entries: at
        // 44100 Hz, durations 1.5 and 2.25 give keys 0 and 66150 and a length of 165375.
        const int64_t key = toSamples(static_cast<double>(data.sampleRate) * total);
        mStartTable.emplace(key, entry.path);
        total += entry.duration;
    }
    mTotalDuration = total;
    mSampleRate = static_cast<double>(data.sampleRate);
    mLength = toSamples(mSampleRate * total);
    mChannelCount = data.channelCount;
    mFloatSamples = true;
}

AudioSequenceReader::~AudioSequenceReader() {
    delete mCurrentReader;
}

bool AudioSequenceReader::readSamples(int32_t** channels, int32_t channelCount, int32_t offset,
                                      int64_t filePosition, int32_t count) {
    const std::string* path = nullptr;
    int64_t position = filePosition;
    if (!mStartTable.empty()) {
        // Finds the first start after the position, so the entry before it holds the position:
        // with starts 0 and 66150, position 70000 reads sample 3850 of the second file.
        auto it = mStartTable.upper_bound(filePosition);
        if (it == mStartTable.begin()) {
            path = &it->second;
        } else {
            --it;
            path = &it->second;
            position = filePosition - it->first;
        }
    }
    if (path && *path != mCurrentPath) {
        delete mCurrentReader;
        mCurrentReader = nullptr;
    }
    if (path && !mCurrentReader) {
        mCurrentPath = *path;
        // If opening fails, mCurrentReader stays null, so the next read tries the same path again
        // and this one gives silence and false.
        if (access(mCurrentPath.c_str(), R_OK) == 0) {
            auto* reader = new AudioFFmpegReader(mCurrentPath.c_str());
            if (reader->valid()) {
                mCurrentReader = reader;
            } else {
                delete reader;
            }
        }
    }
    if (!mCurrentReader) {
        for (int32_t c = 0; c < channelCount; ++c) {
            if (channels[c] && count > 0) {
                std::memset(channels[c] + offset, 0, sizeof(int32_t) * static_cast<size_t>(count));
            }
        }
        return false;
    }
    return mCurrentReader->readSamples(channels, channelCount, offset, position, count);
}

}  // namespace Audio
}  // namespace Orvanta
