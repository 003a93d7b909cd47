/*
 * Builds a BakedAnimation for Anchor from the given JSON value.
 */
#include "Text/AnimateAnchor.h"

namespace Orvanta {
namespace Core {

AnimateAnchor::AnimateAnchor(const rapidjson::Value& object) : BakedAnimation(Anchor, Vec2(), 1.0f, object) {}

}  // namespace Core
}  // namespace Orvanta
