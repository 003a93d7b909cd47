/*
 * Runs one drawing step: draw prepares the frame, publishes the input as mSourceTexture, binds and
 * clears an own destination if the pass uses one, calls drawSelf and then undoes the binding. Here
 * drawSelf and the other hooks are empty, so subclasses supply the picture. The destination is
 * made at the first draw that needs it and lives until unprepare or the destructor, so it is the
 * state that carries over between frames.
 */
#include "GL/RenderPass.h"

#include "Composition/RenderLayer.h"
#include "GL/Driver.h"
#include "GL/GLFrameBufferManager.h"
#include "Manager/RenderManager.h"
#include "Manager/RenderSettings.h"

namespace Orvanta {
namespace Core {

RenderPass::RenderPass(RenderLayer* parent, bool useNewDestination, int width, int height)
    : mWidth(width), mHeight(height), mParent(parent), mUseNewDestination(useNewDestination) {}

// mDestination keeps its null default here: both destructors delete their pointer, so a shared one
// would be deleted twice.
RenderPass::RenderPass(const RenderPass& other)
    : GLBase(other),
      mWidth(other.mWidth),
      mHeight(other.mHeight),
      mParent(other.mParent),
      mUseNewDestination(other.mUseNewDestination) {}

RenderPass::~RenderPass() {
    delete mDestination;
}

void RenderPass::drawSelf(GLTexture, const TimeUnit&) {}

GLProgramCache* RenderPass::programCache() const {
    RenderManager* manager = mParent ? mParent->manager() : nullptr;
    return manager ? manager->programCache() : nullptr;
}

void RenderPass::setParent(RenderLayer* parent) {
    mParent = parent;
}

GLRenderDestination* RenderPass::getDestination() {
    return mDestination;
}

void RenderPass::contentLoaded() {}

void RenderPass::unprepare() {
    delete mDestination;
    mDestination = nullptr;
}

void RenderPass::prepareForFrame(const TimeUnit&) {}

void RenderPass::loadFromJson(const rapidjson::Value&, Config*) {}

int RenderPass::scaledByRatio(int value) const {
    // mParent is not checked, so callers must rule out a null parent first, as width and height
    // do.
    RenderManager* manager = mParent->manager();
    // A layer outside any composition has no manager and no ratio.
    if (!manager) {
        return value;
    }
    return manager->renderSettings().convertByResolutionRatio(value);
}

int RenderPass::width(bool applyRatio) const {
    // With no parent there is no ratio to apply, so the stored size comes back unscaled even when
    // applyRatio is true, and a 0 stays 0.
    if (!mParent) {
        return mWidth;
    }
    if (mWidth == 0) {
        return mParent->width(applyRatio);
    }
    return applyRatio ? scaledByRatio(mWidth) : mWidth;
}

int RenderPass::height(bool applyRatio) const {
    if (!mParent) {
        return mHeight;
    }
    if (mHeight == 0) {
        return mParent->height(applyRatio);
    }
    return applyRatio ? scaledByRatio(mHeight) : mHeight;
}

GLTexture RenderPass::getOutputTexture() {
    if (!mUseNewDestination) {
        return mSourceTexture;
    }
    GLTexture texture;
    if (mDestination) {
        texture.id = mDestination->grabTextureForRead(false);
    }
    return texture;
}

GLTexture RenderPass::getSourceTexture() {
    return mSourceTexture;
}

void RenderPass::draw(GLTexture input, const TimeUnit& time) {
    prepareForFrame(time);
    mSourceTexture = input;
    GLFrameBufferManager* manager = nullptr;
    GLint previousFramebuffer = 0;
    GLint previousViewport[4] = {0, 0, 0, 0};
    // Copied because drawSelf is virtual and could change the flag; the copy keeps the restore
    // below matched to the binding above it.
    const bool ownDestination = mUseNewDestination;
    OpenGLSuite* gl = nullptr;
    if (ownDestination) {
        gl = Driver::GL();
        // The size is read only here. A later setWidth, setHeight or ratio change reaches the
        // destination only after unprepare has dropped it.
        if (!mDestination) {
            int w = width(true);
            int h = height(true);
            mDestination = new GLRenderDestination(w, h, -1, true, -1);
        }
        manager = mParent ? mParent->frameBufferManager() : nullptr;
        if (manager) {
            manager->pushDestination(mDestination);
        } else {
            // Without a framebuffer stack the caller's binding is restored
            // by hand afterwards.
            gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
            gl->glGetIntegerv(GL_VIEWPORT, previousViewport);
            mDestination->bindDestination();
        }
        // The destination is reused from frame to frame, so without this clear the last frame
        // would show through wherever drawSelf leaves pixels untouched.
        gl->glClearColor(0, 0, 0, 0);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
    drawSelf(input, time);
    if (ownDestination) {
        if (manager) {
            manager->popDestination(false);
        } else {
            gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
            gl->glViewport(previousViewport[0], previousViewport[1], previousViewport[2],
                           previousViewport[3]);
        }
    }
    // The input is held only while the pass draws, so getSourceTexture returns an empty texture
    // afterwards.
    mSourceTexture = GLTexture();
}

bool RenderPass::hasAnimation() {
    return false;
}

}  // namespace Core
}  // namespace Orvanta
