/*
 * Builds vector outlines as a list of Path objects that the shape owns and deletes. Drawing calls
 * extend mCurrentPath, which is either null or the last entry of mPaths: moveTo() starts a path,
 * closePath() and appendPath() end the current one, and lines or curves without one are ignored.
 * Rectangles, ellipses, arcs and JSON contours are reduced to these calls. Adding or transforming
 * paths marks the shape dirty, and getBbox(), getLength() and split() call updateCache() before
 * they read the cached lengths, shares and box.
 */
#include "Base/Shape.h"

#include <cfloat>
#include <cmath>

#include <rapidjson/document.h>

#include "Base/Mat4.h"
#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

namespace {

const float kTwoPi = 6.2831855f;
const float kQuarterTurn = 1.5707962513f;
const float kFourThirds = 1.3333334f;
// Handle length of a quarter ellipse as a share of its radius, 4/3 * (sqrt(2) - 1).
const float kEllipseHandle = 0.5522848f;
// The same handle measured from the corner instead of the tangent point: 1 - 0.5522848 =
// 0.4477152.
const float kRoundRectHandle = 0.44771522f;
const float kEnds = 1e-6f;

bool samePoint(Vec2 a, Vec2 b) {
    return Vec2::distanceSquared(a, b) < 1e-6f * 1e-6f;
}

struct JsonSegment {
    bool curve;
    Vec2 c1;
    Vec2 c2;
    Vec2 end;
};

struct JsonContour {
    Vec2 start;
    std::vector<JsonSegment> segments;
    bool open;
    bool hole;
};

// [x, y]: an array of at least two numbers that fit a float.
bool readPoint(const rapidjson::Value& v, Vec2* out) {
    if (!v.IsArray() || v.Size() < 2 || !v[0].IsNumber() || !v[1].IsNumber()) {
        return false;
    }
    double x = v[0].GetDouble();
    double y = v[1].GetDouble();
    // Checked as doubles, because converting a value beyond the float range is undefined; 1e39,
    // for example, is refused.
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > FLT_MAX || std::fabs(y) > FLT_MAX) {
        return false;
    }
    *out = Vec2(static_cast<float>(x), static_cast<float>(y));
    return true;
}

// An absent key, or a value other than the literal true such as 1, counts as false.
bool isTrueMember(const rapidjson::Value& object, const char* key) {
    auto it = object.FindMember(key);
    return it != object.MemberEnd() && it->value.IsTrue();
}

}  // namespace

float DeDistPtSegS(float px, float py, float ax, float ay, float bx, float by) {
    float dx = bx - ax;
    float dy = by - ay;
    float d = dx * dx + dy * dy;
    // u places P's projection along AB, 0 at A and 1 at B, and is clamped to stay on the segment.
    // For P (3, 4), A (0, 0) and B (10, 0), u is 30 / 100 = 0.3, the nearest point (3, 0) and the
    // result 16. When A equals B, the division is skipped, u is 0 and the distance is to A.
    float u = dx * (px - ax) + dy * (py - ay);
    if (d > 0) {
        u /= d;
    }
    if (u < 0) {
        u = 0;
    } else if (u > 1) {
        u = 1;
    }
    float qx = ax + u * dx - px;
    float qy = ay + u * dy - py;
    return qx * qx + qy * qy;
}

Shape::Shape() : mTotalLength(0), mCurrentPath(nullptr) {}

Shape::Shape(const Shape& other) : CacheableObject(other), mTotalLength(0), mCurrentPath(nullptr) {
    for (Path* p : other.mPaths) {
        mPaths.push_back(new Path(*p));
    }
    mCurrentPath = mPaths.empty() ? nullptr : mPaths.back();
    markDirty();
}

Shape& Shape::operator=(const Shape& other) {
    // clear() would delete the very paths about to be copied.
    if (this == &other) {
        return *this;
    }
    clear();
    for (Path* p : other.mPaths) {
        mPaths.push_back(new Path(*p));
    }
    mCurrentPath = mPaths.empty() ? nullptr : mPaths.back();
    return *this;
}

Shape::~Shape() {
    clear();
}

