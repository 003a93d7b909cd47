// The base of every layer of a composition: a pass whose parent pass is the
// composition that holds it. It carries the layer's identity, kind bits and
// place in time, its keyframed transform and parent link, its effect list
// and the optional time remapper.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Mat4.h"
#include "Base/TimeUnit.h"
#include "Base/Vec3.h"
#include "Composition/LayerSizeExtendData.h"
#include "Composition/TransformManager.h"
#include "Composition/VisibleRegion.h"
#include "GL/RenderPass.h"

namespace Orvanta {
namespace Core {

class GLFrameBufferManager;
class RenderComp;
class RenderEffect;
class RenderManager;
class TimeRemapper;
// Defined with the compositing pass.
enum LayerResampleMode : int32_t;

enum CoordinateSystemMode : int32_t {
    CoordinateSystemAE = 0,
    CoordinateSystemGL = 1,
};

class RenderLayer : public RenderPass {
public:
    // Layer type bits.
    static constexpr long kLayerTypeAudioVisual = 0x1;
    static constexpr long kLayerTypeCamera = 0x4;
    static constexpr long kLayerTypeText = 0x8;
    static constexpr long kLayerTypeSolid = 0x40;
    static constexpr long kLayerTypeImage = 0x80;
    static constexpr long kLayerTypeAdjustment = 0x200;
    static constexpr long kLayerTypeNull = 0x400;
    static constexpr long kLayerTypeComp = 0x1000;
    static constexpr long kLayerTypeImageSequence = 0x4000;
    static constexpr long kLayerTypeVideo = 0x8000;
    static constexpr long kLayerType3D = 0x10000;
    static constexpr long kLayerTypeCollapse = 0x20000;

    // The pass parent is the composition; the pass takes its size from it.
    // The ID is "add_new_layer_" and the next value of the process counter.
    RenderLayer(RenderComp* comp, long type, bool useNewDestination);
    // Same ID, times, links, kind and matrices; a fresh size record; the
    // transforms, effects and remapper copied.
    RenderLayer(const RenderLayer& other);
    RenderLayer& operator=(const RenderLayer&) = delete;
    // Deletes the remapper and the effects; the layer stays in its
    // composition's list.
    ~RenderLayer() override;

    // RenderPass.
    // Runs the effect chain; nothing without effects.
    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // Tells the effects, then refuses a parent chain that runs in a circle.
    void contentLoaded() override;
    void unprepare() override;
    void prepareForFrame(const TimeUnit& time) override;
    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    // The last effect's output, else the pass's.
    GLTexture getOutputTexture() override;
    bool hasAnimation() override;

    // Layer operations.
    virtual bool layerHasContent() const;
    // Per-frame properties of subclasses; nothing here.
    virtual void preparePropertyForFrame(const TimeUnit& time);
    virtual TimeUnit layerStartTime() const;
    // First composition time at which the layer shows.
    virtual TimeUnit layerInPoint() const;
    // In point plus duration: the first composition time after the span.
    virtual TimeUnit layerOutPoint() const;
    virtual TimeUnit layerDuration() const;
    // Store the seconds at the layer's own frame rate.
    virtual void setLayerStartTime(const TimeUnit& time);
    virtual void setLayerInPoint(const TimeUnit& time);
    virtual void setLayerDuration(const TimeUnit& time);
    // Moves start and in point; the duration stays.
    virtual void offsetLayerTime(const TimeUnit& delta);
    // The local time of the composition's current time.
    virtual TimeUnit currentLocalTime();
    virtual bool visibleAtCurrentTime();
    // The parent composition's framebuffer stack and render manager; null
    // without a parent composition.
    virtual GLFrameBufferManager* frameBufferManager();
    // Stores the composition, follows it as pass parent and marks it dirty.
    virtual void setParentComp(RenderComp* comp);
    virtual RenderManager* manager();

    // Identity.
    std::string layerID() const { return mLayerID; }
    std::string uiKey() const { return mUIKey; }
    void setUIKey(const std::string& key) { mUIKey = key; }
    std::string extraData() const { return mExtraData; }
    std::string linkedLayerID() const { return mLinkedLayerID; }
    void setLinkedLayerID(const std::string& id) { mLinkedLayerID = id; }
    std::string collapseCompName() const { return mCollapseCompName; }
    std::string collapseCompLayerID() const { return mCollapseCompLayerID; }
    void setCollapseID(const std::string& compName, const std::string& layerID);
    // The parent layer in the same composition, or null.
    RenderLayer* linkedLayer() const;
    // The layer that shows this layer's composition collapsed, or null.
    RenderLayer* collapseCompLayer() const;

