// The properties of an audio file, read once with FFAudioReader.
#pragma once

#include <cstdint>
#include <string>

namespace Orvanta {
namespace Core {

class AudioSourceMetadata {
public:
    // Logs a warning and has no audio when the file has none.
    explicit AudioSourceMetadata(const char* path);

    // Milliseconds.
    int64_t duration() const { return durationMs; }
    float durationInSeconds() const { return static_cast<float>(durationMs) / 1000.0f; }
    bool hasAudio() const { return mHasAudio; }

    int32_t sampleRate = 0;
    int32_t sampleSize = 0;
    int64_t frameSize = 0;
    int32_t channelCount = 0;
    int32_t bitRate = 0;
    int64_t durationMs = 0;
    std::string path;

private:
    bool mHasAudio = false;
};

}  // namespace Core
}  // namespace Orvanta
