#include "Composition/RenderLayer.h"

#include "Composition/RenderComp.h"

namespace Orvanta {
namespace Core {

namespace {

TimeUnit zeroTimeIn(RenderComp* comp) {
    return comp ? TimeUnit(0L, comp->frameRate()) : TimeUnit();
}

}  // namespace

RenderLayer::RenderLayer(RenderComp* comp, long type, bool useNewDestination)
    : RenderPass(comp, useNewDestination, 0, 0),
      mInPoint(zeroTimeIn(comp)),
      mDuration(zeroTimeIn(comp)),
      mParentComp(comp),
      mLayerType(type) {}

RenderLayer::~RenderLayer() = default;

void RenderLayer::setLayerType(long bits, bool orIn) {
    mLayerType = orIn ? (mLayerType | bits) : bits;
}

TimeUnit RenderLayer::layerInPoint() const {
    return mInPoint;
}

TimeUnit RenderLayer::layerOutPoint() const {
    return mInPoint + mDuration;
}

void RenderLayer::setLayerInPoint(const TimeUnit& time) {
    mInPoint.setTime(time.seconds());
}

void RenderLayer::setLayerDuration(const TimeUnit& time) {
    mDuration.setTime(time.seconds());
}

GLFrameBufferManager* RenderLayer::frameBufferManager() {
    return mParentComp ? mParentComp->frameBufferManager() : nullptr;
}

RenderManager* RenderLayer::manager() {
    return mParentComp ? mParentComp->manager() : nullptr;
}

}  // namespace Core
}  // namespace Orvanta
