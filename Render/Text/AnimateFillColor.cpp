#include "Text/AnimateFillColor.h"

namespace Orvanta {
namespace Core {

AnimateFillColor::AnimateFillColor(const rapidjson::Value& object) : ColorAnimation(FillColor, object) {}

}  // namespace Core
}  // namespace Orvanta
