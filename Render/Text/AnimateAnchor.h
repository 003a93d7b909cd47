// Offset of each character's anchor point; elements [x, y].
#pragma once

#include <rapidjson/fwd.h>

#include "Text/BakedAnimation.h"

namespace Orvanta {
namespace Core {

class AnimateAnchor final : public BakedAnimation<Vec2> {
public:
    // object: the property's series object {"index", "value"}.
    explicit AnimateAnchor(const rapidjson::Value& object);
};

}  // namespace Core
}  // namespace Orvanta
