/*
 * Keeps keyframes in a map sorted by time and computes values between them. A keyframe owns its
 * value and the curve that eases the segment from itself to the next keyframe, so the last one's
 * curve goes unused until another follows. Lookups find the two neighbours, turn the time into a
 * 0-1 ratio, and pass it through the earlier keyframe's curve. The public methods lock mMutex
 * themselves, so they must not be called with it held. JSON saving and loading mirror each other
 * and use the same keys.
 */
#include "Edit/Animation/QKKeyframeManagerImpl.h"

#include <iterator>
#include <string>
#include <utility>

#include "Animation/PathValueInterpolator.h"
#include "Animation/ProgressInterpolator.h"
#include "Base/Path.h"
#include "Log/corelog.h"
#include "QKUtilTools.h"

using Orvanta::Core::PathValueInterpolator;
using Orvanta::Core::ProgressInterpolator;
using Orvanta::Core::ProgressInterpolatorType;

namespace QKEdit {

namespace {

// Relies on the curve ids lying in one unbroken range of the enum.
bool isCurveId(int id) { return id >= QKDNInterpolatorHold && id <= QKDNInterpolatorBounceInOut; }

// The id is passed on by number, so both enums must use the same values for the same curve.
std::unique_ptr<ProgressInterpolator> makeCurve(int id) {
    return std::unique_ptr<ProgressInterpolator>(
        ProgressInterpolator::create(static_cast<ProgressInterpolatorType>(id)));
}

std::unique_ptr<ProgressInterpolator> makePathCurve(const QKDNSegmentPath& path) {
    return std::make_unique<PathValueInterpolator>(QKUtilTools::ConvertQKPathToDnPath(path));
}

// Segment ratio in single precision, as the lookups define it. from <= time
// < to, so the differences are exact in unsigned arithmetic even where the
// signed ones would overflow.
float segmentRatio(long time, long from, long to) {
    // For example, time 0 between -50 and 150 gives 50 / 200 = 0.25. Map keys are distinct, so the
    // span is not zero.
    const auto offset = static_cast<unsigned long>(time) - static_cast<unsigned long>(from);
    const auto span = static_cast<unsigned long>(to) - static_cast<unsigned long>(from);
    return static_cast<float>(offset) / static_cast<float>(span);
}

}  // namespace

// The curve starts out null. Whoever creates an entry must set it before storing, because the
// lookups use it without a check.
QKKeyframeManagerImpl::KeyframeData::KeyframeData() : interpolatorType(QKDNInterpolatorLinear) {}

QKKeyframeManagerImpl::KeyframeData::~KeyframeData() = default;

QKKeyframeManagerImpl::QKKeyframeManagerImpl(QKRenderTrackImpl* track) : mTrack(track) {}

QKKeyframeManagerImpl::QKKeyframeManagerImpl(QKRenderTrackImpl* track, QKKeyframeManagerImpl* other)
    : mTrack(track) {
    if (!other) {
        return;
    }
    // Only the source needs locking; no other thread can reach the object under construction.
    std::lock_guard<std::mutex> lock(other->mMutex);
    for (const auto& entry : other->mKeyframes) {
        const KeyframeData& source = *entry.second;
        auto copy = std::make_unique<KeyframeData>();
        copy->value = source.value;
        copy->interpolatorType = source.interpolatorType;
        if (source.interpolatorType == QKDNInterpolatorSegmentPath) {
            copy->path = source.path;
            // The cast holds because the segment path type is only ever set together with a curve
            // from makePathCurve or a copy of one. The path is duplicated so that the two managers
            // do not share it.
            auto* curve = static_cast<PathValueInterpolator*>(source.interpolator.get());
            copy->interpolator = std::make_unique<PathValueInterpolator>(curve->getPath()->duplicate());
        } else {
            copy->interpolator = makeCurve(source.interpolatorType);
        }
        mKeyframes.emplace(entry.first, std::move(copy));
    }
}

QKKeyframeManagerImpl::QKKeyframeManagerImpl(QKRenderTrackImpl* track, const rapidjson::Value& json)
    : mTrack(track) {
    loadFromJson(json);
}

QKKeyframeManagerImpl::~QKKeyframeManagerImpl() { clearKeyframes(); }

// Call with mMutex held. A keyframe already at this time is replaced whole, with its value, curve
// and path; emplace alone would leave the old one in place.
void QKKeyframeManagerImpl::storeLocked(long time, std::unique_ptr<KeyframeData> data) {
    auto it = mKeyframes.find(time);
    if (it != mKeyframes.end()) {
        it->second = std::move(data);
    } else {
        mKeyframes.emplace(time, std::move(data));
    }
}

bool QKKeyframeManagerImpl::addKeyframe(long time, const QKDNVariant& value, QKDNProgressInterpolatorType id) {
    if (!isCurveId(id)) {
        DNLogError("QKKeyframeManagerImpl: keyframe at %ld refused, easing id %d has no curve", time,
                   static_cast<int>(id));
        return false;
    }
    // The entry is built before locking, so readers are held up only for the map update.
    auto data = std::make_unique<KeyframeData>();
    data->value = value;
    data->interpolatorType = id;
    data->interpolator = makeCurve(id);
    std::lock_guard<std::mutex> lock(mMutex);
    storeLocked(time, std::move(data));
    return true;
}

bool QKKeyframeManagerImpl::addKeyframe(long time, const QKDNVariant& value, const QKDNSegmentPath& path) {
    auto data = std::make_unique<KeyframeData>();
    data->value = value;
    data->interpolatorType = QKDNInterpolatorSegmentPath;
    data->interpolator = makePathCurve(path);
    data->path = path;
    std::lock_guard<std::mutex> lock(mMutex);
    storeLocked(time, std::move(data));
    return true;
}

// Changes the value and keeps the curve; it does not create a missing keyframe.
bool QKKeyframeManagerImpl::setKeyframeData(long time, const QKDNVariant& value) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mKeyframes.find(time);
    if (it == mKeyframes.end()) {
        return false;
    }
    it->second->value = value;
    return true;
}

