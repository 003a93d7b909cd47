/*
 * Keeps a stack of render targets whose top is the bound one, so a nested offscreen pass can
 * return to the target it interrupted. Pushing binds a destination, which attaches its colour
 * texture if needed and sets the viewport; popping binds the one below again. A destination
 * deletes its framebuffer unless that was borrowed, and its colour texture only while it owns it.
 * setTexture with attachNow and the depth and stencil calls act on whatever framebuffer is bound,
 * so bindDestination has to come first. Stencil buffers move out of the pool while somebody holds
 * them and back in on release.
 */
#include "GL/GLFrameBufferManager.h"

#include <algorithm>

#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

GLRenderDestination::GLRenderDestination(int width, int height, int texture, bool ownsTexture,
                                         int framebuffer)
    : mWidth(width), mHeight(height) {
    // The test is for a negative value, so framebuffer 0, the default one, counts as borrowed and
    // is neither deleted nor given an attachment by bindDestination.
    if (framebuffer < 0) {
        GLuint name = 0;
        // This only reserves a name. The colour texture is attached later, by the first
        // bindDestination, so construction leaves the current framebuffer binding alone.
        Driver::GL()->glGenFramebuffers(1, &name);
        mFramebuffer = name;
        if (texture < 0) {
            mTexture = CreateTexture(width, height, true, nullptr);
            mOwnsTexture = true;
        } else {
            mTexture = static_cast<unsigned int>(texture);
            mOwnsTexture = ownsTexture;
        }
    } else {
        mFramebuffer = static_cast<unsigned int>(framebuffer);
        mBorrowedFramebuffer = true;
        mTexture = static_cast<unsigned int>(texture);
        mOwnsTexture = ownsTexture;
    }
}

GLRenderDestination::~GLRenderDestination() {
    OpenGLSuite* gl = Driver::GL();
    if (mTexture != 0 && mOwnsTexture) {
        GLuint name = mTexture;
        gl->glDeleteTextures(1, &name);
    }
    if (mFramebuffer != 0 && !mBorrowedFramebuffer) {
        // A framebuffer that is still bound is unbound first, so later drawing visibly targets
        // framebuffer 0 and not a deleted name.
        GLint bound = 0;
        gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        if (static_cast<GLuint>(bound) == mFramebuffer) {
            gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
        GLuint name = mFramebuffer;
        gl->glDeleteFramebuffers(1, &name);
    }
}

void GLRenderDestination::bindDestination() {
    OpenGLSuite* gl = Driver::GL();
    gl->glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
    // mAttached spares the attach call on repeated binds. It is false after construction, after a
    // detaching grabTextureForRead and after setTexture without attachNow, and the next bind then
    // attaches the current mTexture.
    if (!mAttached && !mBorrowedFramebuffer) {
        gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mTexture, 0);
        mAttached = true;
    }
    // An incomplete framebuffer is only logged: it stays bound and the viewport is still set.
    GLenum status = gl->glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        DNLogWarn("framebuffer incomplete:%d", static_cast<int>(mFramebuffer));
    }
    gl->glViewport(0, 0, mWidth, mHeight);
}

// The texture stays attached, so the destination can still be drawn to; the caller must now delete
// it, and not before drawing here has ended.
unsigned int GLRenderDestination::peelTexture() {
    mOwnsTexture = false;
    return mTexture;
}

unsigned int GLRenderDestination::grabTextureForRead(bool detach) {
    if (detach && mAttached && !mBorrowedFramebuffer) {
        OpenGLSuite* gl = Driver::GL();
        // The caller may be drawing to another framebuffer, so the binding is saved and put back
        // around the detach. Sampling a texture that is attached to the framebuffer being drawn
        // gives undefined results, hence the detach.
        GLint bound = 0;
        gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
        gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
        mAttached = false;
    }
    return mTexture;
}

void GLRenderDestination::setTexture(unsigned int texture, bool owns, bool attachNow) {
    OpenGLSuite* gl = Driver::GL();
    // Handing back the current texture must not delete it.
    if (mTexture != 0 && mOwnsTexture && mTexture != texture) {
        GLuint name = mTexture;
        gl->glDeleteTextures(1, &name);
    }
    mTexture = texture;
    mOwnsTexture = owns;
    if (attachNow) {
        gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mTexture, 0);
        mAttached = true;
    } else {
        // The next bindDestination attaches the new texture; until then the framebuffer keeps its
        // former attachment state.
        mAttached = false;
    }
}

void GLRenderDestination::setAttachment(Attachment point, int name, bool isTexture) {
    // Detaching first clears a previous object of the other kind and its map entry, so each point
    // has one record that says how to detach it.
    removeAttachment(point);
    mAttachments[point] = std::make_pair(name, isTexture);
    OpenGLSuite* gl = Driver::GL();
    if (isTexture) {
        gl->glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, static_cast<GLuint>(name), 0);
    } else {
        gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, static_cast<GLuint>(name));
    }
}

