/*
 * Combines an amount series and a type series into a pair of spaces before and after a character.
 * Parsing and every later move first update the current amount and type, then derive the pair from
 * both. The pair is therefore never blended itself: a fractional frame blends the amount and
 * splits the result by the type picked there.
 */
#include "Text/AnimateTracking.h"

#include <rapidjson/document.h>

#include "Text/BakedSeries.h"

namespace Orvanta {
namespace Core {

AnimateTracking::AnimateTracking(const rapidjson::Value& textTrack)
    : BaseAnimation(Tracking),
      mChanged(true),
      mAmountIndex(0),
      mTypeIndex(0),
      mCurrentAmount(0),
      mCurrentType(BeforeAndAfter) {
    parse(textTrack);
}

AnimateTracking::~AnimateTracking() = default;

void AnimateTracking::parse(const rapidjson::Value& textTrack) {
    using namespace BakedSeries;
    mAmountValues.clear();
    mTypeValues.clear();
    // FindMember may only be called on an object, so this check has to come first.
    if (!textTrack.IsObject()) {
        return;
    }
    auto type = textTrack.FindMember("track_type");
    if (type != textTrack.MemberEnd()) {
        readSeriesObject(type->value, mTypeIndex,
                         [this](const rapidjson::Value& a) { readIntegers(a, mTypeValues); });
    }
    auto amount = textTrack.FindMember("amount");
    if (amount != textTrack.MemberEnd()) {
        // Only integers are kept, although they are stored as floats: an amount of 2.5 is skipped
        // and takes up no frame.
        readSeriesObject(amount->value, mAmountIndex,
                         [this](const rapidjson::Value& a) { readIntegers(a, mAmountValues); });
    }
    // A type series alone does nothing: the amount stays 0 and the property is not animated.
    if (mAmountValues.empty()) {
        return;
    }
    mChanged = true;
    mCurrentAmount = mAmountValues.front();
    // Without types the constructor's BeforeAndAfter stands.
    if (!mTypeValues.empty()) {
        mCurrentType = mTypeValues.front();
    }
    split();
    mAnimated = mAmountValues.size() >= 2 || mTypeValues.size() >= 2;
}

// An amount of 10 gives (5, 5) for BeforeAndAfter, (10, 0) for Before and (0, 10) for After.
void AnimateTracking::split() {
    switch (mCurrentType) {
        case BeforeAndAfter:
            mCurrent.set(mCurrentAmount * 0.5f, mCurrentAmount * 0.5f);
            break;
        case Before:
            mCurrent.set(mCurrentAmount, 0);
            break;
        case After:
            mCurrent.set(0, mCurrentAmount);
            break;
        default:
            break;
    }
}

void AnimateTracking::prepareForFrame(long frame) {
    moveTo(BakedSeries::Frame::at(frame));
}

void AnimateTracking::prepareForFloatFrame(double frame) {
    moveTo(BakedSeries::Frame::atFloat(frame));
}

void AnimateTracking::moveTo(const BakedSeries::Frame& frame) {
    if (!mAnimated) {
        return;
    }
    bool moved = BakedSeries::move(mAmountIndex, mAmountValues, frame, mCurrentAmount);
    // Types are never blended.
    moved |= BakedSeries::moveUnblended(mTypeIndex, mTypeValues, frame, mCurrentType);
    // A move not read yet forms the pair again too.
    mChanged = mChanged || moved;
    if (mChanged) {
        split();
    }
}

}  // namespace Core
}  // namespace Orvanta