Shape* Shape::create() {
    return new Shape();
}

Shape* Shape::createRect(Rect r) {
    return createRect(r.x, r.y, r.width, r.height);
}

Shape* Shape::createRect(float x, float y, float w, float h) {
    Shape* s = new Shape();
    s->rect(x, y, w, h);
    return s;
}

Shape* Shape::createRoundRect(float x, float y, float w, float h, float r, RoundRectType type) {
    Shape* s = new Shape();
    s->roundRect(x, y, w, h, r, type);
    return s;
}

Shape* Shape::createArc(float cx, float cy, float r, float a0, float a1, int dir) {
    Shape* s = new Shape();
    s->arc(cx, cy, r, a0, a1, dir);
    return s;
}

Shape* Shape::createCircle(Vec2 centre, float r) {
    return createCircle(centre.x, centre.y, r);
}

Shape* Shape::createCircle(float cx, float cy, float r) {
    Shape* s = new Shape();
    s->circle(cx, cy, r);
    return s;
}

Shape* Shape::createEllipse(Vec2 centre, float rx, float ry) {
    return createEllipse(centre.x, centre.y, rx, ry);
}

Shape* Shape::createEllipse(float cx, float cy, float rx, float ry) {
    Shape* s = new Shape();
    s->ellipse(cx, cy, rx, ry);
    return s;
}

Shape* Shape::createSegmentCircle(Vec2 centre, float radius, int segments) {
    Shape* s = new Shape();
    s->segmentCircle(centre, radius, segments);
    return s;
}

Shape* Shape::createLine(const Vec2& a, const Vec2& b) {
    Shape* s = new Shape();
    s->moveTo(a);
    s->lineTo(b);
    return s;
}

Shape* Shape::createLine(float x0, float y0, float x1, float y1) {
    return createLine(Vec2(x0, y0), Vec2(x1, y1));
}

Shape* Shape::duplicate() const {
    Shape* s = new Shape();
    for (Path* p : mPaths) {
        s->appendPath(p->duplicate());
    }
    if (mCurrentPath && !s->mPaths.empty()) {
        s->mCurrentPath = s->mPaths.back();
    }
    return s;
}

void Shape::copy(Shape* other) {
    if (other == this) {
        return;
    }
    clear();
    if (!other) {
        return;
    }
    // Brought up to date first, so that the lengths, shares and box copied below match the paths.
    if (other->isDirty()) {
        other->updateCache();
    }
    for (Path* p : other->mPaths) {
        mPaths.push_back(p->duplicate());
    }
    if (other->mCurrentPath && !mPaths.empty()) {
        mCurrentPath = mPaths.back();
    }
    mPathLengths = other->mPathLengths;
    mPathFractions = other->mPathFractions;
    mTotalLength = other->mTotalLength;
    mBbox = other->mBbox;
}

void Shape::clear() {
    for (Path* p : mPaths) {
        delete p;
    }
    mPaths.clear();
    mCurrentPath = nullptr;
    markDirty();
}

void Shape::cache() {
    if (mPaths.empty()) {
        return;
    }
    mPathLengths.resize(mPaths.size());
    mPathFractions.resize(mPaths.size());
    mTotalLength = 0;
    mBbox = mPaths[0]->getBbox();
    mPathLengths[0] = mPaths[0]->getLength();
    mTotalLength += mPathLengths[0];
    for (size_t i = 1; i < mPaths.size(); i++) {
        mBbox = mBbox.unite(mPaths[i]->getBbox());
        mPathLengths[i] = mPaths[i]->getLength();
        mTotalLength += mPathLengths[i];
    }
    // Paths of length 30 and 10 give a total of 40 and shares of 0.75 and 0.25, which split() adds
    // up in path order.
    for (size_t i = 0; i < mPaths.size(); i++) {
        mPathFractions[i] = mPathLengths[i] / mTotalLength;
    }
}

void Shape::moveTo(Vec2 p) {
    Path* path = new Path();
    mPaths.push_back(path);
    mCurrentPath = path;
    path->moveTo(p);
    markDirty();
}

