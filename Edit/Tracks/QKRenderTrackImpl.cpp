/*
 * Turns the edit state of one track (placement, timing, keyframes, effect lists, transition) into
 * a render layer and, each frame, into a finished picture with a transform. Setters store new
 * values under mutexes and raise flags. applyTiming hands the timing to the layer when the track
 * is added for rendering, and preparePropertyForFrame does the per-frame work: effects first, then
 * keyframes, then the transform. Effect managers, the scratch composition and the textures are
 * made on first use and dropped again when the track's size changes. The same state is written to
 * and read from JSON.
 */
#include "Edit/Tracks/QKRenderTrackImpl.h"

#include <algorithm>
#include <cmath>

#include "Base/Affine.h"
#include "Base/DnTime.h"
#include "Base/Euler.h"
#include "Base/Mat4.h"
#include "Base/Quaternion.h"
#include "Base/Unique.h"
#include "Base/Vec3.h"
#include "Composition/LayerManager.h"
#include "Composition/RenderComp.h"
#include "Composition/RenderNullLayer.h"
#include "Edit/Effects/QKAnimationEffectImpl.h"
#include "Edit/Effects/QKAnimationManager.h"
#include "Edit/Base/QKEditServices.h"
#include "Edit/Base/QKJsonUtil.h"
#include "Edit/Effects/QKFilterEffectImpl.h"
#include "Edit/Effects/QKFilterManager.h"
#include "Edit/Effects/QKGenericEffectImpl.h"
#include "Edit/Effects/QKGenericEffectManager.h"
#include "Edit/Animation/QKKeyframeManagerImpl.h"
#include "Edit/Effects/QKTrackAnimationEffectImpl.h"
#include "Edit/Effects/QKTrackAnimationManager.h"
#include "Edit/Effects/QKTransitionEffectImpl.h"
#include "Edit/Packages/QKTransitionPackage.h"
#include "Edit/Base/QKValueConvert.h"
#include "Edit/Effects/QKVideoEffectImpl.h"
#include "Edit/Effects/QKVideoEffectManager.h"
#include "QKUtilTools.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"
#include "Media/AVSource.h"
#include "Media/ColorFormat.h"
#include "QKDNResource.h"

