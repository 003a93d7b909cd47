// One animator of a text animation preset: animated character properties,
// at most one per kind, and the selectors that weight each character. The
// text source provider reads mMixer and mProperties directly.
#pragma once

#include <rapidjson/fwd.h>

#include <map>

#include "Text/BaseAnimation.h"
#include "Text/SelectorMixer.h"

namespace Orvanta {
namespace Core {

class TextAnimator {
public:
    explicit TextAnimator(const rapidjson::Value& json);
    TextAnimator(const TextAnimator&) = delete;
    TextAnimator& operator=(const TextAnimator&) = delete;
    ~TextAnimator();

    // Rebuilds the properties from an animator object; a "selector" array
    // replaces the selectors. Of a member given twice the first wins.
    void parse(const rapidjson::Value& json);
    void prepareForFrame(long frame);
    void prepareForFloatFrame(double frame);
    // The properties first, in key order, then the selectors.
    bool changed() const;
    // At least one property; selectors alone do not count.
    bool isValid() const { return !mProperties.empty(); }

    SelectorMixer mMixer;
    // Owned; cast to the class that belongs to the key.
    std::map<BaseAnimation::AnimationType, BaseAnimation*> mProperties;

private:
    void clearProperties();
};

}  // namespace Core
}  // namespace Orvanta
