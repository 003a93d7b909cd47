/*
 * Reads one value per frame into a vector and moves the current value along it, for both float and
 * Vec2 properties. The constructor parses the series; each prepare call wraps its frame as whole
 * or fractional and passes it to a common move, which leaves picking and blending to BakedSeries.
 * With start index 10 and float values 1 and 3, frame 10.5 gives 2.
 */
#include "Text/BakedAnimation.h"

#include <rapidjson/document.h>

#include "Text/BakedSeries.h"

namespace Orvanta {
namespace Core {

namespace {

void readElements(const rapidjson::Value& array, std::vector<float>& values, float divisor) {
    BakedSeries::readNumbers(array, values, [divisor](float v) { return v / divisor; });
}

// Overload resolution on the vector's type selects between this and the float reader.
void readElements(const rapidjson::Value& array, std::vector<Vec2>& values, float divisor) {
    BakedSeries::readVectors(array, values, divisor);
}

}  // namespace

template <typename T>
BakedAnimation<T>::BakedAnimation(AnimationType type, const T& initial, float divisor,
                                  const rapidjson::Value& object)
    : BaseAnimation(type), mChanged(true), mIndex(0), mCurrent(initial) {
    parse(object, divisor);
}

template <typename T>
BakedAnimation<T>::~BakedAnimation() = default;

template <typename T>
void BakedAnimation<T>::parse(const rapidjson::Value& object, float divisor) {
    mValues.clear();
    BakedSeries::readSeriesObject(
        object, mIndex, [&](const rapidjson::Value& array) { readElements(array, mValues, divisor); });
    // No usable values: the initial value given by the concrete class stays and no frame moves it.
    if (mValues.empty()) {
        return;
    }
    mChanged = true;
    mCurrent = mValues.front();
    mAnimated = mValues.size() >= 2;
}

template <typename T>
void BakedAnimation<T>::prepareForFrame(long frame) {
    moveTo(BakedSeries::Frame::at(frame));
}

template <typename T>
void BakedAnimation<T>::prepareForFloatFrame(double frame) {
    moveTo(BakedSeries::Frame::atFloat(frame));
}

template <typename T>
void BakedAnimation<T>::moveTo(const BakedSeries::Frame& frame) {
    if (mAnimated && BakedSeries::move(mIndex, mValues, frame, mCurrent)) {
        // Only ever raised here, so a change not yet read survives a later frame that moves
        // nothing.
        mChanged = true;
    }
}

// The member definitions live in this source file, so another element type needs its own
// instantiation here and a readElements overload.
template class BakedAnimation<float>;
template class BakedAnimation<Vec2>;

}  // namespace Core
}  // namespace Orvanta
