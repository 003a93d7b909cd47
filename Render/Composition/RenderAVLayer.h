// The layer that shows a media source: on top of the layer base it binds
// its source by key, keeps a blend mode and a track matte for compositing,
// its masks, its layer styles and its own compositing pass. Compositions
// and adjustment layers are audio-visual layers too.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Base/Rect.h"
#include "Base/Vec2.h"
#include "Composition/RenderLayer.h"
#include "GL/BlendModes.h"
#include "GL/CompositeRenderPass.h"
#include "GL/GLTexture.h"

namespace Orvanta {
namespace Core {

class AEBlendPass;
class AEBlendPass2;
class Affine;
class AVSource;
class GLRenderDestination;
class MaskRender;
class RenderLayerStyle;
class Shape;

class RenderAVLayer : public RenderLayer {
public:
    // Type 0x1, no source, normal blending, no matte.
    explicit RenderAVLayer(RenderComp* parent);
    // A copy that shows its own duplicate of the source (none when the
    // render manager does not duplicate it), with copies of the mask and
    // the styles.
    RenderAVLayer(const RenderAVLayer& other);
    // The same, except that the copy binds the very source of other.
    explicit RenderAVLayer(RenderAVLayer* other);
    RenderAVLayer& operator=(const RenderAVLayer&) = delete;
    // Lets go of the source and deletes the passes, the mask and the
    // styles.
    ~RenderAVLayer() override;

    // RenderPass and RenderLayer.
    // Prepares the track matte, the base, the source at the layer's time
    // and the style passes.
    void prepareForFrame(const TimeUnit& t) override;
    // Draws the mask and the effect chain, then composites the result over
    // below (what the composition has drawn so far), through the track
    // matte and the styles.
    void drawSelf(GLTexture below, const TimeUnit& t) override;
    // The mask's output when masked, else the pure source texture.
    GLTexture getSourceTexture() override;
    // The last effect's output, else the source texture.
    GLTexture getOutputTexture() override;
    // Lets the source go for this frame and releases the passes' GPU state.
    void unprepare() override;
    // Binds the render manager's source of the source ID, then tells the
    // compositing pass, the mask and the effects.
    void contentLoaded() override;
    // "source", "blend", "matte", "mask", "layerStyles", then the keys of
    // the layer base. Nothing at all for a value that is not an object.
    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    bool hasAnimation() override;
    // A valid source, or an adjustment layer with effects, on a layer that
    // is not a null layer.
    bool layerHasContent() const override;
    void setParentComp(RenderComp* comp) override;

    // Added operations.
    virtual void setMaskShapeInverse(bool inverse);
    virtual void setMaskShapeTransform(const Affine& transform);
    // Whether the layer must be drawn on its own, outside a depth-peeled
    // run of 3D layers.
    virtual bool break3DDepthTest();
    // Adds the source times that drawing the composition at time t needs:
    // those of the matte layer and of the effects.
    virtual void generateSourceTime(const TimeUnit& t, std::map<std::string, std::vector<double>>& times);
    // Trades the picture the composite pass just showed unchanged, the
    // texture shown, for replacement, as AVSource::tradeShownTexture does
    // for the source that owns it; false leaves both.
    virtual bool tradeShownPicture(unsigned int shown, unsigned int& replacement);

    // Per-frame drawing.
    // drawMask: the mask is drawn during preparation (editing model).
    void prepareForFrameWithMask(const TimeUnit& t, bool drawMask);
    // The layer-style bracket around the compositing pass: the layer is
    // drawn alone into the returned destination, then its styles and the
    // final blend over below.
    GLRenderDestination* startToDrawStyle(const TimeUnit& t);
    void endOfDrawStyle(GLRenderDestination* layerImage, GLTexture below, const TimeUnit& t);
    // The bound source's texture; without one, the input of the draw in
    // progress.
    GLTexture getPureSourceTexture();
    // The previous peel's depth texture for the compositing pass; 0 when
    // not peeling.
    void useOITLastDepthTexture(unsigned int texture);

    // Geometry. scaled: at render resolution, else at template size.
    // The screen corners of the layer rectangle at the frame: top left, top
    // right, bottom right, bottom left.
    void getLayerTightBoundingBox(long frame, Vec2& c0, Vec2& c1, Vec2& c2, Vec2& c3, bool scaled);
    // At the parent composition's current frame.
    void getLayerTightBoundingBox(Vec2& c0, Vec2& c1, Vec2& c2, Vec2& c3, bool scaled);
    // Even-odd test of the point against the corners' outline.
    bool isPointInLayerTightBoundingBox(long frame, const Vec2& p, bool scaled);
    bool isPointInLayerTightBoundingBox(const Vec2& p, bool scaled);
    // The axis-aligned box of the corners at the current frame.
    Rect getLayerBoundingBox(bool scaled);
    // (nearest, farthest) distance of the corners along the camera's view;
    // (largest, -largest) for a 2D layer or without a composition.
    // finalSize: the size the effects grow the layer to.
    Vec2 getLimitDistanceToCamera(const TimeUnit& t, bool finalSize);