    // Kinds.
    long layerType() const { return mLayerType; }
    // Replaces the bits, or ORs them in with orIn.
    void setLayerType(long bits, bool orIn);
    bool is3D() const { return (mLayerType & kLayerType3D) != 0; }
    bool isCollapse() const { return (mLayerType & kLayerTypeCollapse) != 0; }
    bool isAdjustmentLayer() const { return (mLayerType & kLayerTypeAdjustment) != 0; }
    bool isCamera() const { return mIsCamera; }
    LayerResampleMode resampleMode() const { return mResampleMode; }
    void setResampleMode(LayerResampleMode mode) { mResampleMode = mode; }

    // The composition that holds the layer; null for none.
    RenderComp* parentComp() const { return mParentComp; }

    bool enabled() const { return mEnabled; }
    void setEnabled(bool enabled);

    // Time. Results are at the parent composition's frame rate.
    double stretch() const { return mStretch; }
    void setStretch(double stretch) { mStretch = stretch; }
    TimeUnit localTimeToParentTime(const TimeUnit& local);
    TimeUnit parentTimeToLocalTime(const TimeUnit& parent);
    TimeUnit localTimeToSourceTime(const TimeUnit& local);
    TimeUnit parentTimeToSourceTime(const TimeUnit& parent);
    // In the parent's time: [in point, out point) with 1e-6 s tolerance,
    // never for a stretch of about 0.
    bool visibleAt(const TimeUnit& parentTime) const;
    // Whether the source has material at the composition time; only timed
    // sources (videos, sequences, compositions, custom providers) end.
    bool usableAt(const TimeUnit& parentTime) const;
    // Stores a copy (the caller keeps the argument); null removes it. The
    // layer's own remapper is left as it is.
    void setTimeReMapper(const TimeRemapper* remapper);
    TimeRemapper* getTimeRemapper() const { return mTimeRemapper; }

    // Keyframes.
    Vec3 getAnchor(long frame) const;
    Vec3 getPosition(long frame) const;
    Vec3 getScale(long frame) const;
    // Degrees.
    Vec3 getRotation(long frame) const;
    float getAlpha(long frame) const;
    void setAnchorAtTime(const Vec3& anchor, long frame);
    void setPositionAtTime(const Vec3& position, long frame);
    void setScaleAtTime(const Vec3& scale, long frame);
    void setRotationAtTime(const Vec3& degrees, long frame);
    void setAlphaAtTime(float alpha, long frame);
    void setTransformAtTime(const Vec3& anchor, const Vec3& position, const Vec3& rotation, const Vec3& scale,
                            long frame);
    TransformManager& transformManager() { return mTransformManager; }
    const TransformManager& transformManager() const { return mTransformManager; }
    // At the current frame of the composition, or replacing all records.
    void applyNewTransform(const rapidjson::Value& json, bool atCurrentFrame);

    // The extra matrix applied after the world matrix, in both frames.
    Mat4& getLayerLocalTransform() { return mLocalTransform; }
    Mat4& getLayerLocalAETransform() { return mLocalAETransform; }
    void setLayerLocalAETransform(const Mat4& m);

    // Matrices of the layer alone (anchorOffset: apply the anchor offset).
    Mat4 getTransformInternal(long frame, bool anchorOffset);
    Mat4 getTransform2dInternal(long frame, bool anchorOffset);
    Mat4 getAETransformInternal(long frame, bool anchorOffset);
    Mat4 getAETransform2dInternal(long frame, bool anchorOffset);
    // Through the chain of linked layers.
    Mat4 getWorldTransformNoCollapseInternal(long frame, bool anchorOffset);
    Mat4 getWorldTransformNoCollapse2dInternal(long frame, bool anchorOffset);
    Mat4 getWorldAETransformNoCollapseInternal(long frame, bool anchorOffset);
    Mat4 getWorldAETransformNoCollapse2dInternal(long frame, bool anchorOffset);
    // At the composition's current frame, through the linked layers and,
    // from the top of that chain, the layer showing the composition
    // collapsed.
    Mat4 getCurrentWorldTransformInternal(bool anchorOffset);
    Mat4 getCurrentWorldTransform2dInternal(bool anchorOffset);
    Mat4 getCurrentWorldAETransformInternal(bool anchorOffset);
    Mat4 getCurrentWorldAETransform2dInternal(bool anchorOffset);
    // With the anchor offset; scaled: at the output resolution.
    Mat4 getTransform(long frame, bool scaled);
    Mat4 getAETransform(long frame, bool scaled);
    Mat4 getWorldTransformNoCollapse(long frame, bool scaled);
    Mat4 getWorldAETransformNoCollapse(long frame, bool scaled);
    Mat4 getWorldAETransformNoCollapse2d(long frame, bool scaled);
    Mat4 getCurrentWorldTransform(bool scaled);
    Mat4 getCurrentWorldAETransform(bool scaled);
    Mat4 getCurrentWorldTransformWithLocal(bool scaled);
    Mat4 getCurrentWorldAETransformWithLocal(bool scaled);