namespace QKEdit {

using namespace Orvanta::Core;

namespace {

// Smallest step the placement setters take notice of. They compare with the stored value, not with
// the last request, so slow drift is not lost: from 0.5 a request for 0.5005 is dropped, while a
// later one for 0.502 is stored.
constexpr float kPlacementTolerance = 0.001f;

// Callers may pass null when they don't want the code.
void setError(QKDN_ERROR_CODE* error, QKDN_ERROR_CODE code) {
    if (error) {
        *error = code;
    }
}

// Relies on opacity being the lowest and rotation the highest of the keyframe types. A type that
// passes is used directly as an index into mKeyframeManagers, so every access by type has to be
// preceded by this test.
bool validSlot(QKDNKeyframeType type) {
    return type >= QKDNKeyframeTypeOpacity && type <= QKDNKeyframeTypeRotation;
}

// Needs the GL context current on the calling thread. Code that may run on the editing thread
// posts it with addContextSafeTask instead of calling it directly.
void deleteTexture(uint32_t id) {
    GLuint name = id;
    Driver::GL()->glDeleteTextures(1, &name);
}

}  // namespace

// The composite is dereferenced in the initializers, so it must not be null. A new track sits in
// the composite's middle: at 1920 x 1080 it starts at (960, 540).
QKRenderTrackImpl::QKRenderTrackImpl(QKTrackOwner* composite, QKDNTrackType type)
    : RenderAVLayer(composite->renderComp()),
      mTrackType(type),
      mComposite(composite),
      mPosition(static_cast<float>(composite->width()) * 0.5f,
                static_cast<float>(composite->height()) * 0.5f),
      mTrackId("track_" + Unique::GenerateID()) {
    // The timing starts as a mirror of the layer's own values. applyTiming writes all four fields
    // back even if one was changed, so the others must already hold what the layer has.
    mTiming.start = layerStartTime().seconds();
    mTiming.inPoint = layerInPoint().seconds();
    mTiming.duration = layerDuration().seconds();
    mTiming.stretch = stretch();
}

// The copy keeps the id made by the delegated constructor, so both tracks can live in one
// composite. The group id and the transition are not taken over here.
QKRenderTrackImpl::QKRenderTrackImpl(QKTrackOwner* composite, QKRenderTrackImpl* source)
    : QKRenderTrackImpl(composite, source->trackType()) {
    // The source may be in the middle of being rendered, with keyframes writing its placement. The
    // lock makes the copied values belong to one moment and is released before any other mutex is
    // taken.
    std::unique_lock<std::mutex> placement(source->mPlacementMutex);
    mPosition = source->mPosition;
    mScale = source->mScale;
    mRotation = source->mRotation;
    mOpacity = source->mOpacity;
    mVerticalFlip = source->mVerticalFlip;
    mHorizontalFlip = source->mHorizontalFlip;
    mTransformDirty = source->mTransformDirty;
    placement.unlock();
    mLoop = source->mLoop.load();
    mTrackEnabled = source->mTrackEnabled.load();
    // The base's speed of 1 takes the stored values over unchanged.
    QKRenderTrackImpl::setStartTime(source->mStart);
    // Comes after the start time because the in point is computed as start plus offset: start 2
    // and offset 1 give an in point of 3.
    QKRenderTrackImpl::setOffsetTime(source->mSourceOffset);
    QKRenderTrackImpl::setDuration(source->mSourceDuration);
    // Managers are copied just where the source has one, so a track without effects stays without
    // managers. Each copy is bound to this track, not to the source.
    if (source->mFilterManager) {
        mFilterManager = new QKFilterManager(this, source->mFilterManager);
    }
    if (source->mAnimationManager) {
        mAnimationManager = new QKAnimationManager(this, source->mAnimationManager);
    }
    if (source->mVideoEffectManager) {
        mVideoEffectManager = new QKVideoEffectManager(this, source->mVideoEffectManager);
    }
    if (source->mGenericEffectManager) {
        mGenericEffectManager = new QKGenericEffectManager(this, source->mGenericEffectManager);
    }
    if (source->mTrackAnimationManager) {
        mTrackAnimationManager = new QKTrackAnimationManager(this, source->mTrackAnimationManager);
    }
    // Held to the end of the constructor, as updateKeyframeData works on the same lists under this
    // mutex. Empty slots stay null, since the slot index is the keyframe type.
    std::lock_guard<std::mutex> lock(source->mKeyframeMutex);
    for (size_t i = 0; i < mKeyframeManagers.size(); ++i) {
        if (source->mKeyframeManagers[i]) {
            mKeyframeManagers[i] = new QKKeyframeManagerImpl(this, source->mKeyframeManagers[i]);
        }
    }
}

// Deletes GL textures directly, so the context has to be current on the thread that destroys a
// track.
QKRenderTrackImpl::~QKRenderTrackImpl() {
    // The layer lets go of its source first, because that source may be mTextureSource, which is
    // removed from the render manager further down.
    if (!sourceID().empty() || boundSource()) {
        RenderAVLayer::removeSource();
    }
    delete mFilterManager;
    delete mAnimationManager;
    delete mVideoEffectManager;
    delete mGenericEffectManager;
    RenderManager* render = manager();
    // The comp is removed through the render manager if that still lists this very object under
    // its name, and deleted here otherwise. Comparing the pointers keeps a different comp that has
    // the same name from being removed.
    if (mEffectComp) {
        mEffectComp->clearLayer();
        if (render && render->comp(mEffectComp->name()) == mEffectComp) {
            render->removeComp(mEffectComp->name(), true);
        } else {
            delete mEffectComp;
        }
    }
    if (mTextureSource && render) {
        render->removeSource(mTextureSource->key(), true);
    }
    if (mEffectTempTexture.id != 0) {
        deleteTexture(mEffectTempTexture.id);
    }
    // Its destructor takes its two layers out of the render node.
    delete mTrackAnimationManager;
    delete mTransition;
    // Slots without keyframes are null, for which delete does nothing.
    for (QKKeyframeManagerImpl* keyframes : mKeyframeManagers) {
        delete keyframes;
    }
}

// ---- layer ----

double QKRenderTrackImpl::parentFps() {
    // Without a parent comp the rate is 0, and the time units built from it carry that rate.
    RenderComp* comp = parentComp();
    return comp ? comp->frameRate() : 0.0;
}

// The three overrides here pass the value to the layer first and then let the effects refit their
// timelines, so that these see the new value.
void QKRenderTrackImpl::setLayerStartTime(const TimeUnit& time) {
    RenderAVLayer::setLayerStartTime(time);
    updateTimeLine();
}

void QKRenderTrackImpl::setLayerInPoint(const TimeUnit& time) {
    RenderAVLayer::setLayerInPoint(time);
    updateTimeLine();
}

void QKRenderTrackImpl::setLayerDuration(const TimeUnit& time) {
    RenderAVLayer::setLayerDuration(time);
    updateTimeLine();
}

// Gives back the render resources but keeps the effects and settings, so the track can be drawn
// again later. preparePropertyForFrame clears mUnprepared; until then repeated calls return at
// once.
void QKRenderTrackImpl::unprepare() {
    if (mUnprepared) {
        return;
    }
    if (mEffectComp) {
        mEffectComp->unprepare();
    }
    if (mEffectTempTexture.id != 0) {
        deleteTexture(mEffectTempTexture.id);
        // The reset id tells getEffectTempTexture to make a new texture at the next use instead of
        // handing out a deleted name.
        mEffectTempTexture = GLTexture();
    }
    if (mFilterManager) {
        mFilterManager->unprepare();
    }
    if (mVideoEffectManager) {
        mVideoEffectManager->unprepare();
    }
    if (mAnimationManager) {
        mAnimationManager->unprepare();
    }
    if (mGenericEffectManager) {
        mGenericEffectManager->unprepare();
    }
    if (mTrackAnimationManager) {
        mTrackAnimationManager->unprepare();
    }
    if (mTransition) {
        mTransition->unprepare();
    }
    // The origin source can differ from the one the layer is bound to, namely when the picture
    // goes through mTextureSource, so it is looked up and unloaded separately.
    if (AVSource* origin = layerOriginSource()) {
        origin->unload(this);
    }
    RenderAVLayer::unprepare();
    mUnprepared = true;
}

// Order matters: the track animation's state is needed by the transform at the end, each picture
// stage needs the output of the one before, and keyframes must have written their values before
// the transform is built.
void QKRenderTrackImpl::preparePropertyForFrame(const TimeUnit& t) {
    mUnprepared = false;
    const double fps = parentFps();
    // Counted from the layer's start, not from its in point. With start 2 and in point 3, the
    // first visible frame has a local time of 1 second.
    const TimeUnit local(t.seconds() - layerStartTime().seconds(), fps);
    if (mTrackAnimationManager) {
        // Decides whether updateTrackTransformToLayer links the layer to the animation for this
        // frame, so it has to be known before that call.
        mTrackAnimationActive = mTrackAnimationManager->updateTrackAnimation(local.seconds());
    }
    // Text tracks skip the whole picture chain; for them just the track animation, the keyframes
    // and the transform are updated.
    if (!isTextTrack()) {
        // Read before setSourceID below binds the track's own texture source. A masked track has
        // no origin here, so its picture is not treated as unchanged.
        AVSource* origin = hasMask() ? nullptr : boundSource();
        GLTexture picture = getSourceTexture();
        // Kept to find out at the end whether a stage has replaced the picture: the same id after
        // all stages means that the source's own texture is shown.
        const GLuint originTexture = picture.id;
        // The stages run in a fixed order: generic effects, filters, video effects. Each takes the
        // texture the previous one put out, so changing the order changes the result, for instance
        // when a filter recolours what a generic effect has drawn.
        if (mGenericEffectManager) {
            mGenericEffectManager->setSourceTexture(picture);
            mGenericEffectManager->draw(local);
            picture = mGenericEffectManager->getOutputTexture();
        }
        if (mFilterManager) {
            mFilterManager->setSourceTexture(picture);
            mFilterManager->draw(local);
            picture = mFilterManager->getOutputTexture();
        }
        if (mVideoEffectManager) {
            mVideoEffectManager->setSourceTexture(picture);
            mVideoEffectManager->draw(local);
            picture = mVideoEffectManager->getOutputTexture();
        }
        if (AVSource* source = getTextureSource()) {
            // The track's own picture, shown unchanged, keeps its opacity,
            // so that what is drawn over it can blend in place, and a layer
            // that would copy it straight has its frames come in GL order.
            const bool unchanged = origin && origin != source && picture.id == originTexture;
            if (unchanged && source->videoInGLOrderWanted()) {
                origin->preferVideoInGLOrder();
            }
            // From here on the layer draws from the texture source, whose main texture is replaced
            // with this frame's result.
            setSourceID(source->key(), true);
            source->setMainTexture(picture);
            // A null origin makes unchanged false, so isOpaque is not reached without a source. A
            // picture that went through an effect is marked as not opaque.
            source->setTextureOpaque(unchanged && origin->isOpaque());
        }
    }
    // Keyframes count in whole milliseconds, and the cast cuts off the rest: 1.2345 s becomes
    // 1234. Keyframes run before the transform so that their values reach the layer in this frame
    // and not in the next.
    updateKeyframeData(static_cast<long>(local.seconds() * 1000));
    updateTrackTransformToLayer();
}

// Exchanges the texture on display for another one. If the track shows its origin's picture
// through mTextureSource, both sources have to learn of the exchange; in other cases the layer's
// own version does it.
bool QKRenderTrackImpl::tradeShownPicture(unsigned int shown, unsigned int& replacement) {
    AVSource* source = boundSource();
    AVSource* origin = hasMask() ? nullptr : layerOriginSource();
    // The last test requires that the texture source still shows exactly this texture. If an
    // effect has put its own output there, the ids differ and the origin is left alone.
    if (!source || !origin || source == origin || source != mTextureSource || source->glTexture().id != shown) {
        return RenderAVLayer::tradeShownPicture(shown, replacement);
    }
    // replacement is passed on by reference and may hold another id after the call, so the id
    // given in is kept for the texture source.
    const unsigned int given = replacement;
    if (!origin->tradeShownTexture(shown, replacement)) {
        return false;
    }
    // The texture source has to follow the exchange, or it would go on showing the texture that
    // was just given away.
    source->setMainTexture(GLTexture{given, false});
    return true;
}

// Collects the source times needed for the frame at t, by asking each effect list. The lists get
// the time local to the track, as in preparePropertyForFrame, so both refer to the same moment.
void QKRenderTrackImpl::generateSourceTime(const TimeUnit& t, std::map<std::string, std::vector<double>>& times) {
    const TimeUnit local(t.seconds() - layerStartTime().seconds(), parentFps());
    if (!isTextTrack()) {
        if (mFilterManager) {
            mFilterManager->generateSourceTime(local, times);
        }
        if (mVideoEffectManager) {
            mVideoEffectManager->generateSourceTime(local, times);
        }
        if (mGenericEffectManager) {
            mGenericEffectManager->generateSourceTime(local, times);
        }
        if (mTransition) {
            // The transition gets the composition time t, not the local time that the effect lists
            // get.
            mTransition->generateSourceTime(t, times);
        }
    }
    // Outside the text test, because text tracks accept animations too, as addAnimation shows.
    if (mAnimationManager) {
        mAnimationManager->generateSourceTime(local, times);
    }
}

// ---- added operations ----

double QKRenderTrackImpl::averageSpeed() {
    // Source seconds per second of track time. The timing setters multiply by it to get source
    // time and divide by it to come back: at speed 2, 3 seconds on the track are 6 seconds of
    // source.
    return 1.0;
}

// Drops everything that was made for the old size; the getters build it anew at the next use. If
// the size is the same as at the last call, nothing is done, so it can be called after any change
// of content.
void QKRenderTrackImpl::markTrackContentChanged() {
    const int w = trackWidth();
    const int h = trackHeight();
    if (w == mContentWidth && h == mContentHeight) {
        return;
    }
    mContentWidth = w;
    mContentHeight = h;
    QKEditServices* edit = editManager();
    RenderManager* render = manager();
    {
        // getEffectComp makes the comp under this mutex, so the pointer can't be cleared while
        // another thread is just setting it.
        std::lock_guard<std::mutex> lock(mLazyMutex);
        if (RenderComp* comp = mEffectComp) {
            comp->clearLayer();
            const std::string name = comp->name();
            if (edit && render) {
                // Removing the comp touches GL objects, so it is left to a task run with the
                // context. The task holds the name and not the member, which is cleared right
                // after.
                edit->addContextSafeTask([render, name] { render->removeComp(name, true); });
            }
            mEffectComp = nullptr;
        }
    }
    if (mTextureSource) {
        // The layer lets go of the source now; the render manager deletes it
        // on the drawing thread.
        if (boundSource() == mTextureSource) {
            // Done before the source's removal is queued, so the layer is not left bound to a
            // source that is about to be deleted.
            RenderAVLayer::removeSource();
        }
        const std::string key = mTextureSource->key();
        if (edit && render) {
            edit->addContextSafeTask([render, key] { render->removeSource(key, true); });
        }
        mTextureSource = nullptr;
    }
    if (mEffectTempTexture.id != 0) {
        // The id is copied because the member is reset at once, while the task may run later.
        const uint32_t id = mEffectTempTexture.id;
        if (edit) {
            edit->addContextSafeTask([id] { deleteTexture(id); });
        }
        mEffectTempTexture = GLTexture();
    }
    if (mFilterManager) {
        mFilterManager->markTrackContentChanged();
    }
    if (mGenericEffectManager) {
        mGenericEffectManager->markTrackContentChanged();
    }
    if (mAnimationManager) {
        mAnimationManager->markTrackContentChanged();
    }
    if (mVideoEffectManager) {
        mVideoEffectManager->markTrackContentChanged();
    }
    if (mTrackAnimationManager) {
        mTrackAnimationManager->markTrackContentChanged();
    }
    // The transform contains the anchor, which is half the track's size, so it must be rebuilt
    // even if position, scale and rotation stayed the same.
    markTransformDirty();
}

// The middle of the picture: 640 x 360 gives (320, 180). The layer transform and the hit test both
// use it and have to agree, or clicks would miss the drawn picture.
Vec2 QKRenderTrackImpl::trackAnchorPoint() {
    return Vec2(static_cast<float>(trackWidth()) * 0.5f, static_cast<float>(trackHeight()) * 0.5f);
}

// Called after each change of start, in point or duration, so that the effects can refit
// themselves to the track's new span. Lists that were not made yet are skipped.
void QKRenderTrackImpl::updateTimeLine() {
    if (mFilterManager) {
        mFilterManager->updateTimeline();
    }
    if (mAnimationManager) {
        mAnimationManager->updateTimeline();
    }
    if (mVideoEffectManager) {
        mVideoEffectManager->updateTimeline();
    }
    if (mGenericEffectManager) {
        mGenericEffectManager->updateTimeline();
    }
    if (mTransition) {
        mTransition->updateTimeLine();
    }
}

// Carries the placement over to the layer. Without a track animation the layer holds all of it;
// with one, position and scale go to the animation's parent layer and the track layer is linked to
// the animated one.
void QKRenderTrackImpl::updateTrackTransformToLayer() {
    const bool animated = mTrackAnimationManager && mTrackAnimationActive;
    bool relinked = false;
    // The link is changed just when the animation starts or ends. relinked then forces the
    // transform to be written again, since the two modes keep position and scale on different
    // layers.
    if (animated != mLinkedToAnimateLayer) {
        setLinkedLayerID(animated ? mTrackAnimationManager->animateLayer()->layerID() : std::string());
        mLinkedToAnimateLayer = animated;
        relinked = true;
    }
    // The placement as one snapshot: the editing thread may change it
    // meanwhile, the next frame applies that.
    Vec2 position;
    Vec2 scale;
    float rotation = 0;
    float opacity = 1;
    bool horizontalFlip = false;
    bool verticalFlip = false;
    bool dirty = false;
    {
        std::lock_guard<std::mutex> lock(mPlacementMutex);
        // Flag and values are read under one lock. A change made afterwards raises the flag again
        // and is taken up by the next frame.
        dirty = mTransformDirty || relinked;
        mTransformDirty = false;
        position = mPosition;
        scale = mScale;
        rotation = mRotation;
        opacity = mOpacity;
        horizontalFlip = mHorizontalFlip;
        verticalFlip = mVerticalFlip;
    }
    if (dirty) {
        const Vec2 anchor = trackAnchorPoint();
        Mat4 m(true);
        // Moves the picture's middle to the origin, so that flip, scale and rotation turn around
        // it and the position denotes where the middle goes.
        m.translate(-anchor.x, -anchor.y, 0);
        if (horizontalFlip || verticalFlip) {
            Mat4 flip(true);
            flip.scale(horizontalFlip ? -1.0f : 1.0f, verticalFlip ? -1.0f : 1.0f, 1.0f);
            // The flip is applied after the shift and so mirrors around the middle. At a width of
            // 640, the left edge goes from 0 to -320 and then to 320, which is where the right
            // edge was.
            m = flip * m;
        }
        setLayerLocalAETransform(m);
        // The anchor is already part of the local transform; setting it here as well would shift
        // the picture twice.
        setAnchorAtTime(Vec3(0, 0, 0), 0);
        if (!animated) {
            setPositionAtTime(Vec3(position.x, position.y, 0), 0);
            setScaleAtTime(Vec3(scale.x, scale.y, 1), 0);
            setRotationAtTime(Vec3(0, 0, rotation), 0);
            setAlphaAtTime(opacity, 0);
        } else {
            // Position and scale are neutral here because the parent layer carries them below;
            // held by both, they would take effect twice. The rotation stays on the track's layer
            // in either mode.
            setPositionAtTime(Vec3(0, 0, 0), 0);
            setRotationAtTime(Vec3(0, 0, rotation), 0);
            setScaleAtTime(Vec3(1, 1, 1), 0);
            RenderNullLayer* parent = mTrackAnimationManager->parentLayer();
            parent->setAnchorAtTime(Vec3(0, 0, 0), 0);
            parent->setScaleAtTime(Vec3(scale.x, scale.y, 1), 0);
            parent->setPositionAtTime(Vec3(position.x, position.y, 0), 0);
        }
    }
    // Runs for every animated frame, even with an unchanged placement, since the animation's alpha
    // changes by itself. The two are multiplied: a track opacity of 0.8 and an animated alpha of
    // 0.5 give 0.4.
    if (animated) {
        const float alpha = opacity * mTrackAnimationManager->animateLayer()->getAlpha(0);
        // Leaves the layer's alpha alone when the difference is too small to see, which avoids a
        // property change per frame while the animation holds its alpha.
        if (std::fabs(alpha - getAlpha(0)) > kPlacementTolerance) {
            setAlphaAtTime(alpha, 0);
        }
    }
}

void QKRenderTrackImpl::addToGroup(const std::string& groupId) {
    mGroupId = groupId;
}

// The group id is just a label on the track; clearing it takes the track out of its group.
void QKRenderTrackImpl::removeFromGroup() {
    mGroupId.clear();
}

// Writes the form that loadTrackFromJson reads. The key names and the order within the arrays are
// the file format, so both methods have to be changed together.
void QKRenderTrackImpl::toJson(QKJsonWriter& writer) {
    writer.Key("type");
    writer.Int(static_cast<int>(trackType()));
    writer.Key("base");
    writer.StartObject();
    const std::string id = trackId();
    writer.Key("id");
    writer.String(id.data(), static_cast<rapidjson::SizeType>(id.size()));
    writer.Key("enable");
    writer.Bool(enabled());
    writer.Key("loop");
    writer.Bool(loop());
    writer.Key("t_sta");
    writeJsonDouble(writer, mStart);
    writer.Key("t_off");
    // Offset and duration are written in source time, that is, track time multiplied by
    // averageSpeed().
    writeJsonDouble(writer, mSourceOffset);
    writer.Key("t_dur");
    writeJsonDouble(writer, mSourceDuration);
    writer.Key("h_flip");
    writer.Bool(horizontalFlippedTrack());
    writer.Key("v_flip");
    writer.Bool(verticalFlippedTrack());
    const QKDNVec2 position = trackPosition();
    const QKDNVec2 scale = trackScale();
    writer.Key("mat");
    writer.StartArray();
    // The loader reads these by index: position x and y, scale x and y, rotation, opacity.
    for (float value : {position.x, position.y, scale.x, scale.y, trackRotation(), trackOpacity()}) {
        writeJsonDouble(writer, static_cast<double>(value));
    }
    writer.EndArray();
    QKUtilTools::extraDataToJson(fields(), writer);
    // Empty lists are left out, here and below, so that loading the track does not create managers
    // it has no use for.
    if (mGenericEffectManager && mGenericEffectManager->numGenericEffects() > 0) {
        writer.Key("g_eff");
        mGenericEffectManager->toJson(writer);
    }
    if (mFilterManager && mFilterManager->numFilters() > 0) {
        writer.Key("f_eff");
        mFilterManager->toJson(writer);
    }
    if (mVideoEffectManager && mVideoEffectManager->numVideoEffects() > 0) {
        writer.Key("v_eff");
        mVideoEffectManager->toJson(writer);
    }
    if (mAnimationManager && mAnimationManager->numAnimations() > 0) {
        writer.Key("va_eff");
        mAnimationManager->toJson(writer);
    }
    if (mTrackAnimationManager && mTrackAnimationManager->numTrackAnimations() > 0) {
        writer.Key("ta_eff");
        mTrackAnimationManager->toJson(writer);
    }
    if (hasTransition()) {
        writer.Key("tran");
        mTransition->toJson(writer);
    }
    writer.Key("keyframe");
    writer.StartArray();
    {
        std::lock_guard<std::mutex> lock(mKeyframeMutex);
        for (QKKeyframeManagerImpl* keyframes : mKeyframeManagers) {
            if (keyframes) {
                keyframes->toJson(writer);
            } else {
                // An empty slot is written as null to keep its place, because the position in the
                // array tells the keyframe type.
                writer.Null();
            }
        }
    }
    writer.EndArray();
    writer.EndObject();
}

// Gives the factors from the document's size to the composite's size. On false, fx and fy are left
// as they were. A document of 1280 x 720 in a composite of 1920 x 1080 gives 1.5 for both.
bool QKRenderTrackImpl::rescaleFactors(float& fx, float& fy) {
    QKEditServices* edit = editManager();
    RenderComp* comp = parentComp();
    if (!edit || !comp || !mComposite->needRescale()) {
        return false;
    }
    const int wd = edit->documentWidth;
    const int hd = edit->documentHeight;
    // Besides the case where the sizes already match, this keeps a missing document size of 0 from
    // becoming a divisor.
    if (wd <= 0 || hd <= 0 || (comp->width(false) == wd && comp->height(false) == hd)) {
        return false;
    }
    fx = static_cast<float>(mComposite->width()) / static_cast<float>(wd);
    fy = static_cast<float>(mComposite->height()) / static_cast<float>(hd);
    return true;
}

// The caller holds mKeyframeMutex. Just positions and scales depend on the composite's size;
// opacity and rotation keyframes stay as they are.
void QKRenderTrackImpl::rescaleKeyframesLocked(float fx, float fy) {
    if (QKKeyframeManagerImpl* positions = mKeyframeManagers[QKDNKeyframeTypePosition]) {
        positions->forEachValue([fx, fy](QKDNVariant& value) {
            if (value.isVec2()) {
                const QKDNVec2 v = value.getVec2();
                value = QKDNVariant(QKDNVec2{v.x * fx, v.y * fy});
            }
        });
    }
    if (QKKeyframeManagerImpl* scales = mKeyframeManagers[QKDNKeyframeTypeScale]) {
        scales->forEachValue([fx](QKDNVariant& value) {
            if (value.isVec2()) {
                const QKDNVec2 v = value.getVec2();
                // Both axes take fx, which keeps the picture's proportions. With fx 1.5 and fy 2,
                // a position of (100, 100) becomes (150, 200), but a scale of (1, 1) becomes (1.5,
                // 1.5). The placement in loadTrackFromJson follows the same rule.
                value = QKDNVariant(QKDNVec2{v.x * fx, v.y * fx});
            }
        });
    }
}

// Fails if the value or its "base" member is not an object. Inside base, entries with a wrong type
// are passed over and the track keeps its present value for them.
bool QKRenderTrackImpl::loadTrackFromJson(const rapidjson::Value& json) {
    if (!json.IsObject()) {
        return false;
    }
    auto type = json.FindMember("type");
    if (type != json.MemberEnd() && type->value.IsInt()) {
        mTrackType = static_cast<QKDNTrackType>(type->value.GetInt());
    }
    auto baseMember = json.FindMember("base");
    if (baseMember == json.MemberEnd() || !baseMember->value.IsObject()) {
        return false;
    }
    const rapidjson::Value& base = baseMember->value;
    float fx = 1.0f;
    float fy = 1.0f;
    // Worked out once, so that the placement and the position and scale keyframes are converted
    // with the same factors.
    const bool rescale = rescaleFactors(fx, fy);
    for (const auto& member : base.GetObject()) {
        const std::string key(member.name.GetString(), member.name.GetStringLength());
        const rapidjson::Value& value = member.value;
        if (key == "id" && value.IsString()) {
            mTrackId.assign(value.GetString(), value.GetStringLength());
        } else if (key == "enable" && value.IsBool()) {
            setEnable(value.GetBool());
        } else if (key == "loop" && value.IsBool()) {
            setLoop(value.GetBool());
        } else if (key == "t_off" && value.IsNumber()) {
            setOffsetTime(value.GetDouble());
        } else if (key == "t_dur" && value.IsNumber()) {
            setDuration(value.GetDouble());
        } else if (key == "t_sta" && value.IsNumber()) {
            setStartTime(value.GetDouble());
        } else if (key == "h_flip" && value.IsBool()) {
            setTrackHorizontalFlip(value.GetBool());
        } else if (key == "v_flip" && value.IsBool()) {
            setTrackVerticalFlip(value.GetBool());
        } else if (key == "mat" && value.IsArray()) {
            const auto& mat = value.GetArray();
            // All six numbers are checked before one is used, so a short or damaged array leaves
            // the placement as it was instead of changing half of it. Further elements are
            // ignored.
            bool numbers = mat.Size() >= 6;
            for (rapidjson::SizeType i = 0; numbers && i < 6; ++i) {
                numbers = mat[i].IsNumber();
            }
            if (!numbers) {
                continue;
            }
            float px = static_cast<float>(mat[0].GetDouble());
            float py = static_cast<float>(mat[1].GetDouble());
            float sx = static_cast<float>(mat[2].GetDouble());
            float sy = static_cast<float>(mat[3].GetDouble());
            if (rescale) {
                px *= fx;
                py *= fy;
                sx *= fx;
                sy *= fx;
            }
            setTrackPosition(px, py);
            setTrackScale(sx, sy);
            setTrackRotation(static_cast<float>(mat[4].GetDouble()));
            setTrackOpacity(static_cast<float>(mat[5].GetDouble()));
        } else if (key == "g_eff" && value.IsObject()) {
            // The manager is made just when its key is present, which matches toJson leaving out
            // empty lists.
            ensureGenericEffectManager()->loadFromJson(value);
        } else if (key == "f_eff" && value.IsObject()) {
            ensureFilterManager()->loadFromJson(value);
        } else if (key == "v_eff" && value.IsObject()) {
            ensureVideoEffectManager()->loadFromJson(value);
        } else if (key == "va_eff" && value.IsObject()) {
            ensureAnimationManager()->loadFromJson(value);
        } else if (key == "ta_eff" && value.IsObject()) {
            ensureTrackAnimationManager()->loadFromJson(value);
        } else if (key == "tran" && value.IsObject()) {
            setTransitionFromJson(value);
        } else if (key == "keyframe" && value.IsArray()) {
            std::lock_guard<std::mutex> lock(mKeyframeMutex);
            const auto& slots = value.GetArray();
            // The index is the keyframe type, and there are four of them; more entries would run
            // past the slots. An entry that is null leaves its slot alone.
            for (rapidjson::SizeType i = 0; i < slots.Size() && i < 4; ++i) {
                if (!slots[i].IsObject()) {
                    continue;
                }
                // The old list is replaced under the mutex, because updateKeyframeData may be
                // walking the slots for a frame.
                delete mKeyframeManagers[i];
                mKeyframeManagers[i] = new QKKeyframeManagerImpl(this, slots[i]);
            }
            if (rescale) {
                rescaleKeyframesLocked(fx, fy);
            }
        }
    }
    QKUtilTools::jsonToExtraData(base, fields());
    // Needed because the setters don't raise the flag for values within the tolerance of the
    // present ones.
    markTransformDirty();
    return true;
}

// ---- timing ----

bool QKRenderTrackImpl::enabled() {
    return mTrackEnabled;
}

// The enabled and loop flags are atomics, so the editing and rendering code can exchange them
// without a mutex.
void QKRenderTrackImpl::setEnable(bool enable) {
    mTrackEnabled = enable;
}

bool QKRenderTrackImpl::loop() {
    return mLoop;
}

void QKRenderTrackImpl::setLoop(bool loop) {
    mLoop = loop;
}

// Returns a copy, so a caller that combines fields, such as in point minus start, works with
// values from the same change.
QKRenderTrackImpl::Timing QKRenderTrackImpl::timing() const {
    std::lock_guard<std::mutex> lock(mTimingMutex);
    return mTiming;
}

// Common path of the timing setters: change the stored timing, mark it for applyTiming, refresh
// the effects. The callback runs with mTimingMutex held, so it must not call timing() or another
// setter, which would lock the same mutex again. updateTimeLine runs after the lock is released,
// so what it calls may read the timing.
template <class Change>
void QKRenderTrackImpl::changeTiming(Change change) {
    {
        std::lock_guard<std::mutex> lock(mTimingMutex);
        change(mTiming);
        mTimingChanged = true;
    }
    updateTimeLine();
}

// Moves the stored timing to the layer, away from the editing calls. It is called as the track is
// added for rendering and does nothing if no setter ran since the last time.
void QKRenderTrackImpl::applyTiming() {
    Timing now;
    {
        std::lock_guard<std::mutex> lock(mTimingMutex);
        if (!mTimingChanged) {
            return;
        }
        now = mTiming;
        // Cleared under the same lock that covers the copy, so a change made right after it is
        // marked again and applied next time.
        mTimingChanged = false;
    }
    const double fps = parentFps();
    // The base versions are called on purpose: the overrides would run updateTimeLine each time,
    // which changeTiming has already done.
    RenderAVLayer::setLayerStartTime(TimeUnit(now.start, fps));
    RenderAVLayer::setLayerInPoint(TimeUnit(now.inPoint, fps));
    RenderAVLayer::setLayerDuration(TimeUnit(now.duration, fps));
    RenderAVLayer::setStretch(now.stretch);
}

// Just stored here; the layer takes it over in applyTiming. Unlike the setters below, it doesn't
// refresh the effects' timelines.
void QKRenderTrackImpl::setTrackStretch(double stretch) {
    std::lock_guard<std::mutex> lock(mTimingMutex);
    mTiming.stretch = stretch;
    mTimingChanged = true;
}

// Moves the whole track: the in point follows and keeps its distance. A source offset of 4 at
// speed 2 is 2 seconds on the track, so a start of 10 puts the in point at 12.
void QKRenderTrackImpl::setStartTime(double time) {
    mStart = time;
    const double inPoint = time + mSourceOffset / averageSpeed();
    changeTiming([&](Timing& timing) {
        timing.start = time;
        timing.inPoint = inPoint;
    });
}

// The offset comes in track time and is stored in source time. The start stays and the in point
// moves: with start 10 and speed 2, an offset of 2 is stored as 4 and puts the in point at 12.
void QKRenderTrackImpl::setOffsetTime(double offset) {
    mSourceOffset = offset * averageSpeed();
    changeTiming([&](Timing& timing) { timing.inPoint = timing.start + offset; });
}

// Takes track time as well: 3 seconds at speed 2 are kept as 6 seconds of source, while the timing
// gets the 3.
void QKRenderTrackImpl::setDuration(double duration) {
    mSourceDuration = duration * averageSpeed();
    changeTiming([&](Timing& timing) { timing.duration = duration; });
}

// Here the time is where the track becomes visible, not where it starts, so the start is found by
// going back by the offset. With an offset of 2, moving to 12 gives start 10 and in point 12.
void QKRenderTrackImpl::moveToTime(double time) {
    const double offset = mSourceOffset / averageSpeed();
    mStart = time - offset;
    changeTiming([&](Timing& timing) {
        timing.start = time - offset;
        timing.inPoint = time;
    });
}

double QKRenderTrackImpl::trackStartTime() {
    return timing().start;
}

double QKRenderTrackImpl::trackDisplayTime() {
    return timing().inPoint;
}

// Derived from the timing and therefore in track time, in contrast to mSourceOffset.
double QKRenderTrackImpl::trackOffsetTime() {
    const Timing now = timing();
    return now.inPoint - now.start;
}

double QKRenderTrackImpl::trackDuration() {
    return timing().duration;
}

// Uses the stored timing, so a change counts at once, even before applyTiming has given it to the
// layer. With a stretch of practically zero, nothing is visible.
bool QKRenderTrackImpl::visibleAtTime(double time) {
    if (std::fabs(static_cast<float>(stretch())) <= 1e-6f) {
        return false;
    }
    // The layer's test on the times last set.
    const Timing now = timing();
    const double end = now.inPoint + now.duration;
    // A negative duration puts the end before the in point, so the bounds are sorted: in point 5
    // and duration -2 cover 3 to 5. The lower bound belongs to the span and the upper doesn't, so
    // of two tracks meeting at 5 just the later one is visible there.
    const double lower = std::min(now.inPoint, end);
    const double upper = std::max(now.inPoint, end);
    return DnSecondsGEqualThan(time, lower, true) && DnSecondsLessThan(time, upper, true);
}

QKDNTrackType QKRenderTrackImpl::trackType() {
    return mTrackType;
}

std::string QKRenderTrackImpl::trackId() {
    return mTrackId;
}

std::string QKRenderTrackImpl::groupId() {
    return mGroupId;
}

QKDNComposite* QKRenderTrackImpl::composite() {
    return mComposite ? mComposite->publicComposite() : nullptr;
}

// ---- placement ----

QKDNVec2 QKRenderTrackImpl::trackPosition() {
    // The getters lock too, because keyframes write the placement while a frame is being prepared;
    // without the lock x and y could come from different changes.
    std::lock_guard<std::mutex> lock(mPlacementMutex);
    return toPublic(mPosition);
}

QKDNVec2 QKRenderTrackImpl::trackScale() {
    std::lock_guard<std::mutex> lock(mPlacementMutex);
    return toPublic(mScale);
}

float QKRenderTrackImpl::trackRotation() {
    std::lock_guard<std::mutex> lock(mPlacementMutex);
    return mRotation;
}

float QKRenderTrackImpl::trackOpacity() {
    std::lock_guard<std::mutex> lock(mPlacementMutex);
    return mOpacity;
}

// Builds the transform from position, scale and rotation alone. Flips and opacity are not part of
// it and have to be asked for separately.
QKDNAffine QKRenderTrackImpl::trackTransform() {
    std::lock_guard<std::mutex> lock(mPlacementMutex);
    Affine affine(true);
    affine.set(Vec2(0, 0), mPosition, mScale, mRotation);
    return toPublic(affine);
}

// Keyframes call the placement setters for every frame. Returning early for an equal value keeps
// the transform from being rebuilt while the value rests.
void QKRenderTrackImpl::setTrackOpacity(float opacity) {
    std::lock_guard<std::mutex> lock(mPlacementMutex);
    if (std::fabs(opacity - mOpacity) <= kPlacementTolerance) {
        return;
    }
    mOpacity = opacity;
    mTransformDirty = true;
}

void QKRenderTrackImpl::setTrackPosition(float x, float y) {
    std::lock_guard<std::mutex> lock(mPlacementMutex);
    // Both axes have to be within the tolerance for the call to be dropped; a move along one axis
    // is enough to store both.
    if (std::fabs(x - mPosition.x) <= kPlacementTolerance && std::fabs(y - mPosition.y) <= kPlacementTolerance) {
        return;
    }
    mPosition = Vec2(x, y);
    mTransformDirty = true;
}

void QKRenderTrackImpl::setTrackScale(float x, float y) {
    std::lock_guard<std::mutex> lock(mPlacementMutex);
    if (std::fabs(x - mScale.x) <= kPlacementTolerance && std::fabs(y - mScale.y) <= kPlacementTolerance) {
        return;
    }
    mScale = Vec2(x, y);
    mTransformDirty = true;
}

void QKRenderTrackImpl::setTrackRotation(float degrees) {
    std::lock_guard<std::mutex> lock(mPlacementMutex);
    if (std::fabs(degrees - mRotation) <= kPlacementTolerance) {
        return;
    }
    mRotation = degrees;
    mTransformDirty = true;
}

// The inverse of trackTransform: splits the transform into position, scale and rotation. Flips and
// opacity keep their values. A skew has no field to go to, so trackTransform won't return it
// afterwards.
void QKRenderTrackImpl::setTrackTransform(const QKDNAffine& transform) {
    Mat4 m(true);
    m.setWithAffine(toCore(transform));
    Vec3 translation;
    Quaternion rotation;
    Vec3 scale;
    m.decompose(translation, rotation, scale);
    Euler euler;
    euler.setWithQuaternion(rotation, static_cast<Euler::RotationOrder>(0));
    std::lock_guard<std::mutex> lock(mPlacementMutex);
    mPosition = Vec2(translation.x, translation.y);
    mScale = Vec2(scale.x, scale.y);
    // Radians to degrees, which is what mRotation holds: 1.5708 becomes 90.
    mRotation = euler.z * 57.29578f;
    mTransformDirty = true;
}

// Centres the track and scales it evenly to the composite less the margin on each side. Rotation
// is reset, while flips and opacity stay. If a size is missing, the placement is left unchanged.
void QKRenderTrackImpl::fitToComposite(bool fill, int margin) {
    const int w = trackWidth();
    const int h = trackHeight();
    RenderComp* comp = mComposite->renderComp();
    if (w <= 0 || h <= 0 || !comp) {
        DNLogError("QKRenderTrackImpl: track %s of size %d x %d cannot be fitted", mTrackId.c_str(), w, h);
        return;
    }
    const float compWidth = static_cast<float>(comp->width(false));
    const float compHeight = static_cast<float>(comp->height(false));
    const float kx = (compWidth - 2.0f * static_cast<float>(margin)) / static_cast<float>(w);
    const float ky = (compHeight - 2.0f * static_cast<float>(margin)) / static_cast<float>(h);
    // The larger factor covers the whole area, the smaller one shows the whole picture. For a 1000
    // x 1000 track in 1920 x 1080 without margin, kx is 1.92 and ky 1.08: filling takes 1.92 and
    // cuts off top and bottom, fitting takes 1.08.
    const float k = fill ? std::max(kx, ky) : std::min(kx, ky);
    std::lock_guard<std::mutex> lock(mPlacementMutex);
    mPosition = Vec2(compWidth * 0.5f, compHeight * 0.5f);
    mRotation = 0;
    mScale = Vec2(k, k);
    mTransformDirty = true;
}

bool QKRenderTrackImpl::verticalFlippedTrack() {
    std::lock_guard<std::mutex> lock(mPlacementMutex);
    return mVerticalFlip;
}

bool QKRenderTrackImpl::horizontalFlippedTrack() {
    std::lock_guard<std::mutex> lock(mPlacementMutex);
    return mHorizontalFlip;
}

void QKRenderTrackImpl::setTrackVerticalFlip(bool flip) {
    std::lock_guard<std::mutex> lock(mPlacementMutex);
    mVerticalFlip = flip;
    mTransformDirty = true;
}

void QKRenderTrackImpl::setTrackHorizontalFlip(bool flip) {
    std::lock_guard<std::mutex> lock(mPlacementMutex);
    mHorizontalFlip = flip;
    mTransformDirty = true;
}

// The size before the render resolution ratio is applied; getEffectTempTexture converts it where
// real pixels are needed.
int QKRenderTrackImpl::trackWidth() {
    return width(false);
}

int QKRenderTrackImpl::trackHeight() {
    return height(false);
}

// Without a render comp the test is made for time 0.
bool QKRenderTrackImpl::visibleAtCompositeTime() {
    RenderComp* node = mComposite->renderComp();
    return visibleAtTime(node ? node->currentLocalTime().seconds() : 0.0);
}

// The point is in the coordinates that the track's position uses. A track that is not visible at
// the composite's current time can't be hit.
bool QKRenderTrackImpl::trackHitTest(float x, float y) {
    if (!visibleAtCompositeTime()) {
        return false;
    }
    return hitTestBox(x, y, trackAnchorPoint());
}

// Tests a point against the track's box as placed, with a as the point of the box that lies on the
// track's position. Flips can be ignored with the anchor in the middle, as mirroring maps the box
// onto itself.
bool QKRenderTrackImpl::hitTestBox(float x, float y, const Vec2& a) {
    const float w = static_cast<float>(trackWidth());
    const float h = static_cast<float>(trackHeight());
    const Affine m = toCore(trackTransform());
    // The corners go around the box in order, because the loop below takes neighbours in the array
    // as the ends of an edge.
    Vec2 corners[4] = {Vec2(0 - a.x, 0 - a.y), Vec2(w - a.x, 0 - a.y), Vec2(w - a.x, h - a.y),
                       Vec2(0 - a.x, h - a.y)};
    for (Vec2& corner : corners) {
        m.transform(corner);
    }
    bool inside = false;
    // Counts the edges crossed by a line going from the point towards larger x; an odd count means
    // inside. j trails i by one and starts at 3, which closes the box from the last corner to the
    // first.
    for (int i = 0, j = 3; i < 4; j = i++) {
        const float xi = corners[i].x;
        const float yi = corners[i].y;
        const float xj = corners[j].x;
        const float yj = corners[j].y;
        // The first test takes just edges with one end above y and one not, so level edges drop
        // out and yj - yi can't be 0 in the division. For a box from (0, 0) to (100, 50) and the
        // point (30, 20), the edge at x = 100 counts and the one at x = 0 doesn't: one crossing,
        // inside.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) {
            inside = !inside;
        }
    }
    return inside;
}

