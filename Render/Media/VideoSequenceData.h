// A sequence of video files played one after the other, without gaps, in
// list order. Width, height and fps at 0 mean not given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Orvanta {
namespace Core {

// One segment of a sequence.
struct VideoData {
    std::string path;
    // Seconds.
    double duration = 0;
};

struct VideoSequenceData {
    int32_t width = 0;
    int32_t height = 0;
    // Degrees.
    int32_t rotate = 0;
    double fps = 0;
    int64_t sampleRate = 0;
    int32_t channels = 0;
    std::vector<VideoData> list;

    // Sum of the segments' durations.
    double duration() const;
    // True when there are segments and either size and rate are given or
    // the first file can be probed; a probe fills what is missing and
    // always sets the rotation.
    bool isVideoValid();
};

}  // namespace Core
}  // namespace Orvanta
