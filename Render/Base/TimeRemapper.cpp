/*
 * Answers time queries from one of three kinds of state: nothing, a freeze time, or a table with
 * one source time per output frame. Loading a freeze, a table or a curve first goes through
 * resetRemap, so state of an earlier mode does not leak into the next. Curves are integrated once,
 * when they are set: the playing time gives the number of output frames, then a running sum of
 * speed fills the table. map2Seconds afterwards reads only the type, freeze time, table, start
 * frame and frame rate, and returns its input when the table is empty.
 */
#include "Base/TimeRemapper.h"

#include <algorithm>
#include <cmath>

#include <rapidjson/document.h>

#include "Base/Bezier.h"
#include "Base/DnTime.h"
#include "Base/Path.h"
#include "Log/corelog.h"
#include "Template/TemplateLimits.h"

namespace Orvanta {
namespace Core {

namespace {

constexpr int kTForXSteps = 200;
constexpr int kLutSteps = 50;

// Speeds above 1 move towards 1 (ratio < 1) or away from it.
float applyRatio(float y, double ratio) {
    if (y > 1) {
        // Only the part above 1 is scaled: speed 3 with ratio 0.5 gives (3 - 1) * 0.5 + 1 = 2.
        return static_cast<float>((static_cast<double>(y) - 1) * ratio + 1);
    }
    return y;
}

}  // namespace

TimeRemapper::TimeRemapper(double fps) : mFps(fps) {}

TimeRemapper::TimeRemapper(const TimeRemapper& other)
    : mType(other.mType),
      mFreezeTime(other.mFreezeTime),
      mSpeedCurve(other.mSpeedCurve ? other.mSpeedCurve->duplicate() : nullptr),
      mFps(other.mFps),
      mDuration(other.mDuration),
      mStartFrame(other.mStartFrame),
      mTable(other.mTable) {}

TimeRemapper& TimeRemapper::operator=(const TimeRemapper& other) {
    if (this == &other) {
        return *this;
    }
    // Duplicated before the old curve is deleted, so an exception from the copy leaves this object
    // as it was.
    Path* curve = other.mSpeedCurve ? other.mSpeedCurve->duplicate() : nullptr;
    delete mSpeedCurve;
    mSpeedCurve = curve;
    mType = other.mType;
    mFreezeTime = other.mFreezeTime;
    mFps = other.mFps;
    mDuration = other.mDuration;
    mStartFrame = other.mStartFrame;
    mTable = other.mTable;
    return *this;
}

TimeRemapper::~TimeRemapper() {
    resetRemap();
}

void TimeRemapper::resetRemap() {
    delete mSpeedCurve;
    // Cleared because the destructor and the next setter come through here again and would delete
    // the same curve twice.
    mSpeedCurve = nullptr;
    mType = RemapNone;
    mFreezeTime = 0;
    mDuration = 0;
    mStartFrame = 0;
    mTable.clear();
}

void TimeRemapper::freezeFrame(const double& t) {
    resetRemap();
    mType = RemapFreezeFrame;
    mFreezeTime = t;
}

void TimeRemapper::freezeBeginning(const double& t) {
    resetRemap();
    mType = RemapFreezeBeginning;
    mFreezeTime = t;
}

void TimeRemapper::freezeEnd(const double& t) {
    resetRemap();
    mType = RemapFreezeEnd;
    mFreezeTime = t;
}

void TimeRemapper::finishTable() {
    mType = RemapTable;
    // The frames before the table count too: 50 entries from start frame 10 at 30 fps give 60 / 30
    // = 2 seconds.
    mDuration = (static_cast<double>(mTable.size()) + static_cast<double>(mStartFrame)) / mFps;
}

void TimeRemapper::updateAnimationData(std::vector<double>& table, long startFrame) {
    resetRemap();
    mTable = table;
    mStartFrame = startFrame;
    finishTable();
}

// remap must be a JSON object, since FindMember requires one. On false, values is empty but index
// may already be set; an empty array is accepted and returns true.
bool TimeRemapper::readRemapDocument(const rapidjson::Value& remap, long& index,
                                     std::vector<double>& values) {
    index = 0;
    values.clear();
    auto indexMember = remap.FindMember("index");
    if (indexMember != remap.MemberEnd() && indexMember->value.IsInt64()) {
        index = static_cast<long>(indexMember->value.GetInt64());
    }
    auto valueMember = remap.FindMember("value");
    if (valueMember == remap.MemberEnd() || !valueMember->value.IsArray()) {
        return false;
    }
    const rapidjson::Value& array = valueMember->value;
    values.reserve(array.Size());
    for (rapidjson::SizeType i = 0; i < array.Size(); ++i) {
        // A value that is not a number keeps its frame at source time 0.
        values.push_back(array[i].IsNumber() ? array[i].GetDouble() : 0.0);
    }
    return true;
}

// One x runs through all segments and moves by one step per sample, so the segments are expected
// in the order of x. Samples start at the box's x and leave out the far edge: width 2 and count 4
// give offsets 0, 0.5, 1 and 1.5. A null curve, a count of 0 or less, or one above the limit gives
// an empty result.
std::vector<float> TimeRemapper::computeYForPath(Path* curve, long count) {
    std::vector<float> result;
    if (!curve || count <= 0) {
        return result;
    }
    if (count > TemplateLimits::kMaxFrames) {
        DNLogError("Speed curve of %ld frames is refused, the limit is %ld", count,
                   TemplateLimits::kMaxFrames);
        return result;
    }
    const size_t wanted = static_cast<size_t>(count);
    Rect box = curve->getBbox();
    const float step = box.width / static_cast<float>(count);
    float x = box.x;
    curve->updateCache();
    for (Line* segment : curve->getSegments()) {
        if (result.size() >= wanted) {
            break;
        }
        if (!segment->isBezier()) {
            while (result.size() < wanted) {
                float t = segment->getTForX(x, kTForXSteps);
                if (t >= 0 && t <= 1) {
                    result.push_back(segment->get(t).y);
                } else if (t < 0) {
                    // x lies before this segment, so its starting y fills the gap.
                    result.push_back(segment->get(0).y);
                } else {
                    // x is past the end, or t is NaN. x is not advanced, so the next segment is
                    // tried at the same position.
                    break;
                }
                x += step;
            }
            continue;
        }
        // A Bezier is sampled as a chain of straight chords between neighbouring points of its
        // lookup table.
        std::vector<Vec2> lut = static_cast<Bezier*>(segment)->getLut(kLutSteps);
        size_t pair = 0;
        while (lut.size() > 1 && pair + 1 < lut.size() && result.size() < wanted) {
            const Vec2& a = lut[pair];
            const Vec2& b = lut[pair + 1];
            if ((a.x <= x && x <= b.x) || (b.x <= x && x <= a.x)) {
                Line chord(a, b);
                result.push_back(chord.get(chord.getTForX(x, kTForXSteps)).y);
                x += step;
            } else if (x > a.x && x > b.x) {
                // Only the chord changes here; x waits until a chord covers it or the table runs
                // out.
                ++pair;
            } else {
                result.push_back(a.x > b.x ? a.y : b.y);
                x += step;
            }
        }
    }
    return result;
}

double TimeRemapper::MapDurationWithStretchCurve(Path* curve, double ratio, const double& duration,
                                                 double fps) {
    std::vector<float> samples = computeYForPath(curve, DnSeconds2Frames(duration, fps, true));
    double playing = 0;
    for (float y : samples) {
        // A source frame of 1 / fps seconds plays for that time divided by its speed: 60 frames at
        // 30 fps and speed 2 take 1 second. Speed 0 makes the sum infinite, which
        // updateTimeStretchCurve tests for.
        playing += (1.0 / fps) / applyRatio(y, ratio);
    }
    return playing;
}

double TimeRemapper::MapDurationWithStretchCurve(Path* curve, const double& duration, double fps) {
    if (!curve) {
        return 0;
    }
    Rect box = curve->getBbox();
    const double n = fps * duration;
    if (std::isfinite(n) && n > static_cast<double>(TemplateLimits::kMaxFrames)) {
        DNLogError("Speed curve of %.0f frames is refused, the limit is %ld", n, TemplateLimits::kMaxFrames);
        return 0;
    }
    // Converting a NaN, infinite or oversized double to long is undefined, so only a finite n
    // within the limit reaches the cast. A fraction is dropped: n = 1.5 gives one frame, though x
    // below is still spaced by n.
    const long count = std::isfinite(n) && n > 0 ? static_cast<long>(n) : 0;
    float y = 1;
    double playing = 0;
    for (long i = 0; i < count; ++i) {
        float x = static_cast<float>(box.x + i * box.width / n);
        curve->getYForX(x, &y, kTForXSteps);
        playing += (1.0 / fps) / y;
    }
    return playing;
}

void TimeRemapper::updateTimeStretchCurve(Path& curve, double ratio, double duration, double start,
                                          double maxTime) {
    if (curve.getSegments().empty()) {
        // Leaves before the reset, so an empty curve keeps the mapping that was there.
        return;
    }
    // This deletes mSpeedCurve, so curve must not be the object getSpeedCurve returns; setDuration
    // passes a copy.
    resetRemap();
    mType = RemapSpeedCurve;
    mDuration = duration;
    mSpeedCurve = curve.duplicate();
    const double playing = MapDurationWithStretchCurve(&curve, ratio, duration, mFps);
    // A curve that stops (speed 0) or runs backwards has no playing time.
    if (!std::isfinite(playing) || playing <= 0 || duration <= 0) {
        // The type stays RemapSpeedCurve with an empty table, which map2Seconds treats as
        // unchanged time.
        return;
    }
    const long frames = DnSeconds2Frames(playing, mFps, false);
    // The start is converted from source to playing time by the average speed: start 1, with 2
    // source seconds playing in 1, gives 0.5 seconds, frame 15 at 30 fps.
    mStartFrame = DnSeconds2Frames(start * playing / duration, mFps, false);
    std::vector<float> samples = computeYForPath(&curve, frames);
    double sum = 0;
    mTable.reserve(samples.size());
    for (float y : samples) {
        // Stored before the addition, so an entry is the source time at the beginning of its frame
        // and the first is 0.
        mTable.push_back(sum);
        sum += applyRatio(y, ratio) / mFps;
    }
    // Written as a negation so that NaN also stops here, before the division by sum.
    if (!(sum > 0)) {
        return;
    }
    for (double& entry : mTable) {
        // Sampling makes sum differ a little from duration, so entries are stretched to fit: with
        // sum 1.9 and duration 2, an entry of 0.95 becomes 1 plus start.
        entry = std::min(entry * duration / sum + start, maxTime);
    }
}

// Unlike the overload with a ratio, this one uses the speeds as they are, starts at frame 0 and
// keeps the raw sums, without fitting them to duration or limiting them.
void TimeRemapper::updateTimeStretchCurve(Path& curve, const double& duration) {
    if (curve.getSegments().empty()) {
        return;
    }
    resetRemap();
    mType = RemapSpeedCurve;
    mDuration = duration;
    mSpeedCurve = curve.duplicate();
    const double playing = MapDurationWithStretchCurve(&curve, duration, mFps);
    if (!std::isfinite(playing) || playing <= 0) {
        return;
    }
    const long frames = DnSeconds2Frames(playing, mFps, false);
    // A playing time too short for one frame would divide by zero in step, and the upper limit
    // bounds the reserve and the loop.
    if (frames <= 0 || frames > TemplateLimits::kMaxFrames) {
        return;
    }
    Rect box = curve.getBbox();
    const float step = box.width / static_cast<float>(frames);
    float y = 1;
    double sum = 0;
    mTable.reserve(static_cast<size_t>(frames));
    for (long i = 0; i < frames; ++i) {
        mTable.push_back(sum);
        curve.getYForX(box.x + static_cast<float>(i) * step, &y, kTForXSteps);
        sum += y / mFps;
    }
}

double TimeRemapper::map2Seconds(const double& t) const {
    switch (mType) {
        case RemapFreezeFrame:
            return mFreezeTime;
        case RemapFreezeBeginning:
            return DnSecondsLessThan(t, mFreezeTime, true) ? mFreezeTime : t;
        case RemapFreezeEnd:
            return DnSecondsGreaterThan(t, mFreezeTime, true) ? mFreezeTime : t;
        case RemapSpeedCurve:
        case RemapTable:
            break;
        default:
            return t;
    }
    if (mTable.empty()) {
        return t;
    }
    const long n = static_cast<long>(mTable.size());
    const double begin = static_cast<double>(mStartFrame) / mFps;
    const double end = begin + static_cast<double>(n) / mFps;
    // Times outside the table's span hold its first or last entry.
    if (DnSecondsLEqualThan(t, begin, true)) {
        return mTable.front();
    }
    if (DnSecondsGEqualThan(t, end, true)) {
        return mTable.back();
    }
    const long f = DnSeconds2Frames(t, mFps, false);
    const long i = f - mStartFrame;
    if (i >= 0 && i < n - 1) {
        // The fraction of the frame already passed weighs the next entry. At 10 fps with start
        // frame 2, t = 0.325 is frame 3, so i = 1 and the result is 0.25 of entry 2 plus 0.75 of
        // entry 1.
        const double frac = (t - static_cast<double>(f) / mFps) * mFps;
        return frac * mTable[static_cast<size_t>(i + 1)] + (1 - frac) * mTable[static_cast<size_t>(i)];
    }
    // The last entry has no successor to blend with.
    return mTable.back();
}

long TimeRemapper::map2Frame(const double& t) const {
    return DnSeconds2Frames(map2Seconds(t), mFps, false);
}

void TimeRemapper::setDuration(const double& d) {
    const long frames = DnSeconds2Frames(d, mFps, true);
    if (mType == RemapTable && !mTable.empty()) {
        if (frames > mStartFrame) {
            const double last = mTable.back();
            // A longer duration repeats the last source time, a shorter one cuts entries: 40
            // frames with start frame 10 leave 30 entries.
            mTable.resize(static_cast<size_t>(frames - mStartFrame), last);
        } else {
            // The new end is not after the start frame. One entry is kept so that the table still
            // maps to a source time.
            mTable.resize(1);
            mStartFrame = 0;
        }
        finishTable();
    } else if (mType == RemapSpeedCurve && mSpeedCurve) {
        // Both are reset by the rebuild.
        Path curve(*mSpeedCurve);
        const double duration = mDuration;
        updateTimeStretchCurve(curve, duration);
    }
}

}  // namespace Core
}  // namespace Orvanta
