// A render pass that draws one shape with a fill brush and, optionally, a
// stroke brush: it owns the fill and stroke geometry, the vertex store they
// share and one painter per brush, and holds the transforms that place the
// shape (a 2D local transform in layer pixels, an optional third 3D
// transform and a projection). Geometry is rebuilt at the next frame after
// any change of shape, brush, settings or scale.
#pragma once

#include "Base/Affine.h"
#include "Base/Mat4.h"
#include "Base/Rect.h"
#include "GL/RenderPass.h"
#include "GL/ShapeCache.h"
#include "GL/ShapeVertexBuffer.h"

namespace Orvanta {
namespace Core {

class Brush;
class Shape;
class ShapeFillCache;
class ShapePainter;
class ShapeStrokeCache;

class DrawableShape : public RenderPass {
public:
    DrawableShape(RenderLayer* parent, bool useNewDestination);
    // Deletes the geometry, the painters and the transforms; the context
    // must be current.
    ~DrawableShape() override;
    DrawableShape(const DrawableShape&) = delete;
    DrawableShape& operator=(const DrawableShape&) = delete;

    static DrawableShape* create(RenderLayer* parent, bool useNewDestination);

    // None of these are owned.
    void setContentShape(Shape* shape);
    void setFillBrush(Brush* brush);
    void setStrokeBrush(Brush* brush);

    void setAntiAlias(bool antiAlias);
    void setLineCap(DrawableShapeCapStyle cap);
    void setLineJoin(DrawableShapeJoinStyle join);
    void setStrokeWidth(float width);
    void setMiterLimit(float limit);
    // Changes of at most 1e-6 are ignored, and so are values that are not
    // positive and finite.
    void setInverseScale(float s);
    // Read at draw time; the geometry stays.
    void setShapeInverse(bool inverse);
    // For a content shape edited in place.
    void markShapeDirty();

    // The affine in layer pixels; updates the inverse scale.
    void setLocalTransform(const Affine& affine);
    void setThirdTransform(const Mat4& m);
    void setProjection(const Mat4& m);
    Mat4 getProjection();
    // projection * third * local.
    Mat4 getMVPTransform();
    // The drawn geometry's bounds (the stroke's when there is a stroke
    // brush), or the shape's bounds before the first build.
    Rect getBoundingBox();

    void setParent(RenderLayer* parent) override;
    void prepareForFrame(const TimeUnit& time) override;
    void drawSelf(GLTexture input, const TimeUnit& time) override;

    Shape* getContentShape() const { return mContentShape; }
    Brush* getFillBrush() const { return mFillBrush; }
    Brush* getStrokeBrush() const { return mStrokeBrush; }
    bool isShapeInverse() const { return mShapeInverse; }
    bool isAntiAlias() const { return mAntiAlias; }
    float getInverseScale() const { return mInverseScale; }
    float getStrokeWidth() const { return mStrokeWidth; }
    float getMiterLimit() const { return mMiterLimit; }
    const Mat4* getThirdTransform() const { return mThirdTransform; }
    const Mat4& getLocalTransform() const { return mLocalTransform; }
    DrawableShapeJoinStyle getLineJoin() const { return mLineJoin; }
    DrawableShapeCapStyle getLineCap() const { return mLineCap; }
    ShapeFillCache* getFillCache() const { return mFillCache; }
    ShapeStrokeCache* getStrokeCache() const { return mStrokeCache; }
    ShapePainter* getFillPainter() const { return mFillPainter; }
    ShapePainter* getStrokePainter() const { return mStrokePainter; }
    ShapeVertexBuffer& getVertexBuffer() { return mVertexBuffer; }
    bool isShapeDirty() const { return mDirty; }

private:
    void ensureProjection();
    void updateInverseScale();

    Shape* mContentShape;
    Brush* mStrokeBrush;
    Brush* mFillBrush;
    bool mShapeInverse;
    bool mAntiAlias;
    float mInverseScale;
    float mStrokeWidth;
    float mMiterLimit;
    Mat4* mThirdTransform;
    Mat4* mProjection;
    Mat4 mLocalTransform;
    DrawableShapeJoinStyle mLineJoin;
    DrawableShapeCapStyle mLineCap;
    ShapeFillCache* mFillCache;
    ShapeStrokeCache* mStrokeCache;
    ShapePainter* mFillPainter;
    ShapePainter* mStrokePainter;
    bool mDirty;
    ShapeVertexBuffer mVertexBuffer;
};

}  // namespace Core
}  // namespace Orvanta
