/*
 * Keeps JSON offsets at their own scale (divisor 1), starting from a default Vec2.
 */
#include "Text/AnimateLineSpace.h"

namespace Orvanta {
namespace Core {

AnimateLineSpace::AnimateLineSpace(const rapidjson::Value& object)
    : BakedAnimation(LineSpace, Vec2(), 1.0f, object) {}

}  // namespace Core
}  // namespace Orvanta
