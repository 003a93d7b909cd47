/*
 * Builds and edits the paint a shape is drawn with. Static factories allocate a brush, fix its
 * style and store its geometry in fields whose meaning depends on that style: mExtent is the end
 * point of a linear gradient, the focal point of a complex radial one and the tile size of an
 * image. Colours go in through insertColorRecord, which keeps mStopMap, mColors and mColorStops in
 * step. The style-specific accessors check the style before they touch anything. Complex gradients
 * start without stops, so these must be added after creation.
 */
#include "GL/Brush.h"

#include <algorithm>

#include "Base/Affine.h"

namespace Orvanta {
namespace Core {

Brush::Brush()
    : mTransform(true),
      mExtent{-1, -1},
      mRadius(0),
      mImage(),
      mComplexPoint{0, 0},
      mAlpha(1),
      mStyle(kStyleSolid) {
    // Reserving changes capacity, not size: a new brush still has an empty colour list, which the
    // getters test for, and stops up to the limit are added without reallocation.
    mColors.reserve(kMaxStops);
    mColorStops.reserve(kMaxStops);
}

Brush::~Brush() = default;

Brush* Brush::solidColor(Color c) {
    Brush* brush = new Brush();
    brush->mStyle = kStyleSolid;
    brush->insertColorRecord(0, c);
    return brush;
}

Brush* Brush::linearGradient(float x0, float y0, float x1, float y1, Color start, Color end) {
    // The brush returned here has the solid style, so later calls to setSimpleGradientStartColor
    // or setSimpleGradientEndColor are refused and setSolidColor is the one that works. The radial
    // and sweep factories do the same.
    if (start == end) {
        return solidColor(start);
    }
    Brush* brush = new Brush();
    brush->mStyle = kStyleLinear;
    brush->mComplexPoint[0] = x0;
    brush->mComplexPoint[1] = y0;
    brush->mExtent[0] = x1;
    brush->mExtent[1] = y1;
    brush->insertColorRecord(0, start);
    brush->insertColorRecord(1, end);
    return brush;
}

Brush* Brush::radialGradient(float cx, float cy, float r, Color inner, Color outer) {
    if (inner == outer) {
        return solidColor(inner);
    }
    Brush* brush = new Brush();
    brush->mStyle = kStyleRadial;
    brush->mComplexPoint[0] = cx;
    brush->mComplexPoint[1] = cy;
    brush->mRadius = r;
    brush->insertColorRecord(0, inner);
    brush->insertColorRecord(1, outer);
    return brush;
}

Brush* Brush::sweepGradient(float cx, float cy, Color start, Color end) {
    if (start == end) {
        return solidColor(start);
    }
    Brush* brush = new Brush();
    brush->mStyle = kStyleSweep;
    brush->mComplexPoint[0] = cx;
    brush->mComplexPoint[1] = cy;
    brush->insertColorRecord(0, start);
    brush->insertColorRecord(1, end);
    return brush;
}

Brush* Brush::complexLinearGradient(float x0, float y0, float x1, float y1) {
    Brush* brush = new Brush();
    brush->mStyle = kStyleComplexLinear;
    brush->mComplexPoint[0] = x0;
    brush->mComplexPoint[1] = y0;
    brush->mExtent[0] = x1;
    brush->mExtent[1] = y1;
    return brush;
}

Brush* Brush::complexRadialGradient(float cx, float cy, float fx, float fy, float r) {
    Brush* brush = new Brush();
    brush->mStyle = kStyleComplexRadial;
    brush->mComplexPoint[0] = cx;
    brush->mComplexPoint[1] = cy;
    brush->mExtent[0] = fx;
    brush->mExtent[1] = fy;
    brush->mRadius = r;
    return brush;
}

Brush* Brush::complexSweepGradient(float cx, float cy) {
    Brush* brush = new Brush();
    brush->mStyle = kStyleComplexSweep;
    brush->mComplexPoint[0] = cx;
    brush->mComplexPoint[1] = cy;
    return brush;
}

Brush* Brush::imagePattern(GLTexture image, const Vec2& size, const Rect& rect, float angle, float alpha) {
    Brush* brush = new Brush();
    brush->setupImagePattern(image, size, rect, angle, alpha);
    return brush;
}

void Brush::setupImagePattern(GLTexture image, const Vec2& size, const Rect& rect, float angle, float alpha) {
    mStyle = kStyleImagePattern;
    mImage = image;
    Rect r = rect;
    if (r.isEmpty()) {
        r = Rect(0, 0, size.x, size.y);
    }
    Affine affine(true);
    affine.rotate(angle);
    // The origin is assigned after the rotation, so the tile grid turns about the rectangle's
    // corner and the corner itself stays where the caller put it.
    affine.tx = r.x;
    affine.ty = r.y;
    mTransform.setWithAffine(affine);
    mExtent[0] = r.width;
    mExtent[1] = r.height;
    setAlpha(alpha);
}

void Brush::setAlpha(float a) {
    mAlpha = std::min(std::max(a, 0.0f), 1.0f);
}

bool Brush::complexGradientTransform(const Mat4& m) {
    if (!isComplex()) {
        return false;
    }
    mTransform = m;
    return true;
}

bool Brush::setSolidColor(const Color& c) {
    if (mStyle != kStyleSolid) {
        return false;
    }
    // Position 0 is the key solidColor used, so this overwrites mColors[0] and the brush keeps one
    // colour. On a default-built brush it appends the first colour instead.
    insertColorRecord(0, c);
    return true;
}

bool Brush::getSolidColor(Color& c) const {
    if (mStyle != kStyleSolid || mColors.empty()) {
        return false;
    }
    c = mColors[0];
    return true;
}

bool Brush::setSimpleGradientStartColor(const Color& c) {
    if (!isSimpleGradient()) {
        return false;
    }
    insertColorRecord(0, c);
    return true;
}

bool Brush::setSimpleGradientEndColor(const Color& c) {
    if (!isSimpleGradient()) {
        return false;
    }
    // The factories stored the two colours at positions 0 and 1, so inserting at the same key
    // replaces the colour rather than adding a third stop.
    insertColorRecord(1, c);
    return true;
}

bool Brush::getSimpleGradientStartColor(Color& c) const {
    if (!isSimpleGradient() || mColors.empty()) {
        return false;
    }
    c = mColors[0];
    return true;
}

bool Brush::getSimpleGradientEndColor(Color& c) const {
    if (!isSimpleGradient() || mColors.size() < 2) {
        return false;
    }
    c = mColors[1];
    return true;
}

bool Brush::complexGradientAddColorStop(Color c, float position) {
    // The count is tested before the position is looked up, so a full gradient also refuses a
    // position it already holds; change that colour through setColorForComplexGradientAtIndex.
    if (!isComplex() || getStopCount() >= kMaxStops) {
        return false;
    }
    // Clamping comes before the lookup: a position of 1.4 becomes 1 and replaces the colour of a
    // stop already at 1.
    position = std::min(std::max(position, 0.0f), 1.0f);
    insertColorRecord(position, c);
    return true;
}

bool Brush::getStopForComplexGradientAtIndex(unsigned short i, float& position) const {
    // The stop count is the size of the map, which can be smaller than the arrays, so the index is
    // held against both.
    if (!isComplex() || i >= getStopCount() || i >= mColorStops.size()) {
        return false;
    }
    position = mColorStops[i];
    return true;
}

bool Brush::getColorForComplexGradientAtIndex(unsigned short i, Color& c) const {
    if (!isComplex() || i >= getStopCount() || i >= mColors.size()) {
        return false;
    }
    c = mColors[i];
    return true;
}

bool Brush::setColorForComplexGradientAtIndex(unsigned short i, const Color& c) {
    if (!isComplex() || i >= getStopCount()) {
        return false;
    }
    setColorAtIndex(i, c);
    return true;
}

bool Brush::setStopForComplexGradientAtIndex(unsigned short i, float position) {
    if (!isComplex() || i >= getStopCount()) {
        return false;
    }
    setColorStopAtIndex(i, position);
    return true;
}

void Brush::setColorAtIndex(unsigned short i, const Color& c) {
    if (i >= mColors.size()) {
        return;
    }
    mColors[i] = c;
}

void Brush::setColorStopAtIndex(unsigned short i, float position) {
    if (i >= mColorStops.size()) {
        return;
    }
    mColorStops[i] = position;
    // The map is keyed by position, so the entry of stop i has to be found by its value. The loop
    // ends at the erase because the iterator is no longer valid after it.
    for (auto it = mStopMap.begin(); it != mStopMap.end(); ++it) {
        if (it->second == i) {
            mStopMap.erase(it);
            break;
        }
    }
    mStopMap.emplace(position, i);
}

// The map sorts positions while the arrays keep the order of insertion. Red at 0, blue at 1, then
// green at 0.5 give mColors red, blue, green and a map of 0 to 0, 0.5 to 2 and 1 to 1. The limit
// kMaxStops is enforced by complexGradientAddColorStop, not here.
void Brush::insertColorRecord(float position, const Color& c) {
    auto it = mStopMap.find(position);
    if (it != mStopMap.end()) {
        mColors.at(static_cast<size_t>(it->second)) = c;
        return;
    }
    mStopMap.emplace(position, static_cast<uint64_t>(mColors.size()));
    mColors.push_back(c);
    mColorStops.push_back(position);
}

bool Brush::setImagePattern(GLTexture image) {
    if (mStyle != kStyleImagePattern) {
        return false;
    }
    mImage = image;
    return true;
}

bool Brush::setImagePattern(GLTexture image, const Vec2& size, const Rect& rect, float angle, float alpha) {
    if (mStyle != kStyleImagePattern) {
        return false;
    }
    setupImagePattern(image, size, rect, angle, alpha);
    return true;
}

GLTexture Brush::getImagePattern() const {
    if (mStyle != kStyleImagePattern) {
        return GLTexture();
    }
    return mImage;
}

}  // namespace Core
}  // namespace Orvanta
