// Letter spacing of each character: a baked amount series and a baked type
// series, read as the space added before and after the character.
#pragma once

#include <rapidjson/fwd.h>

#include <cstdint>
#include <vector>

#include "Base/Vec2.h"
#include "Text/BaseAnimation.h"

namespace Orvanta {
namespace Core {

namespace BakedSeries {
struct Frame;
}

class AnimateTracking final : public BaseAnimation {
public:
    // How an amount splits into (before, after). Other values read from the
    // JSON are kept as the current type but leave the pair as it was.
    enum TrackingType : int32_t {
        BeforeAndAfter = 1,
        Before = 2,
        After = 3,
    };

    // textTrack: the animator's "text_track" object with the series objects
    // "amount" (integers) and "track_type"; either counts as absent when it
    // is not an object.
    explicit AnimateTracking(const rapidjson::Value& textTrack);
    ~AnimateTracking() override;

    bool changed() const override { return mChanged; }
    void prepareForFrame(long frame) override;
    // The amount is blended; the type is picked at the truncated frame.
    void prepareForFloatFrame(double frame) override;

    // Clears the changed flag; (space before, space after).
    Vec2 readValue() {
        mChanged = false;
        return mCurrent;
    }

private:
    void parse(const rapidjson::Value& textTrack);
    void moveTo(const BakedSeries::Frame& frame);
    // mCurrent from the current amount and type.
    void split();

    bool mChanged;
    int32_t mAmountIndex;
    std::vector<float> mAmountValues;
    int32_t mTypeIndex;
    std::vector<TrackingType> mTypeValues;
    float mCurrentAmount;
    TrackingType mCurrentType;
    Vec2 mCurrent;
};

}  // namespace Core
}  // namespace Orvanta
