// How a media clip is blended over what lies below it: the render core's
// blend-mode numbers.
#pragma once

namespace QKEdit {

// Names the blend modes by explicit numbers, running from 0 to 28 without a gap. The numbers have
// to stay equal to the render core's, so inserting or reordering an entry must not shift the
// others.
enum QKDNBlendMode : int {
    QKDNBlendModeNormal = 0,
    QKDNBlendModeLighten = 1,
    QKDNBlendModeDarken = 2,
    QKDNBlendModeMultiply = 3,
    QKDNBlendModeAverage = 4,
    QKDNBlendModeAdd = 5,
    QKDNBlendModeSubtract = 6,
    QKDNBlendModeDifference = 7,
    QKDNBlendModeNegation = 8,
    QKDNBlendModeExclusion = 9,
    QKDNBlendModeScreen = 10,
    QKDNBlendModeOverlay = 11,
    QKDNBlendModeSoftLight = 12,
    QKDNBlendModeHardLight = 13,
    QKDNBlendModeColorDodge = 14,
    QKDNBlendModeColorBurn = 15,
    QKDNBlendModeLinearDodge = 16,
    QKDNBlendModeLinearBurn = 17,
    QKDNBlendModeLinearLight = 18,
    QKDNBlendModeVividLight = 19,
    QKDNBlendModePinLight = 20,
    QKDNBlendModeHardMix = 21,
    QKDNBlendModeReflect = 22,
    QKDNBlendModeGlow = 23,
    QKDNBlendModePhoenix = 24,
    // By common convention, this mode and the three after it work on the colour as a whole, not
    // channel by channel.
    QKDNBlendModeHue = 25,
    QKDNBlendModeSaturation = 26,
    QKDNBlendModeColor = 27,
    QKDNBlendModeLuminosity = 28,
};

}  // namespace QKEdit
