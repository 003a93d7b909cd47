/*
 * Turns glyph paths into anti-aliased pixels. fillPath and strokePath both let buildOutline map
 * the path into a FreeType outline with y upwards, and both end in render, which has FreeType hand
 * coverage spans to compose; a stroke passes through FT_Stroker in between. Colours are
 * premultiplied when they are set, so blending a span is a plain mix of source and pixel. The
 * outline that buildOutline fills in borrows the member vectors, so it holds only until the next
 * call.
 */
#include "Text/RasterContext.h"

#include <algorithm>
#include <cmath>

#include FT_OUTLINE_H
#include FT_STROKER_H

#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

namespace {

// Blend2D's default miter limit, as 16.16.
constexpr FT_Fixed kMiterLimit = 4 << 16;
// Coordinates beyond this many pixels are clamped before rasterising.
constexpr double kMaxCoordinate = 1 << 20;

// round(v / 255) for v in 0 .. 255 * 255.
inline uint32_t div255(uint32_t v) {
    // Two shifts and an add replace the division. For 255 * 128 = 32640, adding 128 gives 32768,
    // and (32768 + 128) >> 8 is 128.
    v += 128;
    return (v + (v >> 8)) >> 8;
}

// Straight 0xAARRGGBB to premultiplied.
uint32_t premultiply(uint32_t argb) {
    // Half-transparent red 0x80FF0000 has a = 128 and becomes 0x80800000.
    const uint32_t a = argb >> 24;
    return (a << 24) | (div255(((argb >> 16) & 0xFF) * a) << 16) | (div255(((argb >> 8) & 0xFF) * a) << 8) |
           div255((argb & 0xFF) * a);
}

// What compose gets through the raster parameters' user pointer; it lives on render's stack for
// one FT_Outline_Render call.
struct SpanTarget {
    RasterImage* image;
    uint32_t color;  // premultiplied
    int channel;     // -1, or the one byte that changes
};

// One byte of each pixel: dst = alpha * m + dst * (1 - m).
void composeChannel(const SpanTarget& target, uint32_t* line, const FT_Span* spans, int count) {
    const int shift = 8 * target.channel;
    const uint32_t s = target.color >> 24;
    // Keeps the other three bytes: channel 2 gives shift 16 and mask 0xFF00FFFF.
    const uint32_t mask = ~(0xFFu << shift);
    for (int i = 0; i < count; ++i) {
        const FT_Span& span = spans[i];
        const int x0 = std::max(0, static_cast<int>(span.x));
        const int x1 = std::min(target.image->width(), static_cast<int>(span.x) + span.len);
        const uint32_t m = span.coverage;
        for (int x = x0; x < x1; ++x) {
            const uint32_t d = (line[x] >> shift) & 0xFF;
            // The weights m and 255 - m add up to 255, so the sum stays within the range div255
            // handles and the result fits its byte.
            line[x] = (line[x] & mask) | (div255(s * m + d * (255 - m)) << shift);
        }
    }
}

// Rows arrive in y-up coordinates: scanline y covers image row
// height - 1 - y.
void compose(int y, int count, const FT_Span* spans, void* user) {
    auto* target = static_cast<SpanTarget*>(user);
    // In an image 100 high, scanline 99 is row 0 and scanline 0 is row 99.
    const int row = target->image->height() - 1 - y;
    if (row < 0 || row >= target->image->height()) {
        return;
    }
    uint32_t* line = target->image->pixels() + static_cast<size_t>(row) * target->image->width();
    if (target->channel >= 0) {
        composeChannel(*target, line, spans, count);
        return;
    }
    const uint32_t src = target->color;
    const uint32_t s0 = src & 0xFF, s1 = (src >> 8) & 0xFF, s2 = (src >> 16) & 0xFF, s3 = src >> 24;
    for (int i = 0; i < count; ++i) {
        const FT_Span& span = spans[i];
        const int x0 = std::max(0, static_cast<int>(span.x));
        const int x1 = std::min(target->image->width(), static_cast<int>(span.x) + span.len);
        const uint32_t m = span.coverage;
        // Full coverage replaces the pixel even when the colour is translucent, since this is
        // source-copy and not source-over. The formula below would give the same value with k = 0,
        // at the cost of reading each pixel.
        if (m == 255) {
            std::fill(line + x0, line + x1, src);
            continue;
        }
        const uint32_t k = 255 - m;
        for (int x = x0; x < x1; ++x) {
            const uint32_t d = line[x];
            // Alpha is mixed like the colours. Each result is at most 255, so none carries into
            // the byte above it.
            line[x] = div255(s0 * m + (d & 0xFF) * k) | (div255(s1 * m + ((d >> 8) & 0xFF) * k) << 8) |
                      (div255(s2 * m + ((d >> 16) & 0xFF) * k) << 16) |
                      (div255(s3 * m + (d >> 24) * k) << 24);
        }
    }
}

// Whether p lies midway between a and b, to rounding.
bool isMidpoint(const GlyphPoint& p, const GlyphPoint& a, const GlyphPoint& b) {
    // Grows with the coordinates, as their rounding error does; the 1 keeps it above zero near the
    // origin. At (1000, 0) it is about 1e-6.
    const double tolerance = 1e-9 * (1 + std::fabs(p.x) + std::fabs(p.y));
    return std::fabs((a.x + b.x) * 0.5 - p.x) <= tolerance && std::fabs((a.y + b.y) * 0.5 - p.y) <= tolerance;
}

// Pixels to 26.6 fixed point: 1.5 becomes 96. The clamp keeps the result within 2^26 either way,
// which fits FT_Pos even where that has 32 bits.
FT_Pos toFixed(double v) {
    return static_cast<FT_Pos>(std::lround(std::clamp(v, -kMaxCoordinate, kMaxCoordinate) * 64.0));
}

}  // namespace

