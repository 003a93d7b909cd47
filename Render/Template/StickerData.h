// The "sticker" block of a template; the run-time fields belong to the
// sticker manager.
#pragma once

#include <cstdint>

#include "Base/Vec2.h"

namespace Orvanta {
namespace Core {

struct StickerData {
    bool absolute = true;
    int32_t anchor = 0;
    Vec2 position;
    int32_t startTime = 0;
    int32_t endTime = 0;
    int32_t loopNum = 0;
    int32_t loopsLeft = 0;  // also set from "loop_num"
    bool loop = false;
    int32_t interval = 0;
    int32_t frameCounter = -1;
    int32_t loopType = 1;
    int64_t startFrame = 0;
    bool paused = false;
    bool extraFlag = false;
    Vec2 anchorPoint;
    int64_t lastFrame = -1;
    int32_t currentLoop = 0;
};

}  // namespace Core
}  // namespace Orvanta
