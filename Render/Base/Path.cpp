/*
 * Builds, measures, cuts and moves 2D paths made of owned Line and Bezier segments, and fits
 * smooth curves to point lists. Drawing calls append a segment that starts at mLastPoint and mark
 * the path dirty; measuring calls run updateCache before reading the lengths, fractions and box
 * that cache() fills in. Positions are fractions of the total length, which findSegment turns into
 * a segment and a local position. smoothLineStrip hands its points to fitCubic, which tries one
 * cubic per range and splits the range where the fit stays too loose.
 */
#include "Base/Path.h"

#include <algorithm>
#include <cmath>

#include "Base/Bezier.h"
#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

namespace {

const float kEnds = 1e-6f;
const float kTwoThirds = 0.6666667f;

// Exact comparison without tolerance: 0 equals -0, and NaN equals nothing.
bool sameBits(const Vec2& a, const Vec2& b) {
    return a.x == b.x && a.y == b.y;
}

Vec2 withLength(Vec2 v, float len) {
    v.setLength(len);
    return v;
}

}  // namespace

Path::Path()
    : mClosed(false), mDirection(Path2DirectionNormal), mTotalLength(0) {
    // moveTo ignores a dirty path, so a new path must start with the flag clear or its first
    // moveTo would be lost.
    markDirty(false);
}

Path::Path(const Path& other)
    : CacheableObject(other), mClosed(false), mDirection(Path2DirectionNormal), mTotalLength(0) {
    copyFrom(other);
    markDirty();
}

Path& Path::operator=(const Path& other) {
    if (this == &other) {
        return *this;
    }
    // Taken out before copyFrom swaps in the copies, which would otherwise lose these pointers
    // undeleted.
    std::vector<Line*> old;
    old.swap(mSegments);
    copyFrom(other);
    for (Line* l : old) {
        delete l;
    }
    markDirty();
    return *this;
}

Path::~Path() {
    clearSegments();
}

void Path::clearSegments() {
    for (Line* l : mSegments) {
        delete l;
    }
    mSegments.clear();
}

// Deep copy, so the two paths never share a segment. mSegments must own nothing on entry, because
// the pointers swapped out are not deleted. Measurements are not copied, so callers mark the path
// dirty.
void Path::copyFrom(const Path& other) {
    std::vector<Line*> copies;
    copies.reserve(other.mSegments.size());
    for (Line* l : other.mSegments) {
        copies.push_back(l->duplicate());
    }
    mSegments.swap(copies);
    mFirstPoint = other.mFirstPoint;
    mLastPoint = other.mLastPoint;
    mClosed = other.mClosed;
    mDirection = other.mDirection;
}

// Unlike the copy constructor, also carries over the measurements and the dirty flag. The caller
// owns the result.
Path* Path::duplicate() const {
    Path* p = new Path(*this);
    p->mSegmentFractions = mSegmentFractions;
    p->mSegmentLengths = mSegmentLengths;
    p->mTotalLength = mTotalLength;
    p->mBbox = mBbox;
    p->markDirty(mDirty);
    return p;
}

Path* Path::line(Vec2 a, Vec2 b) {
    Path* p = new Path();
    p->moveTo(a);
    p->lineTo(b);
    return p;
}

Path* Path::bezier(Vec2 p0, Vec2 c1, Vec2 c2, Vec2 p3) {
    Path* p = new Path();
    p->moveTo(p0);
    p->bezierTo(c1, c2, p3);
    return p;
}

Path* Path::rect(Rect r) {
    Path* p = new Path();
    p->moveTo(Vec2(r.x, r.y));
    p->lineTo(Vec2(r.x + r.width, r.y));
    p->lineTo(Vec2(r.x + r.width, r.y + r.height));
    p->lineTo(Vec2(r.x, r.y + r.height));
    // The fourth side is drawn explicitly because closePath only sets a flag; without it getLength
    // would miss r.height.
    p->lineTo(Vec2(r.x, r.y));
    p->closePath();
    return p;
}

// Corners are limited to 3..100. With 4 segments the step is 90 degrees: three lines run from p0
// through the corners at 90, 180 and 270 degrees, and the closing side exists only as the closed
// flag.
Path* Path::segmentCircle(Vec2 centre, float radius, int segments) {
    int n = std::min(std::max(segments, 3), 100);
    float step = 360.0f / static_cast<float>(n);
    Vec2 p0 = centre + Vec2(0, -radius);
    Path* p = new Path();
    p->moveTo(p0);
    // Angles from the index, so that rounding never adds a point next to p0.
    for (int i = 1; i < n; i++) {
        p->lineTo(p0.rotateRound(step * static_cast<float>(i), centre));
    }
    p->closePath();
    return p;
}

