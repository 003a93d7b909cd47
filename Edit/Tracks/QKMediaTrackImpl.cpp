/*
 * Binds a media file, texture or composite to a visual track as a render source, and keeps speed,
 * freeze, crop, mask and clip sound in step with it. setResource creates the package, the source
 * and the sound; timing changes then reach the sound through updateAudio. Curve, crop and mask
 * setters mostly store data and raise flags, which preparePropertyForFrame turns into layer state
 * when a frame is drawn. Loading binds the resource first, then applies the speed, and the freeze
 * after that, because each step uses the one before.
 */
#include "Edit/Tracks/QKMediaTrackImpl.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "Base/DnTime.h"
#include "Base/Path.h"
#include "Base/TimeRemapper.h"
#include "Base/Unique.h"
#include "Composition/MaskRender.h"
#include "Composition/RenderComp.h"
#include "Edit/Model/QKAudioManagerImpl.h"
#include "Edit/Tracks/QKAudioTrackImpl.h"
#include "Edit/Model/QKCompositeImpl.h"
#include "Edit/Packages/QKCompositePackage.h"
#include "Edit/Base/QKEditServices.h"
#include "Edit/Base/QKJsonUtil.h"
#include "Edit/Tracks/QKMediaAudio.h"
#include "Edit/Packages/QKMediaFilePackage.h"
#include "Edit/Packages/QKPackage.h"
#include "Edit/Packages/QKTexturePackage.h"
#include "Edit/Base/QKValueConvert.h"
#include "Edit/Tracks/QKVideoSequenceDelegate.h"
#include "GL/AEBlendPass.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLFrameBufferManager.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"
#include "Media/AVSource.h"
#include "QKUtilTools.h"
#include "Media/ColorFormat.h"
#include "Media/VideoSequenceData.h"
#include "QKDNResource.h"

