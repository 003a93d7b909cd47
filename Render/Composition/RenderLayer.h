// The base of every layer of a composition: a pass whose parent pass is the
// composition that holds it.
#pragma once

#include <cstdint>

#include "Base/TimeUnit.h"
#include "GL/RenderPass.h"

namespace Orvanta {
namespace Core {

class GLFrameBufferManager;
class RenderComp;
class RenderManager;

class RenderLayer : public RenderPass {
public:
    // Layer type bits.
    static constexpr long kLayerTypeAdjustment = 0x200;
    static constexpr long kLayerType3D = 0x10000;

    // The pass parent is the composition; the pass takes its size from it.
    RenderLayer(RenderComp* comp, long type, bool useNewDestination);
    ~RenderLayer() override;

    long layerType() const { return mLayerType; }
    // Replaces the bits, or ORs them in with orIn.
    void setLayerType(long bits, bool orIn);
    bool is3D() const { return (mLayerType & kLayerType3D) != 0; }
    bool isAdjustmentLayer() const { return (mLayerType & kLayerTypeAdjustment) != 0; }

    // The composition that holds the layer; null for none.
    RenderComp* parentComp() const { return mParentComp; }

    // First composition time at which the layer shows.
    virtual TimeUnit layerInPoint() const;
    // In point plus duration: the first composition time after the span.
    virtual TimeUnit layerOutPoint() const;
    // Store the seconds at the layer's own frame rate.
    virtual void setLayerInPoint(const TimeUnit& time);
    virtual void setLayerDuration(const TimeUnit& time);

    // The parent composition's framebuffer stack and render manager; null
    // without a parent composition.
    virtual GLFrameBufferManager* frameBufferManager();
    virtual RenderManager* manager();

protected:
    TimeUnit mInPoint;
    TimeUnit mDuration;
    RenderComp* mParentComp;
    long mLayerType;
};

}  // namespace Core
}  // namespace Orvanta
