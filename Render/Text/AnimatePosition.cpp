/*
 * Uses divisor 1, so [3, 4] stays (3, 4); a default Vec2 stands without values.
 */
#include "Text/AnimatePosition.h"

namespace Orvanta {
namespace Core {

AnimatePosition::AnimatePosition(const rapidjson::Value& object)
    : BakedAnimation(Position, Vec2(), 1.0f, object) {}

}  // namespace Core
}  // namespace Orvanta
