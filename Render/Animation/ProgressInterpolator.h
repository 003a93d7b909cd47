// Easing curves: map a progress ratio to an eased ratio. Ids 0 to 31 are
// fixed curves made by create(); id 32 is the segment-path curve
// (PathValueInterpolator). Arithmetic is single precision and nothing is
// clamped, so inputs outside 0..1 run through the same formulas.
#pragma once

#include <string>

namespace Orvanta {
namespace Core {

enum ProgressInterpolatorType {
    ProgressInterpolatorHold = 0,
    ProgressInterpolatorLinear = 1,
    ProgressInterpolatorQuadraticEaseIn = 2,
    ProgressInterpolatorQuadraticEaseOut = 3,
    ProgressInterpolatorQuadraticEaseInOut = 4,
    ProgressInterpolatorCubicIn = 5,
    ProgressInterpolatorCubicOut = 6,
    ProgressInterpolatorCubicInOut = 7,
    ProgressInterpolatorQuarticIn = 8,
    ProgressInterpolatorQuarticOut = 9,
    ProgressInterpolatorQuarticInOut = 10,
    ProgressInterpolatorQuinticIn = 11,
    ProgressInterpolatorQuinticOut = 12,
    ProgressInterpolatorQuinticInOut = 13,
    ProgressInterpolatorSineIn = 14,
    ProgressInterpolatorSineOut = 15,
    ProgressInterpolatorSineInOut = 16,
    ProgressInterpolatorCircualIn = 17,
    ProgressInterpolatorCircualOut = 18,
    ProgressInterpolatorCircualInOut = 19,
    ProgressInterpolatorExponentialIn = 20,
    ProgressInterpolatorExponentialOut = 21,
    ProgressInterpolatorExponentialInOut = 22,
    ProgressInterpolatorElasticIn = 23,
    ProgressInterpolatorElasticOut = 24,
    ProgressInterpolatorElasticInOut = 25,
    ProgressInterpolatorBackEaseIn = 26,
    ProgressInterpolatorBackEaseOut = 27,
    ProgressInterpolatorBackEaseInOut = 28,
    ProgressInterpolatorBounceIn = 29,
    ProgressInterpolatorBounceOut = 30,
    ProgressInterpolatorBounceInOut = 31,
    ProgressInterpolatorPathValue = 32,
};

// Four parabolic arcs: the first scaled by b, the later ones falling back
// from b by c times their depth.
float easeOutBounceHelper_(float t, float b, float c);
float easeInBounce(float t, float a);
float easeOutBounce(float t, float a);
float easeInOutBounce(float t, float a);

// The Linear curve; base of all others.
class ProgressInterpolator {
public:
    virtual ~ProgressInterpolator() = default;
    virtual float interpolate(float t) { return t; }

    // A new curve owned by the caller for ids 0 to 31; null otherwise.
    static ProgressInterpolator* create(ProgressInterpolatorType id);
    // The curve's name for ids 0 to 31; empty otherwise.
    static std::string typeName(ProgressInterpolatorType id);
};

#define ORVANTA_EASING_CLASS(Name)                \
    class Name : public ProgressInterpolator {    \
    public:                                       \
        float interpolate(float t) override;      \
    }

ORVANTA_EASING_CLASS(HoldInterpolator);
ORVANTA_EASING_CLASS(QuadraticEaseInInterpolator);
ORVANTA_EASING_CLASS(QuadraticEaseOutInterpolator);
ORVANTA_EASING_CLASS(QuadraticEaseInOutInterpolator);
ORVANTA_EASING_CLASS(CubicInInterpolator);
ORVANTA_EASING_CLASS(CubicOutInterpolator);
ORVANTA_EASING_CLASS(CubicInOutInterpolator);
ORVANTA_EASING_CLASS(QuarticInInterpolator);
ORVANTA_EASING_CLASS(QuarticOutInterpolator);
ORVANTA_EASING_CLASS(QuarticInOutInterpolator);
ORVANTA_EASING_CLASS(QuinticInInterpolator);
ORVANTA_EASING_CLASS(QuinticOutInterpolator);
ORVANTA_EASING_CLASS(QuinticInOutInterpolator);
ORVANTA_EASING_CLASS(SineInInterpolator);
ORVANTA_EASING_CLASS(SineOutInterpolator);
ORVANTA_EASING_CLASS(SineInOutInterpolator);
ORVANTA_EASING_CLASS(CircualInInterpolator);
ORVANTA_EASING_CLASS(CircualOutInterpolator);
ORVANTA_EASING_CLASS(CircualInOutInterpolator);
ORVANTA_EASING_CLASS(ExponentialInInterpolator);
ORVANTA_EASING_CLASS(ExponentialOutInterpolator);
ORVANTA_EASING_CLASS(ExponentialInOutInterpolator);
ORVANTA_EASING_CLASS(ElasticInInterpolator);
ORVANTA_EASING_CLASS(ElasticOutInterpolator);
ORVANTA_EASING_CLASS(ElasticInOutInterpolator);
ORVANTA_EASING_CLASS(BackEaseInInterpolator);
ORVANTA_EASING_CLASS(BackEaseOutInterpolator);
ORVANTA_EASING_CLASS(BackEaseInOutInterpolator);

#undef ORVANTA_EASING_CLASS

// Bounce curves carry a rebound scale (create() sets 1.70158).
class BounceInterpolatorBase : public ProgressInterpolator {
public:
    float reboundScale() const { return mReboundScale; }

protected:
    explicit BounceInterpolatorBase(float reboundScale) : mReboundScale(reboundScale) {}
    float mReboundScale;
};

class BounceInInterpolator : public BounceInterpolatorBase {
public:
    explicit BounceInInterpolator(float reboundScale) : BounceInterpolatorBase(reboundScale) {}
    float interpolate(float t) override { return easeInBounce(t, mReboundScale); }
};

class BounceOutInterpolator : public BounceInterpolatorBase {
public:
    explicit BounceOutInterpolator(float reboundScale) : BounceInterpolatorBase(reboundScale) {}
    float interpolate(float t) override { return easeOutBounce(t, mReboundScale); }
};

class BounceInOutInterpolator : public BounceInterpolatorBase {
public:
    explicit BounceInOutInterpolator(float reboundScale) : BounceInterpolatorBase(reboundScale) {}
    float interpolate(float t) override { return easeInOutBounce(t, mReboundScale); }
};

}  // namespace Core
}  // namespace Orvanta
