/*
 * Ties a layer style to its layer as pass parent and holds the two textures that setLayerTexture
 * hands over for a draw. A copy starts with the source's textures until setLayerTexture replaces
 * them.
 */
#include "Composition/RenderLayerStyle.h"

#include "Composition/RenderAVLayer.h"

namespace Orvanta {
namespace Core {

RenderLayerStyle::RenderLayerStyle(RenderAVLayer* layer, uint32_t kind)
    : RenderPass(layer, false, 0, 0), mStyleKind(kind) {}

RenderLayerStyle::RenderLayerStyle(const RenderLayerStyle& other)
    : RenderPass(other),
      mStyleKind(other.mStyleKind),
      mLayerTexture(other.mLayerTexture),
      mPreviousTexture(other.mPreviousTexture) {}

RenderLayerStyle::~RenderLayerStyle() = default;

void RenderLayerStyle::setLayerTexture(GLTexture layerTexture, GLTexture previousTexture) {
    mLayerTexture = layerTexture;
    mPreviousTexture = previousTexture;
}

}  // namespace Core
}  // namespace Orvanta
