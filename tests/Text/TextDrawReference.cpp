/*
 * Works out on the CPU the picture that drawing the character quads should give, and measures how
 * far a read-back is from it. draw() goes through the destination pixels, inverts each quad's
 * affine to find the atlas point under the pixel centre, and blends the quads in list order into a
 * float image. worstPremultipliedDifference() compares that image with 8-bit pixels of the same w
 * and h. Neither checks the vector sizes, so the caller has to pass matching ones.
 */
#include "TextDrawReference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using Orvanta::Core::Color;
using Orvanta::Core::TextBuilder;

namespace TextDrawReference {

std::vector<float> draw(const std::vector<Quad>& quads, const TextBuilder::ImageDataS& atlas,
                        const TextBuilder& b, const Orvanta::Core::Rect& rect, int w, int h) {
    const int aw = static_cast<int>(atlas.width);
    const int ah = static_cast<int>(atlas.height);
    auto texel = [&](int x, int y, int channel) {
        // Coordinates past the border repeat the edge texel, which keeps the neighbours x0 + 1 and
        // y0 + 1 inside the pixel buffer.
        x = std::min(std::max(x, 0), aw - 1);
        y = std::min(std::max(y, 0), ah - 1);
        return atlas.pixels[static_cast<size_t>(y) * atlas.stride + static_cast<size_t>(x) * 4 + channel] / 255.0;
    };
    auto bilinear = [&](double s, double t, int channel) {
        // Texel centres lie at halves: in an atlas 4 wide, s = 0.375 gives x = 1 and reads texel 1
        // alone. At s = 0, x is -0.5, so floor is needed to get -1 where a plain cast gives 0.
        const double x = s * aw - 0.5;
        const double y = t * ah - 0.5;
        const int x0 = static_cast<int>(std::floor(x));
        const int y0 = static_cast<int>(std::floor(y));
        const double fx = x - x0;
        const double fy = y - y0;
        return (texel(x0, y0, channel) * (1 - fx) + texel(x0 + 1, y0, channel) * fx) * (1 - fy) +
               (texel(x0, y0 + 1, channel) * (1 - fx) + texel(x0 + 1, y0 + 1, channel) * fx) * fy;
    };
    const bool stroked = b.getStrokeWidth() > 0;
    const bool over = b.getStrokeStyle() == TextBuilder::StrokeOverFill;
    const double x0 = std::floor(rect.x);
    const double y0 = std::floor(rect.y);
    std::vector<float> out(static_cast<size_t>(w) * h * 4);
    for (int py = 0; py < h; ++py) {
        for (int px = 0; px < w; ++px) {
            double dst[4] = {0, 0, 0, 0};
            const double X = x0 + px + 0.5;
            const double Y = y0 + py + 0.5;
            for (const Quad& q : quads) {
                const double det = q.a * q.d - q.c * q.b;
                // A quad squashed to a line has no inverse; it covers no area and is skipped
                // before the division.
                if (std::fabs(det) < 1e-12) {
                    continue;
                }
                const double u = (q.d * (X - q.tx) - q.c * (Y - q.ty)) / det;
                const double t = (-q.b * (X - q.tx) + q.a * (Y - q.ty)) / det;
                if (u < 0 || u > 1 || t < 0 || t > 1) {
                    continue;
                }
                const double sx = u * q.du + q.u;
                const double sy = t * q.dv + q.v;
                const double ca = bilinear(sx, sy, 3);
                double src[4];
                if (!stroked) {
                    src[0] = q.fill.r();
                    src[1] = q.fill.g();
                    src[2] = q.fill.b();
                    src[3] = ca * q.fill.a() * q.alpha;
                } else {
                    const double fa = ca * q.fill.a();
                    const double sa = bilinear(sx, sy, 2) * q.stroke.a();
                    const double top = over ? sa : fa;
                    // Alpha of one layer over the other: fa = sa = 0.5 gives 0.75, and the upper
                    // colour then takes 0.5 / 0.75, two thirds of the mix.
                    const double fragAlpha = over ? sa + fa * (1 - sa) : fa + sa * (1 - fa);
                    const double cover = top / std::max(fragAlpha, 1e-6);
                    const Color& lower = over ? q.fill : q.stroke;
                    const Color& upper = over ? q.stroke : q.fill;
                    src[0] = (1 - cover) * lower.r() + cover * upper.r();
                    src[1] = (1 - cover) * lower.g() + cover * upper.g();
                    src[2] = (1 - cover) * lower.b() + cover * upper.b();
                    src[3] = fragAlpha * q.alpha;
                }
                const double alpha = src[3] + dst[3] * (1 - src[3]);
                // For the first visible character alpha equals src[3], so the share is 1 and the
                // colour goes in unmixed; the floor of 1e-6 avoids 0 / 0.
                const double share = src[3] / std::max(alpha, 1e-6);
                for (int ch = 0; ch < 3; ++ch) {
                    dst[ch] = (1 - share) * dst[ch] + share * src[ch];
                }
                dst[3] = alpha;
            }
            for (int ch = 0; ch < 4; ++ch) {
                out[(static_cast<size_t>(py) * w + px) * 4 + ch] = static_cast<float>(dst[ch]);
            }
        }
    }
    return out;
}

int worstPremultipliedDifference(const std::vector<unsigned char>& readBack,
                                 const std::vector<float>& expected, int w, int h) {
    int worst = 0;
    for (int py = 0; py < h; ++py) {
        // The read-back starts at the bottom row: with h = 4, reference row 0 meets row 3.
        const int row = h - 1 - py;
        for (int px = 0; px < w; ++px) {
            for (int ch = 0; ch < 4; ++ch) {
                const size_t at = (static_cast<size_t>(row) * w + px) * 4;
                const size_t e = (static_cast<size_t>(py) * w + px) * 4;
                double got = readBack[at + ch];
                double want = expected[e + ch] * 255.0;
                if (ch < 3) {
                    got *= readBack[at + 3] / 255.0;
                    want *= expected[e + 3];
                }
                worst = std::max(worst, static_cast<int>(std::lround(std::fabs(got - want))));
            }
        }
    }
    return worst;
}

}  // namespace TextDrawReference