// ---- keyframes ----

long QKRenderTrackImpl::keyOf(long time) {
    // Keyframes are stored by source time in milliseconds. The small addition keeps a product that
    // lands just below a whole number from being cut down: 100 at speed 1.15 computes to
    // 114.99999999999999 and still gives 115.
    return static_cast<long>(static_cast<double>(time) * averageSpeed() + 0.001);
}

// Tells if a value has the kind its property needs: a number or a pair. It is asked before values
// are stored and before getFloat or getVec2 is used on them.
bool QKRenderTrackImpl::suits(QKDNKeyframeType type, const QKDNVariant& value) {
    switch (type) {
    case QKDNKeyframeTypeOpacity:
    case QKDNKeyframeTypeRotation:
        return value.isNumber();
    case QKDNKeyframeTypePosition:
    case QKDNKeyframeTypeScale:
        return value.isVec2();
    default:
        return false;
    }
}

// Adds a key at a track time and makes the list for that property if it has none yet. Returns
// false, with nothing created, for an unknown type, a value of the wrong kind or interpolator 32.
bool QKRenderTrackImpl::addKeyframeData(QKDNKeyframeType type, long time, const QKDNVariant& value,
                                        QKDNProgressInterpolatorType interpolator) {
    if (!validSlot(type) || interpolator == QKDNProgressInterpolatorType(32) || !suits(type, value)) {
        return false;
    }
    QKKeyframeManagerImpl* keyframes = nullptr;
    {
        std::lock_guard<std::mutex> lock(mKeyframeMutex);
        // A reference to the array element, so assigning a new list fills the slot itself.
        QKKeyframeManagerImpl*& slot = mKeyframeManagers[static_cast<size_t>(type)];
        if (!slot) {
            slot = new QKKeyframeManagerImpl(this);
        }
        keyframes = slot;
    }
    return keyframes->addKeyframe(keyOf(time), value, interpolator);
}

