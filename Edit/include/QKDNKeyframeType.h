// The keyframed properties of a visual track; 4 names none and is refused.
#pragma once

namespace QKEdit {

enum QKDNKeyframeType : int {
    QKDNKeyframeTypeOpacity = 0,
    QKDNKeyframeTypePosition = 1,
    QKDNKeyframeTypeScale = 2,
    QKDNKeyframeTypeRotation = 3,
    QKDNKeyframeTypeNone = 4,
};

}  // namespace QKEdit
