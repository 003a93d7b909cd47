/*
 * Holds an audio track's state in the mixer's record plus three double values: start anchor,
 * source offset and source duration. The time setters update both sides, and a speed change
 * recomputes the record's in, start and out points from the three doubles. Setters take the audio
 * manager's lock through guard(), compare with the stored value and raise the dirty flag on a
 * change. The document stores the three doubles and the speed, and loading applies the speed last
 * so that the display times follow from them.
 */
#include "Edit/Tracks/QKAudioTrackImpl.h"

#include <cmath>

#include "Audio/AudioTrackInfo.h"
#include "Base/DnTime.h"
#include "Base/Unique.h"
#include "Edit/Base/QKEditServices.h"
#include "Edit/Base/QKJsonUtil.h"
#include "Edit/Packages/QKMediaFilePackage.h"
#include "Log/corelog.h"
#include "Media/VideoSequenceData.h"
#include "QKUtilTools.h"

namespace QKEdit {

using Orvanta::Audio::AudioData;
using Orvanta::Audio::AudioTrackInfo;
using Orvanta::Core::Unique;
using Orvanta::Core::VideoData;
using Orvanta::Core::VideoSequenceData;

namespace {

constexpr double kTolerance = 1e-6;

// A value narrowed to float, against a stored float.
bool sameAsStored(double value, float stored) {
    // The narrowing comes first because the record stores floats. 1000.1 is stored as about
    // 1000.099976, which is 0.000024 away from the double and beyond the tolerance; narrowed the
    // same way, the two are equal and setting the same value again does not mark the track dirty.
    return std::fabs(static_cast<double>(static_cast<float>(value)) - static_cast<double>(stored)) <= kTolerance;
}

}  // namespace

QKAudioTrackImpl::QKAudioTrackImpl(QKTrackOwner* owner, const QKDNResource& resource, double duration)
    : mOwner(owner), mInfo(new AudioTrackInfo), mResource(resource) {
    mInfo->id = Unique::GenerateID();
    mInfo->enabled = false;
    // Other kinds of resource give the record no path and no length; isValid() still reports on
    // the resource itself.
    const int kind = resource.fileType();
    if (kind == QKDNResourceFileAudio || kind == QKDNResourceFileVideoSequence) {
        mInfo->path = resource.resourcePath();
        mInfo->duration = static_cast<float>(resource.duration());
        if (kind == QKDNResourceFileVideoSequence) {
            takeSequence(resource);
        }
    }
    // A duration within the tolerance of 0 stands for the whole resource.
    setDuration(Orvanta::Core::DnSecondsEqual(duration, 0.0, kTolerance) ? resource.duration() : duration);
}

// Fades, volume, pitch, speed, loop and the display times come over with the copied record, and
// the three source values are copied beside it. The manager lock stays null and the internal
// switch stays off, so the copy is silent until it is put in a group.
QKAudioTrackImpl::QKAudioTrackImpl(QKTrackOwner* owner, QKAudioTrackImpl* source)
    : mStartAnchor(source->mStartAnchor),
      mSourceOffset(source->mSourceOffset),
      mSourceDuration(source->mSourceDuration),
      mOwner(owner),
      mEnable(source->mEnable),
      mInfo(new AudioTrackInfo(*source->mInfo)),
      mResource(*source->resource()) {
    mInfo->id = Unique::GenerateID();
    mInfo->enabled = false;
}

QKAudioTrackImpl::QKAudioTrackImpl(QKTrackOwner* owner, const rapidjson::Value& json)
    : mOwner(owner), mInfo(new AudioTrackInfo) {
    // Generated before loading, so a document without an id still gives the track one; an id in
    // the document replaces it.
    mInfo->id = Unique::GenerateID();
    loadFromJson(json);
    mInfo->enabled = false;
}

QKAudioTrackImpl::~QKAudioTrackImpl() = default;

QKAudioTrackImpl* QKAudioTrackImpl::clone() {
    return new QKAudioTrackImpl(mOwner, this);
}

// Returns a lock that owns the manager's mutex, or an empty one while the track is not registered.
// The mutex is not recursive, so code that holds the guard must not call a setter that takes it
// again.
std::unique_lock<std::mutex> QKAudioTrackImpl::guard() {
    return mManagerLock ? std::unique_lock<std::mutex>(*mManagerLock) : std::unique_lock<std::mutex>();
}

// Copies the list of segments into the record, because the package is local and ends with this
// call. Without sequence data the record stays as it was. It takes no lock itself, since
// loadFromJson calls it with the guard held.
void QKAudioTrackImpl::takeSequence(const QKDNResource& resource) {
    QKMediaFilePackage package(resource.resourcePath(), resource.videoSequenceDelegate());
    const VideoSequenceData* sequence = package.videoSequenceData();
    if (!sequence) {
        return;
    }
    mInfo->sequence.sampleRate = sequence->sampleRate;
    mInfo->sequence.channelCount = sequence->channels;
    mInfo->sequence.entries.clear();
    for (const VideoData& segment : sequence->list) {
        AudioData entry;
        entry.duration = segment.duration;
        entry.path = segment.path;
        mInfo->sequence.entries.push_back(entry);
    }
}

// ---- queries ----

bool QKAudioTrackImpl::isValid() {
    return mResource.isValid();
}

bool QKAudioTrackImpl::enabled() {
    return mEnable;
}

bool QKAudioTrackImpl::loop() {
    return mInfo->loop;
}

double QKAudioTrackImpl::trackStartTime() {
    return mInfo->start;
}

double QKAudioTrackImpl::trackDisplayTime() {
    return mInfo->inPoint;
}

double QKAudioTrackImpl::trackOffsetTime() {
    return mInfo->inPoint - mInfo->start;
}

double QKAudioTrackImpl::trackDuration() {
    return mInfo->outPoint - mInfo->inPoint;
}

// Seconds the whole resource takes at the current speed: 10 seconds of source at speed 2 give 5.
double QKAudioTrackImpl::trackSourceDuration() {
    return mInfo->duration / speed();
}

// The span includes its in point and excludes its out point: a track from 2 to 5 is visible at 2
// and not at 5, so two tracks placed end to end do not overlap.
bool QKAudioTrackImpl::visibleAtTime(double time) {
    const double in = mInfo->inPoint;
    return Orvanta::Core::DnSecondsGEqualThan(time, in, true) &&
           Orvanta::Core::DnSecondsLessThan(time, in + trackDuration(), true);
}

QKDNTrackType QKAudioTrackImpl::trackType() {
    return QKDNTrackTypeAudio;
}

std::string QKAudioTrackImpl::trackId() {
    return mInfo->id;
}

std::string QKAudioTrackImpl::groupId() {
    return mGroupId;
}

QKDNComposite* QKAudioTrackImpl::composite() {
    return mOwner ? mOwner->publicComposite() : nullptr;
}

double QKAudioTrackImpl::fadeInDuration() const {
    return mInfo->fadeIn;
}

double QKAudioTrackImpl::fadeOutDuration() const {
    return mInfo->fadeOut;
}

float QKAudioTrackImpl::volume() const {
    return mInfo->volume;
}

float QKAudioTrackImpl::pitch() const {
    return mInfo->pitch;
}

float QKAudioTrackImpl::speed() const {
    return mInfo->speed;
}

QKDNResource* QKAudioTrackImpl::resource() {
    return &mResource;
}

AudioTrackInfo* QKAudioTrackImpl::audioTrackInfo() {
    return mInfo.get();
}

// ---- switches ----

void QKAudioTrackImpl::updateRecordEnabled() {
    // The sound is on when the user's switch and the internal switch are both on. The caller must
    // hold the guard, as this edits the record without locking.
    const bool enabled = mEnable && mInternalEnable;
    if (mInfo->enabled != enabled) {
        mInfo->enabled = enabled;
        mDirty.store(true);
    }
}

void QKAudioTrackImpl::setEnable(bool enable) {
    auto lock = guard();
    mEnable = enable;
    updateRecordEnabled();
}

void QKAudioTrackImpl::setInternalEnable(bool enable) {
    auto lock = guard();
    mInternalEnable = enable;
    updateRecordEnabled();
}

void QKAudioTrackImpl::addToGroup(const std::string& groupId) {
    // The group id is set before the switch goes on; setInternalEnable takes the guard itself, so
    // none is held here.
    mGroupId = groupId;
    setInternalEnable(true);
}

void QKAudioTrackImpl::removeFromGroup() {
    mGroupId.clear();
    setInternalEnable(false);
}

void QKAudioTrackImpl::setLoop(bool loop) {
    auto lock = guard();
    if (mInfo->loop != loop) {
        mInfo->loop = loop;
        mDirty.store(true);
    }
}

// ---- sound ----

void QKAudioTrackImpl::setFadeInDuration(double seconds) {
    auto lock = guard();
    if (!sameAsStored(seconds, mInfo->fadeIn)) {
        mInfo->fadeIn = static_cast<float>(seconds);
        mDirty.store(true);
    }
}

void QKAudioTrackImpl::setFadeOutDuration(double seconds) {
    auto lock = guard();
    if (!sameAsStored(seconds, mInfo->fadeOut)) {
        mInfo->fadeOut = static_cast<float>(seconds);
        mDirty.store(true);
    }
}

void QKAudioTrackImpl::setVolume(float volume) {
    auto lock = guard();
    if (!sameAsStored(volume, mInfo->volume)) {
        mInfo->volume = volume;
        mDirty.store(true);
    }
}

void QKAudioTrackImpl::setPitch(float pitch) {
    auto lock = guard();
    if (!sameAsStored(pitch, mInfo->pitch)) {
        mInfo->pitch = pitch;
        mDirty.store(true);
    }
}

void QKAudioTrackImpl::setSpeed(float speed) {
    setSpeedInternal(speed, true);
}

// ---- time ----

void QKAudioTrackImpl::moveToTime(double time) {
    auto lock = guard();
    if (sameAsStored(time, mInfo->inPoint)) {
        return;
    }
    const double s = speed();
    // With source offset 4, source duration 10 and speed 2, moving to 5 gives anchor 1, start 5 -
    // 2 = 3 and out point 5 + 5 = 10.
    mStartAnchor = time - mSourceOffset;
    mInfo->inPoint = static_cast<float>(time);
    mInfo->start = static_cast<float>(time - mSourceOffset / s);
    mInfo->outPoint = static_cast<float>(time + mSourceDuration / s);
    mDirty.store(true);
}

void QKAudioTrackImpl::setStartTime(double time) {
    auto lock = guard();
    if (sameAsStored(time, mInfo->start)) {
        return;
    }
    const double s = speed();
    const double in = time + mSourceOffset / s;
    // The anchor is the in point less the source offset at any speed, so a
    // later speed change or a reload keeps the in point.
    mStartAnchor = in - mSourceOffset;
    mInfo->inPoint = static_cast<float>(in);
    mInfo->start = static_cast<float>(time);
    // Counted from the start, the out point lies offset plus duration away: start 3 with source
    // offset 4, source duration 10 and speed 2 ends at 3 + 14 / 2 = 10.
    mInfo->outPoint = static_cast<float>(time + (mSourceOffset + mSourceDuration) / s);
    mDirty.store(true);
}

// Keeps the start and the source duration, and moves the in and out points. From start 3 at speed
// 2, an offset of 2 stores source offset 4 and puts the in point at 5.
void QKAudioTrackImpl::setOffsetTime(double offset) {
    auto lock = guard();
    if (sameAsStored(offset, mInfo->inPoint - mInfo->start)) {
        return;
    }
    const double s = speed();
    mSourceOffset = s * offset;
    const double in = static_cast<double>(mInfo->start) + offset;
    mStartAnchor = in - mSourceOffset;
    mInfo->inPoint = static_cast<float>(in);
    mInfo->outPoint = static_cast<float>(static_cast<double>(mInfo->inPoint) + mSourceDuration / s);
    mDirty.store(true);
}

void QKAudioTrackImpl::setDuration(double duration) {
    auto lock = guard();
    if (sameAsStored(duration, mInfo->outPoint - mInfo->inPoint)) {
        return;
    }
    // Kept in source seconds so that a later speed change can rescale it: 5 display seconds at
    // speed 2 are stored as 10, which become 2.5 at speed 4.
    mSourceDuration = static_cast<double>(speed()) * duration;
    mInfo->outPoint = static_cast<float>(static_cast<double>(mInfo->inPoint) + duration);
    mDirty.store(true);
}

void QKAudioTrackImpl::setSpeedInternal(float speed, bool recompute) {
    // Zero would divide by zero in the time formulas. Written as !(speed > 0), the test refuses
    // NaN as well, and isfinite refuses infinity.
    if (!std::isfinite(speed) || !(speed > 0)) {
        DNLogError("QKAudioTrackImpl: speed %f refused, it must be positive", static_cast<double>(speed));
        return;
    }
    auto lock = guard();
    if (sameAsStored(speed, mInfo->speed)) {
        return;
    }
    mInfo->speed = speed;
    // The in point stays where it is and the rest scales around it. With anchor 1, source offset 4
    // and source duration 10, speed 1 gives in 5, start 1, out 15; speed 2 gives in 5, start 3,
    // out 10. Without recompute the old times remain, and the caller sets them next, as
    // QKMediaTrackImpl::updateAudio does.
    if (recompute) {
        const float in = static_cast<float>(mStartAnchor + mSourceOffset);
        mInfo->inPoint = in;
        mInfo->start = static_cast<float>(static_cast<double>(in) - mSourceOffset / speed);
        mInfo->outPoint = static_cast<float>(static_cast<double>(in) + mSourceDuration / speed);
    }
    mDirty.store(true);
}

// ---- document ----

void QKAudioTrackImpl::toJson(QKJsonWriter& writer) {
    // Stays empty when there is no owner or no edit services; the document then names no resource
    // that can be found again.
    std::string key;
    if (mOwner && mOwner->editServices()) {
        key = mOwner->editServices()->addResource(&mResource);
    }
    writer.StartObject();
    writer.Key("type");
    writer.Int(static_cast<int>(trackType()));
    writer.Key("pack");
    writer.String(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    const std::string id = trackId();
    writer.Key("id");
    writer.String(id.data(), static_cast<rapidjson::SizeType>(id.size()));
    writer.Key("enable");
    writer.Bool(enabled());
    // The three values written here do not depend on the speed, unlike the track's display times,
    // so the loader can rebuild the display times after it has read the speed.
    writer.Key("start");
    writeJsonDouble(writer, mStartAnchor);
    writer.Key("offset");
    writeJsonDouble(writer, mSourceOffset);
    writer.Key("dur");
    writeJsonDouble(writer, mSourceDuration);
    writer.Key("vol");
    writeJsonDouble(writer, volume());
    writer.Key("fade_in");
    writeJsonDouble(writer, fadeInDuration());
    writer.Key("fade_out");
    writeJsonDouble(writer, fadeOutDuration());
    writer.Key("speed");
    writeJsonDouble(writer, speed());
    writer.Key("pitch");
    writeJsonDouble(writer, pitch());
    writer.Key("loop");
    writer.Bool(loop());
    QKUtilTools::extraDataToJson(fields(), writer);
    writer.EndObject();
}

void QKAudioTrackImpl::loadFromJson(const rapidjson::Value& json) {
    if (!json.IsObject()) {
        return;
    }
    auto pack = json.FindMember("pack");
    if (pack != json.MemberEnd() && pack->value.IsString() && mOwner && mOwner->editServices()) {
        const std::string key(pack->value.GetString(), pack->value.GetStringLength());
        if (QKDNResource* registered = mOwner->editServices()->getResource(key)) {
            // The guard covers the resource and the record's path, length and segments together,
            // and ends with this block, because the setters called further down take it
            // themselves.
            auto lock = guard();
            mResource = *registered;
            mInfo->path = mResource.resourcePath();
            mInfo->duration = static_cast<float>(mResource.duration());
            // A sequence plays its segments, not its description's text.
            mInfo->sequence = Orvanta::Audio::AudioSequenceData();
            if (mResource.fileType() == QKDNResourceFileVideoSequence) {
                takeSequence(mResource);
            }
        }
    }
    // The speed is held back until the members are read. With the record at speed 1, start 1,
    // offset 4 and dur 10 go in as they are, giving in 5 and out 15; setSpeed(2) then gives start
    // 3 and out 10. The result does not depend on the order of the members.
    float speed = 1.0f;
    for (const auto& member : json.GetObject()) {
        const std::string name(member.name.GetString(), member.name.GetStringLength());
        const rapidjson::Value& value = member.value;
        if (!value.IsNumber()) {
            auto lock = guard();
            if (name == "id" && value.IsString()) {
                mInfo->id.assign(value.GetString(), value.GetStringLength());
            } else if ((name == "enable" || name == "c_enable") && value.IsBool()) {
                mEnable = value.GetBool();
            } else if (name == "loop" && value.IsBool()) {
                mInfo->loop = value.GetBool();
            }
            continue;
        }
        const float number = static_cast<float>(value.GetDouble());
        if (name == "start") {
            setStartTime(number);
        } else if (name == "offset") {
            setOffsetTime(number);
        } else if (name == "dur") {
            setDuration(number);
        } else if (name == "speed") {
            speed = number;
        } else {
            auto lock = guard();
            if (name == "vol") {
                mInfo->volume = number;
            } else if (name == "fade_in") {
                mInfo->fadeIn = number;
            } else if (name == "fade_out") {
                mInfo->fadeOut = number;
            } else if (name == "pitch") {
                mInfo->pitch = number;
            }
        }
    }
    setSpeed(speed);
    QKUtilTools::jsonToExtraData(json, fields());
    auto lock = guard();
    updateRecordEnabled();
    // Marked even when no value differed, so the mixer takes the loaded record at its next sync.
    mDirty.store(true);
}

}  // namespace QKEdit
