// Composites one layer's content onto the composition being built: the
// layer's rectangle is placed by its transform, camera and projection,
// sampled with one of four resampling kernels, masked by its track matte
// and blended in the shader (straight alpha, GL blending off) over the
// previous content, which draw() takes as its input texture. It draws into
// the destination that is bound.
//
// Alpha convention of everything handed to this pass: straight (not
// premultiplied) colour. A source, effect, mask or text provider keeps a
// pixel's colour and carries its coverage and opacity in alpha alone (a
// mask writes the picture's colour with its coverage, a cross-fade mixes
// weighted by alpha and divides it out again). The layer's opacity
// multiplies alpha here, never the colour.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Mat4.h"
#include "Base/Rect.h"
#include "Base/Vec2.h"
#include "Base/Vec3.h"
#include "Composition/PolygonEdgeBuilder.h"
#include "GL/BlendModes.h"
#include "GL/RenderPass.h"

namespace Orvanta {
namespace Core {

class FullScreenRenderPass;
class GLShader;

enum TrackMatteType : int32_t {
    kTrackMatteNone = 0,
    kTrackMatteAlpha = 1,
    kTrackMatteAlphaInverted = 2,
    kTrackMatteLuma = 3,
    kTrackMatteLumaInverted = 4,
};

enum LayerResampleMode : int32_t {
    // The sampler's own filtering.
    kLayerResampleGL = 0,
    // Bilinear from texel centres.
    kLayerResampleBilinear = 1,
    // 4x4 triangular kernel.
    kLayerResampleTriangle = 2,
    // 4x4 bell kernel.
    kLayerResampleBell = 3,
};

// Whether the depth sampler may be low precision.
bool neddLowP();

class CompositeRenderPass : public RenderPass {
public:
    CompositeRenderPass(RenderLayer* parent, BlendMode blendMode, TrackMatteType matteType, int width,
                        int height, bool useScreenTexture);
    CompositeRenderPass(const CompositeRenderPass&) = delete;
    CompositeRenderPass& operator=(const CompositeRenderPass&) = delete;
    ~CompositeRenderPass() override;

    // These rebuild the program when the value changes.
    void setBlendMode(BlendMode mode);
    void setMatteType(TrackMatteType type);
    void setUseScreenTexture(bool use);
    // Forced to 0 unless the render manager enables advanced resampling.
    void setResampleMode(LayerResampleMode mode);
    // Depth texture of the previous depth-peeling layer; 0 when not
    // peeling. Returns the previous value.
    unsigned int setOITLastDepthTexture(unsigned int texture);

    void setDrawEdge(bool draw) { mDrawEdge = draw; }
    void setEnableStencil(bool enable) { mEnableStencil = enable; }
    void setDrawAsFinal(bool final) { mDrawAsFinal = final; }
    void setAlpha(float alpha) { mAlpha = alpha; }
    void setMatteAlpha(float alpha) { mMatteAlpha = alpha; }
    void setProjection(const Mat4& projection) { mProjection = projection; }
    void setCamera(const Mat4& camera) { mCamera = camera; }
    void setTransform(const Mat4& transform) { mTransform = transform; }
    void setSourceTexture(GLTexture texture) { mContentTexture = texture; }
    // 0 takes the parent layer's scaled size.
    void setSourceSize(int width, int height);
    // The source texture holds only the part of the source at x, y (source
    // pixels, y down) of width by height; a zero size for all of it.
    void setSourcePart(int x, int y, int width, int height);
    // The part of the source picture (its pixels, y down) outside which it
    // is fully transparent; null when not known.
    void setSourceInk(const Rect* ink);
    void setMatteSize(const Vec2& size) { mMatteSize = size; }
    // Stored only with a matte type; returns the matte type.
    TrackMatteType setMatteTexture(GLTexture texture);
    // The matte layer's transform; its inverse is kept.
    void setMatteTransform(const Mat4& m);

    BlendMode blendMode() const { return mBlendMode; }
    TrackMatteType matteType() const { return mMatteType; }
    LayerResampleMode resampleMode() const { return mResampleMode; }
    bool matteCollapsed() const { return mMatteCollapsed; }
    bool isDirty() const { return mDirty; }
    const PolygonEdgeBuilder& edgeBuilder() const { return mEdgeBuilder; }
    // The compositing program, shared with the passes of the same shader
    // text; null before the first draw.
    const GLShader* program() const { return mProgram.get(); }