void Shape::lineTo(Vec2 p) {
    if (!mCurrentPath) {
        return;
    }
    mCurrentPath->lineTo(p);
    markDirty();
}

void Shape::bezierTo(Vec2 c1, Vec2 c2, Vec2 p) {
    if (!mCurrentPath) {
        return;
    }
    mCurrentPath->bezierTo(c1, c2, p);
    markDirty();
}

void Shape::bezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    bezierTo(Vec2(c1x, c1y), Vec2(c2x, c2y), Vec2(x, y));
}

void Shape::quadTo(Vec2 c, Vec2 p) {
    if (!mCurrentPath) {
        return;
    }
    mCurrentPath->quadTo(c, p);
    markDirty();
}

void Shape::quadTo(float cx, float cy, float x, float y) {
    quadTo(Vec2(cx, cy), Vec2(x, y));
}

void Shape::closePath() {
    if (!mCurrentPath) {
        return;
    }
    mCurrentPath->closePath();
    mCurrentPath = nullptr;
}

void Shape::appendPath(Path* path) {
    if (!path) {
        DNLogInfo("path is nullptr");
        return;
    }
    mPaths.push_back(path);
    mCurrentPath = nullptr;
    markDirty();
}

void Shape::lineStrip(const std::vector<Vec2>& points) {
    appendPath(Path::lineStrip(points));
}

void Shape::smoothLineStrip(const std::vector<Vec2>& points, bool closed, float tolerance) {
    appendPath(Path::smoothLineStrip(points, closed, tolerance));
}

void Shape::segmentCircle(Vec2 centre, float radius, int segments) {
    // appendPath() returns early on null and would then leave the old current path in place.
    mCurrentPath = nullptr;
    appendPath(Path::segmentCircle(centre, radius, segments));
}

// Goes down the left side, along the bottom and up the right; closing adds the top edge. For
// positive sizes roundRect() and ellipse() run the same way round.
void Shape::rect(float x, float y, float w, float h) {
    moveTo(x, y);
    lineTo(x, y + h);
    lineTo(x + w, y + h);
    lineTo(x + w, y);
    closePath();
}

void Shape::roundRect(float x, float y, float w, float h, float r, RoundRectType type) {
    if (r < 0.1f) {
        rect(x, y, w, h);
        return;
    }
    // Each radius is limited to half its side and takes the sign of that side, so a negative width
    // or height mirrors the corners. With w 100, h 20 and r 30, rx is 30 and ry is 10.
    float rx = std::fmin(std::fabs(w) / 2, r) * (w < 0 ? -1.0f : 1.0f);
    float ry = std::fmin(std::fabs(h) / 2, r) * (h < 0 ? -1.0f : 1.0f);
    const float k = kRoundRectHandle;
    if (type & RoundRectTopLeft) {
        moveTo(x + rx, y);
        bezierTo(x + k * rx, y, x, y + k * ry, x, y + ry);
    } else {
        moveTo(x, y);
    }
    if (type & RoundRectBottomLeft) {
        lineTo(x, y + h - ry);
        bezierTo(x, y + h - k * ry, x + k * rx, y + h, x + rx, y + h);
    } else {
        lineTo(x, y + h);
    }
    if (type & RoundRectBottomRight) {
        lineTo(x + w - rx, y + h);
        bezierTo(x + w - k * rx, y + h, x + w, y + h - k * ry, x + w, y + h - ry);
    } else {
        lineTo(x + w, y + h);
    }
    if (type & RoundRectTopRight) {
        lineTo(x + w, y + ry);
        bezierTo(x + w, y + k * ry, x + w - k * rx, y, x + w - rx, y);
    } else {
        lineTo(x + w, y);
    }
    closePath();
}

void Shape::ellipse(float cx, float cy, float rx, float ry) {
    const float k = kEllipseHandle;
    moveTo(cx - rx, cy);
    bezierTo(cx - rx, cy + k * ry, cx - k * rx, cy + ry, cx, cy + ry);
    bezierTo(cx + k * rx, cy + ry, cx + rx, cy + k * ry, cx + rx, cy);
    bezierTo(cx + rx, cy - k * ry, cx + k * rx, cy - ry, cx, cy - ry);
    bezierTo(cx - k * rx, cy - ry, cx - rx, cy - k * ry, cx - rx, cy);
    closePath();
}

