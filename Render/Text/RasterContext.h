// Draws glyph paths into a RasterImage on the CPU. Every operation
// composes source-copy: with coverage m of a pixel, dst = src * m +
// dst * (1 - m), src the premultiplied colour. Fills use FreeType's
// anti-aliased rasteriser with the non-zero rule; strokes are outlined by
// FT_Stroker (half the width on each side, miter joins falling back to a
// bevel beyond a miter limit of 4) and filled alike.
#pragma once

#include <cstdint>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_STROKER_H

#include "Base/Affine.h"
#include "Common.h"
#include "Text/GlyphPath.h"
#include "Text/RasterImage.h"

namespace Orvanta {
namespace Core {

class RasterContext {
public:
    // The image must outlive the context.
    explicit RasterContext(RasterImage& image);
    ~RasterContext();
    DN_DISALLOW_COPY(RasterContext);

    // Straight 0xAARRGGBB colours; 0 (transparent) by default.
    void setFillColor(uint32_t argb);
    void setStrokeColor(uint32_t argb);
    void setStrokeWidth(double width);
    // 0 to 3: fills and strokes change only that byte of each pixel (bits
    // 8 x channel and up), composed from the colour's alpha; -1 (the
    // default): the whole pixel.
    void setChannel(int channel);

    // The whole image set to the fill colour.
    void fillAll();
    void fillPath(const GlyphPath& path);
    // Nothing for a width that is not positive.
    void strokePath(const GlyphPath& path);

    // Transform steps act before the current transform (on the geometry
    // first), as in a drawing context.
    void resetTransform();
    void translate(double x, double y);
    void rotate(double radians);
    const Affine& transform() const { return mTransform; }
    void save();
    // Without a matching save: nothing.
    void restore();

private:
    // The path under the transform into the reused outline storage.
    bool buildOutline(const GlyphPath& path, FT_Outline& outline);
    void render(FT_Outline& outline, uint32_t color);

    RasterImage& mImage;
    FT_Library mLibrary = nullptr;
    FT_Stroker mStroker = nullptr;
    uint32_t mFillColor = 0;
    uint32_t mStrokeColor = 0;
    double mStrokeWidth = 0;
    int mChannel = -1;
    Affine mTransform{true};
    std::vector<Affine> mSaved;
    // Outline storage reused between paths.
    std::vector<FT_Vector> mOutlinePoints;
    std::vector<char> mOutlineTags;
    std::vector<short> mOutlineContours;
};

}  // namespace Core
}  // namespace Orvanta
