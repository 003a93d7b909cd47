/*
 * Turns one JSON entry of the asset list into plain fields. A single pass over the members copies
 * the values whose name and JSON type both match, so a wrongly typed member leaves the field's
 * default in place. The entry is then written out again as compact text, which keeps the members
 * that have no field here.
 */
#include "AssetConfig.h"

#include <cfloat>
#include <cmath>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace Orvanta {
namespace Core {

AssetConfig::AssetConfig(const rapidjson::Value& entry) {
    if (!entry.IsObject()) {
        return;
    }
    for (auto it = entry.MemberBegin(); it != entry.MemberEnd(); ++it) {
        std::string member(it->name.GetString(), it->name.GetStringLength());
        const rapidjson::Value& value = it->value;
        // Strings are sorted out first, so a string under a name such as "fps" or "type" ends in
        // this branch and is dropped.
        if (value.IsString()) {
            std::string text(value.GetString(), value.GetStringLength());
            if (member == "key") {
                key = text;
            } else if (member == "ui_key") {
                uiKey = text;
            } else if (member == "ui_extra") {
                uiExtra = text;
            } else if (member == "name") {
                name = text;
            } else if (member == "text_anim") {
                textData = text;
            }
        } else if (member == "fps") {
            if (value.IsInt()) {
                fps = value.GetInt();
            } else if (value.IsDouble() && std::fabs(value.GetDouble()) <= FLT_MAX) {
                fps = value.GetDouble();
            }
        } else if (member == "type" && value.IsInt()) {
            type = value.GetInt();
        } else if (member == "num" && value.IsInt()) {
            count = value.GetInt();
        } else if (member == "size" && value.IsArray()) {
            // The two sizes are taken independently: [1080] sets the width and leaves the height
            // at 0.
            if (value.Size() > 0 && value[0].IsInt()) {
                width = value[0].GetInt();
            }
            if (value.Size() > 1 && value[1].IsInt()) {
                height = value[1].GetInt();
            }
        } else if (member == "ui" && value.IsObject()) {
            replaceable = true;
        } else if (member == "preset" && value.IsArray()) {
            for (const auto& preset : value.GetArray()) {
                if (preset.IsString()) {
                    presets.emplace_back(preset.GetString(), preset.GetStringLength());
                }
            }
        }
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    // The text is written from the entry as passed in, so key changes made to the document
    // beforehand show up in it too.
    entry.Accept(writer);
    json.assign(buffer.GetString(), buffer.GetSize());
}

AssetConfig::~AssetConfig() = default;

}  // namespace Core
}  // namespace Orvanta
