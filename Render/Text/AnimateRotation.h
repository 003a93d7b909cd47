// Rotation of each character in degrees; elements are numbers.
#pragma once

#include <rapidjson/fwd.h>

#include "Text/BakedAnimation.h"

namespace Orvanta {
namespace Core {

class AnimateRotation final : public BakedAnimation<float> {
public:
    // object: the property's series object {"index", "value"}.
    explicit AnimateRotation(const rapidjson::Value& object);
};

}  // namespace Core
}  // namespace Orvanta