Path* Path::lineStrip(const std::vector<Vec2>& points) {
    Path* p = new Path();
    if (points.empty()) {
        return p;
    }
    p->moveTo(points[0]);
    for (size_t k = 1; k < points.size(); k++) {
        p->lineTo(points[k]);
    }
    p->markDirty();
    return p;
}

// Returns null for no points, where lineStrip returns an empty path. The tolerance is compared
// with squared distances, so 4 allows a miss of just under 2 units.
Path* Path::smoothLineStrip(const std::vector<Vec2>& points, bool closed, float tolerance) {
    if (points.empty()) {
        return nullptr;
    }
    Path* path = new Path();
    std::vector<Vec2> work;
    work.reserve(points.size() + 2);
    for (const Vec2& p : points) {
        // Repeated neighbours would give zero-length chords and equal curve parameters, so a run
        // keeps only its first point.
        if (work.empty() || !sameBits(work.back(), p)) {
            work.push_back(p);
        }
    }
    // Wraps the ring so that both seam points have neighbours on each side: A B C D becomes D A B
    // C D A.
    if (closed && work.size() >= 2) {
        if (sameBits(work.front(), work.back())) {
            work.pop_back();
        }
        Vec2 last = work.back();
        work.insert(work.begin(), last);
        work.push_back(work[1]);
    }

    std::vector<Vec2> out{work[0]};
    int n = static_cast<int>(work.size());
    if (closed && n >= 4) {
        // The seam points (the first and last input points) are anchors, so
        // that dropping the repeated last curve leaves the whole ring; the
        // tangents there are those of a split, so the ring stays smooth.
        Vec2 seamStart = work[0] - work[2];
        Vec2 seamEnd = work[n - 3] - work[n - 1];
        fitCubic(work, out, tolerance, 0, 1, seamEnd.negate(), seamStart);
        fitCubic(work, out, tolerance, 1, n - 2, seamStart.negate(), seamEnd);
        fitCubic(work, out, tolerance, n - 2, n - 1, seamEnd.negate(), seamStart);
    } else if (n >= 2) {
        fitCubic(work, out, tolerance, 0, n - 1, work[1] - work[0], work[n - 2] - work[n - 1]);
    }
    if (out.size() > 3) {
        path->moveTo(out[0]);
        for (size_t i = 1; i + 2 < out.size(); i += 3) {
            path->bezierTo(out[i], out[i + 1], out[i + 2]);
        }
    }
    if (closed) {
        // The wrapped list draws D to A at the start and again at the end, so the last curve goes,
        // and mLastPoint must follow.
        if (path->mSegments.size() > 2) {
            delete path->mSegments.back();
            path->mSegments.pop_back();
            path->mLastPoint = path->mSegments.back()->lastPoint();
        }
        path->closePath();
    }
    float inCount = static_cast<float>(points.size());
    DNLogInfo("smoothLineStrip reduce ratio: %f", (inCount - static_cast<float>(out.size())) / inCount);
    return path;
}

// The vectors only grow, so entries past the segment count may be stale. A total length of 0 turns
// the fractions into 0 / 0, NaN, which fails the comparison in findSegment.
void Path::cache() {
    size_t count = mSegments.size();
    if (mSegmentLengths.size() < count) {
        mSegmentLengths.resize(count);
    }
    if (mSegmentFractions.size() < count) {
        mSegmentFractions.resize(count);
    }
    mTotalLength = 0;
    if (count == 0) {
        return;
    }
    mBbox = mSegments[0]->getBbox();
    for (size_t i = 1; i < count; i++) {
        mBbox = mBbox.unite(mSegments[i]->getBbox());
    }
    for (size_t i = 0; i < count; i++) {
        mSegmentLengths[i] = mSegments[i]->length();
        mTotalLength += mSegmentLengths[i];
    }
    for (size_t i = 0; i < count; i++) {
        mSegmentFractions[i] = mSegmentLengths[i] / mTotalLength;
    }
}

