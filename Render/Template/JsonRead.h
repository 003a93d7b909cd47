// Reading optional members of template JSON: a member that is missing or of
// another type leaves the target as it was.
#pragma once

#include <rapidjson/document.h>

#include <string>

namespace Orvanta {
namespace Core {

inline void readString(const rapidjson::Value& object, const char* name, std::string& target) {
    auto it = object.FindMember(name);
    if (it != object.MemberEnd() && it->value.IsString()) {
        target.assign(it->value.GetString(), it->value.GetStringLength());
    }
}

inline void readInt(const rapidjson::Value& object, const char* name, int32_t& target) {
    auto it = object.FindMember(name);
    if (it != object.MemberEnd() && it->value.IsInt()) {
        target = it->value.GetInt();
    }
}

// A "size" array: [width, height], each taken when it is an int.
template <typename Int>
void readSize(const rapidjson::Value& value, Int& width, Int& height) {
    if (!value.IsArray()) {
        return;
    }
    if (value.Size() > 0 && value[0].IsInt()) {
        width = value[0].GetInt();
    }
    if (value.Size() > 1 && value[1].IsInt()) {
        height = value[1].GetInt();
    }
}

// Calls fn(element, name) for every element of the "comps" array of a
// configuration text that is an object with a string "name"; other
// elements are skipped. False when the text is no JSON object.
template <typename Fn>
bool forEachNamedComp(const std::string& text, Fn fn) {
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    if (doc.HasParseError() || !doc.IsObject()) {
        return false;
    }
    auto comps = doc.FindMember("comps");
    if (comps == doc.MemberEnd() || !comps->value.IsArray()) {
        return true;
    }
    for (const auto& element : comps->value.GetArray()) {
        if (!element.IsObject()) {
            continue;
        }
        auto name = element.FindMember("name");
        if (name == element.MemberEnd() || !name->value.IsString()) {
            continue;
        }
        fn(element, std::string(name->value.GetString(), name->value.GetStringLength()));
    }
    return true;
}

}  // namespace Core
}  // namespace Orvanta
