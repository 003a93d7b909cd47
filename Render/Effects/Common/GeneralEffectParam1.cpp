/*
 * Reads one parameter object from JSON into a list of values and answers which value holds at a
 * frame. The constructor takes the type before the values, since ValueFromJson picks the storage
 * form by type. At render time the LoadParamValueForFrame overloads go through loadValue, which
 * selects with valueForFrame, converts, compares with what the caller held and stores the result.
 * The caller's variable thus serves as the memory of the previous frame, and a parameter itself
 * does not change after construction.
 */
#include "Effects/Common/GeneralEffectParam1.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Effects/Common/EffectData.h"
#include "Effects/Common/EffectLoadLog.h"
#include "Log/corelog.h"
#include "Template/TemplateLimits.h"

namespace Orvanta {
namespace Core {

namespace {

// A number member as a saturated integer; false when absent, and when
// present but no number (noted).
bool intMember(const rapidjson::Value& json, const char* key, int32_t& out, EffectLoadLog* log) {
    // An absent member is normal and gives no note; only one that is present with the wrong form
    // does.
    auto member = json.FindMember(key);
    if (member == json.MemberEnd()) {
        return false;
    }
    if (!EffectData::toInt(member->value, out)) {
        if (log) {
            log->note(std::string("parameter \"") + key + "\" is not a number");
        }
        return false;
    }
    return true;
}

bool storeFloats(ParameterValue& value, const rapidjson::Value& json, size_t count) {
    // Sized for the widest type, a colour, so count must not exceed 4. The numbers are gathered
    // here first, so a wrong form stores nothing and the value stays as the caller cleared it.
    float numbers[4] = {0, 0, 0, 0};
    if (!EffectData::toFloats(json, count, numbers)) {
        return false;
    }
    value.setFloats(numbers, count);
    return true;
}

}  // namespace

GeneralEffectParam1::GeneralEffectParam1(const rapidjson::Value& json, EffectLoadLog* log) {
    if (!json.IsObject()) {
        return;
    }
    auto name = json.FindMember("name");
    if (name != json.MemberEnd()) {
        if (name->value.IsString()) {
            mName = name->value.GetString();
        } else if (log) {
            log->note("parameter \"name\" is not a string");
        }
    }
    int32_t number = 0;
    if (intMember(json, "start_frame", number, log)) {
        if (number < 0 && log) {
            log->note("parameter \"start_frame\" is negative");
        }
        // A negative start is taken as 0, which also keeps the cast to unsigned from turning -1
        // into a huge frame number.
        mStartFrame = number < 0 ? 0u : static_cast<uint32_t>(number);
    }
    if (intMember(json, "type", number, log)) {
        mType = static_cast<DN_AEGP_StreamType>(number);
    }
    intMember(json, "param_index", mParamIndex, log);
    int32_t frames = 0;
    intMember(json, "frames", frames, log);
    auto value = json.FindMember("value");
    // A parameter without a value or with no frames keeps its name, index and type but has an
    // empty list, for which valueForFrame returns null.
    if (value == json.MemberEnd() || frames <= 0) {
        return;
    }
    int wrong = 0;
    // With one frame the member is the value itself, not a list: for a 2D type [3, 4] is one
    // point. With more frames the array's own length decides, so frames 10 with 3 elements gives 3
    // values.
    if (frames == 1) {
        // The entry is added before it is parsed, so a value of the wrong form still leaves one
        // zeroed entry and the parameter does not become empty.
        mValues.emplace_back();
        wrong += ValueFromJson(mValues.back(), mType, value->value) ? 0 : 1;
    } else if (value->value.IsArray()) {
        const rapidjson::SizeType given = value->value.Size();
        const rapidjson::SizeType kept = static_cast<rapidjson::SizeType>(
            std::min<long>(static_cast<long>(given), TemplateLimits::kMaxParameterValues));
        mValues.resize(kept);
        for (rapidjson::SizeType i = 0; i < kept; ++i) {
            // A wrong element keeps its zeroed slot. Dropping it would shift the values after it
            // one frame earlier.
            wrong += ValueFromJson(mValues[i], mType, value->value[i]) ? 0 : 1;
        }
        if (kept < given) {
            const std::string problem = "parameter " + std::to_string(mParamIndex) + " keeps " +
                                        std::to_string(kept) + " of its " + std::to_string(given) + " values";
            if (log) {
                log->note(problem);
            } else {
                // Dropped values are reported even without a log, unlike the other problems here.
                DNLogWarn("Effect %s", problem.c_str());
            }
        }
    } else if (log) {
        log->note("parameter " + std::to_string(mParamIndex) + " has frames but no array of values");
    }
    if (wrong > 0 && log) {
        log->note(std::to_string(wrong) + " value(s) of parameter " + std::to_string(mParamIndex) +
                  " have the wrong form");
    }
}

GeneralEffectParam1::GeneralEffectParam1(const GeneralEffectParam1& other) = default;

bool GeneralEffectParam1::ValueFromJson(ParameterValue& value, DN_AEGP_StreamType type,
                                        const rapidjson::Value& json) {
    // Cleared before the type is looked at, so a refused or unstored value does not keep old
    // contents.
    value.clear();
    switch (type) {
        case DN_AEGP_StreamType_ThreeD_SPATIAL:
        case DN_AEGP_StreamType_ThreeD:
            return storeFloats(value, json, 3);
        case DN_AEGP_StreamType_TwoD_SPATIAL:
        case DN_AEGP_StreamType_TwoD:
            return storeFloats(value, json, 2);
        case DN_AEGP_StreamType_OneD: {
            float number = 0;
            if (!EffectData::toFloat(json, number)) {
                return false;
            }
            value.setFloats(&number, 1);
            return true;
        }
        case DN_AEGP_StreamType_COLOR:
            return storeFloats(value, json, 4);
        case DN_AEGP_StreamType_LAYER_ID:
            if (!json.IsString()) {
                return false;
            }
            // Built with the explicit length, so a zero byte inside the JSON text does not end the
            // string early. The result of setText is passed on, so a cut text counts as a wrong
            // value.
            return value.setText(std::string(json.GetString(), json.GetStringLength()));
        case DN_AEGP_StreamType_MASK_ID: {
            int32_t number = 0;
            if (!EffectData::toInt(json, number)) {
                return false;
            }
            value.setInteger(number);
            return true;
        }
        // True here keeps such types from being counted as wrong values by the constructor; their
        // entries stay cleared.
        default:
            // No data, arbitrary, marker and unknown codes store nothing.
            return true;
    }
}

const ParameterValue* GeneralEffectParam1::valueForFrame(long frame) const {
    const size_t count = mValues.size();
    if (count == 0) {
        return nullptr;
    }
    if (count == 1) {
        return &mValues.front();
    }
    // Widened because long may have 32 bits, where a start frame above its maximum would not fit.
    // With start 10 and 5 values, frame 9 gives the first, frame 12 gives index 2, and frame 15
    // has offset 5 and gives the last.
    const long long offset = static_cast<long long>(frame) - static_cast<long long>(mStartFrame);
    if (offset <= 0) {
        return &mValues.front();
    }
    if (offset < static_cast<long long>(count)) {
        return &mValues[static_cast<size_t>(offset)];
    }
    return &mValues.back();
}

namespace {

// Writes read(value of the frame, or null without values) into *out; true
// when differs(new, old).
template <class T, class Read, class Differs>
bool loadValue(const GeneralEffectParam1* param, long frame, T* out, Read read, Differs differs) {
    if (!param || !out) {
        return false;
    }
    const T result = read(param->valueForFrame(frame));
    // Has to be compared before the assignment overwrites the old value. The result is stored
    // whatever the comparison says.
    const bool changed = differs(result, *out);
    *out = result;
    return changed;
}

template <class T>
bool unequal(const T& a, const T& b) {
    return a != b;
}

}  // namespace

bool GeneralEffectParam1::LoadParamValueForFrame(const GeneralEffectParam1* param, long frame, std::string* out) {
    return loadValue(
        param, frame, out, [](const ParameterValue* v) { return v ? v->text() : std::string(); },
        unequal<std::string>);
}

bool GeneralEffectParam1::LoadParamValueForFrame(const GeneralEffectParam1* param, long frame, int32_t* out,
                                                 bool subtractOne) {
    // The null test is needed here because the type is read before loadValue makes its own check.
    const bool oneD = param && param->type() == DN_AEGP_StreamType_OneD;
    return loadValue(
        param, frame, out,
        [&](const ParameterValue* v) {
            long long result = v ? (oneD ? EffectData::saturateInt(v->value()) : v->integer()) : 0;
            if (subtractOne) {
                // The subtraction is done in long long, so the smallest int32 stays where it is
                // instead of overflowing. An index of 1 becomes 0, and a stored 0 or a parameter
                // without values gives -1.
                result = std::max<long long>(result - 1, std::numeric_limits<int32_t>::min());
            }
            return static_cast<int32_t>(result);
        },
        unequal<int32_t>);
}

bool GeneralEffectParam1::LoadParamValueForFrame(const GeneralEffectParam1* param, long frame, bool* out) {
    // Reads the float for any type, so 0.5 is true; the integer is not consulted.
    return loadValue(
        param, frame, out, [](const ParameterValue* v) { return v ? v->value() != 0.0f : false; }, unequal<bool>);
}

bool GeneralEffectParam1::LoadParamValueForFrame(const GeneralEffectParam1* param, long frame, float* out,
                                                 bool percent) {
    return loadValue(
        param, frame, out,
        [&](const ParameterValue* v) {
            const float result = v ? v->value() : 0.0f;
            // Divided before the comparison, so the threshold applies to the fraction: going from
            // 50 to 50.00005 percent differs by about 5e-7 and is reported as unchanged, though
            // the new value is stored.
            return percent ? result / 100.0f : result;
        },
        [](float a, float b) {
            const float difference = std::fabs(a - b);
            // NaN fails the first comparison, so it is tested separately; while the value stays
            // NaN, each call reports a change.
            return difference > 0.000001f || std::isnan(difference);
        });
}

bool GeneralEffectParam1::LoadParamValueForFrame(const GeneralEffectParam1* param, long frame, Vec2* out) {
    return loadValue(
        param, frame, out, [](const ParameterValue* v) { return v ? v->vec2() : Vec2(0, 0); }, unequal<Vec2>);
}

bool GeneralEffectParam1::LoadParamValueForFrame(const GeneralEffectParam1* param, long frame, Vec3* out) {
    return loadValue(
        param, frame, out, [](const ParameterValue* v) { return v ? v->vec3() : Vec3(0, 0, 0); }, unequal<Vec3>);
}

bool GeneralEffectParam1::LoadParamValueForFrame(const GeneralEffectParam1* param, long frame, Color* out) {
    // A null parameter leaves the caller's colour as it was, whereas one without values overwrites
    // it with white.
    return loadValue(
        param, frame, out, [](const ParameterValue* v) { return v ? v->color() : Color(1, 1, 1, 1); },
        unequal<Color>);
}

}  // namespace Core
}  // namespace Orvanta