// Sets the start only on a clean path without segments. It marks the path itself, so a second
// moveTo changes nothing while the flag is set.
void Path::moveTo(Vec2 p) {
    if (mDirty || !mSegments.empty()) {
        return;
    }
    mFirstPoint = p;
    mLastPoint = p;
    markDirty();
}

void Path::lineTo(Vec2 p) {
    mSegments.push_back(new Line(mLastPoint, p));
    mLastPoint = p;
    markDirty();
}

void Path::bezierTo(Vec2 c1, Vec2 c2, Vec2 p) {
    mSegments.push_back(new Bezier(mLastPoint, c1, c2, p));
    mLastPoint = p;
    markDirty();
}

// Raises the quadratic to an equal cubic. From (0, 0) with c (3, 3) and p (6, 0) the controls
// become (2, 2) and (4, 2).
void Path::quadTo(Vec2 c, Vec2 p) {
    Vec2 c1 = mLastPoint + (c - mLastPoint) * kTwoThirds;
    Vec2 c2 = p + (c - p) * kTwoThirds;
    bezierTo(c1, c2, p);
}

void Path::closePath() {
    mClosed = true;
    markDirty();
}

float Path::getLength() {
    updateCache();
    return mTotalLength;
}

Rect Path::getBbox() {
    updateCache();
    return mBbox;
}

// Walks the running sum of fractions, so the cache must be current. With fractions 0.25 and 0.75,
// f = 0.4 gives index 1 and local (0.4 - 0.25) / 0.75 = 0.2. A zero-length segment gives local 0
// instead of dividing by 0.
bool Path::findSegment(float f, size_t* index, float* local) const {
    float c = 0;
    for (size_t i = 0; i < mSegments.size() && i < mSegmentFractions.size(); i++) {
        float frac = mSegmentFractions[i];
        if (c + frac >= f) {
            *index = i;
            *local = frac > 0 ? (f - c) / frac : 0;
            return true;
        }
        c += frac;
    }
    return false;
}

Vec2 Path::getPointAt(float f) {
    updateCache();
    if (mSegments.empty()) {
        return mFirstPoint;
    }
    if (f < 0) {
        f = 0;
    } else if (f > 1) {
        f = 1;
    }
    size_t i;
    float t;
    if (findSegment(f, &i, &t)) {
        return mSegments[i]->get(t);
    }
    // Reached when rounding leaves the sum of fractions just below f, or when a zero total length
    // made them NaN.
    return mSegments.back()->get(1);
}

// The first segment in path order that meets x wins. y may be null to test only for a hit.
bool Path::getYForX(float x, float* y, int steps) {
    updateCache();
    for (Line* seg : mSegments) {
        float t = seg->getTForX(x, steps);
        if (t >= 0 && t <= 1) {
            if (y) {
                *y = seg->get(t).y;
            }
            return true;
        }
    }
    return false;
}

// The caller owns both results. Near the ends one is empty and the other a duplicate that keeps
// the closed flag; the pieces of a real cut are open.
PathPair Path::split(float f) {
    updateCache();
    if (f < 0 || f <= kEnds) {
        return PathPair(new Path(), duplicate());
    }
    if (f > 1 || 1 - f <= kEnds) {
        return PathPair(duplicate(), new Path());
    }
    size_t i;
    float t;
    // No segments, a zero total length or a fraction beyond the rounded
    // sum: nothing to cut.
    if (!findSegment(f, &i, &t)) {
        return PathPair(duplicate(), new Path());
    }
    if (t > 1) {
        t = 1;
    }
    Path* a = new Path();
    Path* b = new Path();
    a->mDirection = mDirection;
    b->mDirection = mDirection;
    a->mFirstPoint = mFirstPoint;
    for (size_t k = 0; k < i; k++) {
        a->mSegments.push_back(mSegments[k]->duplicate());
    }
    Line* seg = mSegments[i];
    // The last segment is cut even at t = 1, so b holds at least one piece and its back() below is
    // valid.
    if (i + 1 == mSegments.size()) {
        LinePair pieces = seg->split(t);
        a->mSegments.push_back(pieces.first);
        b->mSegments.push_back(pieces.second);
        a->mLastPoint = pieces.first->point(pieces.first->getOrder());
        b->mFirstPoint = a->mLastPoint;
    } else {
        if (t < 1) {
            LinePair pieces = seg->split(t);
            a->mSegments.push_back(pieces.first);
            b->mSegments.push_back(pieces.second);
            a->mLastPoint = pieces.first->point(pieces.first->getOrder());
            b->mFirstPoint = pieces.second->point(0);
        } else {
            // The cut falls on a joint: the segment goes whole to a, and b starts with the next
            // one.
            Line* copy = seg->duplicate();
            a->mSegments.push_back(copy);
            a->mLastPoint = copy->point(copy->getOrder());
            b->mFirstPoint = a->mLastPoint;
        }
        for (size_t k = i + 1; k < mSegments.size(); k++) {
            b->mSegments.push_back(mSegments[k]->duplicate());
        }
    }
    b->mLastPoint = b->mSegments.back()->lastPoint();
    a->markDirty();
    a->updateCache();
    b->markDirty();
    b->updateCache();
    return PathPair(a, b);
}

