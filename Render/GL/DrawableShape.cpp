/*
 * Draws a shape as a fill with a stroke over it, from geometry that is rebuilt only when needed.
 * The setters for shape, brushes and line settings compare against the stored value and raise one
 * shared dirty flag. prepareForFrame rebuilds the cache and painter of each brush that is set and
 * lowers the flag; drawSelf only paints with what that left behind, so prepareForFrame has to run
 * first for a change to show. Moving the shape raises the flag only through the inverse scale
 * derived from its transforms.
 */
#include "GL/DrawableShape.h"

#include <cmath>

#include "Base/Shape.h"
#include "Composition/TransformManager.h"
#include "GL/Driver.h"
#include "GL/ShapeFillCache.h"
#include "GL/ShapePainter.h"
#include "GL/ShapeStrokeCache.h"

namespace Orvanta {
namespace Core {

DrawableShape::DrawableShape(RenderLayer* parent, bool useNewDestination)
    : RenderPass(parent, useNewDestination, 0, 0),
      mContentShape(nullptr),
      mStrokeBrush(nullptr),
      mFillBrush(nullptr),
      mShapeInverse(false),
      mAntiAlias(false),
      mInverseScale(1),
      mStrokeWidth(3),
      mMiterLimit(10),
      mThirdTransform(nullptr),
      mProjection(nullptr),
      mLocalTransform(true),
      mLineJoin(DrawableShapeJoinMiter),
      mLineCap(DrawableShapeCapButt),
      mFillCache(nullptr),
      mStrokeCache(nullptr),
      mFillPainter(nullptr),
      mStrokePainter(nullptr),
      mDirty(true) {
    // The caches are handed this, so they are made in the body, when the members, the vertex
    // buffer included, are already constructed.
    mFillCache = new ShapeFillCache(this);
    mStrokeCache = new ShapeStrokeCache(this);
}

DrawableShape::~DrawableShape() {
    // The shape and the brushes are not deleted here because they belong to the caller. Painters
    // and optional matrices that were never made are null, which delete accepts.
    delete mFillCache;
    delete mStrokeCache;
    delete mFillPainter;
    delete mStrokePainter;
    delete mThirdTransform;
    delete mProjection;
}

DrawableShape* DrawableShape::create(RenderLayer* parent, bool useNewDestination) {
    return new DrawableShape(parent, useNewDestination);
}

void DrawableShape::setContentShape(Shape* shape) {
    // Only the pointers are compared, so an edit inside the same shape goes unnoticed here and
    // needs markShapeDirty.
    if (shape != mContentShape) {
        mContentShape = shape;
        mDirty = true;
    }
}

void DrawableShape::setFillBrush(Brush* brush) {
    if (brush != mFillBrush) {
        mFillBrush = brush;
        mDirty = true;
    }
}

void DrawableShape::setStrokeBrush(Brush* brush) {
    if (brush != mStrokeBrush) {
        mStrokeBrush = brush;
        mDirty = true;
    }
}

void DrawableShape::setAntiAlias(bool antiAlias) {
    if (antiAlias != mAntiAlias) {
        mAntiAlias = antiAlias;
        mDirty = true;
    }
}

void DrawableShape::setLineCap(DrawableShapeCapStyle cap) {
    if (cap != mLineCap) {
        mLineCap = cap;
        mDirty = true;
    }
}

void DrawableShape::setLineJoin(DrawableShapeJoinStyle join) {
    if (join != mLineJoin) {
        mLineJoin = join;
        mDirty = true;
    }
}

void DrawableShape::setStrokeWidth(float width) {
    if (!(width == mStrokeWidth)) {
        mStrokeWidth = width;
        mDirty = true;
    }
}

void DrawableShape::setMiterLimit(float limit) {
    if (!(limit == mMiterLimit)) {
        mMiterLimit = limit;
        mDirty = true;
    }
}

void DrawableShape::setInverseScale(float s) {
    // A zero or endless scale has no geometry to build.
    if (!(s > 0) || !std::isfinite(s)) {
        return;
    }
    // The comparison is with the last accepted scale, so a slow drift is not lost: once its steps
    // add up to more than 1e-6 the geometry is rebuilt.
    if (std::fabs(mInverseScale - s) > 1e-6f) {
        mInverseScale = s;
        mDirty = true;
    }
}

void DrawableShape::setShapeInverse(bool inverse) {
    mShapeInverse = inverse;
}

void DrawableShape::markShapeDirty() {
    mDirty = true;
}

// Derives the scale from the same third * local product that getMVPTransform uses, leaving the
// projection out. An average scale of 4 gives 0.25; an average scale of 0 gives infinity, which
// setInverseScale turns away, so the previous value stays.
void DrawableShape::updateInverseScale() {
    Mat4 t = mLocalTransform;
    if (mThirdTransform) {
        t = *mThirdTransform * mLocalTransform;
    }
    setInverseScale(1.0f / t.getAffine().averageScale());
}

void DrawableShape::setLocalTransform(const Affine& affine) {
    Mat4 m(true);
    m.setWithAffine(affine);
    // The converted matrix is stored, not the affine, so it stays tied to the width and height of
    // this moment; after a size change the affine has to be set again.
    mLocalTransform = TransformManager::ConvertCoordinateFrom2DTo3D(m, static_cast<float>(width(false)),
                                                                    static_cast<float>(height(false)));
    updateInverseScale();
}

void DrawableShape::setThirdTransform(const Mat4& m) {
    if (!mThirdTransform) {
        mThirdTransform = new Mat4(m);
    } else {
        *mThirdTransform = m;
    }
    updateInverseScale();
}

void DrawableShape::setProjection(const Mat4& m) {
    if (!mProjection) {
        mProjection = new Mat4(m);
    } else {
        *mProjection = m;
    }
}

// Builds the default projection once, and only when none was set. A 1920 x 1080 pass hands
// setOrtho -960, 960, 540, -540. The result is kept, so a later change of size does not alter it.
void DrawableShape::ensureProjection() {
    if (mProjection) {
        return;
    }
    const float halfWidth = static_cast<float>(width(false)) / 2;
    const float halfHeight = static_cast<float>(height(false)) / 2;
    mProjection = new Mat4(true);
    mProjection->setOrtho(-halfWidth, halfWidth, halfHeight, -halfHeight, -1, 100);
}

Mat4 DrawableShape::getProjection() {
    ensureProjection();
    return *mProjection;
}

Mat4 DrawableShape::getMVPTransform() {
    ensureProjection();
    Mat4 mvp = *mProjection;
    if (mThirdTransform) {
        mvp = mvp * *mThirdTransform;
    }
    return mvp * mLocalTransform;
}

Rect DrawableShape::getBoundingBox() {
    ShapeCache* cache = nullptr;
    if (mStrokeBrush) {
        cache = mStrokeCache;
    } else if (mFillBrush) {
        cache = mFillCache;
    }
    if (!cache) {
        return Rect();
    }
    // A default Rect stands for bounds not yet known. The shape's own bounds are then stored in
    // the cache, so the next call returns them without asking the shape again.
    if (cache->getBoundingBox() == Rect() && mContentShape) {
        cache->setBoundingBox(mContentShape->getBbox());
    }
    return cache->getBoundingBox();
}

void DrawableShape::setParent(RenderLayer* parent) {
    RenderPass::setParent(parent);
}

void DrawableShape::prepareForFrame(const TimeUnit& time) {
    RenderPass::prepareForFrame(time);
    ensureProjection();
    if (!mDirty) {
        return;
    }
    if (mFillBrush) {
        // The geometry is cached before the painter is made or updated. The painter is created on
        // the first dirty frame that has a fill brush and is kept from then on.
        mFillCache->cacheShape(true);
        if (mFillPainter) {
            mFillPainter->updateData(true);
        } else {
            mFillPainter = new ShapePainter(mFillBrush, this, true);
        }
    }
    if (mStrokeBrush) {
        mStrokeCache->cacheShape(true);
        if (mStrokePainter) {
            mStrokePainter->updateData(false);
        } else {
            mStrokePainter = new ShapePainter(mStrokeBrush, this, false);
        }
    }
    // Lowered even when no brush is set and nothing was built; setting a brush later raises it
    // again.
    mDirty = false;
}

void DrawableShape::drawSelf(GLTexture input, const TimeUnit& time) {
    OpenGLSuite* gl = Driver::GL();
    // Blending and depth testing are turned off before painting and are not turned back on here,
    // so a later pass that needs them must enable them itself.
    gl->glDisable(GL_BLEND);
    gl->glDisable(GL_DEPTH_TEST);
    // A painter whose brush was taken away would paint with a brush that
    // may be gone.
    if (mFillPainter && mFillBrush) {
        mFillPainter->draw(input, time);
    }
    // Painted after the fill so that the stroke lies on top where they overlap. Both painters get
    // the same input texture.
    if (mStrokePainter && mStrokeBrush) {
        mStrokePainter->draw(input, time);
    }
}

}  // namespace Core
}  // namespace Orvanta
