// The stroke (outline) colour of the characters an animator covers.
#pragma once

#include <rapidjson/fwd.h>

#include "Base/Color.h"
#include "Text/ColorAnimation.h"

namespace Orvanta {
namespace Core {

class AnimateStrokeColor final : public ColorAnimation {
public:
    // object: the animator's "text_stroke" object.
    explicit AnimateStrokeColor(const rapidjson::Value& object);

    // base: the character's colour so far; amount: its selector weight.
    // Clears the changed flag.
    Color readValue(Color base, float amount) { return apply(base, amount); }
};

}  // namespace Core
}  // namespace Orvanta