void GLRenderDestination::removeAttachment(Attachment point) {
    auto it = mAttachments.find(point);
    if (it == mAttachments.end()) {
        return;
    }
    OpenGLSuite* gl = Driver::GL();
    // The recorded kind selects the matching detach call; a point that was never set through
    // setAttachment has returned above without touching GL.
    if (it->second.second) {
        gl->glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, 0, 0);
    } else {
        gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, 0);
    }
    mAttachments.erase(it);
}

void GLRenderDestination::copyAttachment(GLRenderDestination* other) {
    // Without this return the two removals would erase the very entries the loop is about to copy.
    if (other == this) {
        return;
    }
    removeAttachment(kAttachmentDepth);
    removeAttachment(kAttachmentStencil);
    // A null source therefore just clears depth and stencil.
    if (!other) {
        return;
    }
    for (const auto& entry : other->mAttachments) {
        setAttachment(entry.first, entry.second.first, entry.second.second);
    }
}

StencilBuffer::StencilBuffer(int width, int height) : mWidth(width), mHeight(height) {
    OpenGLSuite* gl = Driver::GL();
    GLuint name = 0;
    gl->glGenRenderbuffers(1, &name);
    mRenderbuffer = static_cast<int>(name);
    GLint bound = 0;
    gl->glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    gl->glBindRenderbuffer(GL_RENDERBUFFER, name);
    // For an unsupported size the renderbuffer keeps its name but gets no storage.
    if (TextureSizeSupported(width, height)) {
        gl->glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, width, height);
    }
    gl->glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(bound));
}

StencilBuffer::~StencilBuffer() {
    if (mRenderbuffer >= 0) {
        GLuint name = static_cast<GLuint>(mRenderbuffer);
        Driver::GL()->glDeleteRenderbuffers(1, &name);
    }
}

// Stencil buffers still held by a caller are not in the pool, so they are not deleted here.
GLFrameBufferManager::~GLFrameBufferManager() {
    for (GLRenderDestination* destination : mDestinations) {
        delete destination;
    }
    for (StencilBuffer* buffer : mStencilPool) {
        delete buffer;
    }
}

void GLFrameBufferManager::pushDestination(GLRenderDestination* destination) {
    if (!destination) {
        return;
    }
    destination->bindDestination();
    mDestinations.push_back(destination);
}

GLRenderDestination* GLFrameBufferManager::pushDestination(int width, int height) {
    // The two -1 arguments ask for a new framebuffer and a new texture, both owned by the
    // destination.
    auto* destination = new GLRenderDestination(width, height, -1, true, -1);
    pushDestination(destination);
    return destination;
}

GLRenderDestination* GLFrameBufferManager::popDestination(bool destroy) {
    if (mDestinations.empty()) {
        return nullptr;
    }
    GLRenderDestination* top = mDestinations.back();
    mDestinations.pop_back();
    // Deletion comes before the rebinding because the destructor may bind framebuffer 0; the
    // destination below must be bound last. With destroy set, the returned pointer only tells that
    // something was popped and must not be dereferenced.
    if (destroy) {
        delete top;
    }
    if (mDestinations.empty()) {
        Driver::GL()->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    } else {
        // This also restores the viewport: popping a 128x128 target above a 256x256 one sets
        // 256x256 again. When the stack becomes empty the viewport is left as it is.
        mDestinations.back()->bindDestination();
    }
    return top;
}

GLRenderDestination* GLFrameBufferManager::currentDestination() const {
    return mDestinations.empty() ? nullptr : mDestinations.back();
}

StencilBuffer* GLFrameBufferManager::getStencilBuffer(int width, int height) {
    for (auto it = mStencilPool.begin(); it != mStencilPool.end(); ++it) {
        if ((*it)->suitable(width, height)) {
            StencilBuffer* buffer = *it;
            // Taking the buffer out of the pool keeps two callers from getting the same one. The
            // pointer is copied first because erase invalidates the iterator.
            mStencilPool.erase(it);
            return buffer;
        }
    }
    return new StencilBuffer(width, height);
}

void GLFrameBufferManager::releaseStencilBuffer(StencilBuffer* buffer) {
    // A second release of the same buffer is ignored; a duplicate entry would be handed out twice
    // and deleted twice.
    if (!buffer || std::find(mStencilPool.begin(), mStencilPool.end(), buffer) != mStencilPool.end()) {
        return;
    }
    mStencilPool.push_back(buffer);
}

}  // namespace Core
}  // namespace Orvanta
