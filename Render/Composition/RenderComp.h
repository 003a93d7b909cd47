// A composition: a layer that holds layers, with its own size, frame rate
// and duration.
#pragma once

#include <cstdint>
#include <string>

#include "Composition/RenderLayer.h"

namespace Orvanta {
namespace Core {

class FullScreenRenderPass;

class RenderComp : public RenderLayer {
public:
    enum CompType : int32_t {
        CompTypeNormal = 0,
        CompTypeMain = 1,
    };

    RenderComp(RenderComp* parent, std::string name);
    // A main composition, drawn to its output through a full-screen pass
    // (output orientation, a caller's texture and framebuffer; 0 and -1 for
    // none).
    RenderComp(RenderComp* parent, std::string name, bool flip, unsigned int outputTexture,
               int outputFramebuffer);
    RenderComp(const RenderComp&) = delete;
    RenderComp& operator=(const RenderComp&) = delete;
    ~RenderComp() override;

    const std::string& name() const { return mName; }
    bool isMainComp() const { return mCompType == CompTypeMain; }

    // The own rate, or the render manager's when it is 0 (0 when that is 0
    // too).
    double frameRate();
    virtual int64_t durationFrame();

protected:
    CompType mCompType = CompTypeNormal;
    double mFps = 0;
    uint64_t mDurationFrames = 0;
    std::string mName;
    FullScreenRenderPass* mOutputPass = nullptr;
    bool mOutputPassEnabled = false;
};

}  // namespace Core
}  // namespace Orvanta
