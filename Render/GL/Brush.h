// The paint of a vector shape: a solid colour, a two-colour or multi-stop
// gradient, or a tiled image, with a paint transform.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "Base/Color.h"
#include "Base/Mat4.h"
#include "Base/Rect.h"
#include "Base/Vec2.h"
#include "GL/GLTexture.h"

namespace Orvanta {
namespace Core {

class Brush {
public:
    enum Style : int32_t {
        kStyleSolid = 0,
        kStyleLinear = 1,
        kStyleRadial = 2,
        kStyleSweep = 3,
        kStyleComplexLinear = 4,
        kStyleComplexRadial = 5,
        kStyleComplexSweep = 6,
        kStyleImagePattern = 7,
    };
    // Most stops a gradient holds.
    static constexpr int kMaxStops = 21;

    Brush();
    virtual ~Brush();

    // New brushes owned by the caller. Two-colour gradients with equal
    // colours are solid brushes.
    static Brush* solidColor(Color c);
    static Brush* linearGradient(float x0, float y0, float x1, float y1, Color start, Color end);
    static Brush* radialGradient(float cx, float cy, float r, Color inner, Color outer);
    static Brush* sweepGradient(float cx, float cy, Color start, Color end);
    static Brush* complexLinearGradient(float x0, float y0, float x1, float y1);
    static Brush* complexRadialGradient(float cx, float cy, float fx, float fy, float r);
    static Brush* complexSweepGradient(float cx, float cy);
    // The image tiled with the rectangle's size from its origin, turned by
    // angle degrees; an empty rectangle means (0, 0) and size.
    static Brush* imagePattern(GLTexture image, const Vec2& size, const Rect& rect, float angle, float alpha);

    int getStyle() const { return mStyle; }
    Mat4 getXform() const { return mTransform; }
    float getAlpha() const { return mAlpha; }
    // Clamped to 0..1.
    void setAlpha(float a);

    // The operations below return false (and change nothing) for a brush
    // of another style or an index at or beyond the stop count.
    bool complexGradientTransform(const Mat4& m);
    bool setSolidColor(const Color& c);
    bool getSolidColor(Color& c) const;
    bool setSimpleGradientStartColor(const Color& c);
    bool setSimpleGradientEndColor(const Color& c);
    bool getSimpleGradientStartColor(Color& c) const;
    bool getSimpleGradientEndColor(Color& c) const;
    // Position clamped to 0..1; refused once the gradient holds 21 stops.
    bool complexGradientAddColorStop(Color c, float position);
    bool getStopForComplexGradientAtIndex(unsigned short i, float& position) const;
    bool getColorForComplexGradientAtIndex(unsigned short i, Color& c) const;
    bool setColorForComplexGradientAtIndex(unsigned short i, const Color& c);
    bool setStopForComplexGradientAtIndex(unsigned short i, float position);

    // Any style; an index outside the colour list changes nothing.
    void setColorAtIndex(unsigned short i, const Color& c);
    // Moves stop i; when another stop already sits at the position the stop
    // drops out of the stop map.
    void setColorStopAtIndex(unsigned short i, float position);
    // Replaces the colour of a stop at exactly this position, or appends a
    // new stop.
    void insertColorRecord(float position, const Color& c);

    bool setImagePattern(GLTexture image);
    bool setImagePattern(GLTexture image, const Vec2& size, const Rect& rect, float angle, float alpha);
    // The null texture for other styles.
    GLTexture getImagePattern() const;

    Vec2 getExtent() const { return Vec2(mExtent[0], mExtent[1]); }
    float getRadius() const { return mRadius; }
    Vec2 getComplexPoint() const { return Vec2(mComplexPoint[0], mComplexPoint[1]); }
    GLTexture getImage() const { return mImage; }
    const std::vector<Color>& getColors() const { return mColors; }
    const std::vector<float>& getColorStops() const { return mColorStops; }
    int getStopCount() const { return static_cast<int>(mStopMap.size()); }

private:
    bool isComplex() const { return mStyle >= kStyleComplexLinear && mStyle <= kStyleComplexSweep; }
    bool isSimpleGradient() const { return mStyle >= kStyleLinear && mStyle <= kStyleSweep; }
    void setupImagePattern(GLTexture image, const Vec2& size, const Rect& rect, float angle, float alpha);

    Mat4 mTransform;
    float mExtent[2];
    float mRadius;
    GLTexture mImage;
    float mComplexPoint[2];
    std::map<float, uint64_t> mStopMap;
    std::vector<Color> mColors;
    std::vector<float> mColorStops;
    float mAlpha;
    int32_t mStyle;
};

}  // namespace Core
}  // namespace Orvanta
