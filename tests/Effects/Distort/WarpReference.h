// CPU references of the warp effects in double: the plane homography of
// four point pairs (direct linear transform), a picture warped through one
// with bilinear, clamped reads at pixel centres, a quad moved inward along
// its edges, the Bernstein form of a cubic and a point-in-polygon test.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "support/EffectScene.h"
#include "support/ImageUtil.h"

namespace Orvanta {
namespace Core {
struct LayerSizeExtendData;
}  // namespace Core
}  // namespace Orvanta

namespace WarpTest {

struct Point {
    double x = 0;
    double y = 0;
};

class Homography {
public:
    // The map that takes src[k] to dst[k]; false for a singular system.
    static bool fromPoints(const std::array<Point, 4>& src, const std::array<Point, 4>& dst, Homography& out);
    Point apply(const Point& p) const;
    Homography inverse() const;

    double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// The picture (top row first) of the input's rectangle [0, w] x [0, h]
// pinned to the quad (tl, tr, br, bl in layer pixels) and drawn into a
// content area of width x height whose origin lies at -offset of the layer;
// pixel centres are mapped back through the homography and read
// bilinearly with clamped edges.
TestUtil::FloatImage pinnedPicture(const TestUtil::FloatImage& input, const std::array<Point, 4>& quad,
                                   int width, int height, Point offset);

// The convex quad (tl, tr, br, bl, clockwise with y down) with each edge
// moved inward by distance, corners at the meeting of the moved edges.
std::array<Point, 4> insetQuad(const std::array<Point, 4>& quad, double distance);

// b0 (1-t)^3 + 3 b1 t (1-t)^2 + 3 b2 t^2 (1-t) + b3 t^3.
double bernstein(double b0, double b1, double b2, double b3, double t);

// Even-odd rule.
bool insidePolygon(const std::vector<Point>& polygon, const Point& p);

// Whether a pixel lies at least margin pixels inside the convex quad.
bool insideBy(const std::array<Point, 4>& quad, const Point& p, double margin);

// The record of a layer of that size without earlier effects.
void resetRecord(Orvanta::Core::LayerSizeExtendData& record, int width, int height);
// Uploads a picture (top row first) so that its top row lies at v = 1.
void setPicture(TestUtil::EffectScene& scene, const std::vector<uint8_t>& topFirst, int width, int height);
// Draws the effect at the frame after resetting the layer's record; the
// output top row first, at the size of the effect's destination.
std::vector<uint8_t> drawFresh(TestUtil::EffectScene& scene, Orvanta::Core::RenderEffect* effect,
                               long frame = 0);

}  // namespace WarpTest