// As above, but the course between the keys is given by a path in place of a listed interpolator.
bool QKRenderTrackImpl::addKeyframeData(QKDNKeyframeType type, long time, const QKDNVariant& value,
                                        const QKDNSegmentPath& path) {
    if (!validSlot(type) || !suits(type, value)) {
        return false;
    }
    QKKeyframeManagerImpl* keyframes = nullptr;
    {
        std::lock_guard<std::mutex> lock(mKeyframeMutex);
        QKKeyframeManagerImpl*& slot = mKeyframeManagers[static_cast<size_t>(type)];
        if (!slot) {
            slot = new QKKeyframeManagerImpl(this);
        }
        keyframes = slot;
    }
    return keyframes->addKeyframe(keyOf(time), value, path);
}

// Changes an existing key. Unlike addKeyframeData it makes no list, so it returns false for a
// property without keyframes.
bool QKRenderTrackImpl::setKeyframeData(QKDNKeyframeType type, long time, const QKDNVariant& value) {
    if (!validSlot(type) || !suits(type, value)) {
        return false;
    }
    QKKeyframeManagerImpl* keyframes = mKeyframeManagers[static_cast<size_t>(type)];
    return keyframes && keyframes->setKeyframeData(keyOf(time), value);
}

// Takes the key as stored, as the map from keyframes() has it, and not a track time. At speed 2
// the keyframe added at 500 has the key 1000.
bool QKRenderTrackImpl::setKeyframeInterpolator(QKDNKeyframeType type, long key,
                                                QKDNProgressInterpolatorType interpolator) {
    if (!validSlot(type) || interpolator == QKDNProgressInterpolatorType(32)) {
        return false;
    }
    QKKeyframeManagerImpl* keyframes = mKeyframeManagers[static_cast<size_t>(type)];
    return keyframes && keyframes->setKeyframeInterpolator(key, interpolator);
}

