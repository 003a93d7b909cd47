// A selector of a text animator: one weight per character, telling how
// strongly the character receives the animator's properties. The mixer
// folds the weights of an animator's selectors by each selector's mode.
#pragma once

#include <cstdint>
#include <vector>

#include "Text/TextBuilder.h"

namespace Orvanta {
namespace Core {

class BaseSelector {
public:
    enum SelectorType : int32_t {
        Range = 1,
    };

    // How a selector's weights combine with those of the selectors before
    // it. Modes read from JSON may hold any other value.
    enum MixMode : int32_t {
        Add = 1,
        Subtract = 2,
        Intersect = 3,
        Minimum = 4,
        Maximum = 5,
        Difference = 6,
    };

    explicit BaseSelector(SelectorType type) : mSelectorType(type) {}
    BaseSelector(const BaseSelector&) = delete;
    BaseSelector& operator=(const BaseSelector&) = delete;
    virtual ~BaseSelector();

    virtual void prepareForFrame(long frame) = 0;
    virtual void prepareForFloatFrame(double frame) = 0;
    // True when a current value moved since the weights were last read.
    virtual bool changed() const = 0;
    virtual MixMode getMixMode() const = 0;
    // The weights of the first count characters of layout.
    virtual std::vector<float> readValue(unsigned int count,
                                         const std::vector<TextBuilder::LayoutData>& layout) = 0;

    SelectorType selectorType() const { return mSelectorType; }

protected:
    SelectorType mSelectorType;
};

}  // namespace Core
}  // namespace Orvanta