// Turns the sweep into one to four Bezier pieces. The sweep da is first brought to the sign that
// dir asks for and limited to a full turn: with dir 2, a0 = 0 and a1 = -pi/2 it becomes 3 pi/2,
// which makes three pieces. The path is left open.
void Shape::arc(float cx, float cy, float r, float a0, float a1, int dir) {
    float da = a1 - a0;
    if (dir == 2) {
        if (std::fabs(da) >= kTwoPi) {
            da = kTwoPi;
        } else {
            while (da < 0) {
                da += kTwoPi;
            }
        }
    } else {
        if (std::fabs(da) >= kTwoPi) {
            da = -kTwoPi;
        } else {
            while (da > 0) {
                da -= kTwoPi;
            }
        }
    }
    // NaN passes the comparisons above untouched, and converting it to int below would be
    // undefined.
    if (std::isnan(da)) {
        return;
    }
    int n = static_cast<int>(std::fabs(da) / kQuarterTurn + 0.5f);
    n = n < 1 ? 1 : (n > 5 ? 5 : n);
    // hda is half the sweep of one piece. The handle per unit of radius is 4/3 * (1 - cos) / sin
    // of it: for a quarter turn, 4/3 * 0.2929 / 0.7071 = 0.5523, the same as kEllipseHandle.
    float hda = da / static_cast<float>(n) / 2;
    float sinHalf = std::sin(hda);
    // A zero sweep has no handles (the formula would divide 0 by 0).
    float kappa = sinHalf == 0 ? 0 : std::fabs(kFourThirds * (1 - std::cos(hda)) / sinHalf);
    // The tangent computed below points towards increasing angles, so a dir 1 sweep needs it
    // reversed.
    if (dir == 1) {
        kappa = -kappa;
    }
    Vec2 prev;
    Vec2 prevTan;
    for (int i = 0; i <= n; i++) {
        float a = static_cast<float>(i) / static_cast<float>(n) * da + a0;
        float ca = std::cos(a);
        float sa = std::sin(a);
        Vec2 p(cx + r * ca, cy + r * sa);
        Vec2 tan(-sa * r * kappa, ca * r * kappa);
        if (i == 0) {
            // An open current path is joined to the arc's start by a straight line, which arcTo()
            // relies on for its first leg.
            if (mCurrentPath) {
                lineTo(p);
            } else {
                moveTo(p);
            }
        } else {
            bezierTo(prev + prevTan, p - tan, p);
        }
        prev = p;
        prevTan = tan;
    }
}

void Shape::arcTo(float x1, float y1, float x2, float y2, float r) {
    if (!mCurrentPath) {
        return;
    }
    Vec2 p0 = mCurrentPath->getLastPoint();
    Vec2 corner(x1, y1);
    Vec2 end(x2, y2);
    // No arc is drawn when the corner coincides with either neighbour, when it lies on the segment
    // between them or when r is tiny or NaN. DeDistPtSegS returns a square, hence 1e-12 for a
    // distance of 1e-6.
    if (samePoint(p0, corner) || samePoint(corner, end) ||
        DeDistPtSegS(x1, y1, p0.x, p0.y, x2, y2) < 1e-12f || !(r >= 1e-6f)) {
        lineTo(corner);
        return;
    }
    Vec2 d0 = p0 - corner;
    d0.normalize();
    Vec2 d1 = end - corner;
    d1.normalize();
    float dot = d0.dot(d1);
    // Rounding can push the product just past 1, where acos returns NaN.
    dot = dot < -1 ? -1 : (dot > 1 ? 1 : dot);
    float a = std::acos(dot);
    // d is the distance from the corner to both tangent points. A right angle gives tan(pi/4) = 1,
    // so d equals r.
    float d = r / std::tan(a / 2);
    // Legs that nearly fold back on each other send d towards infinity; the negated test catches
    // NaN too.
    if (!(d <= 10000)) {
        lineTo(corner);
        return;
    }
    Vec2 side(d0.y, -d0.x);
    // The sign of the cross product tells which way the path turns, and with it the side of the
    // centre and the sweep direction. From (0, 0) round (10, 0) to (10, 10) with r 2, s is -1 and
    // d is 2, so the centre is (8, 2) and the arc runs from (8, 0), at -pi/2, to (10, 2), at 0.
    float s = d0.x * d1.y - d0.y * d1.x;
    if (s < 0) {
        Vec2 c = corner + d0 * d + side * r;
        arc(c.x, c.y, r, std::atan2(d0.x, -d0.y), std::atan2(-d1.x, d1.y), 2);
    } else {
        Vec2 c = corner + d0 * d - side * r;
        arc(c.x, c.y, r, std::atan2(-d0.x, d0.y), std::atan2(d1.x, -d1.y), 1);
    }
}

