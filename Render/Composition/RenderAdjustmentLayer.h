// A media layer whose effects apply to everything composited below it in
// its composition rather than to content of its own. Without a source its
// pass has the composition's size.
#pragma once

#include "Composition/RenderAVLayer.h"

namespace Orvanta {
namespace Core {

class RenderAdjustmentLayer : public RenderAVLayer {
public:
    // Type 0x201; the compositing pass blends with the screen content.
    explicit RenderAdjustmentLayer(RenderComp* comp);
    RenderAdjustmentLayer(const RenderAdjustmentLayer& other);
    RenderAdjustmentLayer& operator=(const RenderAdjustmentLayer&) = delete;
    ~RenderAdjustmentLayer() override = default;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    void contentLoaded() override;
    void setParentComp(RenderComp* comp) override;

private:
    // Without a source ID the pass takes the composition's size.
    void followCompSize();
};

}  // namespace Core
}  // namespace Orvanta
