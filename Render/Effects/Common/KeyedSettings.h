// The settings of an effect that reads keyed data: an inline array of the
// settings in a fixed order, or a data file with one keyed track per
// setting, and the frame's value of each track.
#pragma once

#include <functional>

#include <rapidjson/document.h>

#include "Effects/Common/EffectData.h"
#include "Effects/Common/KeyedTrack.h"

namespace Orvanta {
namespace Core {

class Config;
class EffectLoadLog;

class KeyedSettings {
public:
    using Setter = std::function<void(int setting, double value)>;

    // Reads block["data"]. Inline: an array whose first count elements are
    // numbers gives set(i, element i) for each; anything else is noted and
    // skipped. A data file: tracks[i] is loaded from the member keys[i] and
    // set(i, its first value) called for each track that holds a value.
    static EffectData::KeyedSource load(const rapidjson::Value& block, Config* config, EffectLoadLog& log,
                                        const char* const* keys, KeyedTrack* tracks, int count, const Setter& set);
    // set(i, value of the frame) for each track of two or more values.
    static void pick(const KeyedTrack* tracks, int count, long frame, const Setter& set);
};

}  // namespace Core
}  // namespace Orvanta
