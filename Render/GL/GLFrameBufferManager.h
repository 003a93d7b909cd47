// Render destinations (a framebuffer with one colour texture and optional
// depth or stencil attachments), pooled stencil renderbuffers, and the
// stack that makes destinations current. Used on the thread whose context
// is current; objects must be destroyed while it is.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "Common.h"
#include "GL/GLBase.h"

namespace Orvanta {
namespace Core {

class GLRenderDestination : public GLBase {
public:
    enum Attachment : uint32_t {
        kAttachmentDepth = 0x8D00,    // GL_DEPTH_ATTACHMENT
        kAttachmentStencil = 0x8D20,  // GL_STENCIL_ATTACHMENT
    };

    // framebuffer < 0: a new framebuffer; with texture < 0 also a new RGBA
    // texture of the size, owned whatever ownsTexture says. framebuffer >= 0:
    // the caller's framebuffer, never deleted; texture is kept as given and
    // never attached or detached.
    GLRenderDestination(int width, int height, int texture = -1, bool ownsTexture = true,
                        int framebuffer = -1);
    ~GLRenderDestination() override;
    DN_DISALLOW_COPY(GLRenderDestination);

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    unsigned int framebuffer() const { return mFramebuffer; }
    unsigned int texture() const { return mTexture; }
    bool ownsTexture() const { return mOwnsTexture; }

    // Binds the framebuffer, attaches the colour texture when needed, warns
    // about an incomplete framebuffer and sets the viewport to the size.
    void bindDestination();
    // Gives up ownership of the colour texture and returns it.
    unsigned int peelTexture();
    // The colour texture; with detach it is first detached from the
    // framebuffer (attached again by the next bind) so it can be sampled.
    unsigned int grabTextureForRead(bool detach);
    // Replaces the colour texture (an owned old one is deleted). attachNow
    // attaches it to the bound framebuffer, which must be this one.
    void setTexture(unsigned int texture, bool owns, bool attachNow);
    // Extra attachments on the bound framebuffer, which must be this one.
    // The attached objects are never deleted here.
    void setAttachment(Attachment point, int name, bool isTexture);
    void removeAttachment(Attachment point);
    // Replaces the depth and stencil attachments with the other's.
    void copyAttachment(GLRenderDestination* other);

private:
    unsigned int mFramebuffer = 0;
    unsigned int mTexture = 0;
    int mWidth = 0;
    int mHeight = 0;
    bool mAttached = false;
    bool mOwnsTexture = false;
    bool mBorrowedFramebuffer = false;
    // point -> (GL name, is a texture)
    std::map<Attachment, std::pair<int, bool>> mAttachments;
};

class StencilBuffer : public GLBase {
public:
    // A GL_STENCIL_INDEX8 renderbuffer of the size; the renderbuffer binding
    // is left as it was.
    StencilBuffer(int width, int height);
    ~StencilBuffer() override;
    DN_DISALLOW_COPY(StencilBuffer);

    bool suitable(int width, int height) const { return width == mWidth && height == mHeight; }
    int renderbuffer() const { return mRenderbuffer; }
    int width() const { return mWidth; }
    int height() const { return mHeight; }

private:
    int mRenderbuffer = -1;
    int mWidth = 0;
    int mHeight = 0;
};

class GLFrameBufferManager : public GLBase {
public:
    GLFrameBufferManager() = default;
    // Deletes the destinations still on the stack and the pooled buffers.
    ~GLFrameBufferManager() override;
    DN_DISALLOW_COPY(GLFrameBufferManager);

    // Binds the destination and puts it on top.
    void pushDestination(GLRenderDestination* destination);
    // A new destination with its own framebuffer and texture, bound and
    // pushed; pop it with destroy set, or delete it.
    GLRenderDestination* pushDestination(int width, int height);
    // Removes the top (deleted when destroy is set) and binds the one below,
    // or framebuffer 0. Returns the removed one, null for an empty stack.
    GLRenderDestination* popDestination(bool destroy);
    GLRenderDestination* currentDestination() const;

    // A pooled buffer of exactly that size, or a new one; the caller holds
    // it until it gives it back.
    StencilBuffer* getStencilBuffer(int width, int height);
    void releaseStencilBuffer(StencilBuffer* buffer);

private:
    std::vector<GLRenderDestination*> mDestinations;
    std::vector<StencilBuffer*> mStencilPool;
};

}  // namespace Core
}  // namespace Orvanta
