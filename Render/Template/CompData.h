// One composition as the template analysis reads it: its timing, its
// layers and, for the blocks of a dynamic template, its replaceable slots.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Common.h"
#include "Template/LayerData.h"
#include "Template/TemplateAsset.h"

namespace Orvanta {
namespace Core {

struct CompData {
    CompData() = default;
    // Reads a composition object; without its own "fps" the composition
    // takes fallbackFps.
    CompData(const rapidjson::Value& object, double fallbackFps);
    DN_DISALLOW_COPY(CompData);

    // From "offsets" of a dynamic template.
    int32_t style = 0;
    // Frames the composition's start is moved by when placed.
    int32_t time = 0;
    double fps = 0;        // rounded to an integer
    int64_t duration = 0;  // frames
    std::string name;
    // Keys of the replaceable sources shown, one per slot.
    std::vector<std::string> sources;
    std::vector<std::unique_ptr<LayerData>> layers;
    // Per slot, the assets of its numbered UI keys.
    std::vector<std::vector<TemplateAsset>> relatedAssets;
};

}  // namespace Core
}  // namespace Orvanta
