// One indexed parameter of an effect block: its name, index, stream type,
// first frame and one value or one value per frame, with the functions
// that give a subclass the value of a frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Base/Color.h"
#include "Base/Vec2.h"
#include "Base/Vec3.h"
#include "Effects/Common/ParameterValue.h"

namespace Orvanta {
namespace Core {

class EffectLoadLog;

class GeneralEffectParam1 {
public:
    // From one parameter object ("name", "param_index", "type",
    // "start_frame", "frames", "value"); problems go into log when given.
    explicit GeneralEffectParam1(const rapidjson::Value& json, EffectLoadLog* log = nullptr);
    GeneralEffectParam1(const GeneralEffectParam1& other);
    GeneralEffectParam1& operator=(const GeneralEffectParam1&) = delete;

    // Stores one JSON value by its type (zero-filled first). False when the
    // value has the wrong form for a type that stores something (the value
    // stays zero) or when a text had to be cut.
    static bool ValueFromJson(ParameterValue& value, DN_AEGP_StreamType type, const rapidjson::Value& json);

    // The value of the frame into *out; true when it differs from what *out
    // held. A null parameter (or out) returns false and leaves *out alone.
    // Without values each gives its empty result: "", 0, false, 0, (0, 0),
    // (0, 0, 0) and opaque white.
    static bool LoadParamValueForFrame(const GeneralEffectParam1* param, long frame, std::string* out);
    // Type 5 truncates the float toward zero (saturated, NaN gives 0), the
    // other types read the integer; subtractOne turns 1-based into 0-based.
    static bool LoadParamValueForFrame(const GeneralEffectParam1* param, long frame, int32_t* out,
                                       bool subtractOne = false);
    // True when the float is not 0 (NaN is true).
    static bool LoadParamValueForFrame(const GeneralEffectParam1* param, long frame, bool* out);
    // percent divides by 100; a change is a difference above 1e-6 (or NaN).
    static bool LoadParamValueForFrame(const GeneralEffectParam1* param, long frame, float* out,
                                       bool percent = false);
    static bool LoadParamValueForFrame(const GeneralEffectParam1* param, long frame, Vec2* out);
    static bool LoadParamValueForFrame(const GeneralEffectParam1* param, long frame, Vec3* out);
    static bool LoadParamValueForFrame(const GeneralEffectParam1* param, long frame, Color* out);

    // The value a frame selects: the only one, else the first up to the
    // start frame, one a frame after it and the last past the end; null
    // without values.
    const ParameterValue* valueForFrame(long frame) const;

    const std::string& name() const { return mName; }
    uint32_t startFrame() const { return mStartFrame; }
    int32_t paramIndex() const { return mParamIndex; }
    DN_AEGP_StreamType type() const { return mType; }
    const std::vector<ParameterValue>& values() const { return mValues; }

private:
    std::string mName;
    uint32_t mStartFrame = 0;
    std::vector<ParameterValue> mValues;
    // -1 when the object gives none.
    int32_t mParamIndex = -1;
    DN_AEGP_StreamType mType = DN_AEGP_StreamType_NO_DATA;
};

}  // namespace Core
}  // namespace Orvanta
