#include "Text/AnimateScale.h"

namespace Orvanta {
namespace Core {

AnimateScale::AnimateScale(const rapidjson::Value& object) : BakedAnimation(Scale, Vec2(), 100.0f, object) {}

}  // namespace Core
}  // namespace Orvanta