bool QKRenderTrackImpl::setKeyframeInterpolator(QKDNKeyframeType type, long key, const QKDNSegmentPath& path) {
    if (!validSlot(type)) {
        return false;
    }
    QKKeyframeManagerImpl* keyframes = mKeyframeManagers[static_cast<size_t>(type)];
    return keyframes && keyframes->setKeyframeInterpolator(key, path);
}

// Returns 0 for an invalid type or a property without keyframes; from and to are then left
// untouched.
float QKRenderTrackImpl::keyframeInterpolateRatio(QKDNKeyframeType type, long key, QKDNVariant& from,
                                                  QKDNVariant& to) {
    if (!validSlot(type)) {
        return 0;
    }
    QKKeyframeManagerImpl* keyframes = mKeyframeManagers[static_cast<size_t>(type)];
    return keyframes ? keyframes->keyframeInterpolateRatio(key, from, to) : 0.0f;
}

void QKRenderTrackImpl::removeKeyframeData(QKDNKeyframeType type, long time) {
    if (!validSlot(type)) {
        return;
    }
    QKKeyframeManagerImpl* keyframes = mKeyframeManagers[static_cast<size_t>(type)];
    if (!keyframes) {
        return;
    }
    const long key = keyOf(time);
    // Removing the last key goes through clearKeyFrames, which deletes the list and lets the
    // property keep a value. That call locks mKeyframeMutex itself, so the lock for the ordinary
    // case is taken after it; holding it earlier would block forever.
    if (keyframes->keyframeSize() == 1 && keyframes->hasKeyframe(key)) {
        clearKeyFrames(type);
        return;
    }
    std::lock_guard<std::mutex> lock(mKeyframeMutex);
    keyframes->removeKeyframe(key);
}

