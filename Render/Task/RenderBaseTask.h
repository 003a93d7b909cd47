// What every render task shares: the offscreen GL context, the render
// context, the delegate, the GPU index and the filters, stickers and
// watermarks registered before the render starts.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Base/Vec2.h"
#include "Common.h"
#include "GL/GLBase.h"
#include "Task/RenderDelegate.h"

namespace Orvanta {
namespace Core {

class Config;
class RenderContext;
struct GLContext;

// A watermark: one image or the frames of an image sequence, its position,
// its time (in point, duration; seconds) and its scale.
struct Watermark {
    std::vector<std::string> files;
    Vec2 position;
    Vec2 time;
    Vec2 scale;
};

class DN_EXPORT RenderBaseTask : public GLBase {
public:
    RenderBaseTask();
    ~RenderBaseTask() override;
    DN_DISALLOW_COPY(RenderBaseTask);

    // Creates the render context.
    virtual void commit() = 0;
    virtual bool start() = 0;
    virtual bool isRendering() = 0;
    virtual void cancel() = 0;

    // Not owned; null skips every report.
    void setRenderDelegate(RenderDelegate* delegate) { mDelegate = delegate; }
    RenderDelegate* renderDelegate() const { return mDelegate; }
    void setGPUIndex(int index) { mGPUIndex = index; }
    int getGPUIndex() const { return mGPUIndex; }
    // Null before commit().
    RenderContext* context() const { return mContext; }

    // Each add returns a fresh id; removing an id that is not listed
    // changes nothing.
    std::string addFilter(const std::string& path);
    void removeFilter(const std::string& id);
    void removeAllFilter();
    const std::vector<std::pair<std::string, std::string>>& filters() const { return mFilters; }

    // Need the render context (after commit()). The id is the one the
    // context's sticker manager gives; "" without a context.
    std::string addSticker(const std::string& path);
    void removeSticker(const std::string& id);
    void removeAllSticker();

    std::string addWatermark(Watermark watermark);
    void removeWatermark(const std::string& id);
    void removeAllWatermark();
    const std::vector<std::pair<Watermark, std::string>>& watermarks() const { return mWatermarks; }

protected:
    GLContext* mGLContext = nullptr;
    RenderContext* mContext = nullptr;
    RenderDelegate* mDelegate = nullptr;
    std::vector<std::pair<std::string, std::string>> mFilters;
    std::vector<std::pair<Watermark, std::string>> mWatermarks;
    // Deleted by the template render task's destructor.
    std::vector<Config*> mStickerConfigs;
    int mGPUIndex = 0;
};

}  // namespace Core
}  // namespace Orvanta
