// A font face at a size in pixels per em: scaled metrics, a sized FreeType
// face for outlines and a HarfBuzz font for shaping.
#pragma once

#include <cstdint>

#include "Common.h"
#include "Text/FontData.h"
#include "Text/FontFace.h"
#include "Text/FontMetrics.h"

namespace Orvanta {
namespace Core {

class Font {
public:
    Font() = default;
    ~Font();
    DN_DISALLOW_COPY(Font);

    // 0 on success, otherwise a FreeType error code (an empty face or a size
    // outside (0, 65535] gives FT_Err_Invalid_Argument); the font then
    // stays empty. The font keeps its own copy of the face.
    uint32_t createFromFace(const FontFace& face, float size);
    void reset();

    bool isValid() const { return mFace != nullptr; }
    float size() const { return mMetrics.size; }
    // size / units per em: font units to pixels.
    float scale() const { return mScale; }
    const FontMetrics& metrics() const { return mMetrics; }
    const FontDesignMetrics& designMetrics() const { return mDesignMetrics; }
    uint32_t faceIndex() const { return mFaceIndex; }

    // Sized to size() pixels per em; used by one thread at a time.
    FT_Face ftFace() const { return mFace; }
    // Positions and advances in 1/64 pixel.
    hb_font_t* hbFont() const { return mHbFont; }
    // The same font at the em scale: positions and advances in font units
    // (times scale() gives pixels), as the text layout shapes.
    hb_font_t* hbUnitFont() const { return mHbUnitFont; }

private:
    FontData mData;
    FT_Face mFace = nullptr;
    hb_font_t* mHbFont = nullptr;
    hb_font_t* mHbUnitFont = nullptr;
    uint32_t mFaceIndex = 0;
    float mScale = 0;
    FontMetrics mMetrics;
    FontDesignMetrics mDesignMetrics;
};

}  // namespace Core
}  // namespace Orvanta