    // What the composition knows of the next draw's target:
    // previousMatchesTarget: the previous content has the target's size, so
    // it is read at texel centres; overOpaqueTarget: with no previous
    // texture, the layer is blended onto the bound target, which is opaque
    // everywhere, where the normal-mode formula equals GL blending.
    void setTargetHints(bool previousMatchesTarget, bool overOpaqueTarget);
    // The bound target still holds old content: the next draw clears it
    // first, unless it covers it with a copy of the source.
    void setClearTargetFirst(bool clear) { mClearTargetFirst = clear; }
    // Whether that clear is still to be made (no draw since).
    bool clearTargetPending() const { return mClearTargetFirst; }
    // Whether the last draw wrote every pixel of the target from the quad
    // itself (a 2D quad covering the whole composition, without an edge band).
    bool lastDrawCoveredTarget() const { return mCoveredTarget; }
    // Whether the last draw was a plain copy of the source onto the whole
    // target but for the source's rows lying top row first; with the rows in
    // GL order it would have been a framebuffer copy.
    bool lastCopyWantedGLOrder() const { return mCopyWantedGLOrder; }
    // With leave set, a draw that would be a framebuffer copy of the whole
    // source onto the target is not made: the caller samples the source
    // texture instead, which holds the very pixels. lastCopyLeft tells
    // whether the last draw was left so.
    void setLeaveCopy(bool leave) { mLeaveCopy = leave; }
    bool leavesCopy() const { return mLeaveCopy; }
    bool lastCopyLeft() const { return mCopyLeft; }
    // Makes the copy the last draw left onto the bound target after all.
    bool copyLeftSource();
    GLTexture sourceTexture() const { return mContentTexture; }
    // Blend modes that can be drawn in place over an opaque target with GL blending.
    static bool OverOpaqueTargetMode(BlendMode mode);

    // Whether camera * transform holds a rotation.
    bool checkRotation();
    // Whether the transformed quad covers the whole composition.
    bool checkFullScreenDraw();
    // Whether every pixel centre of the target falls on a texel centre of
    // the source: a 2D quad of the texture's own size, axis-aligned, at a
    // whole-pixel offset, drawn into a viewport of the composition's size.
    bool sourceTexelsMeetPixels();
    void updateBuffer(bool edge);

    void drawSelf(GLTexture previous, const TimeUnit& time) override;
    void prepareForFrame(const TimeUnit& time) override;
    void unprepare() override;

private:
    void cacheShader();
    std::string createVertexShader(bool is3D) const;
    std::string createFragmentShader(bool is3D, bool isAdjustment) const;
    void sourceSize(int& w, int& h) const;
    void compositionSize(int& w, int& h) const;
    // Whether only a part of the source is shown (setSourcePart).
    bool showsPart() const { return mPart[2] > 0 && mPart[3] > 0; }
    bool parentIs3D() const;
    void uploadAndDraw(const std::vector<float>& data, int count);
    // The quad puts texel (x, y) of a source of the composition's size, or
    // of a whole texture of that size, on pixel (x, y) of a viewport at the
    // origin, flip aside.
    bool mapsTexelsOneToOne();
    // Whether the viewport is the composition's, at the origin.
    static bool viewportIsComposition(int compWidth, int compHeight);
    // Copies the source onto the bound target's w x h pixels; false when no
    // copy was made.
    bool blitSource(int w, int h);
    // The window box {x, y, w, h} of the viewport outside which the quad
    // draws only texels of no alpha, which blended over the target leave
    // it as it is; false when there is none smaller than the viewport.
    bool inkScissor(int box[4]);
    // Clears the bound target to transparent black.
    void clearTarget();
    void deleteBlitFramebuffer();

    bool mDrawEdge = true;
    bool mPreviousMatchesTarget = false;
    bool mOverOpaqueTarget = false;
    bool mCoveredTarget = false;
    // Multiply drawn in place: the shader gives the factor the target is multiplied by.
    bool mMultiplyOverTarget = false;
    unsigned int mNearestSampler = 0;
    unsigned int mBlitFramebuffer = 0;
    bool mCopyWantedGLOrder = false;
    bool mLeaveCopy = false;
    bool mCopyLeft = false;
    bool mClearTargetFirst = false;
    bool mDirty = true;
    int mSourceWidth = 0;
    int mSourceHeight = 0;
    int mPart[4] = {0, 0, 0, 0};
    Rect mInk;
    bool mHasInk = false;
    GLTexture mPreviousTexture;
    bool mEnableStencil = false;
    bool mMatteCollapsed = false;
    bool mDrawAsFinal = true;
    float mAlpha = 1.0f;
    Mat4 mCamera{true};
    Mat4 mTransform{true};
    Mat4 mProjection{true};
    std::shared_ptr<GLShader> mProgram;
    BlendMode mBlendMode;
    Vec2 mMatteSize;
    Mat4 mMatteTransform{true};
    float mMatteAlpha = 1.0f;
    GLTexture mMatteTexture;
    GLTexture mContentTexture;
    unsigned int mDepthPeelTexture = 0;
    unsigned int mVertexBuffer = 0;
    TrackMatteType mMatteType;
    LayerResampleMode mResampleMode = kLayerResampleGL;
    FullScreenRenderPass* mCopyPass = nullptr;
    bool mUseScreenTexture;
    PolygonEdgeBuilder mEdgeBuilder;
    std::vector<Vec2> mQuadCorners;
    std::vector<Vec3> mQuadTextureCoords;
    std::vector<float> mVertexData;
};

}  // namespace Core
}  // namespace Orvanta
