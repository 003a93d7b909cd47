// The "camera" block of a camera template.
#pragma once

#include <cstdint>
#include <string>

namespace Orvanta {
namespace Core {

struct CameraTemplateData {
    int32_t filling = 2;
    int32_t loopType = 1;
    int32_t startTime = 0;
    int32_t endTime = 0;
    int32_t loopNum = 0;
    bool loop = false;
    int32_t interval = 0;
    std::string cameraKey;  // prefixed like the other source keys
};

}  // namespace Core
}  // namespace Orvanta
