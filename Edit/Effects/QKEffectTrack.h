// The track an effect sits on, as the effects see it: its size, timing and
// speed, the edit and the composite it is in, and the scratch composite and
// texture of its effect passes. The render track (Tracks/QKRenderTrackImpl)
// is one; effects and their lists include only this.
#pragma once

#include "Base/TimeUnit.h"
#include "GL/GLTexture.h"

namespace Orvanta {
namespace Core {
class RenderComp;
class RenderLayer;
class RenderManager;
}  // namespace Core
}  // namespace Orvanta

namespace QKEdit {

class QKEditServices;

class QKEffectTrack {
public:
    // The track's layer, which the engine's effects are made for.
    virtual Orvanta::Core::RenderLayer* layer() = 0;
    virtual QKEditServices* editManager() = 0;
    virtual Orvanta::Core::RenderManager* manager() = 0;

    virtual int trackWidth() = 0;
    virtual int trackHeight() = 0;
    virtual double trackDuration() = 0;
    virtual double transitionDuration() = 0;
    virtual double averageSpeed() = 0;
    virtual double sourceOffset() const = 0;
    virtual double sourceDuration() const = 0;
    virtual Orvanta::Core::TimeUnit layerStartTime() const = 0;
    virtual Orvanta::Core::TimeUnit layerOutPoint() const = 0;

    // The composition the track's layer is drawn in.
    virtual Orvanta::Core::RenderComp* parentComp() const = 0;
    // The edit composite holding the track: its drawing composition and size.
    virtual Orvanta::Core::RenderComp* compositeRenderComp() const = 0;
    virtual int compositeWidth() const = 0;
    virtual int compositeHeight() const = 0;

    // The scratch composite and texture the effect passes draw through.
    virtual Orvanta::Core::RenderComp* getEffectComp() = 0;
    virtual Orvanta::Core::GLTexture getEffectTempTexture() = 0;
    virtual void swapEffectTempTexture() = 0;

protected:
    QKEffectTrack() = default;
    ~QKEffectTrack() = default;
};

}  // namespace QKEdit
