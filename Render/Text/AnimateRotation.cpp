/*
 * Starts at 0 and takes angles unscaled, since the divisor is 1.
 */
#include "Text/AnimateRotation.h"

namespace Orvanta {
namespace Core {

AnimateRotation::AnimateRotation(const rapidjson::Value& object)
    : BakedAnimation(Rotation, 0.0f, 1.0f, object) {}

}  // namespace Core
}  // namespace Orvanta
