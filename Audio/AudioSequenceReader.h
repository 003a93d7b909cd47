// Several audio files played end to end as one reader.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Audio/AudioReader.h"

namespace Orvanta {
namespace Audio {

class AudioFFmpegReader;

struct AudioData {
    double duration = 0;  // seconds
    std::string path;
};

struct AudioSequenceData {
    int64_t sampleRate = 0;
    int32_t channelCount = 0;
    std::vector<AudioData> entries;

    // Fills a missing rate and channel count from the first file.
    bool isValid();
};

class AudioSequenceReader : public AudioReader {
public:
    explicit AudioSequenceReader(AudioSequenceData& data);
    ~AudioSequenceReader() override;

    bool valid() const override { return mTotalDuration > 0; }
    // A block is served entirely from the file in which it starts.
    bool readSamples(int32_t** channels, int32_t channelCount, int32_t offset, int64_t filePosition,
                     int32_t count) override;

    double totalDuration() const { return mTotalDuration; }
    // Start sample of each entry that plays, and its file.
    const std::map<int64_t, std::string>& startTable() const { return mStartTable; }

private:
    double mTotalDuration = 0;
    AudioFFmpegReader* mCurrentReader = nullptr;
    std::string mCurrentPath;
    std::map<int64_t, std::string> mStartTable;
};

}  // namespace Audio
}  // namespace Orvanta