    // Between the layer's own frame and the composition's, in the AE or GL
    // convention; another mode leaves the point as it is.
    Vec3 localPointToCompPoint(const Vec3& p, CoordinateSystemMode mode, long frame);
    Vec3 compPointToLocalPoint(const Vec3& p, CoordinateSystemMode mode, long frame);

    // Opacity at the current frame times that of the layer showing the
    // composition collapsed.
    float getCurrentAlpha();

    // Effects, applied in list order; the layer owns them.
    void addEffect(RenderEffect* effect);
    void insertEffectAt(RenderEffect* effect, size_t index);
    // Hands the effect back unless destroy is set.
    void removeEffect(RenderEffect* effect, bool destroy);
    void clearEffects();
    size_t numEffects() const { return mEffects.size(); }
    RenderEffect* getEffectByIndex(size_t index) const;
    RenderEffect* getEffectByName(const std::string& name) const;
    bool shouldCollapse() const;
    LayerSizeExtendData& layerSizeExtendData() { return mSizeExtendData; }
    // The record the chain would produce at the time, without drawing;
    // matrix receives the shifted local AE transform.
    LayerSizeExtendData calculateFinalSize(const TimeUnit& time, Mat4& matrix);

    // After the layer's output is composited.
    void endVisiblePartDraw();
    // Whether the chain of the frame being drawn gave only a part of the
    // layer's output (at the layer's size, y down), and which.
    bool drawsVisiblePart() const { return mDrawsPart; }
    // The same for the last chain drawn.
    bool drewVisiblePart() const { return mDrewPart; }
    const ContentRegion& drawnPart() const { return mDrawnPart; }

    // The linked-layer chain, continued through collapse links, comes back
    // to a layer it passed.
    bool hasParentCycle() const;

protected:
    // Source duration in seconds of an audio-visual layer whose source is
    // timed; false otherwise. Media layers answer it.
    virtual bool timedSourceDuration(double& seconds) const;

    std::string mLayerID;
    std::string mUIKey;
    std::string mExtraData;
    TimeUnit mStartTime;
    TimeUnit mInPoint;
    TimeUnit mDuration;
    bool mEnabled = true;
    double mStretch = 1.0;
    TimeRemapper* mTimeRemapper = nullptr;
    std::string mLinkedLayerID;
    std::string mCollapseCompName;
    std::string mCollapseCompLayerID;
    RenderComp* mParentComp;
    long mLayerType;
    LayerResampleMode mResampleMode = static_cast<LayerResampleMode>(0);
    bool mIsCamera = false;
    Mat4 mLocalTransform = Mat4(true);
    Mat4 mLocalAETransform = Mat4(true);
    LayerSizeExtendData mSizeExtendData;
    TransformManager mTransformManager;
    std::vector<RenderEffect*> mEffects;

private:
    void markParentDirty();
    void compSize(float& width, float& height) const;
    long currentFrame();
    Mat4 localMatrix(long frame, bool anchorOffset, bool ae, bool is2d);
    Mat4 worldNoCollapse(long frame, bool anchorOffset, bool ae, bool is2d, int depth);
    Mat4 currentWorld(bool anchorOffset, bool ae, bool is2d, int depth);
    Mat4 cameraFromAE(const Mat4& ae);
    Mat4 scaledByRatio(const Mat4& m, bool scaled, bool ae);
    // Past this many parents a chain is treated as ending.
    bool parentDepthExceeded(int depth) const;
    void drawChainAtCompSize(GLTexture texture, const TimeUnit& time);
    void drawChainAtContentSize(const TimeUnit& time);
    // The part of the content a 2D layer's chain needs for what reaches
    // the composition, when every effect reads within a known reach.
    bool visiblePart(long frame, ContentRegion& part);
    void updateLocalTransformFromAE();

    mutable bool mDepthReported = false;
    // The chain of the current frame runs on mDrawnPart of the content.
    bool mDrawsPart = false;
    bool mDrewPart = false;
    ContentRegion mDrawnPart;
    std::unique_ptr<RegionCopy> mPartCopy;
};

}  // namespace Core
}  // namespace Orvanta
