// Per-frame records of the layer styles: the element's "data" is one
// inline record for every frame, or names a data file of the template
// whose root array holds one record per frame. A record is an array of a
// fixed count of numbers; shorter ones and other elements are skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Base/TimeUnit.h"

namespace Orvanta {
namespace Core {

class Config;

class LayerStyleData {
public:
    // Appends count floats per record taken to out; returns the records
    // taken. What was wrong is logged once, under the style's name.
    static size_t read(const rapidjson::Value& element, Config* config, const std::string& styleName,
                       size_t count, std::vector<float>& out);
    // A record value that the layout marks as an integer.
    static int32_t integer(float value);
    // The record of the frame of time: the frame while 0 <= frame < count,
    // else the last (count > 0).
    static size_t recordIndex(const TimeUnit& time, size_t count);
};

}  // namespace Core
}  // namespace Orvanta
