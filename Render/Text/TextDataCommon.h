// Records shared by the text builder, the text source provider and the text
// animators.
#pragma once

#include "Base/Color.h"
#include "Base/Vec2.h"

namespace Orvanta {
namespace Core {

// One character's animated values of one frame.
struct AnimationData {
    AnimationData() {
        fillColor.setNil();
        strokeColor.setNil();
    }

    Vec2 anchor;              // pixels; moves the character's pivot
    Vec2 position;            // pixels; offset of the character
    Vec2 scale = Vec2(1, 1);  // factors in x and y
    Vec2 skew;                // x: skew angle, y: angle of the skew axis (degrees)
    float rotation = 0;       // degrees
    float opacity = 1;        // 0 to 1
    Color fillColor;          // nil until a fill property touches it
    Color strokeColor;        // nil until a stroke property touches it
    Vec2 tracking;            // pixels: x before the character, y after it
    Vec2 lineSpacing;         // pixels
};

}  // namespace Core
}  // namespace Orvanta
