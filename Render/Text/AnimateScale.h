// Scale factors of each character; elements [x, y] in percent, held as factors (100 is 1). Without values the
// factors are 0.
#pragma once

#include <rapidjson/fwd.h>

#include "Text/BakedAnimation.h"

namespace Orvanta {
namespace Core {

class AnimateScale final : public BakedAnimation<Vec2> {
public:
    // object: the property's series object {"index", "value"}.
    explicit AnimateScale(const rapidjson::Value& object);
};

}  // namespace Core
}  // namespace Orvanta
