/*
 * Turns an audio-visual layer into one that blends with the picture below it, by telling its
 * compositing pass to use the screen texture. While the layer has no source ID it borrows the
 * composition's template size, which is taken at loading and again at a change of parent.
 */
#include "Composition/RenderAdjustmentLayer.h"

#include "Composition/RenderComp.h"

namespace Orvanta {
namespace Core {

RenderAdjustmentLayer::RenderAdjustmentLayer(RenderComp* comp) : RenderAVLayer(comp) {
    setLayerType(kLayerTypeAdjustment, true);
    mCompositePass->setUseScreenTexture(true);
}

RenderAdjustmentLayer::RenderAdjustmentLayer(const RenderAdjustmentLayer& other) : RenderAVLayer(other) {
    setLayerType(kLayerTypeAdjustment, true);
    mCompositePass->setUseScreenTexture(true);
}

void RenderAdjustmentLayer::followCompSize() {
    if (mSourceID.empty() && mParentComp) {
        setWidth(mParentComp->width(false));
        setHeight(mParentComp->height(false));
    }
}

void RenderAdjustmentLayer::contentLoaded() {
    followCompSize();
    RenderAVLayer::contentLoaded();
}

void RenderAdjustmentLayer::setParentComp(RenderComp* comp) {
    // The base call goes first, because followCompSize reads the size through mParentComp.
    RenderAVLayer::setParentComp(comp);
    followCompSize();
}

void RenderAdjustmentLayer::drawSelf(GLTexture texture, const TimeUnit& time) {
    RenderAVLayer::drawSelf(texture, time);
}

}  // namespace Core
}  // namespace Orvanta
