/*
 * Records glyph outlines as a list of commands and a list of points, then maps or measures them.
 * appendGlyph lets FreeType walk a loaded outline and call back into moveTo, lineTo, quadTo and
 * cubicTo, with a Decompose record placing and flipping each point. The two lists are tied
 * together only by order: a reader advances one index by the number of points each command takes,
 * so a command and its points must be pushed together. mOpen remembers whether a contour still
 * awaits its Close.
 */
#include "Text/GlyphPath.h"

#include <algorithm>
#include <cmath>

#include FT_OUTLINE_H

namespace Orvanta {
namespace Core {

namespace {

// The state behind FreeType's user pointer. Outline vectors have y upwards, so py subtracts where
// px adds: with scale 0.5 and y = 100, a vector y of 40 lands at 80.
struct Decompose {
    GlyphPath* path;
    double scale;
    double x;
    double y;

    double px(const FT_Vector* v) const { return x + static_cast<double>(v->x) * scale; }
    double py(const FT_Vector* v) const { return y - static_cast<double>(v->y) * scale; }
};

// Like the other three callbacks, returns 0 to let the walk go on; any other value would end
// FT_Outline_Decompose early and make appendGlyph return false.
int decomposeMoveTo(const FT_Vector* to, void* user) {
    auto* d = static_cast<Decompose*>(user);
    d->path->moveTo(d->px(to), d->py(to));
    return 0;
}

int decomposeLineTo(const FT_Vector* to, void* user) {
    auto* d = static_cast<Decompose*>(user);
    d->path->lineTo(d->px(to), d->py(to));
    return 0;
}

int decomposeConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* d = static_cast<Decompose*>(user);
    d->path->quadTo(d->px(control), d->py(control), d->px(to), d->py(to));
    return 0;
}

int decomposeCubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* d = static_cast<Decompose*>(user);
    d->path->cubicTo(d->px(c1), d->py(c1), d->px(c2), d->py(c2), d->px(to), d->py(to));
    return 0;
}

// Starts inside out, so the first point added sets all four sides.
struct Extent {
    double x0 = INFINITY;
    double y0 = INFINITY;
    double x1 = -INFINITY;
    double y1 = -INFINITY;

    void add(double x, double y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
};

double quadAt(double p0, double p1, double p2, double t) {
    double u = 1 - t;
    return u * u * p0 + 2 * u * t * p1 + t * t * p2;
}

double cubicAt(double p0, double p1, double p2, double p3, double t) {
    double u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

// Roots in (0, 1) of a t^2 + b t + c; at most two.
int unitRoots(double a, double b, double c, double roots[2]) {
    int count = 0;
    auto keep = [&](double t) {
        if (t > 0 && t < 1) {
            roots[count++] = t;
        }
    };
    // The largest coefficient sets the measure for "almost zero", so the test below works alike
    // for tiny and huge curves. All zero means the coordinate is constant and its end points
    // already give the extremes.
    const double scale = std::max({std::fabs(a), std::fabs(b), std::fabs(c)});
    if (scale == 0) {
        return 0;
    }
    // Too flat for the quadratic formula, which would divide by a: solved as b t + c = 0.
    // Quadratic curves come this way as well, since boundingBox passes a = 0 for them.
    if (std::fabs(a) <= 1e-12 * scale) {
        if (b != 0) {
            keep(-c / b);
        }
        return count;
    }
    double disc = b * b - 4 * a * c;
    if (disc < 0) {
        return 0;
    }
    // The stable form: no cancellation between b and the root.
    double q = -0.5 * (b + std::copysign(std::sqrt(disc), b));
    // The roots multiply to c / a, so the second is c / q. For 2t^2 - 3t + 1, disc is 1 and q is
    // 2: q / a = 1 is dropped as an end point, c / q = 0.5 is kept.
    keep(q / a);
    // q is 0 only when b and c both are, a double root at t = 0, which is outside the open
    // interval anyway.
    if (q != 0) {
        double t = c / q;
        if (count == 0 || t != roots[0]) {
            keep(t);
        }
    }
    return count;
}

}  // namespace

void GlyphPath::moveTo(double x, double y) {
    // Ends the contour before, so that a Close stands between it and the new Move.
    if (mOpen) {
        close();
    }
    mCommands.push_back(Move);
    mPoints.push_back({x, y});
    mOpen = true;
}

void GlyphPath::lineTo(double x, double y) {
    mCommands.push_back(Line);
    mPoints.push_back({x, y});
}

void GlyphPath::quadTo(double cx, double cy, double x, double y) {
    mCommands.push_back(Quad);
    mPoints.push_back({cx, cy});
    mPoints.push_back({x, y});
}

void GlyphPath::cubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y) {
    mCommands.push_back(Cubic);
    mPoints.push_back({c1x, c1y});
    mPoints.push_back({c2x, c2y});
    mPoints.push_back({x, y});
}

void GlyphPath::close() {
    if (mOpen) {
        mCommands.push_back(Close);
        mOpen = false;
    }
}

void GlyphPath::clear() {
    mCommands.clear();
    mPoints.clear();
    mOpen = false;
}

bool GlyphPath::appendGlyph(FT_Face face, uint32_t glyph, double scale, double x, double y) {
    if (!face || FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
        return false;
    }
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        return true;
    }
    // Coordinates doubled (shift 1), so the on-curve points that FreeType
    // puts between two quadratic controls are exact halves, not truncated.
    FT_Outline_Funcs funcs = {decomposeMoveTo, decomposeLineTo, decomposeConicTo, decomposeCubicTo, 1, 0};
    // Halving the scale undoes the doubling: 1000 units at scale 0.02 arrive as 2000 and become
    // 2000 * 0.01 = 20.
    Decompose d{this, scale * 0.5, x, y};
    bool ok = FT_Outline_Decompose(&face->glyph->outline, &funcs, &d) == 0;
    // FreeType reports no end of a contour. moveTo closes the earlier ones and this the last;
    // after a failed walk it also ends the contour begun, whose points stay in the path.
    close();
    return ok;
}

