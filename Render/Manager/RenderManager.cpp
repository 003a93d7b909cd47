#include "Manager/RenderManager.h"

#include "GL/GLFrameBufferManager.h"
#include "Media/AVSource.h"
#include "Media/SourceManager.h"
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
    mValid = config->mainCompWidth() != 0 && config->mainCompHeight() != 0 && config->frameRate() > 0.0;
    setWidth(config->mainCompWidth());
    setHeight(config->mainCompHeight());
    mDurationFrames = config->duration();
    mFps = config->frameRate();
}

RenderManager::RenderManager(Config* config, bool flipOutput, unsigned int outputTexture,
                             int outputFramebuffer)
    : RenderManager(config, nullptr, flipOutput, outputTexture, outputFramebuffer) {}

RenderManager::~RenderManager() {
    for (auto& entry : mComps) {
        delete entry.second;
    }
    mComps.clear();
    for (auto& entry : mSources) {
        delete entry.second;
    }
    mSources.clear();
    delete mFrameBufferManager;
    delete mSourceManager;
    mSourceManager = nullptr;
}

void RenderManager::createSourceManager() {
    if (!mValid || mSourceManager || !mSettings.sourceCacheEnabled()) {
        return;
    }
    mSourceManager = new SourceManager(mSettings.sourceCacheSize());
    mSourceManager->loadFromManager(this);
}

void RenderManager::addComp(RenderComp* comp) {
    if (!mValid || !comp) {
        return;
    }
    std::lock_guard<std::mutex> guard(mCompLock);
    mComps.emplace(comp->name(), comp);
}

RenderComp* RenderManager::comp(const std::string& name) {
    std::lock_guard<std::mutex> guard(mCompLock);
    auto it = mComps.find(name);
    return it == mComps.end() ? nullptr : it->second;
}

void RenderManager::removeComp(const std::string& name, bool destroy) {
    if (!mValid || name.empty()) {
        return;
    }
    std::lock_guard<std::mutex> guard(mCompLock);
    auto it = mComps.find(name);
    if (it == mComps.end()) {
        return;
    }
    if (destroy) {
        delete it->second;
    }
    mComps.erase(it);
}

void RenderManager::addSource(AVSource* source) {
    if (!mValid || !source) {
        return;
    }
    std::lock_guard<std::mutex> guard(mSourceLock);
    mSources.emplace(source->key(), source);
}

AVSource* RenderManager::source(const std::string& key) {
    std::lock_guard<std::mutex> guard(mSourceLock);
    auto it = mSources.find(key);
    return it == mSources.end() ? nullptr : it->second;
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