    // Source.
    // Binds s (null unbinds): the layer becomes one of its users and takes
    // its size and kind bits. A composition source whose composition holds
    // the layer's composition, directly or through nesting, is refused and
    // makes the template invalid.
    void setAVSource(AVSource* source);
    // With bind, binds the render manager's source of the ID (or none).
    void setSourceID(const std::string& id, bool bind);
    std::string sourceID() const { return mSourceID; }
    // Lets go of the source and empties the ID; the kind bits stay.
    void removeSource();
    // The bound source when its key is the source ID, else the render
    // manager's source of the ID; the binding is not changed.
    AVSource* layerSource();
    // The bound source; null while unbound.
    AVSource* boundSource() const { return mSource; }

    // Compositing.
    void setBlendMode(BlendMode mode);
    BlendMode blendMode() const { return mBlendMode; }
    void setMatteType(TrackMatteType type);
    TrackMatteType matteType() const { return mMatteType; }
    CompositeRenderPass* compositeRenderPass() const { return mCompositePass; }
    // The layer directly above in the composition when a matte type is
    // set; never a camera.
    RenderLayer* matteLayer() const;

    // Masks. The mask of an adjustment layer draws for its composition.
    // Creates the mask on first use, gives it the shapes (handed over with
    // take, else copied) and enables it while the list is not empty.
    void setMaskShapeData(const std::vector<Shape*>& shapes, bool take);
    MaskRender* getMaskRender() const { return mMask; }
    void removeMaskRender();
    bool hasMask() const;

    // Layer styles, in ascending kind.
    size_t numberLayerStyle() const { return mLayerStyles.size(); }
    const std::vector<RenderLayerStyle*>& layerStyles() const { return mLayerStyles; }

    bool isBareLayer() const { return false; }

    // What the composition knows of the target of the next draw; see
    // CompositeRenderPass::setTargetHints.
    void setCompositeTargetHints(bool belowMatchesTarget, bool overOpaqueTarget);
    // The layer is composited over the content below as its last step (not
    // an adjustment layer, no styles, 2D): opaque content below stays opaque.
    bool keepsOpaqueBelow() const;
    // It may be blended in place onto an opaque target (normal mode, no
    // matte, no mask, not collapsed).
    bool canCompositeOverOpaqueTarget() const;
    // Its last draw wrote opaque pixels over the whole composition.
    bool drewOpaque() const { return mDrewOpaque; }
    // It draws into the composition's target only through its composite
    // pass (no effects, styles, mask or matte; 2D, not collapsed).
    bool drawsOnlyThroughCompositePass() const;
    // The target still holds old content: the composite pass clears it
    // before it draws, unless it copies over all of it. Returns whether
    // that clear is still pending (the pass did not draw).
    void setCompositeClearsTarget(bool clear);
    bool compositeClearPending() const;

protected:
    // The seconds of a timed source: compositions, custom providers,
    // videos, GIFs and sequences.
    bool timedSourceDuration(double& seconds) const override;

    GLTexture mMatteTexture;
    GLRenderDestination* mMatteDestination = nullptr;
    AVSource* mSource = nullptr;
    std::string mSourceID;
    BlendMode mBlendMode = kBlendModeNormal;
    TrackMatteType mMatteType = kTrackMatteNone;
    CompositeRenderPass* mCollapsePass = nullptr;
    CompositeRenderPass* mCompositePass = nullptr;
    MaskRender* mMask = nullptr;
    AEBlendPass* mStyleBlendPass = nullptr;
    AEBlendPass2* mStyleBlendPass2 = nullptr;
    std::vector<RenderLayerStyle*> mLayerStyles;
    bool mDrewOpaque = false;

private:
    // Copies blend mode, matte type, mask and styles of other.
    void copyCompositing(const RenderAVLayer& other);
    // The mask, made on first use.
    MaskRender* ensureMask();
    // Whether showing the composition source would nest this layer's
    // composition inside itself.
    bool wouldNestItself(AVSource* source) const;
    void drawMask(GLTexture texture, const TimeUnit& t);
    // Matrices of the compositing pass: camera, transform and projection
    // for a 3D layer, transform and orthographic projection for 2D.
    void setPassMatrices(CompositeRenderPass* pass, bool identityTransform);
    void applyTrackMatte(RenderLayer* matte);
    void releaseMatte();
    void drawOrdinary(GLTexture below, const TimeUnit& t);
    void drawAdjustment(GLTexture below, const TimeUnit& t);
    void drawCollapsed(GLTexture below, const TimeUnit& t);
    GLTexture lastEffectOutput();
};

// The layer as an audio-visual layer: kind bit 0x1 on a layer of that
// class; null otherwise.
RenderAVLayer* asAVLayer(RenderLayer* layer);

}  // namespace Core
}  // namespace Orvanta
