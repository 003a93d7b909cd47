// Kinds of edit effects and the two timing choices every effect carries.
#pragma once

namespace QKEdit {

enum QKDNEffectType : int {
    QKDNEffectTypeTransition = 0,
    QKDNEffectTypeTextAnimation = 3,
    QKDNEffectTypeFilter = 4,
    QKDNEffectTypeAnimation = 5,
    QKDNEffectTypeVideoEffect = 6,
    QKDNEffectTypeTrackAnimation = 7,
    QKDNEffectTypeGeneric = 8,
};

// How the stored start is anchored to the track; any other value places the
// effect nowhere.
enum QKDNEffectTimeFollowType : int {
    QKDNEffectTimeFollowAbsolute = 0,
    QKDNEffectTimeFollowStart = 1,
    QKDNEffectTimeFollowEnd = 2,
    QKDNEffectTimeFollowWholeTrack = 3,
};

// How a package effect maps its time into one pass of its template.
enum QKDNEffectTimeExtendType : int {
    QKDNEffectTimeExtendLoopAtSpeed = 0,
    QKDNEffectTimeExtendLoop = 1,
    QKDNEffectTimeExtendStretch = 2,
    QKDNEffectTimeExtendOnce = 3,
};

}  // namespace QKEdit
