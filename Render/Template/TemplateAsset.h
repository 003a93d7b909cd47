// One entry of a template's "assets" as the template analysis records it.
#pragma once

#include <cstdint>
#include <string>

#include <rapidjson/document.h>

namespace Orvanta {
namespace Core {

struct TemplateAsset {
    TemplateAsset() = default;
    // Reads an asset object; a value that is not an object gives an empty
    // asset.
    explicit TemplateAsset(const rapidjson::Value& object);

    std::string key;
    std::string uiKey;
    std::string name;  // for a composition asset, the composition's name
    int32_t type = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::string json;  // the whole object, written back compactly
    bool hasUI = false;
    int32_t uiType = 0;
};

}  // namespace Core
}  // namespace Orvanta
