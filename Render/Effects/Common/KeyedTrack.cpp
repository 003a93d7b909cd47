/*
 * Parses one setting into either a dense run of values or a sorted list of key frames, then
 * answers frame lookups from it. Loading starts from a cleared track and fixes the form, and that
 * form decides which of the two vectors the size and value queries read. Lookups hold the nearest
 * end value outside the data and do not interpolate between entries.
 */
#include "Effects/Common/KeyedTrack.h"

#include <algorithm>
#include <iterator>

#include "Effects/Common/EffectData.h"
#include "Effects/Common/EffectLoadLog.h"

namespace Orvanta {
namespace Core {

void KeyedTrack::clear() {
    mForm = kEmpty;
    mStart = 0;
    mValues.clear();
    mKeys.clear();
}

size_t KeyedTrack::size() const {
    return mForm == kKeyFrames ? mKeys.size() : mValues.size();
}

bool KeyedTrack::loadMember(const rapidjson::Value& root, const char* key, EffectLoadLog& log) {
    if (!root.IsObject()) {
        return false;
    }
    auto member = root.FindMember(key);
    if (member == root.MemberEnd()) {
        return false;
    }
    return load(member->value, key, log);
}

bool KeyedTrack::load(const rapidjson::Value& member, const std::string& key, EffectLoadLog& log) {
    clear();
    if (!member.IsObject()) {
        log.note("setting \"" + key + "\" is not an object");
        return false;
    }
    auto values = member.FindMember("value");
    if (values == member.MemberEnd() || !values->value.IsArray() || values->value.Empty()) {
        log.note("setting \"" + key + "\" has no values");
        return false;
    }
    int skipped = 0;
    // The first element alone decides the form; later elements of the other kind are counted as
    // skipped.
    if (values->value[0].IsObject()) {
        mForm = kKeyFrames;
        for (const rapidjson::Value& element : values->value.GetArray()) {
            int32_t frame = 0;
            double value = 0;
            auto index = element.IsObject() ? element.FindMember("index") : element.MemberEnd();
            auto v = element.IsObject() ? element.FindMember("value") : element.MemberEnd();
            if (!element.IsObject() || index == element.MemberEnd() || v == element.MemberEnd() ||
                !EffectData::toInt(index->value, frame) || !EffectData::toDouble(v->value, value)) {
                ++skipped;
                continue;
            }
            mKeys.emplace_back(frame, value);
        }
        // valueAt needs the keys in order for its binary search. The stable sort keeps list order
        // for equal frames, so there the last one listed wins.
        std::stable_sort(mKeys.begin(), mKeys.end(),
                         [](const std::pair<long, double>& a, const std::pair<long, double>& b) {
                             return a.first < b.first;
                         });
    } else {
        mForm = kSeries;
        auto index = member.FindMember("index");
        if (index != member.MemberEnd() && !EffectData::toInt(index->value, mStart)) {
            log.note("setting \"" + key + "\" has an index that is not a number");
        }
        for (const rapidjson::Value& element : values->value.GetArray()) {
            double value = 0;
            if (!EffectData::toDouble(element, value)) {
                // A skipped element takes no slot: with start 0, the list 1, null, 3 gives 3 at
                // frame 1.
                ++skipped;
                continue;
            }
            mValues.push_back(value);
        }
    }
    if (skipped > 0) {
        log.note(std::to_string(skipped) + " value(s) of setting \"" + key + "\" have the wrong form");
    }
    // With every element skipped the track must report empty, so that its form agrees with its
    // size.
    if (size() == 0) {
        mForm = kEmpty;
        return false;
    }
    return true;
}

double KeyedTrack::valueAt(long frame, double fallback) const {
    if (mForm == kSeries && !mValues.empty()) {
        // Widened so the subtraction cannot overflow where long has 32 bits. With start 10 and
        // values 5, 6, 7, frame 11 gives offset 1 and so 6, while frame 13 gives offset 3 and
        // holds 7.
        const long long offset = static_cast<long long>(frame) - mStart;
        if (offset <= 0) {
            return mValues.front();
        }
        if (offset >= static_cast<long long>(mValues.size())) {
            return mValues.back();
        }
        return mValues[static_cast<size_t>(offset)];
    }
    if (mForm == kKeyFrames && !mKeys.empty()) {
        // Finds the first key after the frame, so the one before it is in force: with keys at 0,
        // 10 and 20, frame 15 stops at 20 and steps back to 10.
        auto after = std::upper_bound(mKeys.begin(), mKeys.end(), frame,
                                      [](long f, const std::pair<long, double>& key) { return f < key.first; });
        if (after == mKeys.begin()) {
            return mKeys.front().second;
        }
        return std::prev(after)->second;
    }
    return fallback;
}

double KeyedTrack::first(double fallback) const {
    if (mForm == kSeries && !mValues.empty()) {
        return mValues.front();
    }
    if (mForm == kKeyFrames && !mKeys.empty()) {
        return mKeys.front().second;
    }
    return fallback;
}

}  // namespace Core
}  // namespace Orvanta
