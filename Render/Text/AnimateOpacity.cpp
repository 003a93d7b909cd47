/*
 * Starts at 1 undivided; the divisor 100 applies to JSON numbers only, so 50 becomes 0.5.
 */
#include "Text/AnimateOpacity.h"

namespace Orvanta {
namespace Core {

AnimateOpacity::AnimateOpacity(const rapidjson::Value& object)
    : BakedAnimation(Opacity, 1.0f, 100.0f, object) {}

}  // namespace Core
}  // namespace Orvanta
