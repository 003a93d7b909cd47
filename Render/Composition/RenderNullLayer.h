// A layer without content: it has a transform, times and a parent link and
// serves as the parent of other layers, but never draws.
#pragma once

#include "Composition/RenderLayer.h"

namespace Orvanta {
namespace Core {

class RenderNullLayer : public RenderLayer {
public:
    explicit RenderNullLayer(RenderComp* comp);
    RenderNullLayer(const RenderNullLayer& other);
    RenderNullLayer& operator=(const RenderNullLayer&) = delete;
    ~RenderNullLayer() override = default;

    // Nothing is drawn and nothing is prepared: compositions prepare layers
    // without content themselves.
    void draw(GLTexture texture, const TimeUnit& time) override;
    void drawSelf(GLTexture texture, const TimeUnit& time) override;
};

}  // namespace Core
}  // namespace Orvanta