int QKRenderTrackImpl::keyframeSize(QKDNKeyframeType type) {
    if (!validSlot(type)) {
        return 0;
    }
    QKKeyframeManagerImpl* keyframes = mKeyframeManagers[static_cast<size_t>(type)];
    return keyframes ? static_cast<int>(keyframes->keyframeSize()) : 0;
}

std::map<long, QKDNKeyFrameData> QKRenderTrackImpl::keyframes(QKDNKeyframeType type) {
    if (!validSlot(type)) {
        return {};
    }
    QKKeyframeManagerImpl* keyframes = mKeyframeManagers[static_cast<size_t>(type)];
    return keyframes ? keyframes->keyframes() : std::map<long, QKDNKeyFrameData>();
}

void QKRenderTrackImpl::clearKeyFrames(QKDNKeyframeType type) {
    if (!validSlot(type)) {
        return;
    }
    std::lock_guard<std::mutex> lock(mKeyframeMutex);
    clearKeyFramesLocked(type);
}

// The caller holds mKeyframeMutex. The setters called below take mPlacementMutex, so the order is
// keyframes first, placement second, as in updateKeyframeData. Code that holds the placement lock
// must not ask for the keyframe lock.
void QKRenderTrackImpl::clearKeyFramesLocked(QKDNKeyframeType type) {
    QKKeyframeManagerImpl*& slot = mKeyframeManagers[static_cast<size_t>(type)];
    if (!slot) {
        return;
    }
    // Fetched before the list is deleted: the value it returns becomes the property's fixed value.
    // If it is of the wrong kind, the property stays as the last frame or setter left it.
    const QKDNVariant value = slot->clearKeyframes();
    delete slot;
    slot = nullptr;
    if (!suits(type, value)) {
        return;
    }
    switch (type) {
    case QKDNKeyframeTypeOpacity:
        setTrackOpacity(value.getFloat());
        break;
    case QKDNKeyframeTypeRotation:
        setTrackRotation(value.getFloat());
        break;
    case QKDNKeyframeTypePosition:
        setTrackPosition(value.getVec2().x, value.getVec2().y);
        break;
    case QKDNKeyframeTypeScale:
        setTrackScale(value.getVec2().x, value.getVec2().y);
        break;
    default:
        break;
    }
}

// Writes the keyframed values for a local time into the placement. A property with keyframes is
// thus overwritten for each frame, and a value set by hand lasts until the next one.
void QKRenderTrackImpl::updateKeyframeData(long ms) {
    std::lock_guard<std::mutex> lock(mKeyframeMutex);
    // Must round in the same way as keyOf, or a frame exactly on a keyframe would look up a
    // neighbouring key.
    const long key = static_cast<long>(static_cast<double>(ms) * averageSpeed() + 0.001);
    for (int slot = QKDNKeyframeTypeOpacity; slot <= QKDNKeyframeTypeRotation; ++slot) {
        QKKeyframeManagerImpl* keyframes = mKeyframeManagers[static_cast<size_t>(slot)];
        if (!keyframes) {
            continue;
        }
        const QKDNKeyframeType type = static_cast<QKDNKeyframeType>(slot);
        const QKDNVariant value = keyframes->getValue(key);
        // A list emptied by removals keeps the property as it is.
        if (!suits(type, value)) {
            continue;
        }
        switch (type) {
        case QKDNKeyframeTypeOpacity:
            setTrackOpacity(value.getFloat());
            break;
        case QKDNKeyframeTypePosition:
            setTrackPosition(value.getVec2().x, value.getVec2().y);
            break;
        case QKDNKeyframeTypeScale:
            setTrackScale(value.getVec2().x, value.getVec2().y);
            break;
        case QKDNKeyframeTypeRotation:
            setTrackRotation(value.getFloat());
            break;
        default:
            break;
        }
    }
}

