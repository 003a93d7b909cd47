// Records shared by the text builder, the text source provider and the text
// animators.
#pragma once

#include <cstdint>
#include <string>

#include "Base/Color.h"
#include "Base/Vec2.h"

namespace Orvanta {
namespace Core {

// One character's animated values of one frame.
struct AnimationData {
    AnimationData() {
        fillColor.setNil();
        strokeColor.setNil();
    }

    Vec2 anchor;              // pixels; moves the character's pivot
    Vec2 position;            // pixels; offset of the character
    Vec2 scale = Vec2(1, 1);  // factors in x and y
    Vec2 skew;                // x: skew angle, y: angle of the skew axis (degrees)
    float rotation = 0;       // degrees
    float opacity = 1;        // 0 to 1
    Color fillColor;          // nil until a fill property touches it
    Color strokeColor;        // nil until a stroke property touches it
    Vec2 tracking;            // pixels: x before the character, y after it
    Vec2 lineSpacing;         // pixels
};

// The user's replacement values for one text, with one change bit per field
// raised by its setter (also when the value does not change).
class UserTextData {
public:
    // Colours transparent black, adapt -1 (unset), no change bit.
    UserTextData();
    UserTextData(const UserTextData& other) = default;
    UserTextData& operator=(const UserTextData& other) = default;
    ~UserTextData() = default;

    // Every line break is stored as one line feed.
    void setContent(const std::string& content);
    void setFontFile(const std::string& file);
    void setFillColor(const Color& color);
    void setStrokeColor(const Color& color);
    void setStrokeWidth(float width);
    void setStrokeOverFill(bool over);
    void setFontSize(int size);
    // -1 unset, 0 off, anything else on.
    void setAdapt(int adapt);

    std::string getContent() const { return mContent; }
    std::string getFontFile() const { return mFontFile; }
    Color getFillColor() const { return mFillColor; }
    Color getStrokeColor() const { return mStrokeColor; }
    int getFontSize() const { return mFontSize; }
    float getStrokeWidth() const { return mStrokeWidth; }
    bool strokeOverFill() const { return mStrokeOverFill; }
    int adapt() const { return mAdapt; }

    bool contentChanged() const { return (mChangeFlags & kContent) != 0; }
    bool fontFileChanged() const { return (mChangeFlags & kFontFile) != 0; }
    bool fillColorChanged() const { return (mChangeFlags & kFillColor) != 0; }
    bool strokeColorChanged() const { return (mChangeFlags & kStrokeColor) != 0; }
    bool fontSizeChanged() const { return (mChangeFlags & kFontSize) != 0; }
    bool strokeWidthChanged() const { return (mChangeFlags & kStrokeWidth) != 0; }
    bool strokeStyleChanged() const { return (mChangeFlags & kStrokeOverFill) != 0; }
    bool adaptChanged() const { return (mChangeFlags & kAdapt) != 0; }

    // Empty strings, nil colours, zero sizes, adapt -1, no change bit.
    void reset();

    // Change bits included; stroke widths within 1e-6 are equal.
    bool operator==(const UserTextData& other) const;
    bool operator!=(const UserTextData& other) const { return !(*this == other); }

private:
    static constexpr uint32_t kContent = 0x1;
    static constexpr uint32_t kFontFile = 0x2;
    static constexpr uint32_t kFillColor = 0x4;
    static constexpr uint32_t kStrokeColor = 0x8;
    static constexpr uint32_t kFontSize = 0x10;
    static constexpr uint32_t kStrokeWidth = 0x20;
    static constexpr uint32_t kStrokeOverFill = 0x40;
    static constexpr uint32_t kAdapt = 0x80;

    std::string mContent;
    std::string mFontFile;
    Color mFillColor;
    Color mStrokeColor;
    float mStrokeWidth = 0;
    bool mStrokeOverFill = false;
    int32_t mFontSize = 0;
    int32_t mAdapt = -1;
    uint32_t mChangeFlags = 0;
};

}  // namespace Core
}  // namespace Orvanta
