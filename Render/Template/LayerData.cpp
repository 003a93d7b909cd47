/*
 * Fills a layer from its JSON object, taking a member only when its type fits, so the declared
 * defaults stand in for what is absent or malformed. Frame numbers pass through a helper that
 * rounds and clamps them.
 */
#include "Template/LayerData.h"

#include <cfloat>
#include <climits>
#include <cmath>

#include "Template/JsonRead.h"

namespace Orvanta {
namespace Core {

namespace {

// The nearest integer, limited to the 32-bit range.
int32_t roundedFrame(double value) {
    double rounded = std::round(value);
    // The bounds are tested before the cast, because converting a double outside int32_t is
    // undefined. Halves round away from zero: 2.5 gives 3, -2.5 gives -3, and 1e12 gives
    // INT32_MAX.
    if (rounded >= static_cast<double>(INT32_MAX)) {
        return INT32_MAX;
    }
    if (rounded <= static_cast<double>(INT32_MIN)) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(rounded);
}

}  // namespace

LayerData::LayerData(const rapidjson::Value& object, CompData* holder) : owner(holder) {
    if (!object.IsObject()) {
        return;
    }
    auto it = object.FindMember("type");
    if (it != object.MemberEnd() && it->value.IsInt64()) {
        type = it->value.GetInt64();
    }
    readString(object, "uuid", uuid);
    readString(object, "ui_key", uiKey);
    readString(object, "source", source);
    it = object.FindMember("stretch");
    // A double beyond FLT_MAX has no defined conversion to float, so a stretch of 1e39 leaves 1.0.
    if (it != object.MemberEnd() && it->value.IsNumber() && std::fabs(it->value.GetDouble()) <= FLT_MAX) {
        stretch = static_cast<float>(it->value.GetDouble());
    }
    it = object.FindMember("enabled");
    if (it != object.MemberEnd() && it->value.IsBool()) {
        enabled = it->value.GetBool();
    }
    it = object.FindMember("range");
    if (it != object.MemberEnd() && it->value.IsArray() && it->value.Size() > 2) {
        const rapidjson::Value& values = it->value;
        // All three numbers or none, so a range never mixes read values with defaults.
        if (values[0].IsNumber() && values[1].IsNumber() && values[2].IsNumber()) {
            for (rapidjson::SizeType i = 0; i < 3; ++i) {
                range[i] = roundedFrame(values[i].GetDouble());
            }
        }
    }
}

}  // namespace Core
}  // namespace Orvanta