// A failure leaves a null pointer that the drawing methods test: without the library no path is
// drawn, without the stroker only strokes are left out.
RasterContext::RasterContext(RasterImage& image) : mImage(image) {
    if (FT_Init_FreeType(&mLibrary) != 0) {
        mLibrary = nullptr;
        DNLogError("TextBuilder: FreeType could not be started");
    } else if (FT_Stroker_New(mLibrary, &mStroker) != 0) {
        mStroker = nullptr;
    }
}

RasterContext::~RasterContext() {
    // The stroker goes first, because it was allocated through the library's memory manager.
    if (mStroker) {
        FT_Stroker_Done(mStroker);
    }
    if (mLibrary) {
        FT_Done_FreeType(mLibrary);
    }
}

void RasterContext::setFillColor(uint32_t argb) {
    mFillColor = premultiply(argb);
}

void RasterContext::setStrokeColor(uint32_t argb) {
    mStrokeColor = premultiply(argb);
}

void RasterContext::setChannel(int channel) {
    // A value outside 0 to 3 selects the whole pixel, so compose never shifts by an invalid
    // amount.
    mChannel = channel >= 0 && channel < 4 ? channel : -1;
}

void RasterContext::setStrokeWidth(double width) {
    mStrokeWidth = width;
}

// Writes all four bytes of each pixel, whatever the channel and the transform.
void RasterContext::fillAll() {
    if (!mImage.empty()) {
        std::fill(mImage.pixels(), mImage.pixels() + static_cast<size_t>(mImage.width()) * mImage.height(),
                  mFillColor);
    }
}

void RasterContext::resetTransform() {
    mTransform = Affine(true);
}

void RasterContext::translate(double x, double y) {
    mTransform.translate(static_cast<float>(x), static_cast<float>(y));
}

void RasterContext::rotate(double radians) {
    const double cs = std::cos(radians);
    const double sn = std::sin(radians);
    Affine r(static_cast<float>(cs), static_cast<float>(sn), static_cast<float>(-sn), static_cast<float>(cs),
             0, 0);
    mTransform.premultiply(r);
}