bool QKKeyframeManagerImpl::setKeyframeInterpolator(long time, QKDNProgressInterpolatorType id) {
    if (!isCurveId(id)) {
        // A segment path needs its path data and goes through the other overload, so that id is
        // refused without a log entry.
        if (id != QKDNInterpolatorSegmentPath) {
            DNLogError("QKKeyframeManagerImpl: easing id %d has no curve", static_cast<int>(id));
        }
        return false;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mKeyframes.find(time);
    if (it == mKeyframes.end()) {
        return false;
    }
    // Type and curve change together, since the copy constructor picks its cast by the type. An
    // earlier path stays stored, but toJson leaves it out for this type.
    it->second->interpolatorType = id;
    it->second->interpolator = makeCurve(id);
    return true;
}

bool QKKeyframeManagerImpl::setKeyframeInterpolator(long time, const QKDNSegmentPath& path) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mKeyframes.find(time);
    if (it == mKeyframes.end()) {
        return false;
    }
    it->second->interpolatorType = QKDNInterpolatorSegmentPath;
    it->second->interpolator = makePathCurve(path);
    it->second->path = path;
    return true;
}

void QKKeyframeManagerImpl::removeKeyframe(long time) {
    std::lock_guard<std::mutex> lock(mMutex);
    mKeyframes.erase(time);
}

bool QKKeyframeManagerImpl::hasKeyframe(long time) {
    std::lock_guard<std::mutex> lock(mMutex);
    return mKeyframes.count(time) != 0;
}

uint64_t QKKeyframeManagerImpl::keyframeSize() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mKeyframes.size();
}

// Returns a snapshot: later edits to the manager do not show in it, nor do changes to it reach the
// manager.
std::map<long, QKDNKeyFrameData> QKKeyframeManagerImpl::keyframes() {
    std::map<long, QKDNKeyFrameData> out;
    std::lock_guard<std::mutex> lock(mMutex);
    for (const auto& entry : mKeyframes) {
        QKDNKeyFrameData& data = out[entry.first];
        data.interpolator = static_cast<QKDNProgressInterpolatorType>(entry.second->interpolatorType);
        data.value = entry.second->value;
        data.path = entry.second->path;
    }
    return out;
}

// Returns the value of the earliest keyframe, or a default variant when there was none. The
// entries are swapped out and destroyed after the lock is released.
QKDNVariant QKKeyframeManagerImpl::clearKeyframes() {
    KeyMap taken;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        taken.swap(mKeyframes);
    }
    if (taken.empty()) {
        return QKDNVariant();
    }
    return taken.begin()->second->value;
}

// Times outside the keyframes are clamped to the first or last value, so the interpolation below
// has a neighbour on both sides.
QKDNVariant QKKeyframeManagerImpl::getValue(long time) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mKeyframes.empty()) {
        return QKDNVariant();
    }
    const auto first = mKeyframes.begin();
    const auto last = std::prev(mKeyframes.end());
    if (mKeyframes.size() == 1 || time <= first->first) {
        return first->second->value;
    }
    if (time >= last->first) {
        return last->second->value;
    }
    // lower_bound makes a time that hits a keyframe the end of the segment before it. With
    // keyframes at 0, 100 and 200, time 100 uses the curve of 0 at ratio 1, and time 150 uses the
    // curve of 100 at ratio 0.5.
    const auto next = mKeyframes.lower_bound(time);
    const auto prev = std::prev(next);
    float eased = prev->second->interpolator->interpolate(segmentRatio(time, prev->first, next->first));
    return QKUtilTools::Lerp(prev->second->value, next->second->value, eased);
}

