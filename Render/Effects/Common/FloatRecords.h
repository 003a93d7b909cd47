// Per-frame records of a fixed count of numbers: an inline "data" array is
// one record, a data file's root array holds one record per element.
// Shorter records and elements that are not arrays are skipped and noted.
#pragma once

#include <cstddef>
#include <vector>

#include <rapidjson/document.h>

namespace Orvanta {
namespace Core {

class Config;
class EffectLoadLog;

class FloatRecords {
public:
    // Appends count floats per record taken to out; returns the records
    // taken.
    static size_t read(const rapidjson::Value& block, Config* config, EffectLoadLog& log, size_t count,
                       std::vector<float>& out);
};

}  // namespace Core
}  // namespace Orvanta
