// The kind of a media source's file.
#pragma once

#include <cstdint>

namespace Orvanta {
namespace Core {

enum AVFileType : int32_t {
    // Not a file source.
    kAVFileTypeNone = 0,
    kAVFileTypeVideo = 1,
    kAVFileTypeImage = 2,
    kAVFileTypeImageSequence = 3,
    kAVFileTypeGif = 4,
    kAVFileTypeVideoSequence = 5,
};

}  // namespace Core
}  // namespace Orvanta