// ---- effect lists ----

QKFilterManager* QKRenderTrackImpl::ensureFilterManager() {
    // The ensure methods make their manager under mLazyMutex, so two threads asking at once get
    // the same one. The mutex can't be locked twice by one thread, so they must not be called
    // where it is already held, as inside getEffectComp.
    std::lock_guard<std::mutex> lock(mLazyMutex);
    if (!mFilterManager) {
        mFilterManager = new QKFilterManager(this);
    }
    return mFilterManager;
}

QKAnimationManager* QKRenderTrackImpl::ensureAnimationManager() {
    std::lock_guard<std::mutex> lock(mLazyMutex);
    if (!mAnimationManager) {
        mAnimationManager = new QKAnimationManager(this);
    }
    return mAnimationManager;
}

QKVideoEffectManager* QKRenderTrackImpl::ensureVideoEffectManager() {
    std::lock_guard<std::mutex> lock(mLazyMutex);
    if (!mVideoEffectManager) {
        mVideoEffectManager = new QKVideoEffectManager(this);
    }
    return mVideoEffectManager;
}

QKGenericEffectManager* QKRenderTrackImpl::ensureGenericEffectManager() {
    std::lock_guard<std::mutex> lock(mLazyMutex);
    if (!mGenericEffectManager) {
        mGenericEffectManager = new QKGenericEffectManager(this);
    }
    return mGenericEffectManager;
}

QKTrackAnimationManager* QKRenderTrackImpl::ensureTrackAnimationManager() {
    std::lock_guard<std::mutex> lock(mLazyMutex);
    if (!mTrackAnimationManager) {
        mTrackAnimationManager = new QKTrackAnimationManager(this);
    }
    return mTrackAnimationManager;
}

// Reports -201 for an invalid resource, -202 for one of another type, -301 on a text track, -1 if
// the manager makes no effect, and 0 on success. The manager is fetched after the checks, so a
// refused call creates none.
QKDNFilterEffect* QKRenderTrackImpl::addFilter(const QKDNResource& resource, double duration, int index,
                                               QKDN_ERROR_CODE* error) {
    if (!resource.isValid()) {
        setError(error, -201);
        return nullptr;
    }
    if (resource.resourceType() != QKDNResourceTypeFilter) {
        setError(error, -202);
        return nullptr;
    }
    if (isTextTrack()) {
        setError(error, -301);
        return nullptr;
    }
    QKFilterEffectImpl* effect = ensureFilterManager()->addFilter(resource, index, duration);
    if (!effect) {
        setError(error, -1);
        return nullptr;
    }
    setError(error, 0);
    return effect;
}

QKDNFilterEffect* QKRenderTrackImpl::addFilterByCopy(QKDNFilterEffect* effect, int index, QKDN_ERROR_CODE* error) {
    if (isTextTrack()) {
        setError(error, -301);
        return nullptr;
    }
    // The cast gives null for a null effect and for one of another class; both are reported as
    // -201.
    auto* source = dynamic_cast<QKFilterEffectImpl*>(effect);
    QKFilterEffectImpl* copy = source ? ensureFilterManager()->addFilterByCopy(source, index) : nullptr;
    setError(error, copy ? 0 : -201);
    return copy;
}

bool QKRenderTrackImpl::removeFilter(const std::string& id) {
    return ensureFilterManager()->removeFilter(id);
}

QKDNFilterEffect* QKRenderTrackImpl::getFilter(const std::string& id) {
    return ensureFilterManager()->getFilter(id);
}

// Appends to out without clearing it. The detour through a second vector turns the implementation
// pointers into interface pointers, which vectors of different element types can't do by
// assignment. The other list getters work the same way.
void QKRenderTrackImpl::getFilters(std::vector<QKDNFilterEffect*>& out) {
    if (!mFilterManager) {
        return;
    }
    std::vector<QKFilterEffectImpl*> list;
    mFilterManager->getFilters(list);
    out.insert(out.end(), list.begin(), list.end());
}

int QKRenderTrackImpl::numFilters() {
    return mFilterManager ? mFilterManager->numFilters() : 0;
}

// Has no text track test, unlike filters, video effects and generic effects. The duration is set
// on the finished effect, as the manager's call doesn't take it.
QKDNAnimationEffect* QKRenderTrackImpl::addAnimation(const QKDNResource& resource, double duration, int index,
                                                     QKDN_ERROR_CODE* error) {
    if (!resource.isValid()) {
        setError(error, -201);
        return nullptr;
    }
    if (resource.resourceType() != QKDNResourceTypeAnimation) {
        setError(error, -202);
        return nullptr;
    }
    QKAnimationEffectImpl* effect = ensureAnimationManager()->addAnimation(resource, index);
    if (!effect) {
        setError(error, -1);
        return nullptr;
    }
    effect->setDuration(duration);
    setError(error, 0);
    return effect;
}

QKDNAnimationEffect* QKRenderTrackImpl::addAnimationByCopy(QKDNAnimationEffect* effect, int index,
                                                           QKDN_ERROR_CODE* error) {
    auto* source = dynamic_cast<QKAnimationEffectImpl*>(effect);
    QKAnimationEffectImpl* copy = source ? ensureAnimationManager()->addAnimationByCopy(source, index) : nullptr;
    setError(error, copy ? 0 : -201);
    return copy;
}

bool QKRenderTrackImpl::removeAnimation(const std::string& id) {
    return ensureAnimationManager()->removeAnimation(id);
}

QKDNAnimationEffect* QKRenderTrackImpl::getAnimation(const std::string& id) {
    return ensureAnimationManager()->getAnimation(id);
}

void QKRenderTrackImpl::getAnimations(std::vector<QKDNAnimationEffect*>& out) {
    if (!mAnimationManager) {
        return;
    }
    std::vector<QKAnimationEffectImpl*> list;
    mAnimationManager->getAnimations(list);
    out.insert(out.end(), list.begin(), list.end());
}

int QKRenderTrackImpl::numAnimations() {
    return mAnimationManager ? mAnimationManager->numAnimations() : 0;
}

// Same checks and codes as addFilter; the duration is set afterwards, as for animations.
QKDNVideoEffect* QKRenderTrackImpl::addVideoEffect(const QKDNResource& resource, double duration, int index,
                                                   QKDN_ERROR_CODE* error) {
    if (!resource.isValid()) {
        setError(error, -201);
        return nullptr;
    }
    if (resource.resourceType() != QKDNResourceTypeVideoEffect) {
        setError(error, -202);
        return nullptr;
    }
    if (isTextTrack()) {
        setError(error, -301);
        return nullptr;
    }
    QKVideoEffectImpl* effect = ensureVideoEffectManager()->addVideoEffect(resource, index);
    if (!effect) {
        setError(error, -1);
        return nullptr;
    }
    effect->setDuration(duration);
    setError(error, 0);
    return effect;
}

QKDNVideoEffect* QKRenderTrackImpl::addVideoEffectByCopy(QKDNVideoEffect* effect, int index,
                                                         QKDN_ERROR_CODE* error) {
    if (isTextTrack()) {
        setError(error, -301);
        return nullptr;
    }
    auto* source = dynamic_cast<QKVideoEffectImpl*>(effect);
    QKVideoEffectImpl* copy = source ? ensureVideoEffectManager()->addVideoEffectByCopy(source, index) : nullptr;
    setError(error, copy ? 0 : -201);
    return copy;
}

bool QKRenderTrackImpl::removeVideoEffect(const std::string& id) {
    return ensureVideoEffectManager()->removeVideoEffect(id);
}

QKDNVideoEffect* QKRenderTrackImpl::getVideoEffect(const std::string& id) {
    return ensureVideoEffectManager()->getVideoEffect(id);
}

void QKRenderTrackImpl::getVideoEffects(std::vector<QKDNVideoEffect*>& out) {
    if (!mVideoEffectManager) {
        return;
    }
    std::vector<QKVideoEffectImpl*> list;
    mVideoEffectManager->getVideoEffects(list);
    out.insert(out.end(), list.begin(), list.end());
}

int QKRenderTrackImpl::numVideoEffects() {
    return mVideoEffectManager ? mVideoEffectManager->numVideoEffects() : 0;
}

// Chosen by type and not by resource, so -201 and -202 don't occur here.
QKDNGenericEffect* QKRenderTrackImpl::addGenericEffect(QKDNGenericEffectType type, double duration, int index,
                                                       QKDN_ERROR_CODE* error) {
    if (isTextTrack()) {
        setError(error, -301);
        return nullptr;
    }
    QKGenericEffectImpl* effect = ensureGenericEffectManager()->addGenericEffect(type, index, duration);
    if (!effect) {
        setError(error, -1);
        return nullptr;
    }
    setError(error, 0);
    return effect;
}

QKDNGenericEffect* QKRenderTrackImpl::addGenericEffectByCopy(QKDNGenericEffect* effect, int index,
                                                             QKDN_ERROR_CODE* error) {
    if (isTextTrack()) {
        setError(error, -301);
        return nullptr;
    }
    auto* source = dynamic_cast<QKGenericEffectImpl*>(effect);
    QKGenericEffectImpl* copy =
        source ? ensureGenericEffectManager()->addGenericEffectByCopy(source, index) : nullptr;
    setError(error, copy ? 0 : -201);
    return copy;
}

