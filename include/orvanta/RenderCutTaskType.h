// What a cut reads: a GIF or a video.
#pragma once

#include <cstdint>

namespace Orvanta {
namespace Core {

enum RenderCutTaskType : int32_t {
    RenderCutTaskTypeGif = 1,
    RenderCutTaskTypeVideo = 2,
};

}  // namespace Core
}  // namespace Orvanta
