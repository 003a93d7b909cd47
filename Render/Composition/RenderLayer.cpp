/*
 * Places one layer of a composition in time and space, runs its chain of effects and fills it from
 * template JSON. Times go from the composition's clock to local time and on to source time,
 * through the start time, the stretch and an optional remapper. Matrices start from the keyframes
 * of a frame and are multiplied up the parent layers, with the output resolution applied last.
 * Drawing hands each effect the output of the one before it, while size changes travel through the
 * shared mSizeExtendData and shift the layer's local transform. Parents are looked up by ID in the
 * composition, so contentLoaded can check their chain only once the layers are in place.
 */
#include "Composition/RenderLayer.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

#include <rapidjson/document.h>

#include "Base/DnTime.h"
#include "Base/TimeRemapper.h"
#include "Base/Unique.h"
#include "Composition/RenderComp.h"
#include "Composition/RenderEffect.h"
#include "Composition/RenderEffectManager.h"
#include "GL/Driver.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"
#include "Manager/RenderSettings.h"
#include "Template/Config.h"
#include "Template/FileCodec.h"
#include "Template/JsonRead.h"

namespace Orvanta {
namespace Core {

namespace {

// Longer parent chains than this are taken to run in a circle.
constexpr int kMaxParentDepth = 1024;

// Takes the composition's frame rate along with the zero; a layer without a composition gets a
// default TimeUnit.
TimeUnit zeroTimeIn(RenderComp* comp) {
    return comp ? TimeUnit(0.0, comp->frameRate()) : TimeUnit();
}

double parentRate(RenderComp* comp) {
    return comp ? comp->frameRate() : TimeUnit::kDefaultFps;
}

// The half-open span [lower, upper) of a start and an end in either order,
// with the tolerance of the seconds comparisons.
bool insideSpan(double t, double a, double b) {
    // A reversed layer gives its span backwards: for a = 5 and b = 3 the bounds become 3 and 5, so
    // 3 is inside and 5 is outside, as for a forward span.
    const double lower = a > b ? b : a;
    const double upper = b <= a ? a : b;
    return DnSecondsGEqualThan(t, lower, true) && DnSecondsLessThan(t, upper, true);
}

// A number written as 3.0 is a double to rapidjson and is refused; out then keeps its value.
bool readInt(const rapidjson::Value& v, int& out) {
    if (!v.IsInt()) {
        return false;
    }
    out = v.GetInt();
    return true;
}

}  // namespace

// Start, in point and duration are all zero, so the layer covers an empty span until a range is
// loaded or set. The counter gives it an ID of its own until loadFromJson finds a "uuid".
RenderLayer::RenderLayer(RenderComp* comp, long type, bool useNewDestination)
    : RenderPass(comp, useNewDestination, 0, 0),
      mLayerID("add_new_layer_" + Unique::getUniqueCounter()),
      mStartTime(zeroTimeIn(comp)),
      mInPoint(zeroTimeIn(comp)),
      mDuration(zeroTimeIn(comp)),
      mParentComp(comp),
      mLayerType(type) {}

// Makes a layer with the same ID, parent composition and keyframes, but with effects and a time
// remapper of its own. Both destructors delete those objects, so copying the pointers would free
// them twice. The size data and the state of a visible-part draw are not taken over.
RenderLayer::RenderLayer(const RenderLayer& other)
    : RenderPass(other),
      mLayerID(other.mLayerID),
      mUIKey(other.mUIKey),
      mExtraData(other.mExtraData),
      mStartTime(other.mStartTime),
      mInPoint(other.mInPoint),
      mDuration(other.mDuration),
      mEnabled(other.mEnabled),
      mStretch(other.mStretch),
      mLinkedLayerID(other.mLinkedLayerID),
      mCollapseCompName(other.mCollapseCompName),
      mCollapseCompLayerID(other.mCollapseCompLayerID),
      mParentComp(other.mParentComp),
      mLayerType(other.mLayerType),
      mResampleMode(other.mResampleMode),
      mIsCamera(other.mIsCamera),
      mLocalTransform(other.mLocalTransform),
      mLocalAETransform(other.mLocalAETransform),
      mTransformManager(other.mTransformManager) {
    // The clones keep the order of the chain, which is the drawing order. They receive this layer
    // while it is still being constructed, so a virtual call on it reaches RenderLayer's version
    // and not that of a derived class.
    for (RenderEffect* effect : other.mEffects) {
        // An effect whose name cannot be cloned is left out.
        if (RenderEffect* copy = RenderEffectManager::cloneEffect(effect, this)) {
            mEffects.push_back(copy);
        }
    }
    if (other.mTimeRemapper) {
        mTimeRemapper = new TimeRemapper(*other.mTimeRemapper);
    }
}

// The layer owns its effects and its remapper; a pointer to one of its effects is invalid from
// here on.
RenderLayer::~RenderLayer() {
    delete mTimeRemapper;
    for (RenderEffect* effect : mEffects) {
        delete effect;
    }
}

void RenderLayer::markParentDirty() {
    if (mParentComp) {
        mParentComp->markContentDirty(true);
    }
}

// ---- identity and kinds ----

void RenderLayer::setCollapseID(const std::string& compName, const std::string& layerID) {
    mCollapseCompName = compName;
    mCollapseCompLayerID = layerID;
}

// The parent is searched by its ID on each call and no pointer to it is kept, so a parent that has
// left the composition gives null here.
RenderLayer* RenderLayer::linkedLayer() const {
    if (!mParentComp || mLinkedLayerID.empty()) {
        return nullptr;
    }
    return mParentComp->layer(mLinkedLayerID);
}

// Finds the layer through which this layer's composition is shown when it is collapsed into
// another one. The root manager can itself be that other composition, so its name is compared
// before its compositions are searched.
RenderLayer* RenderLayer::collapseCompLayer() const {
    if (mCollapseCompName.empty() || !mParentComp) {
        return nullptr;
    }
    RenderManager* root = mParentComp->manager();
    if (!root) {
        return nullptr;
    }
    RenderComp* comp = root->name() == mCollapseCompName ? root : root->comp(mCollapseCompName);
    return comp ? comp->layer(mCollapseCompLayerID) : nullptr;
}

// With orIn the bits are added to the present ones, so 4 onto 1 gives 5; without it they replace
// the whole value and earlier kinds are lost.
void RenderLayer::setLayerType(long bits, bool orIn) {
    mLayerType = orIn ? (mLayerType | bits) : bits;
}

bool RenderLayer::layerHasContent() const {
    return (mLayerType & kLayerTypeNull) == 0;
}

void RenderLayer::setParentComp(RenderComp* comp) {
    // Layers are added to their composition again every frame; an unchanged
    // parent is not written, so other threads may read it meanwhile.
    if (mParentComp != comp) {
        mParentComp = comp;
    }
    setParent(comp);
    if (comp) {
        comp->markContentDirty(true);
    }
}

GLFrameBufferManager* RenderLayer::frameBufferManager() {
    return mParentComp ? mParentComp->frameBufferManager() : nullptr;
}

RenderManager* RenderLayer::manager() {
    return mParentComp ? mParentComp->manager() : nullptr;
}

void RenderLayer::setEnabled(bool enabled) {
    mEnabled = enabled;
    markParentDirty();
}

// ---- time ----

void RenderLayer::preparePropertyForFrame(const TimeUnit&) {}

TimeUnit RenderLayer::layerStartTime() const {
    return mStartTime;
}

TimeUnit RenderLayer::layerInPoint() const {
    return mInPoint;
}

// The out point is derived and not stored, so moving the in point moves it too: in point 2 s and
// duration 3 s give 5 s. That moment itself is already outside the layer.
TimeUnit RenderLayer::layerOutPoint() const {
    return mInPoint + mDuration;
}

TimeUnit RenderLayer::layerDuration() const {
    return mDuration;
}

// Only the seconds are handed over; the frame rate of the given time is not passed on.
void RenderLayer::setLayerStartTime(const TimeUnit& time) {
    mStartTime.setTime(time.seconds());
}

void RenderLayer::setLayerInPoint(const TimeUnit& time) {
    mInPoint.setTime(time.seconds());
}

void RenderLayer::setLayerDuration(const TimeUnit& time) {
    mDuration.setTime(time.seconds());
}

// Start and in point move by the same amount, so the distance between them, and with it the part
// of the source shown first, stays the same. Start 1 and in point 2 moved by 3 become 4 and 5.
void RenderLayer::offsetLayerTime(const TimeUnit& delta) {
    setLayerStartTime(layerStartTime() + delta);
    setLayerInPoint(layerInPoint() + delta);
}

// Uses only the sign of the stretch; its size is applied later, in localTimeToSourceTime. For a
// negative stretch local time runs against the composition: with start 10, parent time 7 gives
// local time 3.
TimeUnit RenderLayer::parentTimeToLocalTime(const TimeUnit& parent) {
    const double sign = mStretch >= 0 ? 1.0 : -1.0;
    return TimeUnit(sign * (parent.seconds() - mStartTime.seconds()), parentRate(mParentComp));
}

// Exact counterpart of parentTimeToLocalTime: with start 10 and a negative stretch, local time 3
// leads back to 7.
TimeUnit RenderLayer::localTimeToParentTime(const TimeUnit& local) {
    const double sign = mStretch >= 0 ? 1.0 : -1.0;
    return TimeUnit(mStartTime.seconds() + sign * local.seconds(), parentRate(mParentComp));
}

// A remapper replaces the stretch altogether. Without one, a stretch of 2 plays at half speed, so
// local second 3 shows source second 1.5. The absolute value is used because parentTimeToLocalTime
// has already applied the sign.
TimeUnit RenderLayer::localTimeToSourceTime(const TimeUnit& local) {
    const double seconds =
        mTimeRemapper ? mTimeRemapper->map2Seconds(local.seconds()) : local.seconds() / std::fabs(mStretch);
    return TimeUnit(seconds, parentRate(mParentComp));
}

TimeUnit RenderLayer::parentTimeToSourceTime(const TimeUnit& parent) {
    return localTimeToSourceTime(parentTimeToLocalTime(parent));
}

TimeUnit RenderLayer::currentLocalTime() {
    return parentTimeToLocalTime(mParentComp ? mParentComp->currentLocalTime() : TimeUnit());
}

// A stretch of practically zero hides the layer at every time; localTimeToSourceTime divides by
// this value. Otherwise the span starts at the in point, and a negative duration makes it run
// backwards from there.
bool RenderLayer::visibleAt(const TimeUnit& parentTime) const {
    const float stretch = static_cast<float>(mStretch);
    if (std::fabs(stretch) <= 1e-6f) {
        return false;
    }
    const double in = mInPoint.seconds();
    return insideSpan(parentTime.seconds(), in, in + mDuration.seconds());
}

bool RenderLayer::visibleAtCurrentTime() {
    return visibleAt(mParentComp ? mParentComp->currentLocalTime() : TimeUnit());
}

// This class has no source with a length of its own; usableAt therefore sets no limit unless a
// derived layer reports one.
bool RenderLayer::timedSourceDuration(double&) const {
    return false;
}

// Tells whether the source has material at this time, which is a separate question from the in and
// out points of visibleAt. Layers that are not audio-visual or have no timed source can be used at
// any time.
bool RenderLayer::usableAt(const TimeUnit& parentTime) const {
    double duration = 0;
    if ((mLayerType & kLayerTypeAudioVisual) == 0 || !timedSourceDuration(duration)) {
        return true;
    }
    const double sign = mStretch < 0 ? -1.0 : 1.0;
    const double s = mStartTime.seconds();
    // A reversed source lies before the start time: start 10, duration 4 and a negative stretch
    // give the span from 6 to 10.
    return insideSpan(parentTime.seconds(), s, s + sign * duration);
}

// Stores a copy, so the caller keeps its own object; null removes the remapper.
void RenderLayer::setTimeReMapper(const TimeRemapper* remapper) {
    // Handing the layer its own remapper must change nothing, since the delete below would destroy
    // the object before it is copied.
    if (remapper && remapper == mTimeRemapper) {
        return;
    }
    delete mTimeRemapper;
    mTimeRemapper = remapper ? new TimeRemapper(*remapper) : nullptr;
}

// ---- frame lifecycle ----

void RenderLayer::prepareForFrame(const TimeUnit& time) {
    RenderPass::prepareForFrame(time);
    LayerSizeExtendData& d = mSizeExtendData;
    // drawChainAtContentSize leaves the pass at the size the effects have grown it to, so each
    // frame has to begin again from the content size.
    if (!mEffects.empty()) {
        if (d.contentSize.x > 0 && d.contentSize.y > 0) {
            setWidth(d.contentSize.x);
            setHeight(d.contentSize.y);
        }
    } else if (!d.contentSize.isZero() && d.finalSize.isZero()) {
        // Without effects nothing grows the layer, so the final size equals the content size. It
        // is filled in only while it is still zero.
        d.finalSize = d.contentSize;
        d.previousSize = d.contentSize;
        d.totalOffset.setZero();
        d.stepOffset.setZero();
    }
}

// Lets go of what the layer held for drawing, its own parts first and the base pass last. The part
// copy is released but not destroyed, so the next draw can use the same object again.
void RenderLayer::unprepare() {
    endVisiblePartDraw();
    if (mPartCopy) {
        mPartCopy->release();
    }
    mTransformManager.unprepare();
    for (RenderEffect* effect : mEffects) {
        effect->unprepare();
    }
    RenderPass::unprepare();
}

// Runs the cycle check once the effects have been told. A layer whose chain loops loses its parent
// link, and the whole template is marked invalid through the root's config.
void RenderLayer::contentLoaded() {
    for (RenderEffect* effect : mEffects) {
        effect->contentLoaded();
    }
    if (hasParentCycle()) {
        DNLogError("Layer %s: its parent chain runs in a circle, the template is invalid", mLayerID.c_str());
        mLinkedLayerID.clear();
        RenderManager* root = manager();
        if (root && root->config()) {
            root->config()->mValid = false;
        }
    }
}

// One keyframe record means a constant transform, so movement needs at least two, unless an effect
// is animated itself.
bool RenderLayer::hasAnimation() {
    for (RenderEffect* effect : mEffects) {
        if (effect->hasAnimation()) {
            return true;
        }
    }
    return mTransformManager.transforms().size() > 1;
}

// The last effect of the chain holds the finished picture; without effects it is the output of the
// pass.
GLTexture RenderLayer::getOutputTexture() {
    if (!mEffects.empty()) {
        return mEffects.back()->getOutputTexture();
    }
    return RenderPass::getOutputTexture();
}

// Follows the same path as currentWorld: the linked parent if there is one, otherwise the layer
// showing the composition. A layer met twice means a circle, also when it lies further up: for A
// to B to C to B, the second insert of B fails and A reports it.
bool RenderLayer::hasParentCycle() const {
    std::set<const RenderLayer*> seen;
    const RenderLayer* current = this;
    while (current) {
        if (!seen.insert(current).second) {
            return true;
        }
        const RenderLayer* next = current->linkedLayer();
        current = next ? next : current->collapseCompLayer();
    }
    return false;
}

// ---- keyframes ----

Vec3 RenderLayer::getAnchor(long frame) const {
    return mTransformManager.anchor(frame);
}

Vec3 RenderLayer::getPosition(long frame) const {
    return mTransformManager.position(frame);
}

Vec3 RenderLayer::getScale(long frame) const {
    return mTransformManager.scale(frame);
}

Vec3 RenderLayer::getRotation(long frame) const {
    return mTransformManager.rotation(frame);
}

float RenderLayer::getAlpha(long frame) const {
    return mTransformManager.alpha(frame);
}

void RenderLayer::setAnchorAtTime(const Vec3& anchor, long frame) {
    mTransformManager.setAnchorAtTime(anchor, frame);
    markParentDirty();
}

void RenderLayer::setPositionAtTime(const Vec3& position, long frame) {
    mTransformManager.setPositionAtTime(position, frame);
    markParentDirty();
}

void RenderLayer::setScaleAtTime(const Vec3& scale, long frame) {
    mTransformManager.setScaleAtTime(scale, frame);
    markParentDirty();
}

void RenderLayer::setRotationAtTime(const Vec3& degrees, long frame) {
    mTransformManager.setRotationAtTime(degrees, frame);
    markParentDirty();
}

void RenderLayer::setAlphaAtTime(float alpha, long frame) {
    mTransformManager.setAlphaAtTime(alpha, frame);
    markParentDirty();
}

void RenderLayer::setTransformAtTime(const Vec3& anchor, const Vec3& position, const Vec3& rotation,
                                     const Vec3& scale, long frame) {
    TransformManager::TransformData* record = mTransformManager.createDataAtTime(frame);
    // The alpha is written back with the value the record already reports, so only the other four
    // properties change.
    record->setAlpha(record->alpha());
    record->setAnchor(anchor);
    record->setPosition(position);
    record->setRotation(rotation);
    record->setScale(scale);
    markParentDirty();
}

void RenderLayer::applyNewTransform(const rapidjson::Value& json, bool atCurrentFrame) {
    if (atCurrentFrame) {
        // Here the frame is counted in the layer's local time, that is, from its start time and in
        // the direction of its stretch.
        mTransformManager.loadNewData(json, currentLocalTime().frame(false));
    } else {
        mTransformManager.load(json);
    }
}

// ---- matrices ----

void RenderLayer::compSize(float& width, float& height) const {
    width = mParentComp ? static_cast<float>(mParentComp->width(false)) : 0.0f;
    height = mParentComp ? static_cast<float>(mParentComp->height(false)) : 0.0f;
}

// Counted in the composition's time, without the layer's start time or stretch; 0 for a layer
// without a composition.
long RenderLayer::currentFrame() {
    return mParentComp ? mParentComp->currentLocalTime().frame(false) : 0;
}

// mLocalTransform is derived from mLocalAETransform and the size of the parent pass. Each change
// to the AE matrix has to be followed by this call, or the two would describe different places.
void RenderLayer::updateLocalTransformFromAE() {
    const float w = mParent ? static_cast<float>(mParent->width(false)) : 0.0f;
    const float h = mParent ? static_cast<float>(mParent->height(false)) : 0.0f;
    mLocalTransform = TransformManager::ConvertCoordinateFrom2DTo3D(mLocalAETransform, w, h);
}

void RenderLayer::setLayerLocalAETransform(const Mat4& m) {
    mLocalAETransform = m;
    updateLocalTransformFromAE();
    markParentDirty();
}

// The matrix of this layer alone, without parents. The composition's size is needed only for the
// variants that are not AE.
Mat4 RenderLayer::localMatrix(long frame, bool anchorOffset, bool ae, bool is2d) {
    if (ae) {
        return anchorOffset ? mTransformManager.aetransformWithAnchorOffset(frame, is2d)
                            : mTransformManager.aetransform(frame, is2d);
    }
    float w = 0;
    float h = 0;
    compSize(w, h);
    return anchorOffset ? mTransformManager.transformWithAnchorOffset(frame, w, h, is2d)
                        : mTransformManager.transform(frame, w, h, is2d);
}

// Turns the finished AE world matrix of a camera into its GL form.
Mat4 RenderLayer::cameraFromAE(const Mat4& ae) {
    float w = 0;
    float h = 0;
    compSize(w, h);
    const Mat4 c = Mat4::getAEToGLConversionMatrix(w, h);
    Mat4 inverse(true);
    c.getInverse(inverse);
    // Read from right to left, this takes a GL point to AE coordinates, moves it there and brings
    // the result back to GL.
    Mat4 m = c * ae * inverse;
    m.m[4] = -m.m[4];
    m.m[5] = -m.m[5];
    m.m[6] = -m.m[6];
    // Moves the origin by half the composition, -960 and -540 for 1920 by 1080, and turns the y
    // axis around.
    m.translate(-w / 2, -h / 2, 0);
    m.scale(1, -1, 1);
    return m;
}

// The depth is the number of links already followed: 0 to 1023 may go on to the parent, and at
// 1024 the walk ends. The message is logged once per layer, as matrices are asked for again and
// again.
bool RenderLayer::parentDepthExceeded(int depth) const {
    if (depth < kMaxParentDepth) {
        return false;
    }
    if (!mDepthReported) {
        mDepthReported = true;
        DNLogError("Layer %s: parent chain deeper than %d layers, the rest is ignored", mLayerID.c_str(),
                   kMaxParentDepth);
    }
    return true;
}

// World matrix at a given frame along the linked parents only; layers that show a collapsed
// composition are left out. The same frame number goes to each parent.
Mat4 RenderLayer::worldNoCollapse(long frame, bool anchorOffset, bool ae, bool is2d, int depth) {
    // A camera is converted after its whole parent chain has been multiplied in AE form. The inner
    // call passes ae as true, so it skips this branch and the conversion happens once.
    if (!ae && mIsCamera) {
        return cameraFromAE(worldNoCollapse(frame, anchorOffset, true, is2d, depth));
    }
    Mat4 local = localMatrix(frame, anchorOffset, ae, is2d);
    RenderLayer* parent = linkedLayer();
    if (!parent || parentDepthExceeded(depth)) {
        return local;
    }
    // A 2D layer takes only the 2D part of a 3D parent. Once set, the flag stays set for the rest
    // of the way up.
    const bool parent2d = is2d || (parent->is3D() && !is3D());
    // The parent stands on the left, so a point passes through this layer's matrix first. The
    // anchor offset belongs to the layer that was asked for, so parents are called without it.
    return parent->worldNoCollapse(frame, false, ae, parent2d, depth + 1) * local;
}

// Like worldNoCollapse, but for the current time and across compositions. Each layer reads the
// frame from its own composition, because the step over collapseCompLayer can lead into one with
// another clock.
Mat4 RenderLayer::currentWorld(bool anchorOffset, bool ae, bool is2d, int depth) {
    if (!ae && mIsCamera) {
        return cameraFromAE(currentWorld(anchorOffset, true, is2d, depth));
    }
    Mat4 local = localMatrix(currentFrame(), anchorOffset, ae, is2d);
    RenderLayer* parent = linkedLayer();
    // A linked parent comes first; the layer showing this composition is reached from the top of
    // the linked chain.
    if (!parent) {
        parent = collapseCompLayer();
    }
    if (!parent || parentDepthExceeded(depth)) {
        return local;
    }
    const bool parent2d = is2d || (parent->is3D() && !is3D());
    return parent->currentWorld(false, ae, parent2d, depth + 1) * local;
}

// The ratio may be applied only once, to a finished product. Code that multiplies further
// therefore asks for the unscaled matrix and calls this at the end.
Mat4 RenderLayer::scaledByRatio(const Mat4& m, bool scaled, bool ae) {
    if (!scaled) {
        return m;
    }
    RenderManager* root = manager();
    if (!root) {
        return m;
    }
    float w = 0;
    float h = 0;
    compSize(w, h);
    return root->renderSettings().convertByResolutionRatio(m, w, h, ae);
}

// This group of functions only chooses the flags for the three matrix builders; the results stay
// in template pixels, without the output resolution.
Mat4 RenderLayer::getTransformInternal(long frame, bool anchorOffset) {
    return localMatrix(frame, anchorOffset, false, false);
}

Mat4 RenderLayer::getTransform2dInternal(long frame, bool anchorOffset) {
    return localMatrix(frame, anchorOffset, false, true);
}

Mat4 RenderLayer::getAETransformInternal(long frame, bool anchorOffset) {
    return localMatrix(frame, anchorOffset, true, false);
}

Mat4 RenderLayer::getAETransform2dInternal(long frame, bool anchorOffset) {
    return localMatrix(frame, anchorOffset, true, true);
}

Mat4 RenderLayer::getWorldTransformNoCollapseInternal(long frame, bool anchorOffset) {
    return worldNoCollapse(frame, anchorOffset, false, false, 0);
}

Mat4 RenderLayer::getWorldTransformNoCollapse2dInternal(long frame, bool anchorOffset) {
    return worldNoCollapse(frame, anchorOffset, false, true, 0);
}

Mat4 RenderLayer::getWorldAETransformNoCollapseInternal(long frame, bool anchorOffset) {
    return worldNoCollapse(frame, anchorOffset, true, false, 0);
}

Mat4 RenderLayer::getWorldAETransformNoCollapse2dInternal(long frame, bool anchorOffset) {
    return worldNoCollapse(frame, anchorOffset, true, true, 0);
}

Mat4 RenderLayer::getCurrentWorldTransformInternal(bool anchorOffset) {
    return currentWorld(anchorOffset, false, false, 0);
}

Mat4 RenderLayer::getCurrentWorldTransform2dInternal(bool anchorOffset) {
    return currentWorld(anchorOffset, false, true, 0);
}

Mat4 RenderLayer::getCurrentWorldAETransformInternal(bool anchorOffset) {
    return currentWorld(anchorOffset, true, false, 0);
}

Mat4 RenderLayer::getCurrentWorldAETransform2dInternal(bool anchorOffset) {
    return currentWorld(anchorOffset, true, true, 0);
}

// From here on the matrices include the layer's anchor offset and are brought to the output
// resolution if scaled is set.
Mat4 RenderLayer::getTransform(long frame, bool scaled) {
    return scaledByRatio(getTransformInternal(frame, true), scaled, false);
}

Mat4 RenderLayer::getAETransform(long frame, bool scaled) {
    return scaledByRatio(getAETransformInternal(frame, true), scaled, true);
}

Mat4 RenderLayer::getWorldTransformNoCollapse(long frame, bool scaled) {
    return scaledByRatio(getWorldTransformNoCollapseInternal(frame, true), scaled, false);
}

Mat4 RenderLayer::getWorldAETransformNoCollapse(long frame, bool scaled) {
    return scaledByRatio(getWorldAETransformNoCollapseInternal(frame, true), scaled, true);
}

Mat4 RenderLayer::getWorldAETransformNoCollapse2d(long frame, bool scaled) {
    return scaledByRatio(getWorldAETransformNoCollapse2dInternal(frame, true), scaled, true);
}

Mat4 RenderLayer::getCurrentWorldTransform(bool scaled) {
    return scaledByRatio(getCurrentWorldTransformInternal(true), scaled, false);
}

Mat4 RenderLayer::getCurrentWorldAETransform(bool scaled) {
    return scaledByRatio(getCurrentWorldAETransformInternal(true), scaled, true);
}

// The local matrix stands on the right and so acts before the world matrix. The world matrix is
// fetched unscaled, as the ratio is applied to the product.
Mat4 RenderLayer::getCurrentWorldTransformWithLocal(bool scaled) {
    return scaledByRatio(getCurrentWorldTransform(false) * mLocalTransform, scaled, false);
}

Mat4 RenderLayer::getCurrentWorldAETransformWithLocal(bool scaled) {
    return scaledByRatio(getCurrentWorldAETransform(false) * mLocalAETransform, scaled, true);
}

// Works in template pixels with the linked parents included; in any other mode the point comes
// back unchanged.
Vec3 RenderLayer::localPointToCompPoint(const Vec3& p, CoordinateSystemMode mode, long frame) {
    if (mode == CoordinateSystemAE) {
        return getWorldAETransformNoCollapse(frame, false).mult(p);
    }
    if (mode == CoordinateSystemGL) {
        return getWorldTransformNoCollapse(frame, false).mult(p);
    }
    return p;
}

// The way back from localPointToCompPoint: it inverts the same matrix, so mode and frame must be
// the same in both calls.
Vec3 RenderLayer::compPointToLocalPoint(const Vec3& p, CoordinateSystemMode mode, long frame) {
    Mat4 m(true);
    if (mode == CoordinateSystemAE) {
        m = getWorldAETransformNoCollapse(frame, false);
    } else if (mode == CoordinateSystemGL) {
        m = getWorldTransformNoCollapse(frame, false);
    } else {
        return p;
    }
    Mat4 inverse(true);
    m.getInverse(inverse);
    return inverse.mult(p);
}

float RenderLayer::getCurrentAlpha() {
    float alpha = getAlpha(currentFrame());
    int depth = 0;
    for (RenderLayer* showing = collapseCompLayer(); showing; showing = showing->collapseCompLayer()) {
        if (parentDepthExceeded(depth++)) {
            break;
        }
        alpha *= showing->getAlpha(showing->currentFrame());
    }
    return alpha;
}

// ---- effects ----

void RenderLayer::addEffect(RenderEffect* effect) {
    // The layer takes ownership of the effect. A second entry of the same pointer is refused,
    // because it would be drawn twice and later deleted twice.
    if (!effect || std::find(mEffects.begin(), mEffects.end(), effect) != mEffects.end()) {
        return;
    }
    mEffects.push_back(effect);
    markParentDirty();
}

// An index at or past the end appends, so 5 in a chain of two puts the effect third. An effect
// already in the chain is not moved.
void RenderLayer::insertEffectAt(RenderEffect* effect, size_t index) {
    if (!effect || std::find(mEffects.begin(), mEffects.end(), effect) != mEffects.end()) {
        return;
    }
    if (index >= mEffects.size()) {
        mEffects.push_back(effect);
    } else {
        mEffects.insert(mEffects.begin() + static_cast<std::ptrdiff_t>(index), effect);
    }
    markParentDirty();
}

// Without destroy, ownership goes back to the caller. An effect that is not in this chain is left
// alone, even with destroy set.
void RenderLayer::removeEffect(RenderEffect* effect, bool destroy) {
    auto it = std::find(mEffects.begin(), mEffects.end(), effect);
    if (it == mEffects.end()) {
        return;
    }
    mEffects.erase(it);
    markParentDirty();
    if (destroy) {
        delete effect;
    }
}

void RenderLayer::clearEffects() {
    for (RenderEffect* effect : mEffects) {
        delete effect;
    }
    mEffects.clear();
    markParentDirty();
}

RenderEffect* RenderLayer::getEffectByIndex(size_t index) const {
    return index < mEffects.size() ? mEffects[index] : nullptr;
}

// Compares the name the effect itself reports; of several effects with one name, the earliest in
// the chain is returned.
RenderEffect* RenderLayer::getEffectByName(const std::string& name) const {
    for (RenderEffect* effect : mEffects) {
        if (effect->matchName() == name) {
            return effect;
        }
    }
    return nullptr;
}

bool RenderLayer::shouldCollapse() const {
    return isCollapse() && !mEffects.empty();
}

void RenderLayer::drawSelf(GLTexture texture, const TimeUnit& time) {
    if (mEffects.empty()) {
        return;
    }
    Driver::GL()->glDisable(GL_DEPTH_TEST);
    // Collapsed and adjustment layers work on the incoming texture at the composition's size.
    // Other layers ignore that texture and start from their own source.
    if (isCollapse() || isAdjustmentLayer()) {
        drawChainAtCompSize(texture, time);
    } else {
        drawChainAtContentSize(time);
    }
}

// Runs the chain with layer and size data set to the composition's size for as long as the effects
// draw. Afterwards the layer's own size is put back and any growth reported by the effects is
// dropped.
void RenderLayer::drawChainAtCompSize(GLTexture texture, const TimeUnit& time) {
    LayerSizeExtendData& d = mSizeExtendData;
    const int ownWidth = width(false);
    const int ownHeight = height(false);
    const Vec2i compSize(mParentComp ? mParentComp->width(false) : ownWidth,
                         mParentComp ? mParentComp->height(false) : ownHeight);
    setWidth(compSize.x);
    setHeight(compSize.y);
    d.contentSize = d.finalSize = d.previousSize = compSize;
    d.totalOffset.setZero();
    d.stepOffset.setZero();
    for (size_t i = 0; i < mEffects.size(); ++i) {
        mEffects[i]->draw(i == 0 ? texture : mEffects[i - 1]->getOutputTexture(), time);
    }
    setWidth(ownWidth);
    setHeight(ownHeight);
    const Vec2i own(ownWidth, ownHeight);
    d.contentSize = d.finalSize = d.previousSize = own;
    d.totalOffset.setZero();
    d.stepOffset.setZero();
}

// Runs the chain on the layer's own content, or only on its visible part, and moves the local
// matrix as the effects grow the picture to the left and top. The next run first takes that
// movement back by totalOffset, so after the chain totalOffset must equal the sum of the steps
// applied here.
void RenderLayer::drawChainAtContentSize(const TimeUnit& time) {
    LayerSizeExtendData& d = mSizeExtendData;
    endVisiblePartDraw();
    // Undo the shift of the last run.
    mLocalAETransform.translate(d.totalOffset.x, d.totalOffset.y, 0);
    updateLocalTransformFromAE();
    // The effects read contentSize, which may be set to the size of a part below; the full size is
    // kept here and put back after the chain.
    const Vec2i content = d.contentSize;
    GLTexture input = getSourceTexture();
    mDrewPart = false;
    ContentRegion part;
    if (visiblePart(time.frame(false), part)) {
        RenderManager* root = manager();
        const RenderSettings* settings = root ? &root->renderSettings() : nullptr;
        // The region is computed in template pixels, while the texture has the output resolution.
        auto scaled = [settings](const Vec2i& v) { return settings ? settings->convertByResolutionRatio(v) : v; };
        ContentRegion scaledPart{scaled(part.origin), scaled(part.size)};
        if (!mPartCopy) {
            mPartCopy = std::make_unique<RegionCopy>();
        }
        const GLTexture copied = mPartCopy->copy(input, scaled(content), scaledPart, frameBufferManager());
        // If no copy could be made, the whole content is drawn and the sizes stay as they are.
        if (copied.id != 0) {
            input = copied;
            // mDrawsPart is cleared by endVisiblePartDraw, while mDrewPart keeps its value until
            // the next run.
            mDrawsPart = true;
            mDrewPart = true;
            mDrawnPart = part;
            d.contentSize = part.size;
        }
    }
    d.finalSize = d.previousSize = d.contentSize;
    d.totalOffset.setZero();
    d.stepOffset.setZero();
    setWidth(d.contentSize.x);
    setHeight(d.contentSize.y);
    for (size_t i = 0; i < mEffects.size(); ++i) {
        // Each effect reports only its own shift, so the one before must not be left standing and
        // be applied again.
        d.stepOffset.setZero();
        mEffects[i]->draw(i == 0 ? input : mEffects[i - 1]->getOutputTexture(), time);
        if (d.previousSize != d.finalSize || std::fabs(d.stepOffset.x) > 1e-6f ||
            std::fabs(d.stepOffset.y) > 1e-6f) {
            // Growth on the left and top would push the content right and down; moving the layer
            // back by the step keeps it in place. A step of 10 pixels shifts the matrix by -10.
            mLocalAETransform.translate(-d.stepOffset.x, -d.stepOffset.y, 0);
            updateLocalTransformFromAE();
            d.previousSize = d.finalSize;
        }
    }
    d.contentSize = content;
    if (mDrawsPart) {
        // The effects that draw parts grow the content by what they add on
        // its sides, whatever its size: the output holds the part of the
        // whole result at the part's place.
        mDrawnPart.size = d.finalSize;
        // The size is reported as if the whole content had been drawn: content 1000 wide, a part
        // of 400 and 20 added on each side give 440 drawn and 440 + 600 = 1040 reported.
        d.finalSize = d.finalSize + (content - part.size);
        d.previousSize = d.finalSize;
    }
    setWidth(d.finalSize.x);
    setHeight(d.finalSize.y);
}

void RenderLayer::endVisiblePartDraw() {
    mDrawsPart = false;
}

// Finds the region of the content that the effects need for what is on screen. False means that
// the whole content has to be drawn.
bool RenderLayer::visiblePart(long frame, ContentRegion& part) {
    const LayerSizeExtendData& d = mSizeExtendData;
    if (is3D() || !mParentComp || mEffects.empty() || d.contentSize.x <= 0 || d.contentSize.y <= 0) {
        return false;
    }
    float reach = 0;
    // The margins add up, since each effect reads the result of the one before: reaches of 10 and
    // 5 pixels need 15. One effect without a finite reach rules out drawing a part.
    for (RenderEffect* effect : mEffects) {
        float pixels = 0;
        if (!effect->localReach(frame, pixels) || !std::isfinite(pixels)) {
            return false;
        }
        reach += std::max(0.0f, pixels);
    }
    // Template pixels whose multiples are whole pixels at the output
    // resolution, so that the part copies texels as they are.
    RenderManager* root = manager();
    int ratio = root ? root->renderSettings().resolutionRatio() : 100;
    if (ratio <= 0) {
        return false;
    }
    // At a ratio of 75 the common divisor is 25 and the step 4, since 4 template pixels are
    // exactly 3 output pixels. At 50 the step is 2, at 100 it is 1.
    const int step = 100 / std::gcd(ratio, 100);
    const float scale = static_cast<float>(ratio) / 100.0f;
    // Content and composition in template pixels: the screen of a content
    // point through the layer's matrix and the composition's projection.
    const Mat4 world = getCurrentWorldTransformWithLocal(false);
    const float cw = static_cast<float>(mParentComp->width(false));
    const float ch = static_cast<float>(mParentComp->height(false));
    // Content points count from the top left with y down, the matrix works from the centre with y
    // up. For 1920 by 1080, the point (0, 0) enters as (-960, 540), and the result is converted
    // back the same way.
    auto screen = [&](float x, float y) {
        const Vec3 q = world.multAndProject(Vec3(x - cw / 2, ch / 2 - y, 0));
        return Vec2(q.x + cw / 2, ch / 2 - q.y);
    };
    // The origin and the screen steps for one content pixel along each axis describe the whole
    // mapping only if it is free of perspective, which is why 3D layers are turned away above.
    const Vec2 origin = screen(0, 0);
    const Vec2 alongX = screen(1, 0) - origin;
    const Vec2 alongY = screen(0, 1) - origin;
    return VisibleRegion::compute(origin, alongX, alongY, d.contentSize,
                                  Vec2i(mParentComp->width(false), mParentComp->height(false)),
                                  VisibleRegion::kScreenMargin / scale, reach, step, part);
}

// Works out the size and matrix the chain would lead to, without drawing. It changes a copy of the
// size data and the caller's matrix, so the layer itself stays as it is.
LayerSizeExtendData RenderLayer::calculateFinalSize(const TimeUnit& time, Mat4& matrix) {
    matrix = mLocalAETransform;
    // The local matrix may still hold the shift of the last draw; it is taken out first so that
    // the steps below are not counted on top of it.
    matrix.translate(mSizeExtendData.totalOffset.x, mSizeExtendData.totalOffset.y, 0);
    LayerSizeExtendData r = mSizeExtendData;
    r.finalSize = r.previousSize = r.contentSize;
    r.totalOffset.setZero();
    r.stepOffset.setZero();
    const long frame = time.frame(false);
    for (RenderEffect* effect : mEffects) {
        effect->willExtendLayerSize(r, frame);
        // Only a change in size moves the matrix; the new size then becomes the base for the next
        // effect.
        if (r.finalSize != r.previousSize) {
            matrix.translate(-r.stepOffset.x, -r.stepOffset.y, 0);
            r.previousSize = r.finalSize;
        }
    }
    return r;
}

// ---- loading ----

void RenderLayer::loadFromJson(const rapidjson::Value& json, Config* config) {
    // Stays zero if the key is missing, and is needed again at the very end, after the keyframes
    // have been loaded.
    Vec3 anchorOffset;
    if (json.IsObject()) {
        // Gives null for a missing key. Missing keys and values of the wrong type leave the
        // matching member as it was, so loading can also update a layer in part.
        auto member = [&json](const char* key) -> const rapidjson::Value* {
            auto it = json.FindMember(key);
            return it == json.MemberEnd() ? nullptr : &it->value;
        };
        if (const rapidjson::Value* v = member("anchor_offset")) {
            if (v->IsArray()) {
                // Takes at most three components; missing entries and those that are not numbers
                // stay zero.
                for (rapidjson::SizeType i = 0; i < v->Size() && i < 3; ++i) {
                    if ((*v)[i].IsNumber()) {
                        anchorOffset.set(static_cast<int>(i), (*v)[i].GetFloat());
                    }
                }
                mTransformManager.setAnchorOffset(anchorOffset);
            }
        }
        if (const rapidjson::Value* v = member("uuid")) {
            if (v->IsString()) {
                mLayerID = v->GetString();
            }
        }
        if (const rapidjson::Value* v = member("ui_key")) {
            if (v->IsString()) {
                mUIKey = v->GetString();
            }
        }
        if (const rapidjson::Value* v = member("ui_extra")) {
            if (v->IsString()) {
                mExtraData = v->GetString();
            }
        }
        if (const rapidjson::Value* v = member("resample")) {
            if (v->IsInt()) {
                mResampleMode = static_cast<LayerResampleMode>(v->GetInt());
            }
        }
        if (const rapidjson::Value* v = member("parent")) {
            if (v->IsString()) {
                mLinkedLayerID = v->GetString();
            }
        }
        if (const rapidjson::Value* v = member("enabled")) {
            if (v->IsBool()) {
                mEnabled = v->GetBool();
            }
        }
        if (const rapidjson::Value* v = member("stretch")) {
            if (v->IsNumber()) {
                mStretch = v->GetDouble();
            }
        }
        if (const rapidjson::Value* v = member("range")) {
            if (v->IsArray()) {
                const rapidjson::Value& range = *v;
                double fps = mParentComp ? mParentComp->frameRate() : 0;
                int e[3] = {0, 0, 0};
                const rapidjson::SizeType size = range.Size();
                // Two entries are start and duration in frames, with the in point at the start:
                // [30, 60] at 30 frames per second gives start 1 s, in point 1 s and duration 2 s.
                if (size == 2 && readInt(range[0], e[0]) && readInt(range[1], e[1])) {
                    if (fps == 0 && manager()) {
                        fps = manager()->frameRate();
                    }
                    // Frames cannot become times without a rate.
                    if (fps != 0) {
                        mStartTime.set(e[0], fps);
                        mInPoint.set(e[0], fps);
                        mDuration.set(e[1], fps);
                    }
                } else if (size >= 3 && readInt(range[0], e[0]) && readInt(range[1], e[1]) &&
                           readInt(range[2], e[2])) {
                    // Three entries are start, in point and duration. A fourth gives the frame
                    // rate, used only if the composition has none: [0, 15, 60, 30] then means in
                    // point 0.5 s and duration 2 s. The root's rate is the last resort.
                    if (size == 4 && fps == 0 && range[3].IsNumber()) {
                        fps = range[3].GetDouble();
                    }
                    if (fps == 0 && manager()) {
                        fps = manager()->frameRate();
                    }
                    if (fps != 0) {
                        mStartTime.set(e[0], fps);
                        mInPoint.set(e[1], fps);
                        mDuration.set(e[2], fps);
                    }
                }
            }
        }
        if (const rapidjson::Value* v = member("transform")) {
            // The keyframes stand either in the JSON itself or in a data file named by a string,
            // which can be found only with a config.
            if (v->IsObject()) {
                mTransformManager.load(*v);
            } else if (v->IsString() && config) {
                mTransformManager.load(config->dataFile(v->GetString()));
            }
        }
        if (const rapidjson::Value* v = member("remap")) {
            const double fps = mParentComp ? mParentComp->frameRate() : 0;
            // A single number becomes a table with one entry.
            if (v->IsNumber()) {
                delete mTimeRemapper;
                mTimeRemapper = new TimeRemapper(fps);
                std::vector<double> table{v->GetDouble()};
                mTimeRemapper->updateAnimationData(table, 0);
            } else if (v->IsString() && config) {
                const std::string path = config->dataFile(v->GetString());
                FileCodec codec(FileCodec::getFileCodecVersion(path));
                codec.decodePack(path);
                rapidjson::Document doc;
                // The old remapper is deleted only once the file has been parsed into an object,
                // so an unreadable file leaves the present one in use.
                if (parseJsonDocument(doc, codec.output(), codec.outputLength()) && doc.IsObject()) {
                    delete mTimeRemapper;
                    mTimeRemapper = new TimeRemapper(fps);
                    mTimeRemapper->updateAnimationData(doc, this);
                }
            }
        }
        if (const rapidjson::Value* v = member("local")) {
            if (v->IsArray() && v->Size() == 16) {
                float values[16];
                bool numbers = true;
                for (rapidjson::SizeType i = 0; i < 16; ++i) {
                    // The flag stays false after the first entry that is not a number, and then
                    // the whole matrix is discarded; a partly filled one is never set.
                    numbers = numbers && (*v)[i].IsNumber();
                    values[i] = numbers ? (*v)[i].GetFloat() : 0.0f;
                }
                if (numbers) {
                    // Going through the setter also derives mLocalTransform from the new matrix.
                    setLayerLocalAETransform(Mat4(values, true));
                }
            }
        }
        if (const rapidjson::Value* v = member("effects")) {
            if (v->IsArray()) {
                // Entries without a usable name or with a name that is not registered are skipped;
                // the others keep their order, which is the order of drawing.
                for (const rapidjson::Value& element : v->GetArray()) {
                    if (!element.IsObject()) {
                        continue;
                    }
                    auto name = element.FindMember("name");
                    if (name == element.MemberEnd() || !name->value.IsString()) {
                        continue;
                    }
                    RenderEffect* effect = RenderEffectManager::createEffect(name->value.GetString(), this);
                    if (effect) {
                        // The effect reads its settings before it joins the chain; addEffect then
                        // takes over ownership.
                        effect->loadFromJson(element, config);
                        addEffect(effect);
                    }
                }
            }
        }
    }
    // Has to come after the transform has been loaded, because it works on the frame data stored
    // there. It also runs, with a zero offset, when the JSON is not an object.
    mTransformManager.removeAnchorOffsetFrameData(anchorOffset);
}

}  // namespace Core
}  // namespace Orvanta
