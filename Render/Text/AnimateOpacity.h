// Opacity of each character; elements are numbers in percent, held as fractions (100 is 1, not clamped).
// Without values it is 1.
#pragma once

#include <rapidjson/fwd.h>

#include "Text/BakedAnimation.h"

namespace Orvanta {
namespace Core {

class AnimateOpacity final : public BakedAnimation<float> {
public:
    // object: the property's series object {"index", "value"}.
    explicit AnimateOpacity(const rapidjson::Value& object);
};

}  // namespace Core
}  // namespace Orvanta
