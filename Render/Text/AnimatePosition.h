// Offset of each character's position; elements [x, y].
#pragma once

#include <rapidjson/fwd.h>

#include "Text/BakedAnimation.h"

namespace Orvanta {
namespace Core {

class AnimatePosition final : public BakedAnimation<Vec2> {
public:
    // object: the property's series object {"index", "value"}.
    explicit AnimatePosition(const rapidjson::Value& object);
};

}  // namespace Core
}  // namespace Orvanta
