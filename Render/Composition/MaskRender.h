// The mask of an audio-visual layer: a pass that draws the layer's texture
// through the mask shape into a destination of its own, leaving the mask's
// coverage in its stencil buffer. It holds one shape per frame from a start
// frame on and draws the shape of the current frame; all masks of a layer
// are the paths of that one shape (subtracting masks are hole paths).
#pragma once

#include <cstdint>
#include <vector>

#include "GL/RenderPass.h"

namespace Orvanta {
namespace Core {

class Brush;
class DrawableShape;
class Shape;
class StencilBuffer;

class MaskRender : public RenderPass {
public:
    // For an adjustment layer the layer given is its composition.
    explicit MaskRender(RenderLayer* layer);
    // Shapes, start frame and enable flag copied; the inverse flag and the
    // drawable shape's transforms start at their defaults.
    MaskRender(MaskRender& other);
    MaskRender& operator=(const MaskRender&) = delete;
    // Deletes the brush, the drawable shape, the shapes and the stencil;
    // the context must be current.
    ~MaskRender() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    void setParent(RenderLayer* layer) override;
    void contentLoaded() override;
    // Gives up the stencil buffer.
    void unprepare() override;
    // Takes a stencil of the pass's size and picks the shape of the frame.
    void prepareForFrame(const TimeUnit& time) override;
    // An array of shapes (one per frame from frame 0), or the name of a
    // template data file holding {"index": start frame, "data": shapes}.
    // Appends to the shapes held.
    void loadFromJson(const rapidjson::Value& value, Config* config) override;

    // Replaces the shapes: taken over with take, else copied. The start
    // frame becomes 0.
    void setShapeData(const std::vector<Shape*>& shapes, bool take);
    const std::vector<Shape*>& shapeData() const { return mShapes; }

    void setShapeInverse(bool inverse);
    bool isShapeInverse() const;
    void setEnable(bool enabled) { mEnabled = enabled; }
    bool isEnable() const { return mEnabled; }

    // A renderbuffer drawn into instead of the own stencil while 0 or more.
    void setStencilOverride(int renderbuffer) { mStencilOverride = renderbuffer; }
    int stencilOverride() const { return mStencilOverride; }

    StencilBuffer* getStencilBuffer() const { return mStencil; }
    DrawableShape* getDrawableShape() const { return mDrawableShape; }

private:
    void createDrawing();
    void appendShapes(const rapidjson::Value& shapes);
    void clearShapes();
    // Gives the drawable shape the pass's size.
    void followSize(int width, int height);

    Brush* mBrush = nullptr;
    StencilBuffer* mStencil = nullptr;
    DrawableShape* mDrawableShape = nullptr;
    int32_t mStartFrame = 0;
    std::vector<Shape*> mShapes;
    bool mEnabled = true;
    int32_t mStencilOverride = -1;
};

}  // namespace Core
}  // namespace Orvanta