void RasterContext::save() {
    // Only the transform is saved; colours, stroke width and channel keep their latest values
    // across a restore.
    mSaved.push_back(mTransform);
}

void RasterContext::restore() {
    if (!mSaved.empty()) {
        mTransform = mSaved.back();
        mSaved.pop_back();
    }
}

bool RasterContext::buildOutline(const GlyphPath& path, FT_Outline& outline) {
    if (path.empty() || mImage.empty() || !mLibrary) {
        return false;
    }
    // The path under the transform in 26.6, y flipped (FreeType's y grows
    // upwards) with the image's bottom at 0. Inside the image coordinates
    // are positive, so FreeType's implied midpoints round down as they do
    // when it renders a glyph bitmap.
    mOutlinePoints.clear();
    mOutlineTags.clear();
    mOutlineContours.clear();
    const Affine& m = mTransform;
    const double height = mImage.height();
    auto add = [&](const GlyphPoint& p, char tag) {
        const double x = m.a * p.x + m.c * p.y + m.tx;
        const double y = m.b * p.x + m.d * p.y + m.ty;
        // Subtracting from the height flips y: in an image 100 high, y = 30 becomes 70 pixels, or
        // 4480 in 26.6.
        mOutlinePoints.push_back({toFixed(x), toFixed(height - y)});
        mOutlineTags.push_back(tag);
    };
    size_t i = 0;
    bool open = false;
    // Starting from Close keeps a first Quad from looking back at points that do not exist.
    GlyphPath::Command lastCommand = GlyphPath::Close;
    const std::vector<GlyphPoint>& points = path.points();
    for (GlyphPath::Command command : path.commands()) {
        switch (command) {
            case GlyphPath::Move:
                if (open) {
                    // A contour is stored as the index of its last point; FreeType joins that
                    // point to the first one itself.
                    mOutlineContours.push_back(static_cast<short>(mOutlinePoints.size() - 1));
                }
                add(points[i++], FT_CURVE_TAG_ON);
                open = true;
                break;
            case GlyphPath::Line:
                add(points[i++], FT_CURVE_TAG_ON);
                break;
            case GlyphPath::Quad: {
                // An on-curve point midway between two quadratic controls is
                // left implied, as in TrueType data: the rasteriser then puts
                // it midway between the rounded controls.
                const GlyphPoint& control = points[i];
                // points[i - 1] and points[i - 2] are the end and the control of the quad before.
                // Controls (0, 0) and (10, 4) around an end of (5, 2) drop that end. The
                // untransformed points will do, since an affine transform keeps midpoints. After a
                // Move or Close, lastCommand differs, so a contour's start is not dropped.
                if (lastCommand == GlyphPath::Quad && isMidpoint(points[i - 1], points[i - 2], control)) {
                    mOutlinePoints.pop_back();
                    mOutlineTags.pop_back();
                }
                add(points[i++], FT_CURVE_TAG_CONIC);
                add(points[i++], FT_CURVE_TAG_ON);
                break;
            }
            case GlyphPath::Cubic:
                add(points[i++], FT_CURVE_TAG_CUBIC);
                add(points[i++], FT_CURVE_TAG_CUBIC);
                add(points[i++], FT_CURVE_TAG_ON);
                break;
            case GlyphPath::Close:
                if (open) {
                    mOutlineContours.push_back(static_cast<short>(mOutlinePoints.size() - 1));
                    open = false;
                }
                break;
        }
        lastCommand = command;
        // Checked after each command, so the storage passes the limit by at most three points
        // before the path is given up.
        if (mOutlinePoints.size() > FT_OUTLINE_POINTS_MAX) {
            DNLogError("TextBuilder: A path of more than %d points is not drawn", FT_OUTLINE_POINTS_MAX);
            return false;
        }
    }
    // A last contour without a Close still needs its end index and is filled as if closed.
    if (open) {
        mOutlineContours.push_back(static_cast<short>(mOutlinePoints.size() - 1));
    }
    if (mOutlineContours.size() > FT_OUTLINE_CONTOURS_MAX) {
        return false;
    }
    outline = FT_Outline{};
    outline.n_points = static_cast<short>(mOutlinePoints.size());
    outline.n_contours = static_cast<short>(mOutlineContours.size());
    outline.points = mOutlinePoints.data();
    outline.tags = mOutlineTags.data();
    outline.contours = mOutlineContours.data();
    // Without the even-odd flag FreeType fills by the non-zero rule, and without the owner flag
    // the arrays remain the vectors' property.
    outline.flags = FT_OUTLINE_NONE;
    return true;
}

