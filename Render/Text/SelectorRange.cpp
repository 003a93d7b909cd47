/*
 * Turns the JSON description of a selector into one weight per character of a laid-out text. The
 * constructor parses once and fills two sets of members: the baked series, and a current value for
 * each parameter. The two prepare methods move the current values to a frame and raise mChanged
 * when one of them differs. readValue then works from the current values alone, so a prepare call
 * has to come before it for each new frame, and it lowers mChanged again. A parameter without a
 * series keeps its default.
 */
#include "Text/SelectorRange.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <utility>

#include "Log/corelog.h"
#include "Text/BakedSeries.h"
#include "Text/BezierEasing.h"

namespace Orvanta {
namespace Core {

namespace {

using BakedSeries::nameIs;

// Truncated toward zero; out of range ends at the nearest limit, NaN is 0.
int32_t truncateToInt(double v) {
    // NaN fails both range tests below, and converting it to an integer is undefined, so it has to
    // leave first.
    if (std::isnan(v)) {
        return 0;
    }
    // Both limits are exact as doubles, so the cast at the end sees only values that fit; a cast
    // from outside the range would be undefined.
    if (v >= 2147483647.0) {
        return std::numeric_limits<int32_t>::max();
    }
    if (v <= -2147483648.0) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(v);
}

// Mixes in double and narrows once at the end. A t of 0 gives a and a t of 0.25 between 10 and 20
// gives 12.5.
float blendValues(float a, float b, double t) {
    return static_cast<float>(static_cast<double>(a) * (1.0 - t) + static_cast<double>(b) * t);
}

// The integer mix drops the fraction toward zero: 10 and 20 at 0.25 give 12.5 and so 12, while -3
// and -4 at 0.5 give -3.
int32_t blendValues(int32_t a, int32_t b, double t) {
    return truncateToInt(static_cast<double>(a) * (1.0 - t) + static_cast<double>(b) * t);
}

// The uniform integer in [0, range - 1] that GCC 5's uniform_int_distribution
// draws from a 32-bit engine: outputs at or above the largest multiple of
// the range are thrown away.
uint64_t uniformBelow(std::mt19937& engine, uint64_t range) {
    // The range must lie in 1 to 0xFFFFFFFF: 0 would divide by zero, and a larger one would make
    // the limit 0 and the loop endless. For a range of 3 the scaling is 1431655765 and the limit
    // 4294967295, so a single engine output is rejected.
    const uint64_t scaling = 0xFFFFFFFFull / range;
    const uint64_t limit = range * scaling;
    uint64_t out;
    do {
        out = engine();
    } while (out >= limit);
    // Dividing, not taking a remainder, is what fixes which number a given output yields. Since
    // out is below range * scaling, the quotient stays below range.
    return out / scaling;
}

}  // namespace

// The defaults are in place before parse runs, because parse overwrites only what the JSON
// supplies. With unit 1, start 0 and end 100 select the whole text.
SelectorRange::SelectorRange(const rapidjson::Value& json)
    : BaseSelector(Range),
      mAnimated(false),
      mChanged(true),
      mUnit(1),
      mBasis(1),
      mShape(1),
      mRandom(false),
      mSmoothness(100),
      mEaseHigh(0),
      mEaseLow(0),
      mStart(0),
      mEnd(100),
      mOffset(0),
      mMode(Add),
      mAmount(100),
      mRandomSeed(0) {
    parse(json);
}

SelectorRange::~SelectorRange() = default;

namespace {

// A series object: the list is emptied, then every usable "value" array
// appends its elements and the current value becomes the list's first.
template <typename T, typename ReadArray>
void readSeries(const rapidjson::Value& object, int32_t& index, std::vector<T>& values, T& current,
                ReadArray&& readArray) {
    // Clearing first lets a repeated key replace the earlier list instead of extending it. An
    // object without a usable array leaves the list empty and the current value as it was.
    values.clear();
    BakedSeries::readSeriesObject(object, index, [&](const rapidjson::Value& array) {
        if (array.Empty()) {
            return;
        }
        readArray(array, values);
        // An array may add nothing, and front() on an empty vector is undefined, hence the second
        // check. After a second array the front is still the first element of the first one.
        if (!values.empty()) {
            current = values.front();
        }
    });
}

void readFloats(const rapidjson::Value& array, std::vector<float>& values) {
    BakedSeries::readNumbers(array, values);
}

void readModes(const rapidjson::Value& array, std::vector<BaseSelector::MixMode>& values) {
    BakedSeries::readIntegers(array, values);
}

// Seeds pass through float, so above 2^24 neighbouring integers fall together: 16777217 becomes
// 16777216. Elements that are not numbers are skipped, which moves the later ones up by a place.
void readSeeds(const rapidjson::Value& array, std::vector<int32_t>& values) {
    for (const auto& e : array.GetArray()) {
        if (e.IsNumber()) {
            values.push_back(truncateToInt(static_cast<float>(e.GetDouble())));
        }
    }
}

}  // namespace

// Members are taken in document order and unknown names are passed over. A value that is not an
// object leaves all defaults standing.
void SelectorRange::parse(const rapidjson::Value& json) {
    if (!json.IsObject()) {
        return;
    }
    for (auto m = json.MemberBegin(); m != json.MemberEnd(); ++m) {
        const rapidjson::Value& v = m->value;
        if (nameIs(m->name, "options")) {
            if (v.IsObject()) {
                parseOptions(v);
            }
            continue;
        }
        if (!v.IsObject()) {
            continue;
        }
        if (nameIs(m->name, "smoothness")) {
            readSeries(v, mSmoothnessSeries.index, mSmoothnessSeries.values, mSmoothness, readFloats);
        } else if (nameIs(m->name, "easeHigh")) {
            readSeries(v, mEaseHighSeries.index, mEaseHighSeries.values, mEaseHigh, readFloats);
        } else if (nameIs(m->name, "easeLow")) {
            readSeries(v, mEaseLowSeries.index, mEaseLowSeries.values, mEaseLow, readFloats);
        } else if (nameIs(m->name, "start")) {
            readSeries(v, mStartSeries.index, mStartSeries.values, mStart, readFloats);
        } else if (nameIs(m->name, "end")) {
            readSeries(v, mEndSeries.index, mEndSeries.values, mEnd, readFloats);
        } else if (nameIs(m->name, "offset")) {
            readSeries(v, mOffsetSeries.index, mOffsetSeries.values, mOffset, readFloats);
        }
    }
    // Worked out after the loop, since "options" may stand anywhere among the members and fills
    // the mode and amount series. A series of one value needs no frame work: readSeries has
    // already made it the current value.
    mAnimated = mSmoothnessSeries.values.size() >= 2 || mEaseHighSeries.values.size() >= 2 ||
                mEaseLowSeries.values.size() >= 2 || mStartSeries.values.size() >= 2 ||
                mEndSeries.values.size() >= 2 || mOffsetSeries.values.size() >= 2 ||
                mModeSeries.values.size() >= 2 || mAmountSeries.values.size() >= 2;
}

// Integers are stored as they come. readValue later rejects a basis or shape outside its range,
// and a unit other than 1 is treated as an index unit.
void SelectorRange::parseOptions(const rapidjson::Value& options) {
    for (auto m = options.MemberBegin(); m != options.MemberEnd(); ++m) {
        const rapidjson::Value& v = m->value;
        if (nameIs(m->name, "unit")) {
            if (v.IsInt()) {
                mUnit = v.GetInt();
            }
        } else if (nameIs(m->name, "basis")) {
            if (v.IsInt()) {
                mBasis = v.GetInt();
            }
        } else if (nameIs(m->name, "shape")) {
            if (v.IsInt()) {
                mShape = v.GetInt();
            }
        } else if (nameIs(m->name, "random")) {
            if (v.IsBool()) {
                mRandom = v.GetBool();
            }
        } else if (!v.IsObject()) {
            // The plain options are tested above this point because their values are not objects;
            // the names that follow need a series object.
            continue;
        } else if (nameIs(m->name, "mode")) {
            readSeries(v, mModeSeries.index, mModeSeries.values, mMode, readModes);
        } else if (nameIs(m->name, "amount")) {
            readSeries(v, mAmountSeries.index, mAmountSeries.values, mAmount, readFloats);
        } else if (nameIs(m->name, "random_seed")) {
            readSeries(v, mRandomSeedSeries.index, mRandomSeedSeries.values, mRandomSeed, readSeeds);
        }
    }
}

// Once mChanged is up, the value is stored without a comparison. mChanged starts as true, so the
// first frame is taken unconditionally. Writing the test as !(value == current) makes a NaN count
// as a change.
template <typename T>
void SelectorRange::take(const T& value, T& current) {
    if (mChanged || !(value == current)) {
        current = value;
        mChanged = true;
    }
}

void SelectorRange::prepareForFrame(long frame) {
    if (!mAnimated) {
        return;
    }
    // Generic because the series hold floats, modes and integers. An empty series leaves its
    // parameter alone.
    auto pick = [this, frame](const auto& series, auto& current) {
        if (series.values.empty()) {
            return;
        }
        take(series.values[BakedSeries::wholeFrameIndex(series.index, series.values.size(), frame)], current);
    };
    pick(mSmoothnessSeries, mSmoothness);
    pick(mEaseHighSeries, mEaseHigh);
    pick(mEaseLowSeries, mEaseLow);
    pick(mStartSeries, mStart);
    pick(mEndSeries, mEnd);
    pick(mOffsetSeries, mOffset);
    pick(mModeSeries, mMode);
    pick(mAmountSeries, mAmount);
    // The seed is followed only while shuffling is on; otherwise a new seed would raise mChanged
    // although readValue does not read it.
    if (mRandom) {
        pick(mRandomSeedSeries, mRandomSeed);
    }
}

void SelectorRange::prepareForFloatFrame(double frame) {
    int32_t i;
    double t;
    // i and t are read only after truncateFrame has succeeded; on false the values of the last
    // prepared frame stay.
    if (!mAnimated || !BakedSeries::truncateFrame(frame, i, t)) {
        return;
    }
    // Widened to 64 bits so that s + n - 1 below cannot overflow when the series index is near the
    // 32-bit limit.
    const int64_t whole = i;
    // firstAtIndex: the first value holds on the start frame itself, so
    // blending begins one frame later.
    auto blend = [this, whole, t](const auto& series, auto& current, bool firstAtIndex) {
        const auto& values = series.values;
        if (values.empty()) {
            return;
        }
        const int64_t s = series.index;
        const int64_t n = static_cast<int64_t>(values.size());
        // Take a series starting at 10 with the values 0, 100 and 200. At frame 10.5 the plain
        // form blends to 50, while firstAtIndex still holds 0. At 11.5 both give 150, and from
        // frame 12 on the last value holds.
        if (firstAtIndex ? whole <= s : whole < s) {
            take(values.front(), current);
        } else if (whole >= s + n - 1) {
            take(values.back(), current);
        } else {
            // The two tests above leave k between 0 and n - 2, so k + 1 is a valid index.
            const size_t k = static_cast<size_t>(whole - s);
            take(blendValues(values[k], values[k + 1], t), current);
        }
    };
    blend(mSmoothnessSeries, mSmoothness, false);
    blend(mEaseHighSeries, mEaseHigh, false);
    blend(mEaseLowSeries, mEaseLow, false);
    blend(mStartSeries, mStart, false);
    blend(mEndSeries, mEnd, true);
    blend(mOffsetSeries, mOffset, true);
    // Modes are names, not amounts, and cannot be mixed, so the value of the whole frame is taken.
    if (!mModeSeries.values.empty()) {
        take(mModeSeries
                 .values[BakedSeries::wholeFrameIndex(mModeSeries.index, mModeSeries.values.size(), whole)],
             mMode);
    }
    blend(mAmountSeries, mAmount, true);
    if (mRandom) {
        blend(mRandomSeedSeries, mRandomSeed, true);
    }
}

// Works in units first and characters last. It cuts the text into n units, gives each a weight
// from the shape, eases and shuffles those weights, and finally copies each unit's weight to its
// characters.
std::vector<float> SelectorRange::readValue(unsigned int count,
                                            const std::vector<TextBuilder::LayoutData>& layout) {
    // Lowered before the early returns, so that a selector with an unusable basis or shape does
    // not report a change forever.
    mChanged = false;
    if (mBasis < 1 || mBasis > 4 || mShape < 1 || mShape > 6) {
        return {};
    }
    // The loops below index layout up to count, so count may not exceed the records there are.
    if (count > layout.size()) {
        DNLogError("SelectorRange: %u characters asked for %zu layout records", count, layout.size());
        count = static_cast<unsigned int>(layout.size());
    }
    if (count == 0) {
        return {};
    }
    const float aF = mAmount / 100.0f;

    // Units: their number, their width on the 0..1 scale, and for bases 2
    // to 4 the unit id of every character (never decreasing along the text).
    std::vector<uint32_t> ids;
    std::vector<uint32_t> units;
    size_t n = count;
    float step = 1.0f / static_cast<float>(count);
    uint32_t divisor = count;
    if (mBasis != 1) {
        ids.resize(count);
        uint32_t counter = 0;
        uint32_t spaces = 0;
        for (unsigned int k = 0; k < count; ++k) {
            const TextBuilder::LayoutData& c = layout[k];
            const char* p = c.text;
            const char first = p ? p[0] : '\0';
            if (mBasis == 2) {
                // Spaces are counted to be left out of the divisor, which then holds the
                // characters that are not spaces.
                if (first == ' ') {
                    ++spaces;
                }
                ids[k] = counter;
                // Looks at the byte just past the character, so the text pointers must lead into
                // one NUL-terminated string. A new unit starts unless the text ends or a space
                // follows; a space thus joins the character before it. For "ab c" the ids are 0,
                // 1, 1, 2 and the divisor is 4 - 1 = 3.
                if (p && p[c.byteCount] != '\0' && p[c.byteCount] != ' ') {
                    ++counter;
                }
            } else if (mBasis == 3) {
                ids[k] = counter;
                // Only the last space of a run opens the next word, so "a  b" gives the ids 0, 0,
                // 0, 1. A first byte of ' ' also proves that p is not null before p[1] is read.
                if (first == ' ' && p[1] != ' ') {
                    ++counter;
                }
            } else {
                ids[k] = static_cast<uint16_t>(c.lineIndex);
            }
        }
        units = ids;
        std::sort(units.begin(), units.end());
        units.erase(std::unique(units.begin(), units.end()), units.end());
        n = units.size();
        step = aF / static_cast<float>(n);
        if (mBasis == 2) {
            divisor = count - spaces;
        } else if (mBasis == 3) {
            divisor = counter;
        } else {
            divisor = static_cast<uint32_t>(n);
        }
    }

    // The selected stretch. Index units count units; no unit counts as one.
    const float scale = mUnit == 1 ? 100.0f : static_cast<float>(divisor == 0 ? 1 : divisor);
    // With unit 1, a start of 25 and an offset of 10 give 0.35. With an index unit and a divisor
    // of 8, a start of 2 gives 0.25.
    const float s = (mStart + mOffset) / scale;
    const float e = (mEnd + mOffset) / scale;
    // Ordered so that a start behind the end selects the same stretch as the two swapped.
    const float lo = e < s ? e : s;
    const float hi = e > s ? e : s;

    // Maps the covered part of a unit to a weight; less smoothness means a steeper ramp around one
    // half. At smoothness 50, half is 0.25: up to 0.25 gives 0, above 0.75 gives 1, and 0.4 gives
    // (0.4 - 0.25) * 2 = 0.3.
    auto smoothed = [this](float f) {
        if (mSmoothness == 100.0f) {
            return f;
        }
        const float sharp = 1.0f - mSmoothness / 100.0f;
        const float half = 0.5f * sharp;
        // At smoothness 0, half is 0.5 and these two tests catch every number, so the division by
        // 1 - sharp, then 0, is not reached.
        if (f > 1.0f - half) {
            return 1.0f;
        }
        if (f <= half) {
            // At the edge itself the ramp starts at 0, also when a zero
            // smoothness makes it a step.
            return 0.0f;
        }
        return (f - half) * (1.0f / (1.0f - sharp));
    };
    // Judges a unit by its centre. From 0.2 to 0.6 a centre of 0.3 gives a quarter of the amount.
    // The strict comparisons keep hi - lo above 0, so an empty stretch acts as a plain step.
    auto rampUp = [lo, hi, aF](float c) {
        if (lo < c && c < hi) {
            return (c - lo) / (hi - lo) * aF;
        }
        return c >= hi ? aF : 0.0f;
    };

    std::vector<float> weights(n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        // Left edge, right edge and centre of unit i: with a step of 0.25, unit 1 has 0.25, 0.5
        // and 0.375.
        const float a = static_cast<float>(i) * step;
        const float b = static_cast<float>(i + 1) * step;
        const float c = (static_cast<float>(i) + 0.5f) * step;
        float w = 0.0f;
        switch (mShape) {
            case 1:
                // A unit cut by an edge is weighted by its covered share. With a step of 0.25 and
                // a stretch from 0.3 to 1, unit 1 gets 0.2 / 0.25 = 0.8. The minimum with hi - lo
                // serves a stretch lying inside one unit: 0.3 to 0.4 gives 0.1 / 0.25 = 0.4.
                if (a < lo && lo < b) {
                    w = smoothed(std::min(hi - lo, b - lo) / step) * aF;
                } else if (a < hi && hi < b) {
                    w = smoothed(std::min(hi - lo, hi - a) / step) * aF;
                } else if (lo >= b) {
                    w = 0.0f;
                } else if (a < hi) {
                    w = aF;
                }
                break;
            case 2:
                w = rampUp(c);
                break;
            case 3:
                w = aF - rampUp(c);
                break;
            case 4:
                // A triangle that peaks in the middle: past the middle, x is mirrored back. For 0
                // to 1 a centre of 0.75 becomes 0.25, and 0.25 / 0.5 is half the amount.
                if (lo < c && c < hi) {
                    const float h = (hi - lo) * 0.5f;
                    float x = c - lo;
                    if (x > h) {
                        x = h - (x - h);
                    }
                    w = x / h * aF;
                }
                break;
            case 5:
                // A half circle, with x as the distance from the middle. For 0 to 1 a centre of
                // 0.25 gives sqrt(0.25 - 0.0625) / 0.5, about 0.87 of the amount.
                if (lo < c && c < hi) {
                    const float h = (hi - lo) * 0.5f;
                    float x = c - lo;
                    x = x > h ? x - h : h - x;
                    w = std::sqrt(h * h - x * x) / h * aF;
                }
                break;
            default:
                if (lo < c && c < hi) {
                    const float g = (c - lo) / (hi - lo);
                    const double angle = g < 0.5f ? static_cast<double>(g + g - 1.0f) * 3.2415926
                                                  : static_cast<double>(g - 0.5f) * 2.0 * 3.2415926;
                    w = (static_cast<float>(std::cos(angle)) + 1.0f) * 0.5f * aF;
                }
                break;
        }
        weights[i] = w;
    }

    // With both at 0 the weights are left untouched and no curve is built.
    if (mEaseHigh != 0.0f || mEaseLow != 0.0f) {
        const float high = mEaseHigh / 100.0f;
        const float low = mEaseLow / 100.0f;
        // The sign picks the axis along which a control point moves. A high of 50 gives (0.5, 1)
        // and -50 gives (1, 0.5); a low of 50 gives (0.5, 0) and -50 gives (0, 0.5).
        const float x2 = high > 0.0f ? 1.0f - high : 1.0f;
        const float y2 = high > 0.0f ? 1.0f : 1.0f + high;
        const float x1 = low > 0.0f ? low : 0.0f;
        const float y1 = low > 0.0f ? 0.0f : -low;
        BezierEasing easing;
        easing.setPoints({x1, y1, x2, y2});
        for (float& w : weights) {
            w = easing.ease(w);
        }
    }

    // A Fisher-Yates shuffle in which j runs from 0 to i. The engine is built anew in each call,
    // so the same seed and unit count repeat the same order from frame to frame. Units are
    // shuffled, not characters, so a word keeps one weight throughout.
    if (mRandom && n >= 2) {
        std::mt19937 engine(static_cast<uint32_t>(mRandomSeed));
        for (size_t i = 1; i < n; ++i) {
            const size_t j = static_cast<size_t>(uniformBelow(engine, static_cast<uint64_t>(i) + 1));
            std::swap(weights[i], weights[j]);
        }
    }

    // With one unit per character the weights already are the result, and ids is empty.
    if (mBasis == 1) {
        return weights;
    }
    std::vector<float> result(count);
    for (unsigned int k = 0; k < count; ++k) {
        // The id is sure to be found, as units was built from ids. Ids 0, 2, 2 have the ranks 0,
        // 1, 1.
        const size_t rank =
            static_cast<size_t>(std::lower_bound(units.begin(), units.end(), ids[k]) - units.begin());
        result[k] = weights[rank];
    }
    return result;
}

}  // namespace Core
}  // namespace Orvanta