// After closePath() there is no current path, so the last one is used; the direction of a contour
// just closed can thus still be set.
Path* Shape::backPath() const {
    if (mCurrentPath) {
        return mCurrentPath;
    }
    return mPaths.empty() ? nullptr : mPaths.back();
}

Path2Direction Shape::getBackPathDirection() const {
    Path* p = backPath();
    return p ? p->getDirection() : Path2DirectionNormal;
}

void Shape::setBackPathDirection() {
    Path* p = backPath();
    if (!p) {
        return;
    }
    p->setDirection();
    markDirty();
}

void Shape::setBackPathDirection(Path2Direction d) {
    Path* p = backPath();
    if (!p) {
        return;
    }
    p->setDirection(d);
    markDirty();
}

void Shape::setPathDirection(Path2Direction d, unsigned index) {
    if (index >= mPaths.size()) {
        return;
    }
    mPaths[index]->setDirection(d);
    markDirty();
}

void Shape::applyAffine(const Affine& a) {
    for (Path* p : mPaths) {
        p->transform(a);
        p->markPathDirty();
    }
    markDirty();
}

void Shape::rotate(float degrees) {
    Affine a(true);
    a.setRotate(degrees);
    applyAffine(a);
}

void Shape::translate(float tx, float ty) {
    Affine a(true);
    a.setTranslate(tx, ty);
    applyAffine(a);
}

void Shape::scale(float fx, float fy) {
    Affine a(true);
    a.scale(fx, fy);
    applyAffine(a);
}

void Shape::applyMatrix(Mat4* m) {
    if (!m) {
        return;
    }
    applyAffine(m->getAffine());
}

void Shape::transform(Affine a) {
    for (Path* p : mPaths) {
        p->transform(a);
    }
    markDirty();
    updateCache();
}

// For callers that have changed paths obtained through getPaths(), which the shape cannot notice
// itself.
void Shape::markShapeDirty() {
    for (Path* p : mPaths) {
        p->markPathDirty();
    }
    markDirty();
}

void Shape::markShapePathDirty(size_t index) {
    if (index < mPaths.size()) {
        mPaths[index]->markPathDirty();
    }
    markDirty();
}

Rect Shape::getBbox() {
    updateCache();
    return mBbox;
}

float Shape::getLength() {
    updateCache();
    return mTotalLength;
}