void GlyphPath::transform(const Affine& m) {
    const double a = m.a, c = m.c, tx = m.tx, b = m.b, d = m.d, ty = m.ty;
    for (GlyphPoint& p : mPoints) {
        // Both results are computed before either is stored, as y needs the old p.x.
        double x = a * p.x + c * p.y + tx;
        double y = b * p.x + d * p.y + ty;
        p.x = x;
        p.y = y;
    }
}

GlyphBox GlyphPath::boundingBox() const {
    if (mPoints.empty()) {
        return GlyphBox();
    }
    Extent e;
    size_t i = 0;
    // The end of the last segment, which is the start point p0 of the next curve.
    GlyphPoint current;
    for (Command command : mCommands) {
        switch (command) {
            case Move:
            case Line:
                current = mPoints[i++];
                e.add(current.x, current.y);
                break;
            case Quad: {
                const GlyphPoint& p1 = mPoints[i];
                const GlyphPoint& p2 = mPoints[i + 1];
                i += 2;
                e.add(p2.x, p2.y);
                // B'(t) = 0 where t = (p0 - p1) / (p0 - 2 p1 + p2).
                double roots[2];
                // An extreme in x widens the box in x only; e.y0 is passed because it is already
                // inside. For x values 0, 10, 0 the root is -10 / -20 = 0.5 and the curve reaches
                // 5, while the control at 10 stays outside the box.
                for (int n = unitRoots(0, current.x - 2 * p1.x + p2.x, p1.x - current.x, roots); n-- > 0;) {
                    e.add(quadAt(current.x, p1.x, p2.x, roots[n]), e.y0);
                }
                for (int n = unitRoots(0, current.y - 2 * p1.y + p2.y, p1.y - current.y, roots); n-- > 0;) {
                    e.add(e.x0, quadAt(current.y, p1.y, p2.y, roots[n]));
                }
                current = p2;
                break;
            }
            case Cubic: {
                const GlyphPoint& p1 = mPoints[i];
                const GlyphPoint& p2 = mPoints[i + 1];
                const GlyphPoint& p3 = mPoints[i + 2];
                i += 3;
                e.add(p3.x, p3.y);
                // B'(t) / 3 = a t^2 + b t + c.
                double roots[2];
                // For x values 0, 10, 10, 0 this gives a = 0, b = -20, c = 10, so t = 0.5 and the
                // curve reaches 7.5. A cubic can thus take the linear branch of unitRoots too.
                for (int n = unitRoots(p3.x - 3 * p2.x + 3 * p1.x - current.x,
                                       2 * (p2.x - 2 * p1.x + current.x), p1.x - current.x, roots);
                     n-- > 0;) {
                    e.add(cubicAt(current.x, p1.x, p2.x, p3.x, roots[n]), e.y0);
                }
                for (int n = unitRoots(p3.y - 3 * p2.y + 3 * p1.y - current.y,
                                       2 * (p2.y - 2 * p1.y + current.y), p1.y - current.y, roots);
                     n-- > 0;) {
                    e.add(e.x0, cubicAt(current.y, p1.y, p2.y, p3.y, roots[n]));
                }
                current = p3;
                break;
            }
            // Takes no point, and the closing edge joins two points already in the box.
            case Close:
                break;
        }
    }
    return GlyphBox{e.x0, e.y0, e.x1, e.y1};
}

}  // namespace Core
}  // namespace Orvanta
