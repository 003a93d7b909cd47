// One layer of a composition as the template analysis reads it.
#pragma once

#include <cstdint>
#include <string>

#include <rapidjson/document.h>

namespace Orvanta {
namespace Core {

struct CompData;

struct LayerData {
    // Type bits: the layer shows a source; the source is a nested composition.
    static constexpr int64_t kTypeSource = 1;
    static constexpr int64_t kTypeNestedComp = 4096;

    LayerData() = default;
    // Reads a layer object of the composition that holds it.
    LayerData(const rapidjson::Value& object, CompData* owner);

    bool hasType(int64_t bit) const { return (type & bit) != 0; }

    bool enabled = false;
    float stretch = 1.0f;  // playback rate of the source; negative plays backwards
    // Frames of the holding composition: where source time 0 lies, the
    // in-frame and the length.
    int32_t range[3] = {0, 0, 0};
    std::string uuid;
    std::string uiKey;
    std::string source;
    int64_t type = 1024;
    CompData* owner = nullptr;
};

}  // namespace Core
}  // namespace Orvanta
