#include "Manager/RenderManager.h"

#include "GL/GLFrameBufferManager.h"
#include "Template/Config.h"

namespace Orvanta {
namespace Core {

RenderManager::RenderManager(Config* config, GLContext* context, bool flipOutput, unsigned int outputTexture,
                             int outputFramebuffer)
    : RenderComp(nullptr, config->mainCompName(), flipOutput, outputTexture, outputFramebuffer),
      mConfig(config),
      mGLContext(context),
      mFrameBufferManager(new GLFrameBufferManager()) {
    mSettings = *config->getSettings();
    setWidth(config->mainCompWidth());
    setHeight(config->mainCompHeight());
    mDurationFrames = config->duration();
    mFps = config->frameRate();
}

RenderManager::RenderManager(Config* config, bool flipOutput, unsigned int outputTexture,
                             int outputFramebuffer)
    : RenderManager(config, nullptr, flipOutput, outputTexture, outputFramebuffer) {}

RenderManager::~RenderManager() {
    delete mFrameBufferManager;
}

GLFrameBufferManager* RenderManager::frameBufferManager() {
    return mFrameBufferManager;
}

RenderManager* RenderManager::manager() {
    return this;
}

int RenderManager::width(bool output) const {
    return output ? mConfig->outputWidth() : RenderPass::width(false);
}

int RenderManager::height(bool output) const {
    return output ? mConfig->outputHeight() : RenderPass::height(false);
}

}  // namespace Core
}  // namespace Orvanta
