// The base of the layer styles (stroke, drop shadow, colour overlay): a
// pass without a destination of its own, drawn after the layer's own
// picture with that picture and the content below the layer at hand.
#pragma once

#include <cstdint>
#include <string>

#include "GL/GLTexture.h"
#include "GL/RenderPass.h"

namespace Orvanta {
namespace Core {

class RenderAVLayer;

class RenderLayerStyle : public RenderPass {
public:
    // Style kinds; a layer draws its styles in ascending kind.
    static constexpr uint32_t kKindColorOverlay = 2;
    static constexpr uint32_t kKindDropShadow = 8;
    static constexpr uint32_t kKindStroke = 9;

    // The layer is the audio-visual layer that owns the style.
    RenderLayerStyle(RenderAVLayer* layer, uint32_t kind);
    // The pass settings, the kind and both textures.
    RenderLayerStyle(const RenderLayerStyle& other);
    RenderLayerStyle& operator=(const RenderLayerStyle&) = delete;
    ~RenderLayerStyle() override;

    // The layer's picture and what lies below the layer, for the next draw.
    void setLayerTexture(GLTexture layerTexture, GLTexture previousTexture);
    // The key of the style's class in the registry.
    virtual std::string matchName() const = 0;

    uint32_t styleKind() const { return mStyleKind; }
    GLTexture layerTexture() const { return mLayerTexture; }
    GLTexture previousTexture() const { return mPreviousTexture; }

protected:
    uint32_t mStyleKind;
    GLTexture mLayerTexture;
    GLTexture mPreviousTexture;
};

}  // namespace Core
}  // namespace Orvanta