void RasterContext::fillPath(const GlyphPath& path) {
    FT_Outline outline;
    if (buildOutline(path, outline)) {
        render(outline, mFillColor);
    }
}

void RasterContext::strokePath(const GlyphPath& path) {
    FT_Outline outline;
    // Written as a negation so that a NaN width is refused too. buildOutline comes last, as it
    // does the costly work.
    if (!(mStrokeWidth > 0) || !mStroker || !buildOutline(path, outline)) {
        return;
    }
    // The radius is half the width in 26.6: width 3 gives 96. It applies to points already
    // transformed, so the width is in image pixels and the transform does not scale it.
    // FT_Stroker_Set also rewinds the stroker, which discards the borders of the path before.
    FT_Stroker_Set(mStroker, static_cast<FT_Fixed>(std::lround(mStrokeWidth * 0.5 * 64.0)),
                   FT_STROKER_LINECAP_BUTT, FT_STROKER_LINEJOIN_MITER_FIXED, kMiterLimit);
    FT_UInt pointCount = 0;
    FT_UInt contourCount = 0;
    // The 0 treats contours as closed, so each gets an inner and an outer border and no caps.
    if (FT_Stroker_ParseOutline(mStroker, &outline, 0) != 0 ||
        FT_Stroker_GetCounts(mStroker, &pointCount, &contourCount) != 0) {
        return;
    }
    FT_Outline stroked;
    if (FT_Outline_New(mLibrary, pointCount, static_cast<FT_Int>(contourCount), &stroked) != 0) {
        DNLogError("TextBuilder: A stroke of %u points is not drawn", pointCount);
        return;
    }
    // FT_Outline_New sets both counts to the full capacity, but FT_Stroker_Export appends after
    // the points already counted. Without the reset it would write past the arrays.
    stroked.n_points = 0;
    stroked.n_contours = 0;
    FT_Stroker_Export(mStroker, &stroked);
    render(stroked, mStrokeColor);
    FT_Outline_Done(mLibrary, &stroked);
}

void RasterContext::render(FT_Outline& outline, uint32_t color) {
    SpanTarget target{&mImage, color, mChannel};
    FT_Raster_Params params{};
    params.source = &outline;
    // DIRECT sends spans to the callback instead of filling a bitmap, and the clip box counts only
    // in that mode.
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = compose;
    params.user = &target;
    // Clipped to the outline's box as well: FreeType walks every band of
    // the clip box, so the whole image would cost each glyph its height.
    FT_BBox box;
    FT_Outline_Get_CBox(&outline, &box);
    // Minimums round down and maximums up to whole pixels: 70 to 130 in 26.6 covers columns 1 up
    // to, not including, 3. The control box may be larger than the curves but not smaller, so
    // clipping to it cuts nothing off.
    params.clip_box.xMin = std::max<FT_Pos>(0, box.xMin >> 6);
    params.clip_box.yMin = std::max<FT_Pos>(0, box.yMin >> 6);
    params.clip_box.xMax = std::min<FT_Pos>(mImage.width(), (box.xMax + 63) >> 6);
    params.clip_box.yMax = std::min<FT_Pos>(mImage.height(), (box.yMax + 63) >> 6);
    // Nothing of the outline falls on the image.
    if (params.clip_box.xMin >= params.clip_box.xMax || params.clip_box.yMin >= params.clip_box.yMax) {
        return;
    }
    FT_Outline_Render(mLibrary, &outline, &params);
}

}  // namespace Core
}  // namespace Orvanta