// Cuts at from, then cuts the remainder at to, rescaled: 0.25 to 0.75 becomes 0.5 / 0.75, about
// 0.667 of the second piece. Expects from < to and from below 1. Only the middle path survives,
// owned by the caller.
Path* Path::split(float from, float to) {
    if (from == to) {
        return new Path();
    }
    PathPair ab = split(from);
    PathPair cd = ab.second->split((to - from) / (1 - from));
    delete ab.first;
    delete ab.second;
    delete cd.second;
    return cd.first;
}

void Path::intersects(Path* other, std::vector<Vec2>* out) {
    if (!other || !out) {
        return;
    }
    for (Line* mine : mSegments) {
        for (Line* theirs : other->mSegments) {
            mine->intersects(theirs, out);
        }
    }
}

// Sums twice the signed area, with curves counted as their chords and an open end closed by one
// more chord. The square (0, 0), (1, 0), (1, 1), (0, 1) gives -2 and so Path2DirectionReverse.
void Path::setDirection() {
    if (mSegments.empty()) {
        return;
    }
    float s = 0;
    for (Line* seg : mSegments) {
        Vec2 a = seg->startPoint();
        Vec2 b = seg->lastPoint();
        s += (b.x - a.x) * (b.y + a.y);
    }
    Vec2 start = mSegments.front()->startPoint();
    Vec2 end = mSegments.back()->lastPoint();
    if (!end.equal(start, 1e-6f)) {
        s += (start.x - end.x) * (start.y + end.y);
    }
    mDirection = s > 0 ? Path2DirectionNormal : Path2DirectionReverse;
}

// The end points are stored apart from the segments and must move with them, or the next lineTo
// would start from the old place.
void Path::transform(const Affine& a) {
    for (Line* seg : mSegments) {
        seg->transform(a);
    }
    a.transform(mFirstPoint);
    a.transform(mLastPoint);
    markDirty();
}

void Path::offset(Vec2 d) {
    mFirstPoint += d;
    for (Line* seg : mSegments) {
        seg->offset(d);
    }
    mLastPoint += d;
    markDirty();
}

void Path::rotate(Vec2 centre, float degrees) {
    mFirstPoint.rotateAround(degrees, centre);
    for (Line* seg : mSegments) {
        seg->rotate(centre, degrees);
    }
    mLastPoint.rotateAround(degrees, centre);
    markDirty();
}

void Path::scale(float s) {
    mFirstPoint *= s;
    for (Line* seg : mSegments) {
        seg->scale(s);
    }
    mLastPoint *= s;
    markDirty();
}

void Path::markPathDirty() {
    markDirty();
    for (Line* seg : mSegments) {
        seg->markDirty();
    }
}

// An index out of range still marks the path.
void Path::markPathSegmentDirty(size_t index) {
    if (index < mSegments.size()) {
        mSegments[index]->markDirty();
    }
    markDirty();
}

void Path::reversePath() {
    std::reverse(mSegments.begin(), mSegments.end());
    markPathDirty();
}