namespace QKEdit {

using namespace Orvanta::Core;

namespace {

void setError(QKDN_ERROR_CODE* error, QKDN_ERROR_CODE code) {
    if (error) {
        *error = code;
    }
}

// Compares exactly, without a tolerance, so the smallest change of a transform counts as a change.
bool sameAffine(const Affine& x, const Affine& y) {
    return x.a == y.a && x.b == y.b && x.c == y.c && x.d == y.d && x.tx == y.tx && x.ty == y.ty;
}

bool isIdentity(const Affine& m) {
    return sameAffine(m, Affine(true));
}

// Whether composite shows target: it is target, or one of its media clips
// shows a composite that does.
bool showsComposite(QKCompositeImpl* composite, QKCompositeImpl* target, std::set<QKCompositeImpl*>& seen) {
    if (!composite) {
        return false;
    }
    if (composite == target) {
        return true;
    }
    // A composite already walked is not walked again. This ends the recursion when composites show
    // each other, and saves work when several clips show the same one.
    if (!seen.insert(composite).second) {
        return false;
    }
    for (auto& entry : composite->tracks()) {
        if (entry.second->trackType() != QKDNTrackTypeMedia) {
            continue;
        }
        auto* media = dynamic_cast<QKMediaTrackImpl*>(entry.second);
        if (media && showsComposite(media->shownComposite(), target, seen)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// A failed binding leaves a track without a package, for which isValid() is false; the reason is
// told through error.
QKMediaTrackImpl::QKMediaTrackImpl(QKCompositeImpl* composite, const QKDNResource& resource, double duration,
                                   QKDN_ERROR_CODE* error)
    : QKRenderTrackImpl(composite, QKDNTrackTypeMedia) {
    setResource(resource, duration, error);
}

QKMediaTrackImpl::QKMediaTrackImpl(QKCompositeImpl* composite, QKMediaTrackImpl* source)
    : QKRenderTrackImpl(composite, source) {
    // The resource is bound first because the speed curve and the freeze are ignored while there
    // is no package.
    QKDNResource* given = source->resource();
    setResource(given ? QKDNResource(*given) : QKDNResource(), source->trackDuration(), nullptr);
    if (source->isPlayback()) {
        setPlayback(true);
    }
    if (source->hasSpeedCurve()) {
        setSpeedByCurve(source->speedCurvePath(), source->speedCurveRatio());
    } else {
        setSpeed(source->speed());
    }
    // freezeTime() gives display seconds and setFreezeTime multiplies by the speed, so the speed
    // must be in place before this: a freeze at source second 4 reads as 2 at speed 2 and is
    // stored as 4 again.
    if (DnSecondsGEqualThan(source->freezeTime(), 0, true)) {
        setFreezeTime(source->freezeTime());
    }
    setLoop(source->loop());
    if (source->hasCrop()) {
        setCropData(source->mCropWidth, source->mCropHeight, source->cropTransform());
    }
    if (const QKDNShape* mask = source->maskShape()) {
        setMaskShape(*mask);
        setMaskShapeInverse(source->isMaskShapeInverse());
        setMaskTransform(source->maskTransform());
    }
    // The clone shows the same span at the same place.
    setStartTime(source->trackStartTime());
    // Setting the speed above recomputed the length from the source span, so the offset and length
    // that the source shows are put back last.
    setOffsetTime(source->trackOffsetTime());
    setDuration(source->trackDuration());
    if (mAudio) {
        updateAudio();
    }
}

QKMediaTrackImpl::~QKMediaTrackImpl() {
    dropSource(mMediaSource);
    releaseClipAudio();
    {
        std::lock_guard<std::mutex> lock(mCurveLock);
        delete mSpeedCurve;
    }
    {
        std::lock_guard<std::mutex> lock(mMaskLock);
        delete mMaskShape;
        mMaskShape = nullptr;
    }
    deleteCrop();
    delete mPackage;
    // The sequence source was created with this delegate, so here the delegate goes after
    // dropSource has removed that source.
    delete mSequenceDelegate;
}

// ---- binding ----

double QKMediaTrackImpl::resourceDuration() const {
    return mPackage ? mPackage->resource()->duration() : 0.0;
}

// The type check must come before the cast, since a static_cast does not test what kind of package
// is held.
QKCompositeImpl* QKMediaTrackImpl::shownComposite() const {
    if (!mPackage || mPackage->resource()->resourceType() != QKDNResourceTypeComposite) {
        return nullptr;
    }
    return static_cast<QKCompositePackage*>(mPackage)->composite();
}

// Unbinds the layer if it shows this source, then removes the source from the render manager. The
// pointer is taken by reference and cleared, so the member passed in does not keep a dead source.
// The layer is left alone when it shows the other of the media and crop sources.
void QKMediaTrackImpl::dropSource(AVSource*& source) {
    if (!source) {
        return;
    }
    if (boundSource() == source) {
        RenderAVLayer::removeSource();
    }
    if (RenderManager* render = manager()) {
        render->removeSource(source->key(), true);
    }
    source = nullptr;
}

// The track leaves the audio manager by its id before mAudio's destructor deletes it. With mAudio
// null afterwards, later calls of updateAudio return at once.
void QKMediaTrackImpl::releaseClipAudio() {
    if (!mAudio) {
        return;
    }
    QKEditServices* edit = editManager();
    QKAudioManagerImpl* audio = edit ? edit->existingAudioManager() : nullptr;
    if (audio) {
        audio->removeTrack(mAudio->audioTrack()->trackId());
    }
    delete mAudio;
    mAudio = nullptr;
}

// Checks the resource and builds the package and source before it touches the old binding. An
// invalid resource gives -201, an unsupported type or a composite that would show itself -202, and
// a missing package, render manager or source -1; in these cases the clip keeps what it had. On
// success the offset returns to 0 and the clip gets a new sound.
bool QKMediaTrackImpl::setResource(const QKDNResource& resource, double duration, QKDN_ERROR_CODE* error) {
    if (!resource.isValid()) {
        setError(error, -201);
        return false;
    }
    const QKDNResourceType type = resource.resourceType();
    if (type != QKDNResourceTypeMediaFile && type != QKDNResourceTypeTexture && type != QKDNResourceTypeComposite) {
        setError(error, -202);
        return false;
    }
    QKEditServices* edit = editManager();
    RenderManager* render = manager();
    // The unique_ptr frees the new package on the early returns below; ownership passes to
    // mPackage once the source exists.
    std::unique_ptr<QKPackage> package(QKPackage::createPackageFromResource(resource, edit));
    if (!package || !render) {
        setError(error, -1);
        return false;
    }
    QKCompositeImpl* shown = nullptr;
    if (type == QKDNResourceTypeComposite) {
        shown = static_cast<QKCompositePackage*>(package.get())->composite();
        std::set<QKCompositeImpl*> seen;
        // Refuses a loop of composites. If A has a clip that shows B, a clip inside B may not show
        // A: the walk starts at A, follows its clip to B, finds the clip's own composite and stops
        // the binding.
        if (!shown || !shown->renderComp() || showsComposite(shown, compositeImpl(), seen)) {
            DNLogError("QKMediaTrackImpl: a composite that shows the clip's own composite is refused");
            setError(error, -202);
            return false;
        }
    }

    // The new source comes first, so that a failure keeps the old binding.
    const int fileType = resource.fileType();
    std::unique_ptr<QKVideoSequenceDelegate> delegate;
    std::string key = Unique::GenerateID();
    if (type == QKDNResourceTypeMediaFile) {
        auto* media = static_cast<QKMediaFilePackage*>(package.get());
        if (fileType == QKDNResourceFileVideoSequence) {
            VideoSequenceData* data = media->videoSequenceData();
            if (resource.videoSequenceDelegate()) {
                delegate.reset(new QKVideoSequenceDelegate(resource.videoSequenceDelegate()));
            }
            // Without sequence data the key is empty, which leads to a null source and error -1
            // below.
            key = data ? render->createVideoSequenceSource(*data, key, delegate.get()) : std::string();
        } else {
            key = render->createAVFileSource(media->mediaFile(), key, 0.0, "");
        }
    } else if (type == QKDNResourceTypeComposite) {
        key = render->createCompSource(shown->renderComp(), key, "");
    } else {
        auto* texture = static_cast<QKTexturePackage*>(package.get());
        key = render->createTextureSource(GLTexture{texture->textureId(), texture->shouldFlip()}, kColorFormatRGBA,
                                          resource.width(), resource.height(), key);
    }
    AVSource* source = key.empty() ? nullptr : render->source(key);
    if (!source) {
        DNLogError("QKMediaTrackImpl: no source for %s", resource.resourcePath().c_str());
        setError(error, -1);
        return false;
    }

    // Release the previous binding.
    delete mPackage;
    mPackage = nullptr;
    delete mSequenceDelegate;
    mSequenceDelegate = nullptr;
    if (mMediaSource) {
        if (boundSource() == mMediaSource) {
            RenderAVLayer::removeSource();
        }
        // The key is copied so that the queued task does not need mMediaSource, which is cleared
        // below.
        const std::string oldKey = mMediaSource->key();
        if (edit) {
            edit->addContextSafeTask([render, oldKey] { render->removeSource(oldKey, true); });
        }
        mMediaSource = nullptr;
        // A crop belongs to the picture it was set for, so it goes with the old source. A crop set
        // before the first binding is kept, because there was no source then.
        deleteCrop();
    }
    releaseClipAudio();

    mPackage = package.release();
    mSequenceDelegate = delegate.release();

    // A duration of 0 asks for the natural length: a file of 10 seconds at speed 2 gets 5, a
    // composite its own length over the speed, and a texture 3 seconds.
    if (DnSecondsIsZero(duration, false)) {
        if (type == QKDNResourceTypeMediaFile) {
            duration = resource.duration() / averageSpeed();
        } else if (type == QKDNResourceTypeComposite) {
            duration = shown->duration() / averageSpeed();
        } else {
            duration = 3.0;
        }
    }

    mMediaSource = source;
    DnReplaceableAssetInfo info = source->sourceExtraAttribute();
    // Carries the clip's loop switch over to the new source, as setLoop could reach only the
    // source bound at the time.
    info.loop = loop() ? 1 : 0;
    source->setSourceExtraAttribute(info);
    setAVSource(source);
    // Only video and video-sequence files get an audio track. A composite clip passes its timing
    // to the shown composite in passAudioExtraData instead.
    if (type == QKDNResourceTypeMediaFile &&
        (fileType == QKDNResourceFileVideo || fileType == QKDNResourceFileVideoSequence)) {
        if (QKAudioManagerImpl* audio = edit ? edit->audioManager() : nullptr) {
            // A plain video is handed over as an audio-file resource of the same path; a sequence
            // goes over as it is, since its segments are read from it. trackDuration() is still
            // the old length here, and updateAudio below gives the sound the final one.
            QKAudioTrackImpl* sound =
                fileType == QKDNResourceFileVideo
                    ? audio->addAudioTrack(compositeImpl(),
                                           QKDNResource(QKDNResourceTypeAudioFile, resource.resourcePath()),
                                           trackDuration(), nullptr)
                    : audio->addAudioTrack(compositeImpl(), resource, trackDuration(), nullptr);
            if (sound && sound->isValid()) {
                mAudio = new QKMediaAudio(sound);
            } else if (sound) {
                // mAudio has not taken this track, so it is unregistered and deleted here.
                audio->removeTrack(sound->trackId());
                delete sound;
            }
        }
    }
    setOffsetTime(0);
    setDuration(duration);
    // Runs after the offset and length are set, so the sound takes the new values of both.
    if (mAudio) {
        updateAudio();
    }
    markTrackContentChanged();
    setError(error, 0);
    return true;
}

bool QKMediaTrackImpl::replaceMediaResource(const QKDNResource& resource, QKDN_ERROR_CODE* error) {
    const double current = trackDuration();
    // The clip never grows here: 8 seconds shown, with a new file of 10 seconds at speed 2, become
    // 5. If the result is 0, setResource picks the natural length.
    const double available = resource.duration() / averageSpeed();
    return setResource(resource, std::min(current, available), error);
}

QKDNResource* QKMediaTrackImpl::resource() {
    return mPackage ? mPackage->resource() : nullptr;
}

bool QKMediaTrackImpl::isValid() {
    return mPackage != nullptr;
}

// A clip without a package counts as still, so the frame and open-ahead code does no decoding work
// for it.
bool QKMediaTrackImpl::isStaticImage() const {
    if (!mPackage) {
        return true;
    }
    QKDNResource* r = mPackage->resource();
    if (r->resourceType() == QKDNResourceTypeTexture) {
        return true;
    }
    return r->resourceType() == QKDNResourceTypeMediaFile && r->fileType() == QKDNResourceFileImage;
}

QKRenderTrackImpl* QKMediaTrackImpl::clone() {
    return new QKMediaTrackImpl(compositeImpl(), this);
}

// ---- sizes and timing ----

int QKMediaTrackImpl::trackWidth() {
    return mCropWidth > 0 ? mCropWidth : QKRenderTrackImpl::trackWidth();
}

int QKMediaTrackImpl::trackHeight() {
    return mCropHeight > 0 ? mCropHeight : QKRenderTrackImpl::trackHeight();
}

double QKMediaTrackImpl::trackSourceDuration() {
    if (!mPackage || isStaticImage()) {
        return 0;
    }
    return resourceDuration() / averageSpeed();
}

// Under a speed curve this is the mean over the clip, since setSpeedByCurve stores source span
// over display length in mSpeed.
double QKMediaTrackImpl::averageSpeed() {
    return mSpeed;
}

double QKMediaTrackImpl::speed() const {
    return mSpeed;
}

void QKMediaTrackImpl::setEnable(bool enable) {
    QKRenderTrackImpl::setEnable(enable);
    // A composite clip has no sound of its own, so its switch travels to the shown composite
    // through updateTimeLine; a file clip's switch goes to its audio track.
    if (shownComposite()) {
        updateTimeLine();
    } else if (mAudio) {
        updateAudio();
    }
}

void QKMediaTrackImpl::setLoop(bool loop) {
    QKRenderTrackImpl::setLoop(loop);
    // The loop switch is kept in three places: the track, the source's attributes and the sound.
    if (mMediaSource) {
        DnReplaceableAssetInfo info = mMediaSource->sourceExtraAttribute();
        info.loop = loop ? 1 : 0;
        mMediaSource->setSourceExtraAttribute(info);
    }
    if (mAudio && mAudio->audioTrack()->loop() != loop) {
        updateAudio();
    }
}

void QKMediaTrackImpl::addToGroup(const std::string& groupId) {
    QKRenderTrackImpl::addToGroup(groupId);
    // updateAudio reads groupId(), so the base class has to set the group before the sound can
    // become audible.
    if (mAudio && !mAudio->audioTrack()->internalEnabled()) {
        updateAudio();
    }
}

void QKMediaTrackImpl::removeFromGroup() {
    QKRenderTrackImpl::removeFromGroup();
    if (mAudio && mAudio->audioTrack()->internalEnabled()) {
        updateAudio();
    }
}

void QKMediaTrackImpl::updateTimeLine() {
    QKRenderTrackImpl::updateTimeLine();
    passAudioExtraData();
    // The curve is built from the source offset and duration, which may have changed, so the next
    // frame builds it again.
    if (hasSpeedCurve()) {
        mCurveDirty = true;
    }
    if (mAudio) {
        updateAudio();
    }
}

void QKMediaTrackImpl::passAudioExtraData() {
    // Translates this clip's span into the time used by the enclosing composite's own data. With
    // own speed 2 and time offset 3, a clip that starts at 2 and shows from 4 to 10 gets time
    // offset 2 / 2 + 3 = 4, clip start 4 / 2 + 3 = 5 and clip end 10 / 2 + 3 = 8; at clip speed
    // 1.5 the speed passed on is 3.
    if (QKCompositeImpl* shown = shownComposite()) {
        const QKCompositeImpl::QKAudioExtraData& own = compositeImpl()->audioExtraData();
        const float k = 1.0f / own.speed;
        QKCompositeImpl::QKAudioExtraData data;
        data.timeOffset = trackStartTime() * k + own.timeOffset;
        // Taking the later start and the earlier end keeps the inner sound within the outer clip's
        // span.
        data.clipStart = std::max(own.clipStart, trackDisplayTime() * k + own.timeOffset);
        data.clipEnd = std::min(own.clipEnd, (trackDisplayTime() + trackDuration()) * k + own.timeOffset);
        data.speed = static_cast<float>(own.speed * averageSpeed());
        data.enabled = own.enabled && enabled();
        shown->setAudioExtraData(data);
    }
}

// ---- speed, curve, freeze ----

void QKMediaTrackImpl::queueRemapperReset() {
    if (QKEditServices* edit = editManager()) {
        edit->addContextSafeTask([this] { setTimeReMapper(nullptr); });
    }
}

// Replaces a curve by one constant speed. In mSpeedMode, bit 1 marks a constant speed, bit 2 a
// curve and bit 4 a freeze. Values that are not positive and finite are refused, since the speed
// is used as a divisor.
void QKMediaTrackImpl::setSpeed(double speed) {
    if (!(speed > 0) || !std::isfinite(speed)) {
        DNLogError("QKMediaTrackImpl: speed %f refused", speed);
        return;
    }
    {
        // The lock covers just the curve, which the frame code reads under the same mutex. It is
        // not recursive, so a call that reaches hasSpeedCurve must not be made inside this block.
        std::lock_guard<std::mutex> lock(mCurveLock);
        delete mSpeedCurve;
        mSpeedCurve = nullptr;
        if (mSpeedMode == 2) {
            mSpeedCurveRatio = 1.0;
        }
    }
    // With a freeze on top of the curve the mode is 6, not 2, so the remapper that holds the
    // frozen frame stays.
    if (mSpeedMode == 2) {
        queueRemapperReset();
    }
    mSpeedMode |= 1;
    setSpeedInternal(speed, true);
}

void QKMediaTrackImpl::setSpeedInternal(double speed, bool update) {
    mSpeed = speed;
    // Stretch is the inverse of speed: speed 2 gives 0.5.
    setTrackStretch(1.0 / speed);
    if (update) {
        // Keeps the in point and derives the length from the source span, so 10 seconds of source
        // at speed 2 show for 5. Callers that pass update as false keep place and length as they
        // are.
        moveToTime(trackDisplayTime());
        setDuration(sourceDuration() / speed);
    }
    if (mAudio && std::fabs(mAudio->audioTrack()->speed() - static_cast<float>(speed)) > 1e-6f) {
        updateAudio();
    }
}

void QKMediaTrackImpl::setSpeedByCurve(const QKDNSegmentPath& curve, double ratio) {
    // Without a package there is no source span to map, so the curve is not stored; loading and
    // cloning therefore bind the resource first.
    if (curve.empty() || !mPackage) {
        return;
    }
    Path* path = QKUtilTools::ConvertQKPathToDnPath(curve);
    if (!path) {
        return;
    }
    const double span = sourceDuration();
    const double display = TimeRemapper::MapDurationWithStretchCurve(path, ratio, span, parentFps());
    {
        std::lock_guard<std::mutex> lock(mCurveLock);
        mSpeedCurveRatio = ratio;
        delete mSpeedCurve;
        // The track owns the converted path and deletes it when it is replaced, when setSpeed is
        // called or in the destructor.
        mSpeedCurve = path;
    }
    // Keeps a freeze and drops the constant-speed bit: mode 5 becomes 6 and mode 1 becomes 2.
    mSpeedMode = (mSpeedMode & 4) | 2;
    if (display > 0 && span > 0) {
        // The average speed carries the display length: 10 source seconds that the curve spreads
        // over 4 give speed 2.5. An empty span or display length leaves the speed alone, which
        // avoids a division by zero.
        setSpeedInternal(span / display, true);
    }
    mCurveDirty = true;
}

void QKMediaTrackImpl::updateSpeedCurveData() {
    if (!mCurveDirty) {
        return;
    }
    std::lock_guard<std::mutex> lock(mCurveLock);
    if (!mSpeedCurve) {
        return;
    }
    // Cleared even when a freeze makes the function return just below; cancelFreeze raises it
    // again, which brings the curve back.
    mCurveDirty = false;
    // A freeze holds over the curve.
    if (hasFreeze()) {
        return;
    }
    TimeRemapper remapper(parentFps());
    setTimeReMapper(&remapper);
    // The local remapper ends with this function, so the curve is written into the one the layer
    // hands back.
    if (TimeRemapper* own = getTimeRemapper()) {
        own->updateTimeStretchCurve(*mSpeedCurve, mSpeedCurveRatio, sourceDuration(), sourceOffset(),
                                    resourceDuration());
    }
}

bool QKMediaTrackImpl::hasSpeedCurve() const {
    std::lock_guard<std::mutex> lock(mCurveLock);
    return mSpeedCurve != nullptr;
}

QKDNSegmentPath QKMediaTrackImpl::speedCurvePath() const {
    std::lock_guard<std::mutex> lock(mCurveLock);
    return mSpeedCurve ? QKUtilTools::ConvertDnPathToQKPath(*mSpeedCurve) : QKDNSegmentPath();
}

double QKMediaTrackImpl::speedCurveRatio() const {
    std::lock_guard<std::mutex> lock(mCurveLock);
    return mSpeedCurveRatio;
}

void QKMediaTrackImpl::setFreezeTime(double time) {
    // A negative time is ignored; cancelFreeze is the way to end a freeze.
    if (!mPackage || time < 0) {
        return;
    }
    mSpeedMode |= 4;
    mCurveDirty = true;
    // Stored in source seconds and capped at the end of the resource: 3 display seconds at speed 2
    // freeze source second 6, or second 5 of a resource that is 5 seconds long.
    mFreezeTime = std::min(std::max(time, 0.0) * averageSpeed(), resourceDuration());
    // Copied for the task, so the frame it freezes is the one asked for in this call.
    const double frozen = mFreezeTime;
    if (QKEditServices* edit = editManager()) {
        edit->addContextSafeTask([this, frozen] {
            TimeRemapper remapper(parentFps());
            remapper.freezeFrame(frozen);
            setTimeReMapper(&remapper);
        });
    }
    if (mAudio && mAudio->audioTrack()->internalEnabled()) {
        updateAudio();
    }
}

// -1 stands for no freeze, while 0 is a freeze on the first frame, so the comparison includes 0.
bool QKMediaTrackImpl::hasFreeze() const {
    return DnSecondsGEqualThan(mFreezeTime, 0, true);
}

void QKMediaTrackImpl::cancelFreeze() {
    mSpeedMode &= ~4;
    // A curve was skipped during the freeze, so it is marked for building again.
    mCurveDirty = true;
    mFreezeTime = -1;
    queueRemapperReset();
    if (mAudio && !mAudio->audioTrack()->internalEnabled()) {
        updateAudio();
    }
}

double QKMediaTrackImpl::freezeTime() const {
    // Gives display seconds at the current speed: a frame at source second 6 reads as 3 at speed 2
    // and as 2 at speed 3, though the frame is the same.
    return hasFreeze() ? mFreezeTime / mSpeed : -1;
}

void QKMediaTrackImpl::updateAudio() {
    if (!mAudio) {
        return;
    }
    QKAudioTrackImpl* sound = mAudio->audioTrack();
    // The sound plays only while the clip is in a group, switched on and not frozen; a frozen
    // picture is silent.
    const bool audible = DnSecondsEqual(mFreezeTime, -1, true) && !groupId().empty() && enabled();
    sound->setInternalEnable(audible);
    // The speed goes in first, without moving any times, because the time setters below convert
    // with it: a new offset of 2 at speed 2 becomes source offset 4. The start comes before the
    // offset, which is counted from it, so start 3 and offset 2 put the in point at 5.
    sound->setSpeedInternal(static_cast<float>(mSpeed), false);
    sound->setLoop(loop());
    sound->setStartTime(trackStartTime());
    sound->setOffsetTime(trackOffsetTime());
    sound->setDuration(trackDuration());
}

// ---- backward play, blend mode ----

void QKMediaTrackImpl::setPlayback(bool backward) {
    mPlayback = backward;
    if (mMediaSource) {
        mMediaSource->setPlayback(backward);
    }
}

bool QKMediaTrackImpl::isPlayback() const {
    return mPlayback;
}

void QKMediaTrackImpl::setBlendMode(QKDNBlendMode mode) {
    // The mode is converted by its number, so the two enums must keep the same values for the same
    // modes.
    RenderAVLayer::setBlendMode(static_cast<BlendMode>(mode));
}

QKDNBlendMode QKMediaTrackImpl::blendMode() const {
    return static_cast<QKDNBlendMode>(RenderAVLayer::blendMode());
}

// Null for stills, textures and composites, and for a video whose sound could not be added.
QKDNAudio* QKMediaTrackImpl::mediaAudio() {
    return mAudio;
}

// ---- crop ----

void QKMediaTrackImpl::setCropData(int width, int height, const QKDNAffine& transform) {
    const Affine m = toCore(transform);
    // The same window again changes nothing. A new one is only stored here; crop() draws it when a
    // frame is prepared.
    if (width == mCropWidth && height == mCropHeight && sameAffine(m, mCropTransform)) {
        return;
    }
    mCropChanged = true;
    mCropWidth = width;
    mCropHeight = height;
    mCropTransform = m;
}

QKDNAffine QKMediaTrackImpl::cropTransform() {
    return toPublic(mCropTransform);
}

bool QKMediaTrackImpl::hasCrop() const {
    return mCropWidth != 0 && mCropHeight != 0;
}

// Draws the cropped window of the media source into a texture of its own and registers that
// texture as a second source. It reads the media source's texture, so preparePropertyForFrame
// prepares that source for the frame time first.
void QKMediaTrackImpl::crop() {
    RenderManager* render = manager();
    if (!mPackage || !mMediaSource || !render) {
        return;
    }
    // A window of the full source size with an identity transform is no crop: 1920 by 1080 on a
    // 1920 by 1080 source uses the plain source. A size of 0 or less counts as no crop too.
    const bool effective = mCropWidth > 0 && mCropHeight > 0 &&
                           (mCropWidth != mMediaSource->width(false) || mCropHeight != mMediaSource->height(false) ||
                            !isIdentity(mCropTransform));
    if (!effective) {
        if (mCropPass) {
            markTrackContentChanged();
            delete mCropPass;
            mCropPass = nullptr;
        }
        delete mCropDestination;
        mCropDestination = nullptr;
        dropSource(mCropSource);
        // The layer may still name the crop source, so it is pointed back at the media source.
        if (sourceID() != mMediaSource->key()) {
            setSourceID(mMediaSource->key(), true);
        }
        return;
    }
    const RenderSettings& settings = render->renderSettings();
    // The destination is sized for the render resolution, while the source registered below
    // reports the unscaled crop size, which is what layout works with.
    const int w = settings.convertByResolutionRatio(mCropWidth);
    const int h = settings.convertByResolutionRatio(mCropHeight);
    if (!mCropPass) {
        mCropPass = new AEBlendPass(nullptr);
    }
    if (!mCropDestination || mCropDestination->width() != w || mCropDestination->height() != h) {
        delete mCropDestination;
        mCropDestination = new GLRenderDestination(w, h, -1, true, -1);
        markTrackContentChanged();
    }
    mCropPass->setViewSize(w, h);
    mCropPass->setSourceTextureSize(mMediaSource->width(true), mMediaSource->height(true));
    mCropPass->setTransForm(settings.convertByResolutionRatio(mCropTransform));
    GLFrameBufferManager* framebuffers = render->frameBufferManager();
    // From here to popDestination the drawing goes to the crop texture; a push without its pop
    // would send later drawing there as well.
    framebuffers->pushDestination(mCropDestination);
    // What the window does not cover stays transparent.
    OpenGLSuite* gl = Driver::GL();
    gl->glClearColor(0, 0, 0, 0);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    mCropPass->draw(mMediaSource->glTexture(), TimeUnit(0.0, parentFps()));
    framebuffers->popDestination(false);
    // A change of the transform alone redraws the same texture, so a source of the same crop size
    // stays registered. A new crop size needs a new source.
    if (mCropSource && mCropSource->width(false) == mCropWidth && mCropSource->height(false) == mCropHeight) {
        return;
    }
    dropSource(mCropSource);
    const std::string key =
        render->createTextureSource(GLTexture{mCropDestination->grabTextureForRead(false), false}, kColorFormatRGBA,
                                    mCropWidth, mCropHeight, Unique::GenerateID());
    // If no source can be made this is null, and layerOriginSource falls back to the uncropped
    // media source.
    mCropSource = key.empty() ? nullptr : render->source(key);
}

void QKMediaTrackImpl::deleteCrop() {
    // With the size at 0 hasCrop() is false and trackWidth() and trackHeight() give the base
    // class's size. The transform stays, but crop() does not apply it without a size.
    mCropWidth = 0;
    mCropHeight = 0;
    delete mCropPass;
    mCropPass = nullptr;
    delete mCropDestination;
    mCropDestination = nullptr;
    dropSource(mCropSource);
}

AVSource* QKMediaTrackImpl::layerOriginSource() {
    return mCropSource ? mCropSource : mMediaSource;
}

// ---- mask ----

void QKMediaTrackImpl::setMaskShape(const QKDNShape& shape) {
    // An empty shape means no mask. This is tested before the lock is taken, because
    // removeMaskShape takes the same mutex and would block.
    if (shape.segments().empty()) {
        removeMaskShape();
        return;
    }
    std::lock_guard<std::mutex> lock(mMaskLock);
    delete mMaskShape;
    mMaskShape = new QKDNShape(shape);
    mMaskChanged = true;
}

const QKDNShape* QKMediaTrackImpl::maskShape() const {
    return mMaskShape;
}

void QKMediaTrackImpl::setMaskShapeInverse(bool inverse) {
    // Kept in a member as well, because the frame code sets it on the layer again after it has
    // passed new shape data.
    mMaskInverse = inverse;
    RenderAVLayer::setMaskShapeInverse(inverse);
}

bool QKMediaTrackImpl::hasMask() const {
    return mMaskShape != nullptr;
}

bool QKMediaTrackImpl::isMaskShapeInverse() const {
    return mMaskInverse;
}

void QKMediaTrackImpl::removeMaskShape() {
    std::lock_guard<std::mutex> lock(mMaskLock);
    if (!mMaskShape) {
        return;
    }
    // The next mask starts with the default transform. The inverse switch is not reset.
    mMaskTransform = QKDNAffine();
    delete mMaskShape;
    mMaskShape = nullptr;
    mMaskChanged = true;
}

void QKMediaTrackImpl::setMaskTransform(const QKDNAffine& transform) {
    mMaskTransform = transform;
    // The flag waits until a frame finds a mask shape, so the transform may be set before the
    // shape.
    mMaskTransformChanged = true;
}

const QKDNAffine& QKMediaTrackImpl::maskTransform() const {
    return mMaskTransform;
}

void QKMediaTrackImpl::markTrackContentChanged() {
    QKRenderTrackImpl::markTrackContentChanged();
    // The mask's render goes together with the rest of the content, and the flag makes the next
    // frame pass the shape in again.
    if (mMaskShape) {
        removeMaskRender();
        mMaskChanged = true;
    }
}

// ---- frames ----

void QKMediaTrackImpl::preparePropertyForFrame(const TimeUnit& t) {
    // The curve comes first, because it decides which source time the frame shows.
    updateSpeedCurveData();
    if (QKCompositeImpl* shown = shownComposite()) {
        if (RenderComp* comp = shown->renderComp()) {
            // The inner composite is marked for every frame of the clip, so changes inside it are
            // drawn too.
            comp->markContentDirty(true);
        }
    }
    if (mMediaSource && (!isStaticImage() || mCropChanged)) {
        // The layer is bound to the media source while it is prepared, even if it showed the crop
        // before, since crop() reads that source's picture. A still takes this step only once a
        // crop has been set.
        setSourceID(mMediaSource->key(), true);
        RenderAVLayer::prepareForFrame(t);
        crop();
    }
    // Does not wait for a setter that holds the lock. The frame then keeps the previous mask, and
    // mMaskChanged stays set for a later frame.
    std::unique_lock<std::mutex> lock(mMaskLock, std::try_to_lock);
    if (mMaskChanged && lock.owns_lock()) {
        if (mMaskShape) {
            Shape* shape = QKUtilTools::ConvertQKShapeToDnShape(*mMaskShape);
            if (shape) {
                setMaskShapeData({shape}, true);
            } else {
                // A shape that cannot be converted clears the layer's mask, so an older shape does
                // not stay on screen.
                setMaskShapeData({}, false);
            }
            RenderAVLayer::setMaskShapeInverse(mMaskInverse);
        } else {
            setMaskShapeData({}, false);
        }
        mMaskChanged = false;
    }
    if (lock.owns_lock()) {
        lock.unlock();
    }
    if (mMaskShape && mMaskTransformChanged) {
        const QKDNAffine& m = mMaskTransform;
        setMaskShapeTransform(Affine(m.a, m.b, m.c, m.d, m.tx, m.ty));
        mMaskTransformChanged = false;
    }
    // Now the layer is pointed at what it shows: the crop if there is one, otherwise the media
    // source.
    if (AVSource* origin = layerOriginSource()) {
        setSourceID(origin->key(), true);
    }
    MaskRender* mask = getMaskRender();
    if (mask && mMaskShape) {
        // The mask is switched on just for the preparation below and off again at the end.
        mask->setEnable(true);
    }
    prepareForFrameWithMask(t, true);
    QKRenderTrackImpl::preparePropertyForFrame(t);
    if (mask && mMaskShape) {
        mask->setEnable(false);
    }
}

void QKMediaTrackImpl::openAhead(const TimeUnit& now) {
    // How long before its start a video track's decoder is opened.
    constexpr double kOpenAheadSeconds = 1.0;
    const double fps = now.fps();
    // A still needs no decoder opened early, and a frame rate of 0 or less cannot be used as a
    // divisor below.
    if (!mMediaSource || isStaticImage() || stretch() <= 0 || fps <= 0) {
        return;
    }
    // Seconds until the clip starts. A negative value means it has started, and more than one
    // second is too early to open the decoder.
    const double lead = layerInPoint().seconds() - now.seconds();
    if (lead < 0 || lead > kOpenAheadSeconds) {
        return;
    }
    // The first frame on the composite's frame grid at or after the start.
    const double frames = std::ceil(lead * fps - 1e-6);
    // At 30 frames a second, now 10 and start 10.05, the lead is 1.5 frames, rounded up to 2, so
    // the first frame is at about 10.067. The small amount taken off before rounding keeps a lead
    // of 2.0000001 at 2 instead of 3.
    const TimeUnit first(now.seconds() + frames / fps, fps);
    // A clip that does not show at that frame, for example one that ends before it, is not opened.
    if (!visibleAt(first)) {
        return;
    }
    mMediaSource->openAhead(this, parentTimeToSourceTime(first));
}

void QKMediaTrackImpl::generateSourceTime(const TimeUnit& t, std::map<std::string, std::vector<double>>& times) {
    if (!mMediaSource) {
        return;
    }
    // The source time below goes through the layer's time mapping, so a changed curve has to be in
    // place first, as it is when a frame is drawn.
    updateSpeedCurveData();
    mMediaSource->generateSourceTime(this, parentTimeToSourceTime(t), times);
    QKRenderTrackImpl::generateSourceTime(t, times);
}

}  // namespace QKEdit

// ---- document ----

namespace QKEdit {

namespace {

void writeNumbers(QKJsonWriter& writer, std::initializer_list<float> values) {
    writer.StartArray();
    for (float value : values) {
        writeJsonDouble(writer, static_cast<double>(value));
    }
    writer.EndArray();
}

// Up to six numbers of a JSON array over the given defaults.
void readNumbers(const rapidjson::Value& array, float* out, int count) {
    // Extra entries are ignored, and missing or non-number entries keep their defaults: [2, "x",
    // 5] over 1, 0, 0, 0, 1, 0 gives 2, 0, 5, 0, 1, 0.
    for (rapidjson::SizeType i = 0; i < array.Size() && static_cast<int>(i) < count; ++i) {
        if (array[i].IsNumber()) {
            out[i] = static_cast<float>(array[i].GetDouble());
        }
    }
}

}  // namespace

QKMediaTrackImpl::QKMediaTrackImpl(QKCompositeImpl* composite, const rapidjson::Value& json)
    : QKRenderTrackImpl(composite, QKDNTrackTypeMedia) {
    // The result is not passed on; a track whose resource was not found shows it through
    // isValid().
    loadTrackFromJson(json);
}

void QKMediaTrackImpl::toJson(QKJsonWriter& writer) {
    writer.StartObject();
    // The base class adds its members to the object opened above, so the clip's own data sits
    // beside them under media.
    QKRenderTrackImpl::toJson(writer);
    writer.Key("media");
    writer.StartObject();
    if (mAudio) {
        writer.Key("audio");
        writer.StartObject();
        writer.Key("enable");
        writer.Bool(mAudio->enabled());
        writer.Key("vol");
        writeJsonDouble(writer, static_cast<double>(mAudio->volume()));
        writer.Key("fade_in");
        writeJsonDouble(writer, mAudio->fadeInDuration());
        writer.Key("fade_out");
        writeJsonDouble(writer, mAudio->fadeOutDuration());
        writer.Key("pitch");
        writeJsonDouble(writer, static_cast<double>(mAudio->pitch()));
        writer.EndObject();
    }
    writer.Key("play_b");
    writer.Bool(mPlayback);
    if (mFreezeTime >= 0) {
        writer.Key("freeze");
        // Written in display seconds, so it depends on the speed saved below, and the loader sets
        // the speed before the freeze.
        writeJsonDouble(writer, freezeTime());
    }
    writer.Key("speed");
    writeJsonDouble(writer, speed());
    // With a curve the document holds both the average speed and the curve; the loader then takes
    // the curve and ignores the average.
    if (hasSpeedCurve()) {
        writer.Key("speed_r");
        writeJsonDouble(writer, speedCurveRatio());
        writer.Key("speed_c");
        QKUtilTools::QKSegmentPathToJson(speedCurvePath(), writer);
    }
    if (QKDNResource* given = resource()) {
        // The key is what edit->getResource is asked for on loading. Without edit services it is
        // written empty.
        const std::string key = editManager() ? editManager()->addResource(given) : std::string();
        writer.Key("pack");
        writer.String(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    }
    if (mCropSource) {
        writer.Key("crop");
        writer.StartObject();
        writer.Key("width");
        writer.Int(mCropWidth);
        writer.Key("height");
        writer.Int(mCropHeight);
        writer.Key("affine");
        const Orvanta::Core::Affine& t = mCropTransform;
        // The crop is written row by row (a, c, tx, b, d, ty), while the mask below uses a, b, c,
        // d, tx, ty. Each order must match its reader in loadTrackFromJson.
        writeNumbers(writer, {t.a, t.c, t.tx, t.b, t.d, t.ty});
        writer.EndObject();
    }
    {
        std::lock_guard<std::mutex> lock(mMaskLock);
        if (mMaskShape) {
            writer.Key("mask");
            writer.StartObject();
            writer.Key("affine");
            const QKDNAffine& t = mMaskTransform;
            writeNumbers(writer, {t.a, t.b, t.c, t.d, t.tx, t.ty});
            writer.Key("inverse");
            writer.Bool(mMaskInverse);
            writer.Key("shape");
            QKUtilTools::QKShapeToJson(*mMaskShape, writer);
            writer.EndObject();
        }
    }
    writer.EndObject();
    writer.EndObject();
}

// Returns false when there is no media object. A resource that is missing or cannot be bound does
// not make it fail: the other members are still read, and settings that need a package are
// ignored.
bool QKMediaTrackImpl::loadTrackFromJson(const rapidjson::Value& json) {
    if (!json.IsObject()) {
        return false;
    }
    auto mediaMember = json.FindMember("media");
    if (mediaMember == json.MemberEnd() || !mediaMember->value.IsObject()) {
        return false;
    }
    const rapidjson::Value& media = mediaMember->value;
    QKEditServices* edit = editManager();
    auto pack = media.FindMember("pack");
    if (edit && pack != media.MemberEnd() && pack->value.IsString()) {
        const std::string key(pack->value.GetString(), pack->value.GetStringLength());
        if (QKDNResource* found = edit->getResource(key)) {
            // A composite resource that is not valid by itself is looked up as a composite under
            // the same key and wrapped in a new resource.
            if (found->resourceType() != QKDNResourceTypeComposite || found->isValid()) {
                setResource(*found, trackDuration(), nullptr);
            } else if (QKCompositeImpl* shown = edit->composite(key)) {
                setResource(QKDNResource(shown), trackDuration(), nullptr);
            }
        }
    }
    // Comes after the binding, because setResource resets the offset and the length, which the
    // saved values must replace.
    QKRenderTrackImpl::loadTrackFromJson(json);

    QKCompositeImpl* shown = shownComposite();
    if (edit && shown && shown->follows() && compositeImpl()->needRescale() && parentComp() &&
        (edit->documentWidth != parentComp()->width(false) || edit->documentHeight != parentComp()->height(false)) &&
        compositeImpl()->width() > 0) {
        // Scales a clip whose composite follows the document size: a document 1080 wide in a
        // composite 540 wide gives factor 2, so a track scale of 0.5 becomes 1.
        const float s = static_cast<float>(edit->documentWidth) / static_cast<float>(compositeImpl()->width());
        const QKDNVec2 scale = trackScale();
        setTrackScale(scale.x * s, scale.y * s);
    }

    auto curve = media.FindMember("speed_c");
    auto ratio = media.FindMember("speed_r");
    auto constant = media.FindMember("speed");
    bool speedSet = false;
    if (curve != media.MemberEnd() && curve->value.IsObject()) {
        // A curve without a ratio uses 1.
        const double r = ratio != media.MemberEnd() && ratio->value.IsNumber() ? ratio->value.GetDouble() : 1.0;
        setSpeedByCurve(QKUtilTools::CreatePathFromJson(curve->value), r);
        speedSet = true;
    } else if (constant != media.MemberEnd() && constant->value.IsNumber()) {
        setSpeed(constant->value.GetDouble());
        speedSet = true;
    }
    auto baseMember = json.FindMember("base");
    if (speedSet && baseMember != json.MemberEnd() && baseMember->value.IsObject()) {
        // Applying the speed keeps the layer's in point; the saved place is
        // the start plus the source offset at that speed.
        const rapidjson::Value& base = baseMember->value;
        auto start = base.FindMember("t_sta");
        auto offset = base.FindMember("t_off");
        if (start != base.MemberEnd() && start->value.IsNumber() && offset != base.MemberEnd() &&
            offset->value.IsNumber() && averageSpeed() > 0) {
            // The source offset is turned into display seconds: t_sta 4 and t_off 6 at speed 2 put
            // the clip at 4 + 3 = 7.
            moveToTime(start->value.GetDouble() + offset->value.GetDouble() / averageSpeed());
        }
    }

    auto audio = media.FindMember("audio");
    // mAudio exists only if the resource bound above gave the clip a sound; otherwise the saved
    // sound settings are skipped. Members of the wrong type are skipped as well.
    if (mAudio && audio != media.MemberEnd() && audio->value.IsObject()) {
        for (const auto& member : audio->value.GetObject()) {
            const std::string key(member.name.GetString(), member.name.GetStringLength());
            const rapidjson::Value& value = member.value;
            if (key == "enable" && value.IsBool()) {
                mAudio->setEnable(value.GetBool());
            } else if (key == "vol" && value.IsNumber()) {
                mAudio->setVolume(static_cast<float>(value.GetDouble()));
            } else if (key == "fade_in" && value.IsNumber()) {
                mAudio->setFadeInDuration(value.GetDouble());
            } else if (key == "fade_out" && value.IsNumber()) {
                mAudio->setFadeOutDuration(value.GetDouble());
            } else if (key == "pitch" && value.IsNumber()) {
                mAudio->setPitch(static_cast<float>(value.GetDouble()));
            }
        }
    }

    // A second pass over the members, so that the speed is set before a freeze is read, wherever
    // the two stand in the document.
    for (const auto& member : media.GetObject()) {
        const std::string key(member.name.GetString(), member.name.GetStringLength());
        const rapidjson::Value& value = member.value;
        if (key == "play_b" && value.IsBool()) {
            setPlayback(value.GetBool());
        } else if (key == "freeze" && value.IsNumber()) {
            // A saved 3 at speed 2 becomes source second 6, as setFreezeTime multiplies by the
            // speed.
            setFreezeTime(value.GetDouble());
        } else if (key == "crop" && value.IsObject()) {
            int width = 0;
            int height = 0;
            float t[6] = {1, 0, 0, 0, 1, 0};  // a, c, tx, b, d, ty
            for (const auto& part : value.GetObject()) {
                const std::string name(part.name.GetString(), part.name.GetStringLength());
                if (name == "width" && part.value.IsInt()) {
                    width = part.value.GetInt();
                } else if (name == "height" && part.value.IsInt()) {
                    height = part.value.GetInt();
                } else if (name == "affine" && part.value.IsArray()) {
                    readNumbers(part.value, t, 6);
                }
            }
            // Reorders the rows into a, b, c, d, tx, ty: a move by 30 and 40 is saved as 1, 0, 30,
            // 0, 1, 40 and arrives with tx 30 and ty 40.
            setCropData(width, height, QKDNAffine(t[0], t[3], t[1], t[4], t[2], t[5]));
        } else if (key == "mask" && value.IsObject()) {
            for (const auto& part : value.GetObject()) {
                const std::string name(part.name.GetString(), part.name.GetStringLength());
                if (name == "shape" && part.value.IsArray() && !part.value.Empty()) {
                    setMaskShape(QKUtilTools::CreateShapeFromJson(part.value));
                } else if (name == "inverse" && part.value.IsBool()) {
                    setMaskShapeInverse(part.value.GetBool());
                } else if (name == "affine" && part.value.IsArray()) {
                    float t[6] = {1, 0, 0, 1, 0, 0};  // a, b, c, d, tx, ty
                    readNumbers(part.value, t, 6);
                    // toJson writes the transform before the shape, so this usually runs while
                    // there is no mask yet; the change flag holds it until the shape is there.
                    setMaskTransform(QKDNAffine(t[0], t[1], t[2], t[3], t[4], t[5]));
                }
            }
        }
    }
    return true;
}

}  // namespace QKEdit
