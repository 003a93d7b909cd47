// One replacement file for a replaceable slot of a template.
#pragma once

#include <cstdint>
#include <string>

namespace Orvanta {
namespace Core {

struct DnReplaceableAssetInfo {
    std::string path;
    int32_t loop = 0;  // 0: no loop
    float volume = 1.0f;
    double clipStart = -1.0;  // seconds; -1 when unset
    double clipEnd = -1.0;
};

}  // namespace Core
}  // namespace Orvanta
