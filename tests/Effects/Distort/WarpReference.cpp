/*
 * Computes in double what the warp effects should draw, and runs those effects for comparison. A
 * homography is solved from four corner pairs, inverted, and used to look up the source point of
 * each output pixel. The polygon and inset helpers tell on which side of a quad's edges a pixel
 * lies. Images on the CPU side have their top row first, so setPicture and drawFresh flip rows on
 * the way to and from GL.
 */
#include "WarpReference.h"

#include <cmath>
#include <utility>

#include "Composition/LayerSizeExtendData.h"

namespace WarpTest {

namespace {

// Gaussian elimination with partial pivoting on an n x (n + 1) system.
bool solve(std::vector<std::vector<double>>& a, std::vector<double>& x) {
    const size_t n = a.size();
    for (size_t col = 0; col < n; ++col) {
        // Dividing by the largest entry of the column keeps rounding errors small and avoids a
        // zero on the diagonal.
        size_t pivot = col;
        for (size_t r = col + 1; r < n; ++r) {
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) {
                pivot = r;
            }
        }
        // No usable pivot is left, so the system counts as singular; x isn't touched.
        if (std::fabs(a[pivot][col]) < 1e-12) {
            return false;
        }
        std::swap(a[col], a[pivot]);
        // Clears the column above the diagonal as well as below, so no back substitution is needed
        // and each unknown is one division at the end.
        for (size_t r = 0; r < n; ++r) {
            if (r == col) {
                continue;
            }
            const double f = a[r][col] / a[col][col];
            // Columns before col are already zero in the pivot row. Column n is the right-hand
            // side and has to change along with the rest.
            for (size_t c = col; c <= n; ++c) {
                a[r][c] -= f * a[col][c];
            }
        }
    }
    x.resize(n);
    for (size_t r = 0; r < n; ++r) {
        x[r] = a[r][n] / a[r][r];
    }
    return true;
}

// Positive when b points to the right of a with y down: (1, 0) and (0, 1) give 1. The inset and
// margin tests rely on this sign.
double cross(const Point& a, const Point& b) {
    return a.x * b.y - a.y * b.x;
}

}  // namespace

bool Homography::fromPoints(const std::array<Point, 4>& src, const std::array<Point, 4>& dst,
                            Homography& out) {
    std::vector<std::vector<double>> a;
    for (int k = 0; k < 4; ++k) {
        const double x = src[k].x, y = src[k].y, u = dst[k].x, v = dst[k].y;
        // Comes from u = (h0 x + h1 y + h2) / (h6 x + h7 y + 1) multiplied out, and the next row
        // does the same for v. The pair (2, 3) to (4, 5) gives 2, 3, 1, 0, 0, 0, -8, -12 with 4 on
        // the right.
        a.push_back({x, y, 1, 0, 0, 0, -u * x, -u * y, u});
        a.push_back({0, 0, 0, x, y, 1, -v * x, -v * y, v});
    }
    std::vector<double> h;
    if (!solve(a, h)) {
        return false;
    }
    for (int i = 0; i < 8; ++i) {
        out.m[i] = h[i];
    }
    out.m[8] = 1;
    return true;
}

Point Homography::apply(const Point& p) const {
    const double w = m[6] * p.x + m[7] * p.y + m[8];
    return {(m[0] * p.x + m[1] * p.y + m[2]) / w, (m[3] * p.x + m[4] * p.y + m[5]) / w};
}

// This is the adjugate, not divided by the determinant: apply divides by w, so a common factor
// cancels. For a scale by 2 it holds 2, 2 and 4 on the diagonal, and (6, 4) maps to (12 / 4, 8 /
// 4) = (3, 2). Its m[8] is therefore not 1 in general.
Homography Homography::inverse() const {
    Homography r;
    const double* a = m;
    r.m[0] = a[4] * a[8] - a[5] * a[7];
    r.m[1] = a[2] * a[7] - a[1] * a[8];
    r.m[2] = a[1] * a[5] - a[2] * a[4];
    r.m[3] = a[5] * a[6] - a[3] * a[8];
    r.m[4] = a[0] * a[8] - a[2] * a[6];
    r.m[5] = a[2] * a[3] - a[0] * a[5];
    r.m[6] = a[3] * a[7] - a[4] * a[6];
    r.m[7] = a[1] * a[6] - a[0] * a[7];
    r.m[8] = a[0] * a[4] - a[1] * a[3];
    return r;
}

