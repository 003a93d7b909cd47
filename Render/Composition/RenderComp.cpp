#include "Composition/RenderComp.h"

#include <utility>

#include "GL/FullScreenRenderPass.h"
#include "Manager/RenderManager.h"

namespace Orvanta {
namespace Core {

RenderComp::RenderComp(RenderComp* parent, std::string name)
    : RenderLayer(parent, kLayerTypeAudioVisual, false), mName(std::move(name)) {
    if (RenderManager* root = manager()) {
        root->addComp(this);
    }
}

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

TimeUnit RenderComp::currentLocalTime() {
    return mCurrentTime;
}

bool RenderComp::setCurrentCompTime(const TimeUnit& t) {
    const double fps = frameRate();
    if (t.seconds() < 0) {
        mCurrentTime = TimeUnit(0.0, fps);
        return false;
    }
    const int64_t duration = durationFrame();
    if (static_cast<uint64_t>(t.frame(false)) < static_cast<uint64_t>(duration)) {
        mCurrentTime = TimeUnit(t.seconds(), fps);
        return true;
    }
    mCurrentTime = TimeUnit(static_cast<long>(duration - 1), fps);
    return false;
}

void RenderComp::contentLoaded() {
    for (RenderLayer* layer : layers()) {
        layer->contentLoaded();
    }
}

void RenderComp::generateSourceTime(const TimeUnit&, std::map<std::string, std::vector<double>>&) {
    // Audio-visual layers record the times of their sources here.
}

void RenderComp::layerAdded(RenderLayer* layer) {
    layer->setParentComp(this);
    markContentDirty(true);
}

void RenderComp::layerRemoved(RenderLayer*) {
    markContentDirty(true);
}

}  // namespace Core
}  // namespace Orvanta
