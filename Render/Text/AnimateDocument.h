// The text content per frame: each listed frame's text is shown from that
// frame until the next listed one; texts are picked, never blended.
#pragma once

#include <rapidjson/fwd.h>

#include <cstdint>
#include <map>
#include <string>

#include "Text/BaseAnimation.h"

namespace Orvanta {
namespace Core {

class AnimateDocument final : public BaseAnimation {
public:
    // object: the "document" object, whose "value" arrays hold one object
    // {"index": frame, "value": text} per listed frame. An element without
    // a usable "index" or "value" repeats the one before it; an element
    // that is not an object is skipped; the first text for a frame wins.
    explicit AnimateDocument(const rapidjson::Value& object);
    ~AnimateDocument() override;

    bool changed() const override { return mChanged; }
    // Frames beyond the 32-bit range count as its ends.
    void prepareForFrame(long frame) override;
    // The frame truncated toward zero; NaN changes nothing.
    void prepareForFloatFrame(double frame) override;

    // Clears the changed flag and returns a copy of the current text.
    std::string readValue() {
        mChanged = false;
        return mCurrent;
    }

    // Shows this one text from now on: the listed texts are dropped.
    void setContent(const std::string& text);

private:
    void parse(const rapidjson::Value& object);

    bool mChanged;
    std::map<int32_t, std::string> mFrameTexts;
    std::string mCurrent;
};

}  // namespace Core
}  // namespace Orvanta
