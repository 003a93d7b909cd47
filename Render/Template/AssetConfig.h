// One entry of a template's "assets" array.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <rapidjson/document.h>

namespace Orvanta {
namespace Core {

class AssetConfig {
public:
    // Asset kinds the render manager knows.
    enum Type : int32_t {
        kMedia = 1,
        kComposition = 3,
        kSolid = 4,
        kText = 6,
    };

    AssetConfig() = default;
    AssetConfig(const AssetConfig&) = default;
    AssetConfig& operator=(const AssetConfig&) = default;
    // A value that is not an object gives the defaults and an empty json.
    explicit AssetConfig(const rapidjson::Value& entry);
    ~AssetConfig();

    int32_t width = 0;
    int32_t height = 0;
    int32_t count = 0;  // "num": images of a numbered sequence
    double fps = 0;
    std::string key;
    std::string name;
    std::string textData;  // "text_anim": data file of a text asset
    std::string json;      // the entry as compact JSON
    std::string uiKey;
    std::string uiExtra;
    bool replaceable = false;  // the entry has a "ui" object
    int32_t type = 0;
    std::vector<std::string> presets;
    bool replaced = false;
};

}  // namespace Core
}  // namespace Orvanta
