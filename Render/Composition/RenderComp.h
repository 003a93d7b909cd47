// A composition: a layer that holds layers, with its own size, frame rate,
// duration and clock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Composition/LayerManager.h"
#include "Composition/RenderLayer.h"

namespace Orvanta {
namespace Core {

class FullScreenRenderPass;

class RenderComp : public RenderLayer, public LayerManager {
public:
    enum CompType : int32_t {
        CompTypeNormal = 0,
        CompTypeMain = 1,
    };

    // Registers itself under the name with the render manager.
    RenderComp(RenderComp* parent, std::string name);
    // A main composition, drawn to its output through a full-screen pass
    // (output orientation, a caller's texture and framebuffer; 0 and -1 for
    // none). Not registered.
    RenderComp(RenderComp* parent, std::string name, bool flip, unsigned int outputTexture,
               int outputFramebuffer);
    RenderComp(const RenderComp&) = delete;
    RenderComp& operator=(const RenderComp&) = delete;
    // Deletes the layers still listed.
    ~RenderComp() override;

    const std::string& name() const { return mName; }
    bool isMainComp() const { return mCompType == CompTypeMain; }

    // The own rate, or the render manager's when it is 0 (0 when that is 0
    // too).
    double frameRate();
    virtual int64_t durationFrame();

    // The composition's own clock.
    TimeUnit currentLocalTime() override;
    // Clamped to [0, duration): false when t had to be moved.
    virtual bool setCurrentCompTime(const TimeUnit& t);

    // Something it shows changed since its last drawing.
    void markContentDirty(bool dirty) { mContentDirty = dirty; }
    bool isContentDirty() const { return mContentDirty; }

    // Tells every listed layer, in list order.
    void contentLoaded() override;

    // Adds, by source key, the source times that drawing at t will need.
    virtual void generateSourceTime(const TimeUnit& t, std::map<std::string, std::vector<double>>& times);

    // The layer's composition becomes this one.
    void layerAdded(RenderLayer* layer) override;
    void layerRemoved(RenderLayer* layer) override;

protected:
    bool mContentDirty = true;
    CompType mCompType = CompTypeNormal;
    double mFps = 0;
    uint64_t mDurationFrames = 0;
    std::string mName;
    TimeUnit mCurrentTime;
    FullScreenRenderPass* mOutputPass = nullptr;
    bool mOutputPassEnabled = false;
};

}  // namespace Core
}  // namespace Orvanta