// Appends cubics for points first..last to out. tan1 points from the first point into the curve,
// tan2 from the last point back into it; their lengths don't matter, since withLength replaces
// them.
void Path::fitCubic(std::vector<Vec2>& points, std::vector<Vec2>& out, float error, int first, int last,
                    Vec2 tan1, Vec2 tan2) {
    struct Range {
        int first;
        int last;
        Vec2 tan1;
        Vec2 tan2;
    };
    // Ranges are fitted left to right; an explicit stack keeps deep splits
    // off the call stack.
    std::vector<Range> pending{{first, last, tan1, tan2}};
    std::vector<float> u;
    std::vector<Vec2> bez(4);
    while (!pending.empty()) {
        Range r = pending.back();
        pending.pop_back();
        if (r.last - r.first <= 1) {
            Vec2 p1 = points[r.first];
            Vec2 p2 = points[r.last];
            float d = p1.distance(p2) / 3;
            addCurve(out, p1, p1 + withLength(r.tan1, d), p2 + withLength(r.tan2, d), p2);
            continue;
        }
        chordLengthParameterize(points, u, r.first, r.last);
        // Limit for refining instead of splitting. With error 4 it starts at 16: a squared miss of
        // 10 gets new parameters, one of 20 splits at once. It then drops to each new miss, so a
        // round without gain ends the tries.
        float maxError = std::max(error, error * error);
        bool inOrder = true;
        int split = r.first + (r.last - r.first + 1) / 2;
        bool fitted = false;
        for (int round = 0; round < 5; round++) {
            generateBezier(points, bez, r.first, r.last, u, r.tan1, r.tan2);
            Vec2 worst = findMaxError(points, r.first, r.last, bez, u);
            if (worst.x < error && inOrder) {
                addCurve(out, bez[0], bez[1], bez[2], bez[3]);
                fitted = true;
                break;
            }
            split = static_cast<int>(worst.y);
            if (worst.x >= maxError) {
                break;
            }
            inOrder = reparameterize(points, r.first, r.last, bez, u);
            maxError = worst.x;
        }
        if (fitted) {
            continue;
        }
        // The clamp keeps the cut strictly inside, so both parts are shorter than the range and
        // the loop ends.
        split = std::min(std::max(split, r.first + 1), r.last - 1);
        // Both parts share this tangent with opposite signs, which keeps the joint smooth. The
        // right part is pushed first so that the left is popped first and curves reach out in
        // order.
        Vec2 tc = points[split - 1] - points[split + 1];
        pending.push_back({split, r.last, tc.negate(), r.tan2});
        pending.push_back({r.first, split, r.tan1, tc});
    }
}

// Least-squares fit with fixed end points and given tangent directions, which leaves two unknowns:
// the handle lengths alpha1 and alpha2. The loop sums the 2x2 normal equations; r is the part of
// each point that the fixed ends don't account for.
void Path::generateBezier(std::vector<Vec2>& points, std::vector<Vec2>& bez, int first, int last,
                          const std::vector<float>& u, Vec2 tan1, Vec2 tan2) {
    Vec2 p1 = points[first];
    Vec2 p2 = points[last];
    float c00 = 0;
    float c01 = 0;
    float c11 = 0;
    float x0 = 0;
    float x1 = 0;
    for (int k = 0; k <= last - first; k++) {
        float uu = u[k];
        float t = 1 - uu;
        float b = 3 * uu * t;
        float b0 = t * t * t;
        float b1 = b * t;
        float b2 = b * uu;
        float b3 = uu * uu * uu;
        Vec2 a1 = withLength(tan1, b1);
        Vec2 a2 = withLength(tan2, b2);
        Vec2 r = points[first + k] - p1 * (b0 + b1) - p2 * (b2 + b3);
        c00 += a1.dot(a1);
        c01 += a1.dot(a2);
        c11 += a2.dot(a2);
        x0 += a1.dot(r);
        x1 += a2.dot(r);
    }
    float det = c00 * c11 - c01 * c01;
    float alpha1;
    float alpha2;
    if (std::fabs(det) > 1e-6f) {
        alpha1 = (x0 * c11 - x1 * c01) / det;
        alpha2 = (c00 * x1 - c01 * x0) / det;
    } else {
        // Nearly singular system: solve for one length shared by both handles, from whichever row
        // has a usable sum.
        float c0 = c00 + c01;
        float c1 = c01 + c11;
        if (std::fabs(c0) > 1e-6f) {
            alpha1 = alpha2 = x0 / c0;
        } else if (std::fabs(c1) > 1e-6f) {
            alpha1 = alpha2 = x1 / c1;
        } else {
            alpha1 = alpha2 = 0;
        }
    }
    float segLength = p1.distance(p2);
    float eps = 1e-6f * segLength;
    Vec2 h1;
    Vec2 h2;
    bool fallback = alpha1 < eps || alpha2 < eps;
    if (!fallback) {
        h1 = withLength(tan1, alpha1);
        h2 = withLength(tan2, alpha2);
        Vec2 line = p2 - p1;
        // h2 points backwards, so subtracting adds up both handles' reach along the chord. On a
        // chord of 10, reaches of 6 and 5 give 60 + 50 = 110, above 100, so both handles become a
        // third of the chord.
        if (h1.dot(line) - h2.dot(line) > segLength * segLength) {
            fallback = true;
        }
    }
    if (fallback) {
        h1 = withLength(tan1, segLength / 3);
        h2 = withLength(tan2, segLength / 3);
    }
    bez.resize(4);
    bez[0] = p1;
    bez[1] = p1 + h1;
    bez[2] = p2 + h2;
    bez[3] = p2;
}

