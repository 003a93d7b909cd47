#include "Composition/RenderComp.h"

#include <utility>

#include "GL/FullScreenRenderPass.h"
#include "Manager/RenderManager.h"

namespace Orvanta {
namespace Core {

namespace {

constexpr long kLayerTypeAudioVisual = 0x1;

}  // namespace

RenderComp::RenderComp(RenderComp* parent, std::string name)
    : RenderLayer(parent, kLayerTypeAudioVisual, false), mName(std::move(name)) {}

RenderComp::RenderComp(RenderComp* parent, std::string name, bool flip, unsigned int outputTexture,
                       int outputFramebuffer)
    : RenderLayer(parent, kLayerTypeAudioVisual, false),
      mCompType(CompTypeMain),
      mName(std::move(name)),
      mOutputPassEnabled(true) {
    mOutputPass = new FullScreenRenderPass(this, flip, outputTexture, outputFramebuffer);
}

RenderComp::~RenderComp() {
    delete mOutputPass;
}

double RenderComp::frameRate() {
    if (mFps != 0) {
        return mFps;
    }
    RenderComp* root = manager();
    if (!root || root == this) {
        return 0;
    }
    return root->frameRate();
}

int64_t RenderComp::durationFrame() {
    return static_cast<int64_t>(mDurationFrames);
}

}  // namespace Core
}  // namespace Orvanta
