/*
 * Reads one composition object into timing fields and a list of layers it owns, skipping members
 * of the wrong type.
 */
#include "Template/CompData.h"

#include <cmath>

namespace Orvanta {
namespace Core {

CompData::CompData(const rapidjson::Value& object, double fallbackFps) : fps(fallbackFps) {
    if (!object.IsObject()) {
        return;
    }
    auto it = object.FindMember("name");
    if (it != object.MemberEnd() && it->value.IsString()) {
        name.assign(it->value.GetString(), it->value.GetStringLength());
    }
    it = object.FindMember("duration");
    if (it != object.MemberEnd() && it->value.IsInt64()) {
        duration = it->value.GetInt64();
    }
    it = object.FindMember("fps");
    if (it != object.MemberEnd() && it->value.IsNumber()) {
        // 29.97 becomes 30 here, while fallbackFps is kept as passed.
        fps = std::round(it->value.GetDouble());
    }
    it = object.FindMember("layers");
    if (it != object.MemberEnd() && it->value.IsArray()) {
        for (const auto& layer : it->value.GetArray()) {
            if (layer.IsObject()) {
                // The layer is handed this composition while it is still being built. Name,
                // duration and fps are already final at this point, the layer list is not.
                layers.push_back(std::make_unique<LayerData>(layer, this));
            }
        }
    }
}

}  // namespace Core
}  // namespace Orvanta
