/*
 * Feeds an effect's numeric settings from keyed data through a callback. load pushes the inline
 * numbers or each track's first value, and pick, called later with the same tracks, pushes the
 * values that change with the frame. The caller owns the tracks, which are the only state the two
 * share.
 */
#include "Effects/Common/KeyedSettings.h"

#include <string>
#include <vector>

#include "Effects/Common/EffectLoadLog.h"

namespace Orvanta {
namespace Core {

EffectData::KeyedSource KeyedSettings::load(const rapidjson::Value& block, Config* config, EffectLoadLog& log,
                                            const char* const* keys, KeyedTrack* tracks, int count,
                                            const Setter& set) {
    rapidjson::Document document;
    const rapidjson::Value* values = nullptr;
    const EffectData::KeyedSource source = EffectData::readKeyed(block, config, document, values, log);
    if (source == EffectData::kKeyedInline) {
        std::vector<double> numbers(static_cast<size_t>(count));
        bool numeric = values->Size() >= static_cast<rapidjson::SizeType>(count);
        // Every element is converted before set is first called, so one bad element leaves all
        // settings as they were.
        for (int i = 0; numeric && i < count; ++i) {
            numeric = EffectData::toDouble((*values)[static_cast<rapidjson::SizeType>(i)], numbers[i]);
        }
        if (!numeric) {
            log.note("inline data is not " + std::to_string(count) + " numbers");
            return EffectData::kKeyedNone;
        }
        for (int i = 0; i < count; ++i) {
            set(i, numbers[i]);
        }
        return source;
    }
    if (source == EffectData::kKeyedFile) {
        for (int i = 0; i < count; ++i) {
            if (tracks[i].loadMember(document, keys[i], log)) {
                set(i, tracks[i].first());
            }
        }
    }
    return source;
}

void KeyedSettings::pick(const KeyedTrack* tracks, int count, long frame, const Setter& set) {
    for (int i = 0; i < count; ++i) {
        // A one-value track is constant and load has already set it from first(); an empty track
        // leaves its setting alone.
        if (tracks[i].size() >= 2) {
            set(i, tracks[i].valueAt(frame));
        }
    }
}

}  // namespace Core
}  // namespace Orvanta
