// The blend modes of layer compositing. Each mode is a GLSL function
// vec3 name(vec3 base, vec3 blend), base being the colour below and blend
// the colour drawn over it, that compositing shaders paste into their
// source. Helper names repeat across modes: a shader holds one mode's text.
#pragma once

#include <cstdint>
#include <string>

namespace Orvanta {
namespace Core {

enum BlendMode : int32_t {
    kBlendModeNormal = 0,
    kBlendModeLighten = 1,
    kBlendModeDarken = 2,
    kBlendModeMultiply = 3,
    kBlendModeAverage = 4,
    kBlendModeAdd = 5,
    kBlendModeSubtract = 6,
    kBlendModeDifference = 7,
    kBlendModeNegation = 8,
    kBlendModeExclusion = 9,
    kBlendModeScreen = 10,
    kBlendModeOverlay = 11,
    kBlendModeSoftLight = 12,
    kBlendModeHardLight = 13,
    kBlendModeColorDodge = 14,
    kBlendModeColorBurn = 15,
    kBlendModeLinearDodge = 16,
    kBlendModeLinearBurn = 17,
    kBlendModeLinearLight = 18,
    kBlendModeVividLight = 19,
    kBlendModePinLight = 20,
    kBlendModeHardMix = 21,
    kBlendModeReflect = 22,
    kBlendModeGlow = 23,
    kBlendModePhoenix = 24,
    kBlendModeHue = 25,
    kBlendModeSaturation = 26,
    kBlendModeColor = 27,
    kBlendModeLuminosity = 28,
};

constexpr int kBlendModeCount = 29;

struct StaticBlendNames {
    BlendMode mode;
    const char* name;
};

class BlendModes {
public:
    // The GLSL function name; "" outside 0..28.
    static std::string GetBlendName(BlendMode mode);
    // The GLSL text that defines the function and its helpers, one
    // definition a line; "" outside 0..28.
    static std::string GetBlendDefineStr(BlendMode mode);
    // The name shown to users; "" outside 0..28.
    static std::string GetBlendDisplayName(BlendMode mode);

    static const StaticBlendNames kBlendNames[kBlendModeCount];
};

}  // namespace Core
}  // namespace Orvanta