// Cuts at the fraction t of the total length. Both pieces are new shapes, never null, even at the
// ends, where one is empty.
ShapePair Shape::split(float t) {
    updateCache();
    if (t < 0 || t <= kEnds) {
        return ShapePair(new Shape(), duplicate());
    }
    if (t > 1 || 1 - t <= kEnds) {
        return ShapePair(duplicate(), new Shape());
    }
    Shape* first = new Shape();
    Shape* second = new Shape();
    size_t count = mPaths.size() < mPathFractions.size() ? mPaths.size() : mPathFractions.size();
    size_t found = count;
    float local = 0;
    float sum = 0;
    for (size_t i = 0; i < count; i++) {
        float frac = mPathFractions[i];
        // local is how far into path i the cut falls. With shares 0.75 and 0.25, t = 0.875 gives i
        // = 1 and (0.875 - 0.75) / 0.25 = 0.5.
        if (sum + frac >= t) {
            found = i;
            local = frac > 0 ? (t - sum) / frac : 0;
            break;
        }
        sum += frac;
    }
    // Rounding can leave the sum of the shares just short of t; the whole shape then goes to the
    // first piece.
    if (found == count) {
        for (Path* p : mPaths) {
            first->appendPath(p->duplicate());
        }
    } else {
        for (size_t k = 0; k < found; k++) {
            first->appendPath(mPaths[k]->duplicate());
        }
        Path* p = mPaths[found];
        // A cut exactly at the end of a path that is not the last gives that path whole to the
        // first piece, without an empty remainder.
        if (found + 1 == mPaths.size() || local < 1) {
            PathPair pieces = p->split(local);
            first->appendPath(pieces.first);
            second->appendPath(pieces.second);
        } else {
            first->appendPath(p->duplicate());
        }
        for (size_t k = found + 1; k < mPaths.size(); k++) {
            second->appendPath(mPaths[k]->duplicate());
        }
    }
    first->updateCache();
    second->updateCache();
    return ShapePair(first, second);
}

Shape* Shape::split(float t0, float t1) {
    if (t0 == t1) {
        return new Shape();
    }
    ShapePair ab = split(t0);
    // t1 is measured on the whole shape, so it is rescaled to the remainder after t0. For 0.25 and
    // 0.75 that is 0.5 / 0.75 = 0.667 of the remaining three quarters, the middle half. The other
    // three pieces are deleted; the caller owns the result.
    ShapePair cd = ab.second->split((t1 - t0) / (1 - t0));
    delete ab.first;
    delete ab.second;
    delete cd.second;
    return cd.first;
}

void Shape::addPathFromJson(const rapidjson::Value& value) {
    if (!value.IsArray()) {
        DNLogError("shape json is not an array of paths");
        return;
    }
    // Read everything first, so that a malformed value adds nothing.
    std::vector<JsonContour> contours;
    rapidjson::SizeType index = 0;
    for (const rapidjson::Value& element : value.GetArray()) {
        if (!element.IsObject()) {
            DNLogError("shape json path %u is not an object", index);
            return;
        }
        JsonContour contour;
        contour.open = isTrueMember(element, "open");
        contour.hole = isTrueMember(element, "hole");
        bool started = false;
        auto lines = element.FindMember("lines");
        if (lines != element.MemberEnd() && lines->value.IsArray()) {
            for (const rapidjson::Value& seg : lines->value.GetArray()) {
                // A segment of another size is skipped without a log, unlike a malformed point,
                // which rejects the whole value.
                if (!seg.IsArray() || (seg.Size() != 2 && seg.Size() != 4)) {
                    continue;
                }
                Vec2 p[4];
                for (rapidjson::SizeType j = 0; j < seg.Size(); j++) {
                    if (!readPoint(seg[j], &p[j])) {
                        DNLogError("shape json path %u has a malformed point", index);
                        return;
                    }
                }
                // Only the first segment's first point is used, as the start; later segments
                // continue from the previous end, though their first point must still be readable.
                if (!started) {
                    contour.start = p[0];
                    started = true;
                }
                if (seg.Size() == 2) {
                    contour.segments.push_back({false, Vec2(), Vec2(), p[1]});
                } else {
                    contour.segments.push_back({true, p[1], p[2], p[3]});
                }
            }
        }
        // Paths without a usable segment are dropped but still counted, so the logged index is the
        // position in the array.
        if (started) {
            contours.push_back(contour);
        }
        index++;
    }
    if (contours.empty()) {
        DNLogError("shape json names no paths");
        return;
    }
    for (const JsonContour& c : contours) {
        moveTo(c.start);
        // Kept because closePath() clears mCurrentPath before the direction is set.
        Path* path = mCurrentPath;
        for (const JsonSegment& s : c.segments) {
            if (s.curve) {
                bezierTo(s.c1, s.c2, s.end);
            } else {
                lineTo(s.end);
            }
        }
        if (!c.open) {
            closePath();
        }
        if (c.hole) {
            path->setDirection(Path2DirectionReverse);
        }
    }
}

}  // namespace Core
}  // namespace Orvanta
