/*
 * Tags the colour property as the stroke kind and hands the JSON object on.
 */
#include "Text/AnimateStrokeColor.h"

namespace Orvanta {
namespace Core {

AnimateStrokeColor::AnimateStrokeColor(const rapidjson::Value& object)
    : ColorAnimation(StrokeColor, object) {}

}  // namespace Core
}  // namespace Orvanta
