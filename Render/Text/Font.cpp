/*
 * Builds a font at one pixel size from an opened face: a FreeType face of its own, two HarfBuzz
 * fonts at different scales and the scaled metrics. createFromFace() empties the font first and
 * fills the members only after opening and sizing have succeeded, so an error leaves it empty.
 * reset() releases everything again and also serves the destructor.
 */
#include "Text/Font.h"

#include <cmath>

namespace Orvanta {
namespace Core {

namespace {

// FreeType's largest pixel size.
constexpr float kMaxSize = 65535.0f;

}  // namespace

Font::~Font() {
    reset();
}

void Font::reset() {
    if (mHbFont) {
        hb_font_destroy(mHbFont);
        mHbFont = nullptr;
    }
    if (mHbUnitFont) {
        hb_font_destroy(mHbUnitFont);
        mHbUnitFont = nullptr;
    }
    if (mFace) {
        // The face goes before mData: closeFace() does nothing once the data is dropped, and the
        // last reference takes the FreeType library with it.
        mData.closeFace(mFace);
        mFace = nullptr;
    }
    mData.reset();
    mFaceIndex = 0;
    mScale = 0;
    mMetrics = FontMetrics();
    mDesignMetrics = FontDesignMetrics();
}

uint32_t Font::createFromFace(const FontFace& face, float size) {
    reset();
    const FontDesignMetrics& design = face.designMetrics();
    // Written as !(size > 0) so that NaN is refused too. The units per em are a divisor below.
    if (!face.isValid() || !(size > 0) || size > kMaxSize || design.unitsPerEm <= 0) {
        return FT_Err_Invalid_Argument;
    }
    FT_Face ftFace = nullptr;
    uint32_t error = face.data().openFace(face.faceIndex(), &ftFace);
    if (error) {
        return error;
    }
    // 26.6 points at 72 dpi: one point per pixel.
    error = FT_Set_Char_Size(ftFace, 0, static_cast<FT_F26Dot6>(std::lround(size * 64.0f)), 72, 72);
    if (error) {
        // ftFace is not yet in mFace, so reset() would not find it; it has to be closed here.
        face.data().closeFace(ftFace);
        return error;
    }

    hb_blob_t* blob = face.data().createBlob();
    hb_face_t* hbFace = hb_face_create(blob, face.faceIndex());
    // The HarfBuzz face holds its own reference to the blob, and each font one to the face.
    // Dropping the local references leaves the two fonts as owners, and the font bytes live as
    // long as they do.
    hb_blob_destroy(blob);
    mHbFont = hb_font_create(hbFace);
    mHbUnitFont = hb_font_create(hbFace);
    hb_face_destroy(hbFace);
    int scale64 = static_cast<int>(std::lround(size * 64.0f));
    hb_font_set_scale(mHbFont, scale64, scale64);
    hb_font_set_scale(mHbUnitFont, design.unitsPerEm, design.unitsPerEm);

    // Shares the bytes and the library with the source face, so this font can still close its
    // FreeType face after the source is gone.
    mData = face.data();
    mFace = ftFace;
    mFaceIndex = face.faceIndex();
    mDesignMetrics = design;
    mScale = size / static_cast<float>(design.unitsPerEm);
    // With size 20 and 1000 units per em the scale is 0.02, and an ascent of 800 units becomes 16
    // pixels.
    const float s = mScale;
    mMetrics.size = size;
    mMetrics.ascent = design.ascent * s;
    mMetrics.vAscent = design.vAscent * s;
    mMetrics.descent = design.descent * s;
    mMetrics.vDescent = design.vDescent * s;
    mMetrics.lineGap = design.lineGap * s;
    mMetrics.xHeight = design.xHeight * s;
    mMetrics.capHeight = design.capHeight * s;
    mMetrics.xMin = design.xMin * s;
    mMetrics.yMin = design.yMin * s;
    mMetrics.xMax = design.xMax * s;
    mMetrics.yMax = design.yMax * s;
    mMetrics.underlinePosition = design.underlinePosition * s;
    mMetrics.underlineThickness = design.underlineThickness * s;
    mMetrics.strikethroughPosition = design.strikethroughPosition * s;
    mMetrics.strikethroughThickness = design.strikethroughThickness * s;
    return 0;
}

}  // namespace Core
}  // namespace Orvanta