TestUtil::FloatImage pinnedPicture(const TestUtil::FloatImage& input, const std::array<Point, 4>& quad,
                                   int width, int height, Point offset) {
    const double w = input.width;
    const double h = input.height;
    // Same corner order as the quad, since fromPoints pairs them by index.
    const std::array<Point, 4> rect = {Point{0, 0}, Point{w, 0}, Point{w, h}, Point{0, h}};
    Homography toQuad;
    Homography::fromPoints(rect, quad, toQuad);
    const Homography back = toQuad.inverse();
    TestUtil::FloatImage out(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Goes from output pixel to source, so each output pixel gets exactly one value. With
            // an offset of 10, column 0 has its centre at layer x = -9.5.
            const Point source = back.apply({x + 0.5 - offset.x, y + 0.5 - offset.y});
            const auto texel = input.bilinear(source.x / w, source.y / h);
            for (int c = 0; c < 4; ++c) {
                out.at(x, y, c) = texel[c];
            }
        }
    }
    return out;
}

std::array<Point, 4> insetQuad(const std::array<Point, 4>& quad, double distance) {
    // Each edge k runs from quad[k] to quad[k + 1]; inward is to the right
    // of the direction of travel with y down.
    std::array<Point, 4> base;
    std::array<Point, 4> dir;
    for (int k = 0; k < 4; ++k) {
        const Point& a = quad[k];
        const Point& b = quad[(k + 1) % 4];
        Point d{b.x - a.x, b.y - a.y};
        // An edge of zero length has no direction, so the four corners must differ.
        const double len = std::hypot(d.x, d.y);
        d = {d.x / len, d.y / len};
        const Point inward{-d.y, d.x};
        base[k] = {a.x + inward.x * distance, a.y + inward.y * distance};
        dir[k] = d;
    }
    std::array<Point, 4> out;
    for (int k = 0; k < 4; ++k) {
        // Corner k joins edge k - 1 and edge k.
        const int e = (k + 3) % 4;
        const Point diff{base[k].x - base[e].x, base[k].y - base[e].y};
        // Solves for the point on edge e that also lies on edge k. For a 10 x 10 square moved in
        // by 2, corner 0 has base[e] = (2, 10), direction (0, -1) and t = 8, which gives (2, 2).
        // Neighbouring edges must not be parallel, as the divisor would be 0.
        const double t = cross(diff, dir[k]) / cross(dir[e], dir[k]);
        out[k] = {base[e].x + dir[e].x * t, base[e].y + dir[e].y * t};
    }
    return out;
}

double bernstein(double b0, double b1, double b2, double b3, double t) {
    const double u = 1 - t;
    return b0 * u * u * u + 3 * b1 * t * u * u + 3 * b2 * t * t * u + b3 * t * t * t;
}

bool insidePolygon(const std::vector<Point>& polygon, const Point& p) {
    bool inside = false;
    const size_t n = polygon.size();
    // j trails i by one and starts at the last point, which includes the closing edge. An empty
    // polygon skips the loop and gives false.
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const Point& a = polygon[i];
        const Point& b = polygon[j];
        // The first test skips horizontal edges, so the division is never by zero, and counts a
        // corner at the height of p for just one of two edges passing through it.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    return inside;
}

bool insideBy(const std::array<Point, 4>& quad, const Point& p, double margin) {
    for (int k = 0; k < 4; ++k) {
        const Point& a = quad[k];
        const Point& b = quad[(k + 1) % 4];
        const Point d{b.x - a.x, b.y - a.y};
        // Signed distance to the right of a -> b (inside for clockwise, y down).
        const double s = cross(d, {p.x - a.x, p.y - a.y}) / std::hypot(d.x, d.y);
        if (s < margin) {
            return false;
        }
    }
    return true;
}

void resetRecord(Orvanta::Core::LayerSizeExtendData& record, int width, int height) {
    record.finalSize.set(width, height);
    record.previousSize.set(width, height);
    record.contentSize.set(width, height);
    record.totalOffset.setZero();
    record.stepOffset.setZero();
}

void setPicture(TestUtil::EffectScene& scene, const std::vector<uint8_t>& topFirst, int width, int height) {
    scene.setInput(TestUtil::flipRows(topFirst, width, height, 4), width, height);
}

std::vector<uint8_t> drawFresh(TestUtil::EffectScene& scene, Orvanta::Core::RenderEffect* effect,
                               long frame) {
    resetRecord(scene.layer()->layerSizeExtendData(), scene.width(), scene.height());
    effect->draw(scene.input(), scene.time(frame));
    // The size is asked of the effect after the draw, because its output can differ in size from
    // the scene and the flip needs the true row length.
    const Orvanta::Core::Vec2i size = TestUtil::EffectScene::destinationSize(effect);
    return TestUtil::flipRows(scene.readOutput(effect), size.x, size.y, 4);
}

}  // namespace WarpTest
