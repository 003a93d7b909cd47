/*
 * Reads fixed-length number records through EffectData::readRecords into one flat vector: with
 * count 4, record 2 starts 8 floats after the first. Each passes through a temporary, so a refused
 * one appends nothing.
 */
#include "Effects/Common/FloatRecords.h"

#include "Effects/Common/EffectData.h"

namespace Orvanta {
namespace Core {

size_t FloatRecords::read(const rapidjson::Value& block, Config* config, EffectLoadLog& log, size_t count,
                          std::vector<float>& out) {
    return EffectData::readRecords(block, config, log, [&](const rapidjson::Value& value) {
        std::vector<float> record(count);
        if (!EffectData::toFloats(value, count, record.data())) {
            return false;
        }
        out.insert(out.end(), record.begin(), record.end());
        return true;
    });
}

}  // namespace Core
}  // namespace Orvanta
