#include "Manager/RenderManager.h"

#include <vector>

#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLFrameBufferManager.h"
#include "Log/corelog.h"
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
    setCompSize(config->mainCompWidth(), config->mainCompHeight());
    mDurationFrames = config->duration();
    mFps = config->frameRate();
}

RenderManager::RenderManager(Config* config, bool flipOutput, unsigned int outputTexture,
                             int outputFramebuffer)
    : RenderManager(config, nullptr, flipOutput, outputTexture, outputFramebuffer) {}

RenderManager::~RenderManager() {
    // The root's own layers let go of their sources while those exist.
    clearLayerSource();
    for (auto& entry : mComps) {
        delete entry.second;
    }
    mComps.clear();
    for (auto& entry : mSources) {
        delete entry.second;
    }
    mSources.clear();
    if (mEmptyTexture.id != 0) {
        GLuint name = mEmptyTexture.id;
        Driver::GL()->glDeleteTextures(1, &name);
        mEmptyTexture.id = 0;
    }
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

void RenderManager::initDefaultTexture() {
    if (mEmptyTexture.id != 0) {
        return;
    }
    std::vector<unsigned char> pixels(10 * 10 * 4, 0);
    mEmptyTexture.id = CreateTexture(10, 10, true, pixels.data());
    mEmptyTexture.flip = false;
}

bool RenderManager::addComp(RenderComp* comp) {
    if (!mValid || !comp) {
        return false;
    }
    std::lock_guard<std::mutex> guard(mCompLock);
    return mComps.emplace(comp->name(), comp).second;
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

std::string RenderManager::duplicateSource(const std::string& key) {
    AVSource* original = mValid ? source(key) : nullptr;
    if (!original) {
        return "";
    }
    // The copy registers itself under a fresh key.
    AVSource* copy = new AVSource(*original);
    return copy->key();
}

std::string RenderManager::createCompSource(RenderComp* comp, std::string key, std::string config) {
    if (!mValid) {
        return "";
    }
    AVSource* created = new AVSource(key, this, comp);
    if (source(key) != created) {
        // The key was taken: the earlier source keeps it.
        delete created;
        return key;
    }
    created->setConfigJson(std::move(config));
    return key;
}

std::string RenderManager::duplicateCompWithReusedSource(RenderComp* comp,
                                                         std::map<std::string, std::string>& sourceMap) {
    if (!mValid || !comp) {
        return "";
    }
    if (comp->isDynamic()) {
        DNLogError("Composition %s: dynamic compositions cannot be copied here", comp->name().c_str());
        return "";
    }
    RenderComp* copy = new RenderComp(comp, sourceMap);
    if (this->comp(copy->name()) != copy) {
        delete copy;
        return "";
    }
    return copy->name();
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
