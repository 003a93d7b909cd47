// The frame provider of a text layer. Only its frame-provider interface and
// the text rect exist so far; layout, animation and drawing come with the
// text builder, so the class stays abstract until then.
#pragma once

#include <cmath>

#include "Base/Rect.h"
#include "Media/BaseVideoSourceProvider.h"

namespace Orvanta {
namespace Core {

class TextSourceProvider : public BaseVideoSourceProvider {
public:
    TextSourceProvider() = default;
    ~TextSourceProvider() override = default;

    // The bounds of the drawn text: x and y rounded down, width and height
    // rounded up, each on its own.
    Rect getTextRect() const {
        return Rect(std::floor(mTextRect.x), std::floor(mTextRect.y), std::ceil(mTextRect.width),
                    std::ceil(mTextRect.height));
    }

protected:
    // Bounds of the drawn glyph quads.
    Rect mTextRect;
};

}  // namespace Core
}  // namespace Orvanta
