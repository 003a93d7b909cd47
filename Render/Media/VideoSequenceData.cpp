/*
 * Adds up the length of a video sequence and checks that it can be used, filling in missing size
 * and rate from its first file. Later segments are not opened.
 */
#include "Media/VideoSequenceData.h"

#include "Base/FileManager.h"
#include "Media/VideoSourceProvider.h"

namespace Orvanta {
namespace Core {

double VideoSequenceData::duration() const {
    double total = 0;
    for (const VideoData& segment : list) {
        total += segment.duration;
    }
    return total;
}

bool VideoSequenceData::isVideoValid() {
    if (list.empty()) {
        return false;
    }
    // With everything given, no file is touched and rotate keeps its value.
    if (width >= 1 && height >= 1 && fps > 0) {
        return true;
    }
    const std::string& first = list.front().path;
    if (!FileManager::exist(first)) {
        return false;
    }
    VideoSourceProvider probe(first, nullptr);
    const VideoSourceMetadata& meta = probe.getMetadata();
    if (!meta.valid) {
        return false;
    }
    if (width < 1) {
        width = meta.width;
    }
    if (height < 1) {
        height = meta.height;
    }
    // Written as a negation so that NaN is replaced as well as zero and negative rates.
    if (!(fps > 0)) {
        fps = meta.frameRate;
        // Without a stated rate the average is used: 300 frames in 10 seconds give 30.
        if (fps == 0 && meta.duration != 0) {
            fps = static_cast<double>(meta.frameCount) / meta.duration;
        }
    }
    rotate = static_cast<int32_t>(meta.rotation);
    return true;
}

}  // namespace Core
}  // namespace Orvanta
