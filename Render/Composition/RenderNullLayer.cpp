/*
 * Adds the null kind bit in both constructors without clearing other bits, and overrides draw and
 * drawSelf with empty bodies so neither reaches the base class's effect chain.
 */
#include "Composition/RenderNullLayer.h"

namespace Orvanta {
namespace Core {

RenderNullLayer::RenderNullLayer(RenderComp* comp) : RenderLayer(comp, kLayerTypeNull, false) {
    setLayerType(kLayerTypeNull, true);
}

RenderNullLayer::RenderNullLayer(const RenderNullLayer& other) : RenderLayer(other) {
    setLayerType(kLayerTypeNull, true);
}

void RenderNullLayer::draw(GLTexture, const TimeUnit&) {}

void RenderNullLayer::drawSelf(GLTexture, const TimeUnit&) {}

}  // namespace Core
}  // namespace Orvanta
