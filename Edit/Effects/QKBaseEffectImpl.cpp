/*
 * Holds an effect's timing and converts it between display seconds, which the public setters and
 * getters use, and source seconds, which are stored, saved and compared for visibility. Setters
 * multiply by the track's average speed and getters divide by it, so a change of track speed
 * alters the displayed values but not the stored ones. rawStartTime and rawDuration then place the
 * stored values on the track according to the follow type, and visibleAtTime tests against that
 * window. Timing setters end in updateTimeLine, the hook for derived classes.
 */
#include "Edit/Effects/QKBaseEffectImpl.h"

#include <cmath>

#include "Base/DnTime.h"
#include "Base/Unique.h"
#include "Edit/Packages/QKPackage.h"
#include "Edit/Effects/QKEffectTrack.h"
#include "Log/corelog.h"
#include "QKDNResource.h"
#include "QKUtilTools.h"

namespace QKEdit {

using namespace Orvanta::Core;

namespace {

std::string newEffectId() {
    return "effect_" + Unique::GenerateID();
}

// The document writer cannot write non-finite numbers.
bool writable(double value, const char* what) {
    // False for NaN and both infinities; callers then keep their old value.
    if (std::isfinite(value)) {
        return true;
    }
    DNLogError("QKBaseEffectImpl: %s %f refused", what, value);
    return false;
}

}  // namespace

QKBaseEffectImpl::QKBaseEffectImpl(QKEffectTrack* track, QKDNEffectType type)
    : mTrack(track), mType(type), mUuid(newEffectId()) {}

// The atomics cannot be copied as such, so each value is loaded on its own. The stored seconds are
// taken over unscaled, even if the new track runs at another speed.
QKBaseEffectImpl::QKBaseEffectImpl(QKEffectTrack* track, QKBaseEffectImpl* source)
    : mTrack(track),
      mType(source->mType),
      mSpeed(source->mSpeed.load()),
      mUuid(newEffectId()),
      mStartTime(source->mStartTime.load()),
      mDuration(source->mDuration.load()),
      mFollowType(source->mFollowType.load()),
      mExtendType(source->mExtendType.load()) {}

QKBaseEffectImpl::~QKBaseEffectImpl() = default;

void QKBaseEffectImpl::updateTimeLine() {}

// With a raw start of 2 and a raw duration of 3, second 2 is visible and second 5 is not, so
// effects placed back to back do not overlap.
bool QKBaseEffectImpl::visibleAtTime(const double& sourceSeconds) {
    const double start = rawStartTime();
    const double end = start + rawDuration();
    return DnSecondsGEqualThan(sourceSeconds, start, true) && DnSecondsLessThan(sourceSeconds, end, true);
}

// Members that are absent or of the wrong JSON type leave the current value alone. The values are
// stored directly, not through the setters: they are already source seconds, and setStartTime
// would multiply them by the speed again. updateTimeLine is not called here either.
void QKBaseEffectImpl::loadFromJson(const rapidjson::Value& json) {
    if (!json.IsObject()) {
        return;
    }
    auto found = json.FindMember("base");
    if (found == json.MemberEnd() || !found->value.IsObject()) {
        return;
    }
    const rapidjson::Value& base = found->value;
    for (const auto& member : base.GetObject()) {
        const std::string name(member.name.GetString(), member.name.GetStringLength());
        const rapidjson::Value& value = member.value;
        if (name == "uuid") {
            if (value.IsString()) {
                mUuid.assign(value.GetString(), value.GetStringLength());
            }
        } else if (name == "type") {
            // The kind is fixed by the constructor, so a differing one is only logged.
            if (value.IsInt() && value.GetInt() != mType) {
                DNLogWarn("QKBaseEffectImpl: effect kind %d in the document ignored, the effect is of kind %d",
                          value.GetInt(), static_cast<int>(mType));
            }
        } else if (name == "start") {
            if (value.IsNumber()) {
                mStartTime = value.GetDouble();
            }
        } else if (name == "dur") {
            if (value.IsNumber()) {
                mDuration = value.GetDouble();
            }
        } else if (name == "fo_type") {
            if (value.IsInt()) {
                mFollowType = static_cast<QKDNEffectTimeFollowType>(value.GetInt());
            }
        } else if (name == "ext_type") {
            if (value.IsInt()) {
                mExtendType = static_cast<QKDNEffectTimeExtendType>(value.GetInt());
            }
        } else if (name == "speed") {
            if (value.IsNumber()) {
                // Checked after narrowing, since a finite double such as 1e300 becomes infinite as
                // a float.
                const float speed = static_cast<float>(value.GetDouble());
                if (writable(speed, "speed")) {
                    mSpeed = speed;
                }
            }
        }
    }
    QKUtilTools::jsonToExtraData(base, fields());
}

// Writes a key first, so the caller must have an object open. Start and duration go out as stored,
// in source seconds, which is what loadFromJson expects back.
void QKBaseEffectImpl::toJson(QKJsonWriter& writer) {
    writer.Key("base");
    writer.StartObject();
    writer.Key("uuid");
    writer.String(mUuid.data(), static_cast<rapidjson::SizeType>(mUuid.size()));
    writer.Key("type");
    writer.Int(mType);
    writer.Key("start");
    writer.Double(mStartTime);
    writer.Key("dur");
    writer.Double(mDuration);
    writer.Key("fo_type");
    writer.Int(mFollowType);
    writer.Key("ext_type");
    writer.Int(mExtendType);
    writer.Key("speed");
    writer.Double(static_cast<double>(mSpeed));
    QKUtilTools::extraDataToJson(fields(), writer);
    writer.EndObject();
}

bool QKBaseEffectImpl::isValid() {
    return package() != nullptr;
}

QKDNEffectType QKBaseEffectImpl::type() {
    return mType;
}

// A stored start of 6 at track speed 2 reads as 3. For an effect that follows the track's end this
// is still the stored distance, not a position on the track.
double QKBaseEffectImpl::startTime() const {
    if (mFollowType == QKDNEffectTimeFollowWholeTrack) {
        return 0.0;
    }
    const double speed = mTrack->averageSpeed();
    const double start = mStartTime;
    return speed == 1.0 ? start : start / speed;
}

double QKBaseEffectImpl::duration() const {
    if (mFollowType == QKDNEffectTimeFollowWholeTrack) {
        return mTrack->trackDuration();
    }
    const double speed = mTrack->averageSpeed();
    const double stored = mDuration;
    return speed == 1.0 ? stored : stored / speed;
}

QKDNEffectTimeFollowType QKBaseEffectImpl::followType() {
    return mFollowType;
}

QKDNEffectTimeExtendType QKBaseEffectImpl::extendType() {
    return mExtendType;
}

std::string QKBaseEffectImpl::uuid() const {
    return mUuid;
}

// The product is what gets checked, which covers a bad argument, a bad speed and an overflow
// together.
void QKBaseEffectImpl::setStartTime(double seconds) {
    const double start = seconds * mTrack->averageSpeed();
    if (!writable(start, "start")) {
        return;
    }
    mStartTime = start;
    updateTimeLine();
}

// For an effect that follows the whole track the requested length is dropped and the track's
// source duration is stored instead.
void QKBaseEffectImpl::setDuration(double seconds) {
    const double duration = seconds * mTrack->averageSpeed();
    if (!writable(duration, "duration")) {
        return;
    }
    // One store: the drawing thread sees the old or the new duration.
    mDuration = storedDuration(mFollowType, duration, mTrack->sourceDuration());
    updateTimeLine();
}

// The stored start and duration are not converted, so their meaning changes: a start of 2 counted
// from the track's start becomes a gap of 2 before its end.
void QKBaseEffectImpl::setEffectFollowType(QKDNEffectTimeFollowType type) {
    mFollowType = type;
    updateTimeLine();
}

void QKBaseEffectImpl::setEffectExtendType(QKDNEffectTimeExtendType type) {
    mExtendType = type;
    updateTimeLine();
}

void QKBaseEffectImpl::setSpeed(float speed) {
    if (!writable(speed, "speed")) {
        return;
    }
    mSpeed = speed;
    updateTimeLine();
}

void QKBaseEffectImpl::setDurationOfOneCycle(double seconds) {
    QKPackage* pack = package();
    // Written as a negation so that NaN is turned away along with zero and negative values.
    if (!pack || !(seconds > 0)) {
        return;
    }
    const double speed = mTrack->averageSpeed();
    const double source = speed == 1.0 ? seconds : speed * seconds;
    // With a resource of 4 seconds, a wanted cycle of 1 second and track speed 2, the cycle takes
    // 2 source seconds and the effect speed becomes 2. durationOfOneCycle reverses this: 4 / 2 / 2
    // gives 1.
    setSpeed(static_cast<float>(pack->resource()->duration() / source));
}

float QKBaseEffectImpl::speed() const {
    return mSpeed;
}

double QKBaseEffectImpl::durationOfOneCycle() {
    QKPackage* pack = package();
    if (!pack) {
        return 0.0;
    }
    return (pack->resource()->duration() / static_cast<double>(mSpeed)) / mTrack->averageSpeed();
}

double QKBaseEffectImpl::rawStartTime() const {
    switch (mFollowType) {
        case QKDNEffectTimeFollowAbsolute:
            return mStartTime;
        case QKDNEffectTimeFollowStart:
            return mTrack->sourceOffset() + mStartTime;
        case QKDNEffectTimeFollowEnd:
            // Here the stored start is the gap between the effect's end and the track's end. With
            // offset 1, source duration 10, start 2 and duration 3 the effect begins at 6 and ends
            // at 9, 2 before the track's end at 11.
            return mTrack->sourceOffset() + mTrack->sourceDuration() - mStartTime - mDuration;
        case QKDNEffectTimeFollowWholeTrack:
            return mTrack->sourceOffset();
        default:
            // loadFromJson casts fo_type without a range check, so other values can arrive here;
            // storedDuration gives them zero length.
            return 0.0;
    }
}

// Static and fed by its arguments, so that setDuration and rawDuration apply one rule.
double QKBaseEffectImpl::storedDuration(QKDNEffectTimeFollowType follow, double duration,
                                        double trackDuration) {
    switch (follow) {
        case QKDNEffectTimeFollowAbsolute:
        case QKDNEffectTimeFollowStart:
        case QKDNEffectTimeFollowEnd:
            return duration;
        case QKDNEffectTimeFollowWholeTrack:
            return trackDuration;
        default:
            return 0.0;
    }
}

// Reads the track's source duration anew on each call, so an effect on the whole track keeps up
// when the track's length changes.
double QKBaseEffectImpl::rawDuration() const {
    return storedDuration(mFollowType, mDuration, mTrack->sourceDuration());
}

}  // namespace QKEdit
