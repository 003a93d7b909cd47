/*
 * Turns a fill type and two size ratios into one uniform scale, and builds the enlarged, blurred
 * copy of a picture that fills the area the picture leaves free. scaleFor tells the caller through
 * backdrop whether to go on to addBlurredBackdrop.
 */
#include "Manager/FillTable.h"

#include <algorithm>

#include "Base/Vec3.h"
#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "Composition/RenderEffectManager.h"
#include "Effects/Blur/GaussianBlurEffect.h"

namespace Orvanta {
namespace Core {

namespace {

constexpr float kBackdropBlur = 20.0f;

}  // namespace

bool FillTable::scaleFor(int fill, float rw, float rh, float& scale, bool& backdrop) {
    backdrop = fill == 1 || fill == 4 || fill == 6;
    switch (fill) {
        case 0:
            scale = std::max(rw, rh);
            return true;
        case 1:
        case 2:
            scale = std::min(rw, rh);
            return true;
        case 3:
        case 4:
            scale = rw;
            return true;
        case 5:
        case 6:
            scale = rh;
            return true;
        // scale is left untouched here, so callers must not use it after false.
        default:
            backdrop = false;
            return false;
    }
}

RenderAVLayer* FillTable::addBlurredBackdrop(RenderComp* comp, RenderAVLayer* target, float scale) {
    auto* backdrop = new RenderAVLayer(comp);
    // Times and placement are copied once; later changes to target do not reach the backdrop.
    backdrop->setLayerStartTime(target->layerStartTime());
    backdrop->setLayerInPoint(target->layerInPoint());
    backdrop->setLayerDuration(target->layerDuration());
    backdrop->setSourceID(target->sourceID(), true);
    backdrop->setAnchorAtTime(target->getAnchor(0), 0);
    backdrop->setPositionAtTime(target->getPosition(0), 0);
    backdrop->setScaleAtTime(Vec3(scale, scale, 1), 0);
    // Index 0 is the bottom of the group, which puts the backdrop beneath target.
    comp->insertLayerAt(backdrop, 0, GroupLayers);
    RenderEffect* effect = RenderEffectManager::createEffect("DN_Gaussian_Blur", backdrop);
    if (auto* blur = dynamic_cast<GaussianBlurEffect*>(effect)) {
        blur->setBlurScale(kBackdropBlur);
    }
    // Without an effect the backdrop stays in place, only unblurred.
    if (effect) {
        backdrop->addEffect(effect);
    }
    backdrop->contentLoaded();
    return backdrop;
}

}  // namespace Core
}  // namespace Orvanta
