/*
 * Builds selectors from JSON, passes each frame on to them and folds their weights into one list.
 * The mixer owns the selectors through raw pointers: clear deletes them, both on destruction and
 * before each load. The order of the list matters, because readValue treats the first selector
 * differently and clamps after each later one.
 */
#include "Text/SelectorMixer.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "Text/SelectorRange.h"

namespace Orvanta {
namespace Core {

SelectorMixer::SelectorMixer(const rapidjson::Value& json) {
    loadFromJson(json);
}

SelectorMixer::~SelectorMixer() {
    clear();
}

void SelectorMixer::clear() {
    for (BaseSelector* s : mSelectors) {
        delete s;
    }
    mSelectors.clear();
}

void SelectorMixer::loadFromJson(const rapidjson::Value& json) {
    // Runs before the type check, so JSON that is not an array leaves no selectors and readValue
    // then returns all ones.
    clear();
    if (!json.IsArray()) {
        return;
    }
    for (const auto& element : json.GetArray()) {
        if (!element.IsObject()) {
            continue;
        }
        const auto type = element.FindMember("type");
        // The tests run in order: the member must exist and be an integer before GetInt may read
        // it. A skipped element leaves no gap, so the first one accepted becomes selector 0.
        if (type == element.MemberEnd() || !type->value.IsInt() ||
            type->value.GetInt() != BaseSelector::Range) {
            continue;
        }
        mSelectors.push_back(new SelectorRange(element));
    }
}

void SelectorMixer::prepareForFrame(long frame) {
    for (BaseSelector* s : mSelectors) {
        s->prepareForFrame(frame);
    }
}

void SelectorMixer::prepareForFloatFrame(double frame) {
    for (BaseSelector* s : mSelectors) {
        s->prepareForFloatFrame(frame);
    }
}

bool SelectorMixer::changed() const {
    for (const BaseSelector* s : mSelectors) {
        if (s->changed()) {
            return true;
        }
    }
    return false;
}

std::vector<float> SelectorMixer::readValue(unsigned int count,
                                            const std::vector<TextBuilder::LayoutData>& layout) {
    // These ones survive only when there are no selectors, as the first selector overwrites them.
    std::vector<float> r(count, 1.0f);
    for (size_t i = 0; i < mSelectors.size(); ++i) {
        BaseSelector* selector = mSelectors[i];
        const BaseSelector::MixMode mode = selector->getMixMode();
        std::vector<float> v = selector->readValue(count, layout);
        v.resize(count, 0.0f);
        if (i == 0) {
            if (mode == BaseSelector::Subtract) {
                for (unsigned int j = 0; j < count; ++j) {
                    // The inversion keeps the sign: 0.3 becomes 0.7 and -0.3 becomes -0.7.
                    r[j] = v[j] >= 0.0f ? 1.0f - v[j] : -1.0f - v[j];
                }
            } else {
                r = std::move(v);
            }
            continue;
        }
        // A mode outside this range leaves the result so far unchanged.
        if (mode < BaseSelector::Add || mode > BaseSelector::Difference) {
            continue;
        }
        for (unsigned int j = 0; j < count; ++j) {
            float m = r[j];
            switch (mode) {
                case BaseSelector::Add:
                    m = r[j] + v[j];
                    break;
                case BaseSelector::Subtract:
                    // Scales the result by the inverted weight: r = 0.5 and v = 0.2 give 0.8 * 0.5
                    // = 0.4.
                    m = (v[j] >= 0.0f ? 1.0f - v[j] : -1.0f - v[j]) * r[j];
                    break;
                case BaseSelector::Intersect:
                    m = r[j] * v[j];
                    break;
                case BaseSelector::Minimum:
                    m = std::min(v[j], r[j]);
                    break;
                case BaseSelector::Maximum:
                    m = std::max(r[j], v[j]);
                    break;
                case BaseSelector::Difference:
                    m = std::fabs(r[j] - v[j]);
                    break;
            }
            // Clamping at each step makes the order count: 0.8 + 0.5 is cut to 1, and adding -0.5
            // next gives 0.5 rather than 0.8.
            r[j] = std::clamp(m, -1.0f, 1.0f);
        }
    }
    return r;
}

}  // namespace Core
}  // namespace Orvanta
