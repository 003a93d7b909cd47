/*
 * Keeps an effect's output destination matched to the size it draws at, and gives the neutral
 * answers that an effect overrides when it changes the layer's size, reads only nearby pixels or
 * needs other layers' times. The constructor chosen fixes where prepareForFrame takes the size
 * from.
 */
#include "Composition/RenderEffect.h"

#include "Base/Vec2i.h"
#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderLayer.h"
#include "GL/GLFrameBufferManager.h"
#include "Manager/RenderManager.h"
#include "Manager/RenderSettings.h"

namespace Orvanta {
namespace Core {

RenderEffect::RenderEffect(RenderLayer* layer)
    : RenderPass(layer, true, 0, 0), mManager(layer ? layer->manager() : nullptr), mUseOwnSize(false) {}

RenderEffect::RenderEffect(RenderManager* manager, bool useNewDestination)
    : RenderPass(manager, useNewDestination, 0, 0), mManager(manager), mUseOwnSize(true) {}

RenderEffect::RenderEffect(const RenderEffect& other)
    : RenderPass(other), mManager(other.mManager), mUseOwnSize(other.mUseOwnSize) {}

RenderEffect::~RenderEffect() = default;

void RenderEffect::prepareForFrame(const TimeUnit&) {
    Vec2i size;
    if (mUseOwnSize) {
        size.set(width(false), height(false));
    } else if (mParent) {
        size = mParent->layerSizeExtendData().finalSize;
    }
    // Converted before the comparison below, so a changed resolution ratio alone also makes a new
    // destination.
    if (mManager) {
        size = mManager->renderSettings().convertByResolutionRatio(size);
    }
    // A new size deletes the old destination, so pointers to it must not be kept across this call.
    if (mDestination && mDestination->width() == size.x && mDestination->height() == size.y) {
        return;
    }
    delete mDestination;
    mDestination = new GLRenderDestination(size.x, size.y, -1, true, -1);
}

bool RenderEffect::willExtendLayerSize(LayerSizeExtendData&, long) {
    return false;
}

bool RenderEffect::localReach(long, float&) {
    return false;
}

void RenderEffect::generateSourceTime(const TimeUnit&, std::map<std::string, std::vector<double>>&) {}

}  // namespace Core
}  // namespace Orvanta