bool QKRenderTrackImpl::removeGenericEffect(const std::string& id) {
    return ensureGenericEffectManager()->removeGenericEffect(id);
}

// Looks without creating: a track that has no generic effects returns null and stays without a
// manager.
QKDNGenericEffect* QKRenderTrackImpl::getGenericEffect(const std::string& id) {
    return mGenericEffectManager ? mGenericEffectManager->getGenericEffect(id) : nullptr;
}

void QKRenderTrackImpl::getGenericEffects(std::vector<QKDNGenericEffect*>& out) {
    if (!mGenericEffectManager) {
        return;
    }
    std::vector<QKGenericEffectImpl*> list;
    mGenericEffectManager->getGenericEffects(list);
    out.insert(out.end(), list.begin(), list.end());
}

int QKRenderTrackImpl::numGenericEffects() {
    return mGenericEffectManager ? mGenericEffectManager->numGenericEffects() : 0;
}

// Open to text tracks as well. A failure in the manager is reported as -201 here, not as -1.
QKDNTrackAnimationEffect* QKRenderTrackImpl::addTrackAnimation(const QKDNResource& resource, double duration,
                                                               int index, QKDN_ERROR_CODE* error) {
    if (!resource.isValid()) {
        setError(error, -201);
        return nullptr;
    }
    if (resource.resourceType() != QKDNResourceTypeTrackAnimation) {
        setError(error, -202);
        return nullptr;
    }
    QKTrackAnimationEffectImpl* effect = ensureTrackAnimationManager()->addTrackAnimation(resource, duration, index);
    setError(error, effect ? 0 : -201);
    return effect;
}

QKDNTrackAnimationEffect* QKRenderTrackImpl::addTrackAnimationByCopy(QKDNTrackAnimationEffect* effect, int index,
                                                                     QKDN_ERROR_CODE* error) {
    auto* source = dynamic_cast<QKTrackAnimationEffectImpl*>(effect);
    QKTrackAnimationEffectImpl* copy =
        source ? ensureTrackAnimationManager()->addTrackAnimationByCopy(source, index) : nullptr;
    setError(error, copy ? 0 : -201);
    return copy;
}

QKDNTrackAnimationEffect* QKRenderTrackImpl::getTrackAnimation(const std::string& id) {
    return mTrackAnimationManager ? mTrackAnimationManager->getTrackAnimation(id) : nullptr;
}

bool QKRenderTrackImpl::removeTrackAnimation(const std::string& id) {
    return mTrackAnimationManager && mTrackAnimationManager->removeTrackAnimation(id);
}

void QKRenderTrackImpl::getTrackAnimations(std::vector<QKDNTrackAnimationEffect*>& out) {
    if (!mTrackAnimationManager) {
        return;
    }
    std::vector<QKTrackAnimationEffectImpl*> list;
    mTrackAnimationManager->getTrackAnimations(list);
    out.insert(out.end(), list.begin(), list.end());
}

int QKRenderTrackImpl::numTrackAnimationEffects() {
    return mTrackAnimationManager ? mTrackAnimationManager->numTrackAnimations() : 0;
}

// ---- transition ----

bool QKRenderTrackImpl::hasTransition() {
    // The transition object outlives removeTransition, so its existence says nothing; the loaded
    // package decides.
    return mTransition && mTransition->package();
}

// The object is made once and reused for later resources. If the resource is refused, setResource
// reports the reason and the duration is left as it was.
bool QKRenderTrackImpl::setTransition(const QKDNResource& resource, double duration, QKDN_ERROR_CODE* error) {
    if (!mTransition) {
        mTransition = new QKTransitionEffectImpl(this);
    }
    if (!mTransition->setResource(resource, error)) {
        return false;
    }
    mTransition->setDuration(duration);
    return true;
}

// Takes out the resource but keeps the object, which the next setTransition uses again.
void QKRenderTrackImpl::removeTransition() {
    if (mTransition) {
        mTransition->removeResource();
    }
}

void QKRenderTrackImpl::setTransitionDuration(double duration) {
    if (mTransition) {
        mTransition->setDuration(duration);
    }
}

double QKRenderTrackImpl::transitionDuration() {
    return mTransition ? mTransition->duration() : 0.0;
}

QKDNResource* QKRenderTrackImpl::transitionResource() {
    return hasTransition() ? mTransition->resource() : nullptr;
}

// Returns whether the transition is usable after loading; the object remains in either case.
bool QKRenderTrackImpl::setTransitionFromJson(const rapidjson::Value& json) {
    if (!mTransition) {
        mTransition = new QKTransitionEffectImpl(this);
    }
    mTransition->loadFromJson(json);
    return mTransition->isValid();
}

// ---- scratch objects ----

QKEditServices* QKRenderTrackImpl::editManager() {
    return mComposite->editServices();
}

RenderComp* QKRenderTrackImpl::compositeRenderComp() const {
    return mComposite->renderComp();
}

int QKRenderTrackImpl::compositeWidth() const {
    return mComposite->width();
}

int QKRenderTrackImpl::compositeHeight() const {
    return mComposite->height();
}

// Makes the track's scratch composition on first use. Returns null without a render manager or if
// the comp could not be registered, so callers have to test the result.
RenderComp* QKRenderTrackImpl::getEffectComp() {
    if (RenderComp* made = mEffectComp) {
        return made;
    }
    std::lock_guard<std::mutex> lock(mLazyMutex);
    // Looked at again under the lock, because another thread may have made the comp between the
    // first test and the lock.
    if (RenderComp* made = mEffectComp) {
        return made;
    }
    QKEditServices* edit = editManager();
    RenderManager* render = edit ? edit->render() : nullptr;
    if (!render) {
        return nullptr;
    }
    // The counter keeps the names of different tracks' comps apart, since the render manager finds
    // comps by name.
    const std::string name = "track_effect_" + Unique::getUniqueCounter();
    auto* comp = new RenderComp(render, trackWidth(), trackHeight(), 1, name);
    // The comp has to be found in the manager under its name after construction. If it isn't, it
    // is deleted here, as later removal goes through the manager.
    if (render->comp(name) != comp) {
        delete comp;
        return nullptr;
    }
    comp->setFrameRate(parentFps());
    comp->contentLoaded();
    // Stored last, when the frame rate is set and the content marked as loaded, because the first
    // test above hands the pointer out without taking the lock.
    mEffectComp = comp;
    return mEffectComp;
}

// Makes the texture when its id is 0, which is the case at first and after unprepare or a change
// of size. It creates a GL texture and so needs the context current.
GLTexture QKRenderTrackImpl::getEffectTempTexture() {
    if (mEffectTempTexture.id == 0) {
        RenderManager* render = manager();
        int w = trackWidth();
        int h = trackHeight();
        if (render) {
            // The texture is made in rendered pixels, so the track's size is converted by the same
            // ratio the renderer uses.
            w = render->renderSettings().convertByResolutionRatio(w);
            h = render->renderSettings().convertByResolutionRatio(h);
        }
        mEffectTempTexture.id = CreateTexture(w, h, true, nullptr);
        mEffectTempTexture.flip = false;
    }
    return mEffectTempTexture;
}

// Takes the comp's read texture out and gives it the spare one. With A read, B write and C spare,
// the comp goes on with C and B while the track holds A, whose picture later drawing in the comp
// then leaves alone.
void QKRenderTrackImpl::swapEffectTempTexture() {
    if (!mEffectComp) {
        return;
    }
    const unsigned int read = mEffectComp->readTexture();
    const unsigned int write = mEffectComp->writeTexture();
    const GLTexture temp = getEffectTempTexture();
    mEffectComp->setDistTextures(temp.id, write);
    // The track now holds the texture it took, so each of the three still has exactly one holder
    // and is deleted once.
    mEffectTempTexture.id = read;
}

// Makes the source that carries the processed picture to the layer. It starts with an empty
// texture; preparePropertyForFrame sets the real one per frame. Its size is fixed on creation,
// which is why markTrackContentChanged drops it.
AVSource* QKRenderTrackImpl::getTextureSource() {
    if (mTextureSource) {
        return mTextureSource;
    }
    RenderManager* render = manager();
    if (!render) {
        return nullptr;
    }
    const std::string key = render->createTextureSource(GLTexture(), kColorFormatRGBA, trackWidth(), trackHeight(),
                                                        "t_texture_source_" + Unique::getUniqueCounter());
    // An empty key means that no source was made. The member stays null then, and the next call
    // tries again.
    mTextureSource = key.empty() ? nullptr : render->source(key);
    return mTextureSource;
}

// Expects seconds from the track's start, not composition time.
bool QKRenderTrackImpl::hasVideoAnimationAtTime(double localSeconds) {
    return mAnimationManager && mAnimationManager->visibleAtTime(localSeconds);
}

void QKRenderTrackImpl::addToCompToRendering(RenderComp* comp) {
    // Applied before the layer is added, so the comp gets it with the current start, in point and
    // duration.
    applyTiming();
    comp->addLayer(this, false, GroupLayers);
    // The track's layer is linked to the animated layer by id, so the animation's two layers are
    // put into the same comp. A count above 0 also implies that the manager exists.
    if (numTrackAnimationEffects() > 0) {
        comp->addLayer(mTrackAnimationManager->parentLayer(), false, GroupLayers);
        comp->addLayer(mTrackAnimationManager->animateLayer(), false, GroupLayers);
    }
}

}  // namespace QKEdit
