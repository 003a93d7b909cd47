// Offset of the lines after the first; elements [x, y].
#pragma once

#include <rapidjson/fwd.h>

#include "Text/BakedAnimation.h"

namespace Orvanta {
namespace Core {

class AnimateLineSpace final : public BakedAnimation<Vec2> {
public:
    // object: the property's series object {"index", "value"}.
    explicit AnimateLineSpace(const rapidjson::Value& object);
};

}  // namespace Core
}  // namespace Orvanta
