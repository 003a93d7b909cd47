// The layer that shows a media source: on top of the layer base it binds
// its source by key, keeps a blend mode and a track matte for compositing,
// its masks, its layer styles and its own compositing pass. Compositions
// and adjustment layers are audio-visual layers too.
#pragma once

#include <map>
#include <string>
#include <vector>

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

    // RenderPass and RenderLayer. Per-frame preparation and drawing (track
    // matte, source update, masks, styles, the compositing paths) come
    // with the layer's drawing code.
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

private:
    // Copies blend mode, matte type, mask and styles of other.
    void copyCompositing(const RenderAVLayer& other);
    // The mask, made on first use.
    MaskRender* ensureMask();
    // Whether showing the composition source would nest this layer's
    // composition inside itself.
    bool wouldNestItself(AVSource* source) const;
};

}  // namespace Core
}  // namespace Orvanta
