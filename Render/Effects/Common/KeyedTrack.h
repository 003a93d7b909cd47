// One setting of keyed effect data: a series {"index": s, "value": [a0, ...]}
// giving a0 up to frame s, then one value a frame and the last one after
// the end, or a key-frame list {"value": [{"index": f, "value": v}, ...]}
// giving the value of the last key frame at or before the frame (the first
// key frame's before any). Values are numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/document.h>

namespace Orvanta {
namespace Core {

class EffectLoadLog;

class KeyedTrack {
public:
    enum Form {
        kEmpty = 0,
        kSeries = 1,
        kKeyFrames = 2,
    };

    // Replaces the track with the member: a key-frame list when the
    // elements of "value" are objects, else a series. Elements of the wrong
    // form are skipped and noted under the setting's key; a member that is
    // not an object, or has no non-empty "value" array, leaves the track
    // empty (noted). True when the track holds a value.
    bool load(const rapidjson::Value& member, const std::string& key, EffectLoadLog& log);
    // Reads root[key] when the member is present; false otherwise.
    bool loadMember(const rapidjson::Value& root, const char* key, EffectLoadLog& log);
    void clear();

    Form form() const { return mForm; }
    bool empty() const { return size() == 0; }
    // Values of a series or key frames of a list.
    size_t size() const;
    // A series' first frame; 0 for a list.
    int32_t startFrame() const { return mStart; }
    // The value of the frame; fallback while empty.
    double valueAt(long frame, double fallback = 0) const;
    // The value of the first frame (the first series value or the value of
    // the earliest key frame); fallback while empty.
    double first(double fallback = 0) const;

private:
    Form mForm = kEmpty;
    int32_t mStart = 0;
    std::vector<double> mValues;
    // (frame, value), ordered by frame; equal frames keep list order.
    std::vector<std::pair<long, double>> mKeys;
};

}  // namespace Core
}  // namespace Orvanta
