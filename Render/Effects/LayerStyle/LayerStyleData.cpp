/*
 * Gives the layer styles one way to read their records, convert integer fields and choose a
 * frame's record, by forwarding to the helpers shared with the effects.
 */
#include "Effects/LayerStyle/LayerStyleData.h"

#include "Effects/Common/EffectData.h"
#include "Effects/Common/EffectLoadLog.h"
#include "Effects/Common/FloatRecords.h"

namespace Orvanta {
namespace Core {

size_t LayerStyleData::read(const rapidjson::Value& element, Config* config, const std::string& styleName,
                            size_t count, std::vector<float>& out) {
    EffectLoadLog log(styleName);
    return FloatRecords::read(element, config, log, count, out);
}

int32_t LayerStyleData::integer(float value) {
    return EffectData::saturateInt(value);
}

// With 3 records, frame 1 uses record 1 and frame 7 uses record 2.
size_t LayerStyleData::recordIndex(const TimeUnit& time, size_t count) {
    return EffectData::recordIndex(time.frame(false), count);
}

}  // namespace Core
}  // namespace Orvanta