// Packs two results: x is the largest squared distance, y the index of that point. The range ends
// are skipped because the curve passes through them.
Vec2 Path::findMaxError(std::vector<Vec2>& points, int first, int last, const std::vector<Vec2>& bez,
                        const std::vector<float>& u) {
    int index = (last - first + 1) / 2;
    float maxDist = 0;
    for (int i = first + 1; i < last; i++) {
        Vec2 d = evaluate(3, bez, u[i - first]) - points[i];
        float dist = d.lengthSquare();
        if (dist >= maxDist) {
            maxDist = dist;
            index = i;
        }
    }
    return Vec2(maxDist, static_cast<float>(index));
}

// Gives each parameter one Newton step. False means they no longer rise strictly; u keeps the new
// values, and fitCubic then refuses the next fit even if it is close.
bool Path::reparameterize(std::vector<Vec2>& points, int first, int last, const std::vector<Vec2>& bez,
                          std::vector<float>& u) {
    for (int i = first; i <= last; i++) {
        u[i - first] = findRoot(bez, points[i], u[i - first]);
    }
    for (size_t i = 1; i < u.size() && i <= static_cast<size_t>(last - first); i++) {
        if (u[i] <= u[i - 1]) {
            return false;
        }
    }
    return true;
}

// Newton step towards the place where the offset from p is perpendicular to the curve. q1 and q2
// are the control points of the first and second derivatives. The result is not clamped to 0..1.
float Path::findRoot(const std::vector<Vec2>& bez, Vec2 p, float u) {
    std::vector<Vec2> q1(3);
    std::vector<Vec2> q2(2);
    for (int k = 0; k < 3; k++) {
        q1[k] = (bez[k + 1] - bez[k]) * 3;
    }
    for (int k = 0; k < 2; k++) {
        q2[k] = (q1[k + 1] - q1[k]) * 2;
    }
    Vec2 pt = evaluate(3, bez, u);
    Vec2 pt1 = evaluate(2, q1, u);
    Vec2 pt2 = evaluate(1, q2, u);
    Vec2 diff = pt - p;
    float num = diff.dot(pt1);
    float den = pt1.dot(pt1) + diff.dot(pt2);
    if (std::fabs(den) < 1e-6f) {
        return u;
    }
    return u - num / den;
}

// Spreads the parameters by distance travelled: chords of 3 and 1 give 0, 0.75 and 1. u[k] belongs
// to points[first + k].
void Path::chordLengthParameterize(std::vector<Vec2>& points, std::vector<float>& u, int first, int last) {
    size_t size = static_cast<size_t>(last - first + 1);
    u.assign(size, 0);
    for (size_t k = 1; k < size; k++) {
        u[k] = u[k - 1] + points[first + k].distance(points[first + k - 1]);
    }
    if (first != last) {
        float total = u[size - 1];
        for (size_t k = 1; k < size; k++) {
            u[k] /= total;
        }
    }
}

// De Casteljau's scheme: blends neighbours repeatedly in a copy of control, which must hold at
// least degree + 1 points.
Vec2 Path::evaluate(int degree, const std::vector<Vec2>& control, float t) {
    std::vector<Vec2> v(control);
    for (int i = 1; i <= degree; i++) {
        for (int j = 0; j <= degree - i; j++) {
            v[j] = v[j] * (1 - t) + v[j + 1] * t;
        }
    }
    return v[0];
}

// Leaves out the start point, which is already the last entry of out; smoothLineStrip relies on
// this layout of one point plus three per curve.
void Path::addCurve(std::vector<Vec2>& out, Vec2 p0, Vec2 c1, Vec2 c2, Vec2 p3) {
    (void)p0;
    out.push_back(c1);
    out.push_back(c2);
    out.push_back(p3);
}

}  // namespace Core
}  // namespace Orvanta
