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

}  // namespace Core
}  // namespace Orvanta
