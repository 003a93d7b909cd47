// One text animator of a text-animation preset, built from one JSON object
// of the preset's "animator" array.
//
// This version keeps no selectors and no properties: an animator only
// stands for its element of the preset.
#pragma once

#include <rapidjson/fwd.h>

namespace Orvanta {
namespace Core {

class TextAnimator {
public:
    explicit TextAnimator(const rapidjson::Value& description);
    virtual ~TextAnimator();
    TextAnimator(const TextAnimator&) = delete;
    TextAnimator& operator=(const TextAnimator&) = delete;
};

}  // namespace Core
}  // namespace Orvanta
