// One keyframed property of a render track: keys at whole milliseconds,
// each with a value and the easing of the segment that starts at it. Every
// operation takes the manager's mutex; lookups evaluate under it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "QKDNKeyFrameData.h"
#include "QKDNProgressInterpolatorType.h"
#include "QKDNSegmentPath.h"
#include "QKDNVariant.h"
#include "QKJsonTypes.h"

namespace Orvanta {
namespace Core {
class ProgressInterpolator;
}  // namespace Core
}  // namespace Orvanta

namespace QKEdit {

class QKRenderTrackImpl;

class QKKeyframeManagerImpl {
public:
    struct KeyframeData {
        KeyframeData();
        ~KeyframeData();
        KeyframeData(const KeyframeData&) = delete;
        KeyframeData& operator=(const KeyframeData&) = delete;

        QKDNVariant value;
        int32_t interpolatorType;
        // Eases the segment that starts at this key.
        std::unique_ptr<Orvanta::Core::ProgressInterpolator> interpolator;
        // Empty unless the key was made or switched to the path easing.
        QKDNSegmentPath path;
    };

    // The track is only stored.
    explicit QKKeyframeManagerImpl(QKRenderTrackImpl* track);
    // Deep copy of other's keys, read under other's mutex.
    QKKeyframeManagerImpl(QKRenderTrackImpl* track, QKKeyframeManagerImpl* other);
    QKKeyframeManagerImpl(QKRenderTrackImpl* track, const rapidjson::Value& json);
    ~QKKeyframeManagerImpl();
    QKKeyframeManagerImpl(const QKKeyframeManagerImpl&) = delete;
    QKKeyframeManagerImpl& operator=(const QKKeyframeManagerImpl&) = delete;

    // Adds or replaces the key at exactly that time. Easing ids outside
    // 0 to 31 are refused (logged): false and nothing stored.
    bool addKeyframe(long time, const QKDNVariant& value, QKDNProgressInterpolatorType id);
    // Adds or replaces the key with the path easing (id 32).
    bool addKeyframe(long time, const QKDNVariant& value, const QKDNSegmentPath& path);
    bool setKeyframeData(long time, const QKDNVariant& value);
    // False without a key at that time and for ids outside 0 to 31 (32
    // needs the path form); the stored path is kept.
    bool setKeyframeInterpolator(long time, QKDNProgressInterpolatorType id);
    bool setKeyframeInterpolator(long time, const QKDNSegmentPath& path);
    void removeKeyframe(long time);
    bool hasKeyframe(long time);
    uint64_t keyframeSize();
    std::map<long, QKDNKeyFrameData> keyframes();
    // Removes every key; the earliest key's value, or null without keys.
    QKDNVariant clearKeyframes();

    // The blended value at a time; an inner key's own time ends the segment
    // before it.
    QKDNVariant getValue(long time);
    // The eased ratio of the segment at a time and the values it blends; an
    // inner key's own time starts the segment after it. 0 with from and to
    // untouched without keys.
    float keyframeInterpolateRatio(long time, QKDNVariant& from, QKDNVariant& to);

    // {"map":[{"time","type","value"[,"path"]}...]}, under the mutex.
    void toJson(QKJsonWriter& writer);
    // Replaces all keys by those of the JSON form.
    void loadFromJson(const rapidjson::Value& json);

    // Lets the owning track rewrite the keys' values in place (rescaling
    // after loading), under the mutex.
    void forEachValue(const std::function<void(QKDNVariant& value)>& change);

private:
    using KeyMap = std::map<long, std::unique_ptr<KeyframeData>>;

    // Puts the record at its time, deleting a record it replaces.
    void storeLocked(long time, std::unique_ptr<KeyframeData> data);

    QKRenderTrackImpl* mTrack;
    std::mutex mMutex;
    KeyMap mKeyframes;
};

}  // namespace QKEdit