// Hands out the two neighbouring values and the eased ratio, leaving the blending to the caller.
// With no keyframes, from and to are left untouched; outside the range both get the same end value
// and the ratio is 0.
float QKKeyframeManagerImpl::keyframeInterpolateRatio(long time, QKDNVariant& from, QKDNVariant& to) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mKeyframes.empty()) {
        return 0;
    }
    // upper_bound makes a time that hits a keyframe the start of the segment after it, unlike
    // getValue: with keyframes at 0, 100 and 200, time 100 gives the values of 100 and 200.
    const auto next = mKeyframes.upper_bound(time);
    if (next == mKeyframes.begin()) {
        from = next->second->value;
        to = next->second->value;
        return 0;
    }
    if (next == mKeyframes.end()) {
        const KeyframeData& last = *mKeyframes.rbegin()->second;
        from = last.value;
        to = last.value;
        return 0;
    }
    const auto prev = std::prev(next);
    from = prev->second->value;
    to = next->second->value;
    return prev->second->interpolator->interpolate(segmentRatio(time, prev->first, next->first));
}

void QKKeyframeManagerImpl::toJson(QKJsonWriter& writer) {
    std::lock_guard<std::mutex> lock(mMutex);
    writer.StartObject();
    writer.Key("map");
    writer.StartArray();
    for (const auto& entry : mKeyframes) {
        const KeyframeData& data = *entry.second;
        writer.StartObject();
        writer.Key("time");
        writer.Int64(entry.first);
        writer.Key("type");
        writer.Int(data.interpolatorType);
        writer.Key("value");
        // The value is written as a string that itself holds JSON; loadFromJson expects a string
        // here and ignores other types.
        const std::string value = data.value.toJsonString();
        writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
        if (data.interpolatorType == QKDNInterpolatorSegmentPath) {
            writer.Key("path");
            QKUtilTools::QKSegmentPathToJson(data.path, writer);
        }
        writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
}

// Replaces the current content, so input that is not an object or has no entries leaves the
// manager empty. mMutex is not held here because clearKeyframes and addKeyframe lock it
// themselves.
void QKKeyframeManagerImpl::loadFromJson(const rapidjson::Value& json) {
    clearKeyframes();
    if (!json.IsObject()) {
        return;
    }
    const auto map = json.FindMember("map");
    if (map == json.MemberEnd() || !map->value.IsArray() || map->value.Empty()) {
        return;
    }
    for (const rapidjson::Value& element : map->value.GetArray()) {
        if (!element.IsObject()) {
            continue;
        }
        // A missing or non-integer time reads as 0. When several entries share a time, the last
        // one wins through storeLocked.
        long time = 0;
        const auto timeMember = element.FindMember("time");
        if (timeMember != element.MemberEnd() && timeMember->value.IsInt64()) {
            time = timeMember->value.GetInt64();
        }
        int id = QKDNInterpolatorLinear;
        const auto typeMember = element.FindMember("type");
        if (typeMember != element.MemberEnd() && typeMember->value.IsInt()) {
            id = typeMember->value.GetInt();
        }
        // An unknown id falls back to Linear, which keeps the keyframe and its value.
        if (id < QKDNInterpolatorHold || id > QKDNInterpolatorSegmentPath) {
            DNLogWarn("QKKeyframeManagerImpl: easing id %d read as Linear", id);
            id = QKDNInterpolatorLinear;
        }
        QKDNVariant value;
        const auto valueMember = element.FindMember("value");
        if (valueMember != element.MemberEnd() && valueMember->value.IsString()) {
            value.setFromJsonString(
                std::string(valueMember->value.GetString(), valueMember->value.GetStringLength()));
        }
        if (id == QKDNInterpolatorSegmentPath) {
            const auto pathMember = element.FindMember("path");
            if (pathMember == element.MemberEnd() || !pathMember->value.IsObject()) {
                DNLogWarn("QKKeyframeManagerImpl: keyframe at %ld without a path skipped", time);
                // There is no curve to build without the path, so here the keyframe itself is
                // dropped.
                continue;
            }
            addKeyframe(time, value, QKUtilTools::CreatePathFromJson(pathMember->value));
        } else {
            addKeyframe(time, value, static_cast<QKDNProgressInterpolatorType>(id));
        }
    }
}

// The callback edits values in place with mMutex held, so it must not call back into this manager:
// the mutex is not recursive. Times and curves stay as they are.
void QKKeyframeManagerImpl::forEachValue(const std::function<void(QKDNVariant& value)>& change) {
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto& entry : mKeyframes) {
        change(entry.second->value);
    }
}

}  // namespace QKEdit
