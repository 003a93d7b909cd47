/*
 * Evaluates, measures, cuts and intersects quadratic and cubic curves. The constructors that take
 * points end in init, and cache builds the derivative points first, because the box, the arc
 * length, extrema and normal are computed from them. project, on and getTForX sample the curve
 * through getLut, which refills one shared table. To cross two curves, reduce cuts each into
 * simple pieces that remember their parameter interval, curveIntersects pairs the pieces that
 * overlap, and BezierUtil narrows each pair down. The transforming overrides finish with
 * afterTransform to bring the derived values up to date.
 */
#include "Base/Bezier.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

#include "Base/BezierUtil.h"

namespace Orvanta {
namespace Core {

namespace {

const int kLookupSteps = 150;
const float kSimpleAngle = 1.0471976f;
const float kReduceStep = 0.01f;

bool contains(const std::vector<float>& list, float v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

void keepUnit(std::vector<float>& list) {
    // The negated range test also removes NaN, which fails both comparisons. BezierUtil::droots
    // yields NaN for a quadratic without real roots and does not limit its results to 0..1, so
    // extrema relies on this filter.
    list.erase(std::remove_if(list.begin(), list.end(), [](float t) { return !(t >= 0 && t <= 1); }),
               list.end());
}

float coord(const Vec2& p, int axis) {
    return axis == 0 ? p.x : p.y;
}

}  // namespace

Bezier::Bezier(float x1, float y1, float x2, float y2, float x3, float y3)
    : Bezier(Vec2(x1, y1), Vec2(x2, y2), Vec2(x3, y3)) {}

Bezier::Bezier(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4)
    : Bezier(Vec2(x1, y1), Vec2(x2, y2), Vec2(x3, y3), Vec2(x4, y4)) {}

Bezier::Bezier(Vec2 p0, Vec2 p1, Vec2 p2) {
    mPoints = {p0, p1, p2};
    init();
}

Bezier::Bezier(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3) {
    mPoints = {p0, p1, p2, p3};
    init();
}

Bezier::Bezier(std::vector<Vec2>* points) {
    if (!points || (points->size() != 3 && points->size() != 4)) {
        throw std::invalid_argument("Bezier: 3 or 4 control points");
    }
    mPoints = *points;
    init();
}

void Bezier::init() {
    // mOrder has to be set before the caches are built, since compute and extrema choose their
    // formula by it.
    mOrder = static_cast<int>(mPoints.size()) - 1;
    markDirty();
    updateCache();
}

Bezier* Bezier::quadraticFromPoints(Vec2 p1, Vec2 p2, Vec2 p3, float t) {
    // At t = 0 the curve starts at p2 itself and p1 plays no part; t = 1 mirrors this with p3.
    if (t == 0) {
        return new Bezier(p2, p2, p3);
    }
    if (t == 1) {
        return new Bezier(p1, p2, p2);
    }
    Vec2 a;
    Vec2 b;
    Vec2 c;
    // The ends p1 and p3 are fixed and the curve must pass through p2 at t, so only the middle
    // control point is unknown. For (0, 0), (1, 1), (2, 0) and t = 0.5 it comes out as (1, 2).
    getABC(2, p1, p2, p3, &a, &b, &c, t);
    return new Bezier(p1, a, p3);
}

// Runs de Casteljau's construction backwards. e1 and e2 are its last pair of points, with b
// between them at ratio t and their line parallel to the chord s-e; k1 and k2 are the outer points
// of the level before, and c1 and c2 the control points. It divides by t, 1 - t and the chord
// length, so t must lie strictly between 0 and 1 and s must differ from e. For (0, 0), (1, 1), (2,
// 0) and t = 0.5, c1 is about (-2, 1.333) and c2 about (4, 1.333).
Bezier* Bezier::cubicFromPoints(Vec2 s, Vec2 b, Vec2 e, float t) {
    Vec2 a;
    Vec2 bb;
    Vec2 c;
    getABC(3, s, b, e, &a, &bb, &c, t);
    float d1 = (b - c).length();
    float d2 = d1 * (1 - t) / t;
    Vec2 l = (e - s) / (e - s).length();
    Vec2 e1 = b - l * d1;
    Vec2 e2 = b + l * d2;
    Vec2 k1 = a + (e1 - a) / (1 - t);
    Vec2 k2 = a + (e2 - a) / t;
    Vec2 c1 = s + (k1 - s) / t;
    Vec2 c2 = e + (k2 - e) / (1 - t);
    return new Bezier(s, c1, c2, e);
}

void Bezier::getABC(int n, Vec2 s, Vec2 b, Vec2 e, Vec2* a, Vec2* b2, Vec2* c, float t) {
    float u = BezierUtil::projection_ratio(t, n);
    // cc is the point where the line through a and b meets the chord s-e. Its place on the chord
    // depends only on t and n, which is what allows a to be found from b by stretching b - cc.
    Vec2 cc = s * u + e * (1 - u);
    float r = BezierUtil::abcratio(t, n);
    Vec2 aa = b + (b - cc) / r;
    if (a) {
        *a = aa;
    }
    if (b2) {
        *b2 = b;
    }
    if (c) {
        *c = cc;
    }
}

void Bezier::cache() {
    // Each level holds the control points of the next derivative: the differences of neighbours
    // times the current degree c. A cubic gives levels of 3, 2 and 1 points, a quadratic 2 and 1.
    // The levels must be complete before extrema and the arc length below read them.
    mDpoints.clear();
    std::vector<Vec2> p = mPoints;
    for (size_t c = p.size() - 1; c > 0; c--) {
        std::vector<Vec2> level;
        level.reserve(c);
        for (size_t j = 0; j < c; j++) {
            level.push_back((p[j + 1] - p[j]) * static_cast<float>(c));
        }
        mDpoints.push_back(level);
        p = level;
    }

    std::vector<float> axes[2];
    extrema(axes, nullptr);
    float lo[2];
    float hi[2];
    for (int axis = 0; axis < 2; axis++) {
        std::vector<float>& ts = axes[axis];
        // The ends are candidates too, because the curve can reach its limit there without a zero
        // derivative. The order of the list does not matter to the minimum and maximum.
        if (!contains(ts, 0)) {
            ts.insert(ts.begin(), 0.0f);
        }
        if (!contains(ts, 1)) {
            ts.push_back(1);
        }
        lo[axis] = FLT_MAX;
        hi[axis] = -FLT_MAX;
        for (float t : ts) {
            float v = coord(get(t), axis);
            lo[axis] = std::min(lo[axis], v);
            hi[axis] = std::max(hi[axis], v);
        }
    }
    mBbox = Rect(lo[0], lo[1], hi[0] - lo[0], hi[1] - lo[1]);
    // The cast selects the static overload of derivative, the one that takes the curve as an
    // argument and so fits the callback type.
    mArcLength = BezierUtil::length(static_cast<Vec2 (*)(float, Bezier*)>(&Bezier::derivative), this);
}

Rect Bezier::getBbox() {
    updateCache();
    return mBbox;
}

float Bezier::length() {
    updateCache();
    return mArcLength;
}

Line* Bezier::duplicate() {
    return new Bezier(&mPoints);
}

Bezier* Bezier::raise() {
    if (mOrder != 2) {
        return nullptr;
    }
    // With k = 3 the inner points become p0 / 3 + p1 * 2 / 3 and p1 * 2 / 3 + p2 / 3, which makes
    // the cubic trace the same curve as the quadratic.
    size_t k = mPoints.size();
    std::vector<Vec2> q;
    q.push_back(mPoints[0]);
    for (size_t i = 1; i < k; i++) {
        float fk = static_cast<float>(k);
        float fi = static_cast<float>(i);
        q.push_back(mPoints[i] * ((fk - fi) / fk) + mPoints[i - 1] * (fi / fk));
    }
    q.push_back(mPoints[k - 1]);
    return new Bezier(&q);
}

Vec2 Bezier::compute(float t) {
    if (t == 0) {
        return mPoints[0];
    }
    if (t == 1) {
        return mPoints[mOrder];
    }
    float mt = 1 - t;
    if (mOrder == 2) {
        return mPoints[0] * (mt * mt) + mPoints[1] * (2 * mt * t) + mPoints[2] * (t * t);
    }
    return mPoints[0] * (mt * mt * mt) + mPoints[1] * (3 * mt * mt * t) + mPoints[2] * (3 * mt * t * t) +
           mPoints[3] * (t * t * t);
}

Vec2 Bezier::derivative(float t) {
    if (mDpoints.empty()) {
        return Vec2();
    }
    const std::vector<Vec2>& d = mDpoints[0];
    float mt = 1 - t;
    if (mOrder == 2) {
        return d[0] * mt + d[1] * t;
    }
    return d[0] * (mt * mt) + d[1] * (2 * mt * t) + d[2] * (t * t);
}

Vec2 Bezier::derivative(float t, Bezier* curve) {
    return curve ? curve->derivative(t) : Vec2();
}

Vec2 Bezier::normal(float t) {
    Vec2 d = derivative(t);
    // Dividing by this length makes a non-zero derivative at t a precondition. A derivative of (3,
    // 0) gives the normal (0, 1).
    float q = std::sqrt(d.x * d.x + d.y * d.y);
    return Vec2(-d.y / q, d.x / q);
}

void Bezier::extrema(std::vector<float>* perAxis, std::vector<float>* combined) {
    if (combined) {
        combined->clear();
    }
    std::vector<float> local[2];
    std::vector<float>* axes = perAxis ? perAxis : local;
    for (int axis = 0; axis < 2; axis++) {
        std::vector<float>& list = axes[axis];
        list.clear();
        // A cubic searches its second derivative as well, so the lists also hold the parameters
        // where one axis changes its curvature. For the box in cache these only add points on the
        // curve, which cannot widen it; in reduce they become further cuts.
        for (size_t level = 0; level < mDpoints.size() && level < (mOrder == 3 ? 2u : 1u); level++) {
            std::vector<float> values;
            for (const Vec2& p : mDpoints[level]) {
                values.push_back(coord(p, axis));
            }
            std::vector<float> found;
            BezierUtil::droots(&values, &found);
            list.insert(list.end(), found.begin(), found.end());
        }
        keepUnit(list);
        if (combined) {
            combined->insert(combined->end(), list.begin(), list.end());
        }
    }
    if (combined) {
        std::sort(combined->begin(), combined->end());
        combined->erase(std::unique(combined->begin(), combined->end()), combined->end());
    }
}

std::vector<Vec2>& Bezier::getLut(int steps) {
    // The returned reference is to the member table, so the next call of getLut, project, on or
    // getTForX overwrites it and afterTransform empties it. With 4 steps the points lie at t = 0,
    // 0.25, 0.5, 0.75 and 1.
    mLut.clear();
    if (steps < 0) {
        return mLut;
    }
    if (steps == 0) {
        mLut.push_back(compute(0));
        return mLut;
    }
    mLut.reserve(steps + 1);
    for (int i = 0; i <= steps; i++) {
        mLut.push_back(compute(static_cast<float>(i) / static_cast<float>(steps)));
    }
    return mLut;
}

void Bezier::inflections(std::vector<float>* out) {
    BezierUtil::inflection(&mPoints, out);
}

bool Bezier::computeDirection() {
    // True when the first handle lies on the side of the chord where the cross product is
    // positive. For (0, 0), (1, 1), (2, 0) the cross is 2 * 1 - 0 * 1 = 2, so the result is true.
    return BezierUtil::angle(mPoints[0], mPoints[mOrder], mPoints[1]) > 0;
}

Vec2 Bezier::project(Vec2 p, float* t, float* distance) {
    // A coarse pass finds the nearest of 151 table points; unless that is an end point, a fine
    // pass then searches between its two neighbours in steps a tenth as long.
    std::vector<Vec2>& lut = getLut(kLookupSteps);
    float l = static_cast<float>(lut.size() - 1);
    float m;
    int i;
    BezierUtil::closest(&lut, p, &m, &i);
    float ft;
    if (i == 0 || i == static_cast<int>(lut.size()) - 1) {
        ft = static_cast<float>(i) / l;
    } else {
        // ft starts at from, and a sample has to be strictly closer than m to replace it. Without
        // raising m, a table point that is already the nearest would not be beaten, and ft would
        // stay one table step too early.
        m = m + 1;
        float from = static_cast<float>(i - 1) / l;
        float to = static_cast<float>(i + 1) / l;
        float step = 0.1f / l;
        ft = from;
        // The extra step in the bound lets the scan reach the far neighbour despite rounding in
        // the running sum. For i = 75 it runs from 74/150 to 76/150 in steps of 1/1500.
        for (float s = from; s < to + step; s += step) {
            float d = p.distance(compute(s));
            if (d < m) {
                m = d;
                ft = s;
            }
        }
    }
    if (t) {
        *t = ft;
    }
    if (distance) {
        *distance = m;
    }
    return compute(ft);
}

bool Bezier::on(Vec2 p, float* t, float error) {
    std::vector<Vec2>& lut = getLut(kLookupSteps);
    float steps = static_cast<float>(lut.size() - 1);
    int hits = 0;
    float sum = 0;
    for (size_t i = 0; i < lut.size(); i++) {
        // The comparison is strict, so an error of 0 matches nothing. The reported t is the mean
        // over the matching table points: hits at 74, 75 and 76 give 0.5. Without a hit, t is left
        // untouched.
        if (lut[i].distance(p) < error) {
            hits++;
            sum += static_cast<float>(i) / steps;
        }
    }
    if (hits == 0) {
        return false;
    }
    if (t) {
        *t = sum / static_cast<float>(hits);
    }
    return true;
}

float Bezier::getTForX(float x, int steps) {
    std::vector<Vec2>& lut = getLut(steps);
    size_t count = lut.size();
    // Results outside 0..1 are signals: -1 when x lies left of the whole sampled curve, 2 when it
    // lies right of it or the table has fewer than two points.
    if (count <= 1) {
        return 2;
    }
    size_t below = 1;
    size_t above = 1;
    for (size_t n = 1; n < count; n++) {
        Vec2 a = lut[n - 1];
        Vec2 b = lut[n];
        // The first chord that spans x wins, so a curve that crosses x several times reports the
        // crossing with the lowest t.
        if ((a.x <= x && x <= b.x) || (a.x >= x && x >= b.x)) {
            Line chord(a, b);
            float u = chord.getTForX(x, steps);
            return (static_cast<float>(n - 1) + u) / static_cast<float>(count - 1);
        }
        if (x < a.x && x < b.x) {
            below++;
        } else if (x > a.x && x > b.x) {
            above++;
        }
    }
    // Both counters start at 1, so one of them reaches count when all count - 1 chords lie on the
    // same side of x.
    if (below == count && above != count) {
        return -1;
    }
    return 2;
}

void Bezier::hull(float t, std::vector<Vec2>* out) {
    if (!out) {
        return;
    }
    // Appends de Casteljau's levels in order without clearing out: 4 + 3 + 2 + 1 points for a
    // cubic, 3 + 2 + 1 for a quadratic. split depends on this layout and passes an empty vector.
    std::vector<Vec2> p = mPoints;
    out->insert(out->end(), p.begin(), p.end());
    while (p.size() > 1) {
        std::vector<Vec2> next;
        for (size_t i = 0; i + 1 < p.size(); i++) {
            Vec2 v = Vec2::lerp(p[i], p[i + 1], t);
            out->push_back(v);
            next.push_back(v);
        }
        p = next;
    }
}

LinePair Bezier::split(float t) {
    std::vector<Vec2> h;
    hull(t, &h);
    Bezier* left;
    Bezier* right;
    // The left half takes the first point of each hull level, the right half the last point of
    // each level in reverse order. Both share the final hull point, so they meet exactly.
    if (mOrder == 2) {
        left = new Bezier(h[0], h[3], h[5]);
        right = new Bezier(h[5], h[4], h[2]);
    } else {
        left = new Bezier(h[0], h[4], h[7], h[9]);
        right = new Bezier(h[9], h[8], h[6], h[3]);
    }
    // The halves divide this curve's own interval, which keeps their parameters in terms of the
    // curve first cut. An interval of 0.5..1 split at 0.5 gives 0.5..0.75 and 0.75..1.
    float d = mT2 - mT1;
    left->setT1(mT1);
    left->setT2(mT1 + d * t);
    right->setT1(mT1 + d * t);
    right->setT2(mT2);
    return LinePair(left, right);
}

bool Bezier::simple() {
    if (mOrder == 3) {
        float a1 = BezierUtil::angle(mPoints[0], mPoints[3], mPoints[1]);
        float a2 = BezierUtil::angle(mPoints[0], mPoints[3], mPoints[2]);
        // Handles on opposite sides of the chord mean an S shape, which is not simple however
        // close the end normals are.
        if ((a1 > 0 && a2 < 0) || (a1 < 0 && a2 > 0)) {
            return false;
        }
    }
    Vec2 na = normal(0);
    Vec2 nb = normal(1);
    float dot = na.dot(nb);
    // Rounding can push the dot product of equal unit normals past 1.
    if (dot > 1) {
        dot = 1;
    } else if (dot < -1) {
        dot = -1;
    }
    float s = std::acos(dot);
    // The angle is in radians, so the end normals must differ by less than about 60 degrees. A NaN
    // angle fails the comparison and makes the curve not simple.
    return std::fabs(s) < kSimpleAngle;
}

void Bezier::reduce(std::vector<Bezier*>* out) {
    if (!out) {
        return;
    }
    // Only the pointers are dropped here, so a caller that reuses the vector has to delete the old
    // pieces first.
    out->clear();
    std::vector<float> ts;
    extrema(nullptr, &ts);
    if (!contains(ts, 0)) {
        ts.insert(ts.begin(), 0.0f);
    }
    if (!contains(ts, 1)) {
        ts.push_back(1);
    }

    std::vector<Bezier*> pass1;
    for (size_t i = 1; i < ts.size(); i++) {
        // The first pass cuts at the extrema. Each piece gets its interval on this curve, which
        // the second pass needs to convert its local parameters.
        Bezier* piece = static_cast<Bezier*>(subline(ts[i - 1], ts[i]));
        piece->setT1(ts[i - 1]);
        piece->setT2(ts[i]);
        pass1.push_back(piece);
    }

    bool stop = false;
    for (Bezier* p : pass1) {
        if (stop) {
            break;
        }
        float span = p->getT2() - p->getT1();
        float t1 = 0;
        for (;;) {
            float t2 = t1 + kReduceStep;
            bool passed = true;
            // Lengthens the trial from t1 in steps of 0.01 until it stops being simple. If that
            // does not happen, the rest of the piece from t1 to 1 is taken whole.
            while (t2 <= 1 + kReduceStep) {
                Line* trial = p->subline(t1, t2);
                bool isSimple = static_cast<Bezier*>(trial)->simple();
                delete trial;
                if (!isSimple) {
                    passed = false;
                    break;
                }
                t2 += kReduceStep;
            }
            if (passed) {
                Line* piece = p->subline(t1, 1);
                piece->setT1(p->getT1() + span * t1);
                piece->setT2(p->getT2());
                out->push_back(static_cast<Bezier*>(piece));
                break;
            }
            // Goes back to the last length that passed. When less than one step remains, even the
            // shortest stretch failed, and the reduction ends with out holding the pieces found so
            // far.
            t2 -= kReduceStep;
            if (std::fabs(t1 - t2) < kReduceStep) {
                stop = true;
                break;
            }
            Line* piece = p->subline(t1, t2);
            // Local parameters are scaled into the piece's interval: for a piece over 0.5..1, a
            // cut at t2 = 0.4 is stored as 0.5 + 0.5 * 0.4 = 0.7.
            piece->setT1(p->getT1() + span * t1);
            piece->setT2(p->getT1() + span * t2);
            out->push_back(static_cast<Bezier*>(piece));
            if (t2 < 1) {
                t1 = t2;
            } else {
                break;
            }
        }
    }
    // The first-pass pieces are temporary; what went into out are separate curves made by subline.
    for (Bezier* p : pass1) {
        delete p;
    }
}

void Bezier::lineCurveIntersects(Vec2 p1, Vec2 p2, std::vector<Vec2>* out) {
    if (!out) {
        return;
    }
    float minX = std::min(p1.x, p2.x);
    float maxX = std::max(p1.x, p2.x);
    float minY = std::min(p1.y, p2.y);
    float maxY = std::max(p1.y, p2.y);
    std::vector<float> ts;
    BezierUtil::roots(&mPoints, p1, p2, &ts);
    float len = p1.distance(p2);
    for (float t : ts) {
        Vec2 q = get(t);
        // roots treats p1-p2 as an endless line, so hits beyond the segment are dropped by its
        // box. A horizontal or vertical segment has a box without extent on one axis, where the
        // slack inside between absorbs rounding.
        if (BezierUtil::between(q.x, minX, maxX) && BezierUtil::between(q.y, minY, maxY)) {
            out->push_back(Vec2(t, q.distance(p1) / len));
        }
    }
}

void Bezier::intersects(Line* other, std::vector<Vec2>* out) {
    if (!out) {
        return;
    }
    if (!other) {
        selfIntersects(out);
        return;
    }
    if (other->getOrder() == 1) {
        lineCurveIntersects(other->point(0), other->point(1), out);
        return;
    }
    Bezier* curve = dynamic_cast<Bezier*>(other);
    if (!curve) {
        return;
    }
    std::vector<Bezier*> mine;
    std::vector<Bezier*> theirs;
    // Both curves are cut into pieces that carry intervals on their own curve, so each result
    // pairs t on this curve with t on other. The pieces belong to this function and are deleted
    // below.
    reduce(&mine);
    curve->reduce(&theirs);
    curveIntersects(&mine, &theirs, out);
    for (Bezier* b : mine) {
        delete b;
    }
    for (Bezier* b : theirs) {
        delete b;
    }
}

void Bezier::curveIntersects(std::vector<Bezier*>* a, std::vector<Bezier*>* b, std::vector<Vec2>* out) {
    if (!a || !b || !out) {
        return;
    }
    std::vector<std::pair<Bezier*, Bezier*>> pairs;
    for (Bezier* l : *a) {
        for (Bezier* r : *b) {
            // Only overlapping pairs go on to the costly subdivision.
            if (l->overlaps(r)) {
                pairs.emplace_back(l, r);
            }
        }
    }
    for (auto& pr : pairs) {
        std::vector<Vec2> found;
        BezierUtil::pair_iteration(pr.first, pr.second, &found);
        out->insert(out->end(), found.begin(), found.end());
    }
}

void Bezier::selfIntersects(std::vector<Vec2>* out) {
    if (!out) {
        return;
    }
    std::vector<Bezier*> pieces;
    reduce(&pieces);
    // Neighbouring pieces touch at their common end, which is no crossing, so each piece is
    // compared only with those at least two places further on. Writing i + 2 avoids the unsigned
    // wrap that size() - 2 would have for fewer than two pieces.
    for (size_t i = 0; i + 2 < pieces.size(); i++) {
        std::vector<Bezier*> left{pieces[i]};
        std::vector<Bezier*> right(pieces.begin() + i + 2, pieces.end());
        curveIntersects(&left, &right, out);
    }
    for (Bezier* b : pieces) {
        delete b;
    }
}

void Bezier::afterTransform() {
    // derivative, normal and extrema read mDpoints without refreshing it, so the caches are
    // updated straight after the points change. The lookup table is emptied because its samples
    // belong to the old shape.
    updateCache();
    mLut.clear();
}

void Bezier::transform(Affine a) {
    Line::transform(a);
    afterTransform();
}

void Bezier::offset(Vec2 d) {
    // A zero move changes nothing, so the caches are kept; rotate by 0 and scale by 1 return early
    // for the same reason.
    if (d.isZero()) {
        return;
    }
    Line::offset(d);
    afterTransform();
}

void Bezier::rotate(Vec2 centre, float degrees) {
    if (degrees == 0) {
        return;
    }
    Line::rotate(centre, degrees);
    afterTransform();
}

void Bezier::scale(float s) {
    if (s == 1) {
        return;
    }
    Line::scale(s);
    afterTransform();
}

}  // namespace Core
}  // namespace Orvanta
