/*
 * Keeps two independent number series and moves them together into one pair, the skew angle in x
 * and the axis angle in y. Both prepare calls go through one move, and a change in either series
 * raises the shared changed flag.
 */
#include "Text/AnimateSkew.h"

#include <rapidjson/document.h>

#include "Text/BakedSeries.h"

namespace Orvanta {
namespace Core {

AnimateSkew::AnimateSkew(const rapidjson::Value& skew, const rapidjson::Value* skewAxis)
    : BaseAnimation(Skew), mChanged(true), mSkewIndex(0), mSkewValues{0}, mAxisIndex(0), mAxisValues{0} {
    parse(skew, skewAxis);
}

AnimateSkew::~AnimateSkew() = default;

void AnimateSkew::parse(const rapidjson::Value& skew, const rapidjson::Value* skewAxis) {
    using namespace BakedSeries;
    mSkewValues.clear();
    readSeriesObject(skew, mSkewIndex, [this](const rapidjson::Value& a) { readNumbers(a, mSkewValues); });
    if (skewAxis && skewAxis->IsObject()) {
        mAxisValues.clear();
        readSeriesObject(*skewAxis, mAxisIndex,
                         [this](const rapidjson::Value& a) { readNumbers(a, mAxisValues); });
    }
    // Without skew values the property stays still, even if the axis series has several values.
    if (mSkewValues.empty()) {
        return;
    }
    mChanged = true;
    mCurrent.set(mSkewValues.front(), mAxisValues.empty() ? 0.0f : mAxisValues.front());
    // One series with two values is enough; the other may hold a single value, which every frame
    // then picks.
    mAnimated = mSkewValues.size() >= 2 || mAxisValues.size() >= 2;
}

void AnimateSkew::prepareForFrame(long frame) {
    moveTo(BakedSeries::Frame::at(frame));
}

void AnimateSkew::prepareForFloatFrame(double frame) {
    moveTo(BakedSeries::Frame::atFloat(frame));
}

void AnimateSkew::moveTo(const BakedSeries::Frame& frame) {
    if (!mAnimated) {
        return;
    }
    bool moved = BakedSeries::move(mSkewIndex, mSkewValues, frame, mCurrent.x);
    // The non-short-circuit |= matters: the axis must move even when the skew angle already did.
    moved |= BakedSeries::move(mAxisIndex, mAxisValues, frame, mCurrent.y);
    if (moved) {
        mChanged = true;
    }
}

}  // namespace Core
}  // namespace Orvanta
