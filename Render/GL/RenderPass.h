// The base of everything that draws: a pass is drawn with an input texture
// and a time, optionally into a destination of its own, and takes its size
// from its parent layer unless it has one of its own.
#pragma once

#include <rapidjson/fwd.h>

#include "Base/TimeUnit.h"
#include "GL/GLBase.h"
#include "GL/GLTexture.h"

namespace Orvanta {
namespace Core {

class Config;
class GLProgramCache;
class GLRenderDestination;
class RenderLayer;

class RenderPass : public GLBase {
public:
    RenderPass(RenderLayer* parent, bool useNewDestination, int width, int height);
    // Copies the size, the parent and the destination flag; the copy has no
    // source texture and no destination.
    RenderPass(const RenderPass& other);
    RenderPass& operator=(const RenderPass&) = delete;
    // Deletes the own destination; the context must be current.
    ~RenderPass() override;

    virtual void drawSelf(GLTexture input, const TimeUnit& time);
    virtual void setParent(RenderLayer* parent);
    virtual GLRenderDestination* getDestination();
    virtual void contentLoaded();
    // Drops the own destination; the next draw makes it again.
    virtual void unprepare();
    virtual void prepareForFrame(const TimeUnit& time);
    virtual void loadFromJson(const rapidjson::Value& value, Config* config);
    // Own size when set, else the parent's; applyRatio scales an own size by
    // the render manager's resolution ratio.
    virtual int width(bool applyRatio) const;
    virtual int height(bool applyRatio) const;
    virtual GLTexture getOutputTexture();
    virtual GLTexture getSourceTexture();
    // prepareForFrame, then drawSelf, inside the own destination when the
    // pass uses one.
    virtual void draw(GLTexture input, const TimeUnit& time);
    virtual bool hasAnimation();

    RenderLayer* parent() const { return mParent; }
    void setUseNewDestination(bool use) { mUseNewDestination = use; }
    bool useNewDestination() const { return mUseNewDestination; }
    void setWidth(int width) { mWidth = width; }
    void setHeight(int height) { mHeight = height; }

protected:
    // The render manager's shared programs; null without a manager.
    GLProgramCache* programCache() const;

    int mWidth;
    int mHeight;
    RenderLayer* mParent;
    bool mUseNewDestination;
    GLTexture mSourceTexture;
    GLRenderDestination* mDestination = nullptr;

private:
    int scaledByRatio(int value) const;
};

}  // namespace Core
}  // namespace Orvanta
