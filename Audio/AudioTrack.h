// One track of the track manager: its description and its source chain.
#pragma once

#include <vector>

#include "Audio/AudioTrackInfo.h"

namespace Orvanta {
namespace Audio {

class AudioTransportSource;
class AudioReaderSource;
class AudioSubsectionReader;

struct AudioVolumeRange {
    float start = 0;  // seconds
    float end = 0;    // seconds
    float volume = 1;
};

struct AudioTrack : public AudioTrackInfo {
    // An input of the manager's mixer, which deletes it.
    AudioTransportSource* transport = nullptr;
    // Owned by the track; owns the subsection reader, which owns the file reader.
    AudioReaderSource* readerSource = nullptr;
    AudioSubsectionReader* subsectionReader = nullptr;
    std::vector<AudioVolumeRange> volumeRanges;  // in the order added
    bool needsSeek = true;
};

}  // namespace Audio
}  // namespace Orvanta
