// Draws one drawable shape's fill or stroke geometry with a brush: fills
// through the stencil (even-odd, normal or inverted), a single convex path
// with the paint shader for both passes, strokes as plain strips.
#pragma once

#include <vector>

#include "Base/Range.h"
#include "GL/FlattenShape.h"
#include "GL/RenderPass.h"

namespace Orvanta {
namespace Core {

class Brush;
class BrushShader;
class DrawableShape;

class ShapePainter : public RenderPass {
public:
    enum Mode : int32_t {
        kModeFill = 0,
        kModeConvexFill = 1,
        kModeStroke = 2,
    };

    ShapePainter(Brush* brush, DrawableShape* shape, bool fill);
    // Deletes the shaders and the cover buffer; the context must be current.
    ~ShapePainter() override;
    ShapePainter(const ShapePainter&) = delete;
    ShapePainter& operator=(const ShapePainter&) = delete;

    // Re-reads the cache (and the drawable's brush and anti-alias switch)
    // after the geometry changed.
    void updateData(bool fill);
    void drawSelf(GLTexture input, const TimeUnit& time) override;
    // Uniforms of the shader in use, then the shape's vertices.
    void submitShaderData(BrushShader* shader);

    int mode() const { return mMode; }
    bool nothingToDraw() const { return mNothingToDraw; }
    unsigned int coverOffset() const { return mCoverOffset; }
    unsigned int coverCount() const { return mCoverCount; }
    float strokeMultiplier() const { return mStrokeMultiplier; }
    Brush* brush() const { return mBrush; }
    BrushShader* paintShader() const { return mPaintShader; }
    BrushShader* stencilShader() const { return mStencilShader; }

private:
    void drawFill(bool convex);
    void drawStroke();
    // Vertex offsets relative to the cache's first vertex.
    int first(int offset) const;
    // Replaces the paint shader when the brush's features changed.
    void refreshPaintShader();

    DrawableShape* mShape;
    std::vector<PathCache>* mPaths;
    unsigned int mCoverOffset;
    unsigned int mCoverCount;
    Range* mVertexBase;
    int32_t mMode;
    bool mNothingToDraw;
    bool mAntiAlias;
    float mStrokeMultiplier;
    Brush* mBrush;
    BrushShader* mPaintShader;
    BrushShader* mStencilShader;
    std::vector<float> mColorValues;
    std::vector<float> mFragmentValues;
    unsigned int mCoverBuffer;
};

}  // namespace Core
}  // namespace Orvanta
