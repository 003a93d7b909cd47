// The selectors of one text animator, in the order of its "selector" array,
// and the folding of their weights into one weight per character: each
// selector after the first combines with the result so far by its mix mode
// and the result is clamped to [-1, 1]; the first is taken as it is, or
// inverted when it subtracts. No selectors select every character fully.
#pragma once

#include <rapidjson/fwd.h>

#include <vector>

#include "Text/BaseSelector.h"
#include "Text/TextBuilder.h"

namespace Orvanta {
namespace Core {

class SelectorMixer {
public:
    SelectorMixer() = default;
    explicit SelectorMixer(const rapidjson::Value& json);
    SelectorMixer(const SelectorMixer&) = delete;
    SelectorMixer& operator=(const SelectorMixer&) = delete;
    ~SelectorMixer();

    // Replaces the selectors: one range selector per object element whose
    // "type" is the integer 1.
    void loadFromJson(const rapidjson::Value& json);
    void prepareForFrame(long frame);
    void prepareForFloatFrame(double frame);
    // True at the first selector that changed.
    bool changed() const;
    // Always count weights; a selector's missing weights count as 0.
    std::vector<float> readValue(unsigned int count, const std::vector<TextBuilder::LayoutData>& layout);

private:
    void clear();

    std::vector<BaseSelector*> mSelectors;
};

}  // namespace Core
}  // namespace Orvanta
