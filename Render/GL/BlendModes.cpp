/*
 * Generates the GLSL for each blend mode, as text to be pasted into a fragment shader. A caller
 * inserts GetBlendDefineStr before main and calls the function by the name from GetBlendName, with
 * the lower colour first and the upper one second. Both take the name from the same table, so
 * definition and call match. The functions work on colour only; alpha is left to the caller. A
 * definition brings its own helper functions under fixed names, so two definitions in one shader
 * can clash.
 */
#include "GL/BlendModes.h"

namespace Orvanta {
namespace Core {

// Looked up by position and not by the mode field, so each entry must stand at the index equal to
// its mode's value.
const StaticBlendNames BlendModes::kBlendNames[kBlendModeCount] = {
    {kBlendModeNormal, "BlendNormal"},           {kBlendModeLighten, "BlendLighten"},
    {kBlendModeDarken, "BlendDarken"},           {kBlendModeMultiply, "BlendMultiply"},
    {kBlendModeAverage, "BlendAverage"},         {kBlendModeAdd, "BlendAdd"},
    {kBlendModeSubtract, "BlendSubtract"},       {kBlendModeDifference, "BlendDifference"},
    {kBlendModeNegation, "BlendNegation"},       {kBlendModeExclusion, "BlendExclusion"},
    {kBlendModeScreen, "BlendScreen"},           {kBlendModeOverlay, "BlendOverlay"},
    {kBlendModeSoftLight, "BlendSoftLight"},     {kBlendModeHardLight, "BlendHardLight"},
    {kBlendModeColorDodge, "BlendColorDodge"},   {kBlendModeColorBurn, "BlendColorBurn"},
    {kBlendModeLinearDodge, "BlendLinearDodge"}, {kBlendModeLinearBurn, "BlendLinearBurn"},
    {kBlendModeLinearLight, "BlendLinearLight"}, {kBlendModeVividLight, "BlendVividLight"},
    {kBlendModePinLight, "BlendPinLight"},       {kBlendModeHardMix, "BlendHardMix"},
    {kBlendModeReflect, "BlendReflect"},         {kBlendModeGlow, "BlendGlow"},
    {kBlendModePhoenix, "BlendPhoenix"},         {kBlendModeHue, "BlendHue"},
    {kBlendModeSaturation, "BlendSaturation"},   {kBlendModeColor, "BlendColor"},
    {kBlendModeLuminosity, "BlendLuminosity"},
};

namespace {

// Indexed by mode as well, so it must keep the order of kBlendNames.
const char* const kDisplayNames[kBlendModeCount] = {
    "Normal",       "Lighten",     "Darken",      "Multiply",   "Average",      "Add",
    "Subtract",     "Difference",  "Negation",    "Exclusion",  "Screen",       "Overlay",
    "Soft Light",   "Hard Light",  "Color Dodge", "Color Burn", "Linear Dodge", "Linear Burn",
    "Linear Light", "Vivid Light", "Pin Light",   "Hard Mix",   "Reflect",      "Glow",
    "Phoenix",      "Hue",         "Saturation",  "Color",      "Luminosity",
};

// Guards the table lookups against values cast from integers outside the enum.
bool valid(BlendMode mode) {
    return mode >= 0 && mode < kBlendModeCount;
}

// A vec3 function that applies the float helper name + "f" to r, g and b.
std::string channelWise(const std::string& name) {
    // For BlendScreen the result calls BlendScreenf three times. That helper has to come earlier
    // in the text, as the callers below arrange by putting helper first.
    const std::string f = name + "f";
    return "vec3 " + name + "(vec3 base, vec3 blend) { return vec3(" + f + "(base.r, blend.r), " + f +
           "(base.g, blend.g), " + f + "(base.b, blend.b)); }\n";
}

// For expressions that GLSL can evaluate on whole vectors, with no choice made per channel.
std::string wholeColour(const std::string& name, const std::string& expression) {
    return "vec3 " + name + "(vec3 base, vec3 blend) { return " + expression + "; }\n";
}

// Formulas with a condition need this float form, because the GLSL ?: operator takes a single bool
// and could not decide separately for r, g and b.
std::string helper(const std::string& name, const std::string& expression) {
    return "float " + name + "f(float base, float blend) { return " + expression + "; }\n";
}

const char* const kLighten = "max(blend, base)";
const char* const kDarken = "min(blend, base)";
const char* const kOverlay = "base < 0.5 ? (2.0 * base * blend) : (1.0 - 2.0 * (1.0 - base) * (1.0 - blend))";
// Base 0.3 with blend 0.5 gives 0.6. A blend of 1 is returned directly, as the divisor would be
// zero.
const char* const kColorDodge = "(blend == 1.0) ? blend : min(base / (1.0 - blend), 1.0)";
// Base 0.8 with blend 0.5 gives 1 - 0.2 / 0.5 = 0.6. A blend of 0 is returned directly to avoid
// the division.
const char* const kColorBurn = "(blend == 0.0) ? blend : max((1.0 - ((1.0 - base) / blend)), 0.0)";
const char* const kLinearDodge = "min(base + blend, 1.0)";
const char* const kLinearBurn = "max(base + blend - 1.0, 0.0)";
// Stretches each half of blend to the full range: 0.25 burns with 0.5, and 0.75 dodges with 0.5.
// It calls the two helpers by fixed names, so they must be defined before it.
const char* const kVividLight =
    "(blend < 0.5) ? BlendColorBurnf(base, (2.0 * blend)) : BlendColorDodgef(base, (2.0 * (blend - 0.5)))";
// Base 0.5 with blend 0.5 gives 0.25 / 0.5 = 0.5. The test for 1 again keeps the divisor from
// being zero.
const char* const kReflect = "(blend == 1.0) ? blend : min(base * base / (1.0 - blend), 1.0)";

// Burn and dodge come first because the vivid light helper calls them.
std::string vividLightHelpers() {
    return helper("BlendColorDodge", kColorDodge) + helper("BlendColorBurn", kColorBurn) +
           helper("BlendVividLight", kVividLight);
}

// Hue, saturation and lightness are all in 0 to 1 and sit in x, y and z. Colour (1, 0.5, 0) has
// lightness 0.5, saturation 1 and hue 0.667 - 0.583 = 0.083. On the way back f2 is 1 and f1 is 0,
// which restores (1, 0.5, 0). Greys skip the divisions by delta and get hue and saturation 0.
// HueToRGB wraps the hue, since the shifts by a third can leave the range.
const char* const kHslHelpers =
    "vec3 RGBToHSL(vec3 color) { vec3 hsl; float fmin = min(min(color.r, color.g), color.b); "
    "float fmax = max(max(color.r, color.g), color.b); float delta = fmax - fmin; "
    "hsl.z = (fmax + fmin) / 2.0; "
    "if (delta == 0.0) { hsl.x = 0.0; hsl.y = 0.0; } else { "
    "if (hsl.z < 0.5) { hsl.y = delta / (fmax + fmin); } else { hsl.y = delta / (2.0 - fmax - fmin); } "
    "float deltaR = (((fmax - color.r) / 6.0) + (delta / 2.0)) / delta; "
    "float deltaG = (((fmax - color.g) / 6.0) + (delta / 2.0)) / delta; "
    "float deltaB = (((fmax - color.b) / 6.0) + (delta / 2.0)) / delta; "
    "if (color.r == fmax) { hsl.x = deltaB - deltaG; } "
    "else if (color.g == fmax) { hsl.x = (1.0 / 3.0) + deltaR - deltaB; } "
    "else if (color.b == fmax) { hsl.x = (2.0 / 3.0) + deltaG - deltaR; } "
    "if (hsl.x < 0.0) { hsl.x += 1.0; } else if (hsl.x > 1.0) { hsl.x -= 1.0; } } "
    "return hsl; }\n"
    "float HueToRGB(float f1, float f2, float hue) { "
    "if (hue < 0.0) { hue += 1.0; } else if (hue > 1.0) { hue -= 1.0; } float res; "
    "if ((6.0 * hue) < 1.0) { res = f1 + (f2 - f1) * 6.0 * hue; } "
    "else if ((2.0 * hue) < 1.0) { res = f2; } "
    "else if ((3.0 * hue) < 2.0) { res = f1 + (f2 - f1) * ((2.0 / 3.0) - hue) * 6.0; } "
    "else { res = f1; } return res; }\n"
    "vec3 HSLToRGB(vec3 hsl) { vec3 rgb; if (hsl.y == 0.0) { rgb = vec3(hsl.z); } else { float f2; "
    "if (hsl.z < 0.5) { f2 = hsl.z * (1.0 + hsl.y); } else { f2 = (hsl.z + hsl.y) - (hsl.y * hsl.z); } "
    "float f1 = 2.0 * hsl.z - f2; rgb.r = HueToRGB(f1, f2, hsl.x + (1.0 / 3.0)); "
    "rgb.g = HueToRGB(f1, f2, hsl.x); rgb.b = HueToRGB(f1, f2, hsl.x - (1.0 / 3.0)); } return rgb; }\n";

// A mode of the HSL helpers: the result's hue, saturation and lightness
// taken from those of base (baseHSL) and blend (blendHSL).
std::string hslMode(const std::string& name, const std::string& hsl) {
    // The expression may use baseHSL and blendHSL, where .r is hue, .g saturation and .b
    // lightness.
    return std::string(kHslHelpers) + "vec3 " + name +
           "(vec3 base, vec3 blend) { vec3 baseHSL = RGBToHSL(base); vec3 blendHSL = RGBToHSL(blend); "
           "return HSLToRGB(" +
           hsl + "); }\n";
}

}  // namespace

// An invalid mode gives an empty name. In the blend passes the call then shrinks to (previous.rgb,
// source.rgb), a GLSL comma expression whose value is source.rgb, the same as Normal.
std::string BlendModes::GetBlendName(BlendMode mode) {
    return valid(mode) ? kBlendNames[mode].name : "";
}

std::string BlendModes::GetBlendDisplayName(BlendMode mode) {
    return valid(mode) ? kDisplayNames[mode] : "";
}

// Helpers are joined in the order in which they call each other, ending with the function that
// GetBlendName names.
std::string BlendModes::GetBlendDefineStr(BlendMode mode) {
    if (!valid(mode)) {
        return "";
    }
    const std::string name = kBlendNames[mode].name;
    switch (mode) {
        case kBlendModeNormal:
            return wholeColour(name, "blend");
        case kBlendModeLighten:
            return helper(name, kLighten) + channelWise(name);
        case kBlendModeDarken:
            return helper(name, kDarken) + channelWise(name);
        case kBlendModeMultiply:
            return wholeColour(name, "base * blend");
        case kBlendModeAverage:
            return wholeColour(name, "(base + blend) / 2.0");
        // The two modes share a formula but not a name; the table supplies the right one.
        case kBlendModeAdd:
        case kBlendModeLinearDodge:
            return wholeColour(name, "min(base + blend, vec3(1.0))");
        // Both add and then take off 1, so base 0.7 with blend 0.6 gives 0.3, and a white blend
        // leaves base unchanged.
        case kBlendModeSubtract:
        case kBlendModeLinearBurn:
            return wholeColour(name, "max(base + blend - vec3(1.0), vec3(0.0))");
        case kBlendModeDifference:
            return wholeColour(name, "abs(base - blend)");
        // Sums up to 1 are kept and larger ones fold back: 0.3 and 0.4 give 0.7, while 0.8 and 0.6
        // give 0.6.
        case kBlendModeNegation:
            return wholeColour(name, "vec3(1.0) - abs(vec3(1.0) - base - blend)");
        case kBlendModeExclusion:
            return wholeColour(name, "base + blend - 2.0 * base * blend");
        case kBlendModeScreen:
            return helper(name, "1.0 - ((1.0 - base) * (1.0 - blend))") + channelWise(name);
        case kBlendModeOverlay:
            return helper(name, kOverlay) + channelWise(name);
        // At blend 0.5 both branches come to base, so there is no jump between them.
        case kBlendModeSoftLight:
            return helper(name,
                          "(blend < 0.5) ? (2.0 * base * blend + base * base * (1.0 - 2.0 * blend)) : "
                          "(sqrt(base) * (2.0 * blend - 1.0) + 2.0 * base * (1.0 - blend))") +
                   channelWise(name);
        // Overlay with its arguments swapped, so that blend and not base decides the half. The
        // whole overlay function is emitted under its own name for this.
        case kBlendModeHardLight:
            return helper("BlendOverlay", kOverlay) + channelWise("BlendOverlay") +
                   wholeColour(name, "BlendOverlay(blend, base)");
        case kBlendModeColorDodge:
            return helper(name, kColorDodge) + channelWise(name);
        case kBlendModeColorBurn:
            return helper(name, kColorBurn) + channelWise(name);
        // Amounts to base + 2 * blend - 1, clamped: base 0.5 gives 0.1 for blend 0.3 and 0.9 for
        // blend 0.7.
        case kBlendModeLinearLight:
            return helper("BlendLinearBurn", kLinearBurn) + helper("BlendLinearDodge", kLinearDodge) +
                   helper(name,
                          "(blend < 0.5) ? BlendLinearBurnf(base, (2.0 * blend)) : "
                          "BlendLinearDodgef(base, (2.0 * (blend - 0.5)))") +
                   channelWise(name);
        case kBlendModeVividLight:
            return vividLightHelpers() + channelWise(name);
        // Base 0.5 is lowered to 0.4 by blend 0.2, raised to 0.8 by blend 0.9 and left alone by
        // blend 0.6.
        case kBlendModePinLight:
            return helper("BlendLighten", kLighten) + helper("BlendDarken", kDarken) +
                   helper(name,
                          "(blend < 0.5) ? BlendDarkenf(base, (2.0 * blend)) : "
                          "BlendLightenf(base, (2.0 * (blend - 0.5)))") +
                   channelWise(name);
        // Thresholds the vivid light result, so each channel ends as exactly 0 or 1.
        case kBlendModeHardMix:
            return vividLightHelpers() + helper(name, "(BlendVividLightf(base, blend) < 0.5) ? 0.0 : 1.0") +
                   channelWise(name);
        case kBlendModeReflect:
            return helper(name, kReflect) + channelWise(name);
        // Reflect with its arguments swapped, which makes it blend * blend / (1 - base), limited
        // to 1.
        case kBlendModeGlow:
            return helper("BlendReflect", kReflect) + channelWise("BlendReflect") +
                   wholeColour(name, "BlendReflect(blend, base)");
        // Equals 1 minus the distance between the two: 0.2 and 0.7 give 0.5, and equal values give
        // 1.
        case kBlendModePhoenix:
            return helper(name, "min(base, blend) - max(base, blend) + 1.0") + channelWise(name);
        // The sign factors drop the saturation to 0 when blend is grey or black. Such colours
        // carry hue 0, which would otherwise tint the result red.
        case kBlendModeHue:
            return hslMode(name,
                           "vec3(blendHSL.r, baseHSL.g * sign(blendHSL.g) * sign(blendHSL.b), baseHSL.b)");
        case kBlendModeSaturation:
            return hslMode(name, "vec3(baseHSL.r, blendHSL.g, baseHSL.b)");
        case kBlendModeColor:
            return hslMode(name, "vec3(blendHSL.r, blendHSL.g, baseHSL.b)");
        case kBlendModeLuminosity:
            return hslMode(name, "vec3(baseHSL.r, baseHSL.g, blendHSL.b)");
    }
    // The modes in the name table are all handled above, so this serves a mode added to the enum
    // without a case here.
    return "";
}

}  // namespace Core
}  // namespace Orvanta
