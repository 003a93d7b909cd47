// What the keys do around their key pass: the key and edge destinations
// (at the effect size, made when an edge pass needs them), then edge
// thinning (KeyEdgeRender) and feathering (KeyMatteBlurRender) of the
// keyed picture into the destination that was bound.
#pragma once

#include <functional>

#include "Base/Vec2i.h"

namespace Orvanta {
namespace Core {

class EffectQuad;
class GLFrameBufferManager;
class GLRenderDestination;
class KeyEdgeRender;
class KeyMatteBlurRender;

class KeyMatte {
public:
    KeyMatte() = default;
    // A copy starts without destinations and renders.
    KeyMatte(const KeyMatte&) {}
    KeyMatte& operator=(const KeyMatte&) = delete;
    ~KeyMatte();

    // Thinning from 0.1 px on, feathering above 0.
    static bool thins(float edgeThin) { return edgeThin >= 0.1f; }
    static bool feathers(float edgeFeather) { return edgeFeather > 0.0f; }

    // Blending off, the destinations for the size and widths (pixels at
    // the output resolution), keyPass drawn into the key destination when
    // an edge pass follows (else into the bound destination), then the
    // edge passes into the bound destination. Without a framebuffer stack
    // only the key pass is drawn.
    void draw(EffectQuad& quad, const Vec2i& size, float edgeThin, float edgeFeather,
              GLFrameBufferManager* buffers, const std::function<void()>& keyPass);
    // Deletes both destinations and the blur's shader and destination.
    void unprepare();

    GLRenderDestination* keyDestination() const { return mKeyDestination; }
    GLRenderDestination* edgeDestination() const { return mEdgeDestination; }
    KeyEdgeRender* edgeRender() const { return mEdgeRender; }
    KeyMatteBlurRender* blurRender() const { return mBlurRender; }

private:
    void deleteDestinations();

    GLRenderDestination* mKeyDestination = nullptr;
    GLRenderDestination* mEdgeDestination = nullptr;
    KeyEdgeRender* mEdgeRender = nullptr;
    KeyMatteBlurRender* mBlurRender = nullptr;
    bool mReportedNoBuffers = false;
};

}  // namespace Core
}  // namespace Orvanta
