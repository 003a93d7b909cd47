// Quadratic (3 control points, order 2) or cubic (4 control points,
// order 3) Bezier segment. Every constructor builds the caches at once, so
// a new curve is clean. Intersection results are parameter pairs.
#pragma once

#include <vector>

#include "Base/Line.h"

namespace Orvanta {
namespace Core {

class Bezier : public Line {
public:
    Bezier(float x1, float y1, float x2, float y2, float x3, float y3);
    Bezier(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4);
    Bezier(Vec2 p0, Vec2 p1, Vec2 p2);
    Bezier(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3);
    // 3 points give a quadratic, 4 a cubic; any other count (or null)
    // throws std::invalid_argument.
    explicit Bezier(std::vector<Vec2>* points);
    Bezier(const Bezier& o) = default;
    Bezier& operator=(const Bezier& o) = default;
    ~Bezier() override = default;

    // New curves owned by the caller.
    static Bezier* quadraticFromPoints(Vec2 p1, Vec2 p2, Vec2 p3, float t);
    static Bezier* cubicFromPoints(Vec2 s, Vec2 b, Vec2 e, float t);
    static void getABC(int n, Vec2 s, Vec2 b, Vec2 e, Vec2* a, Vec2* b2, Vec2* c, float t);

    void cache() override;
    Rect getBbox() override;
    Vec2 get(float t) override { return compute(t); }
    Vec2 point(int i) override { return Line::point(i); }
    // Same control points, parameter interval 0..1, fresh caches.
    Line* duplicate() override;
    bool on(Vec2 p, float* t, float error) override;
    Vec2 project(Vec2 p, float* t, float* distance) override;
    // Unit normal: the derivative turned left.
    Vec2 normal(float t) override;
    bool overlaps(Line* other) override { return Line::overlaps(other); }
    float length() override;
    LinePair split(float t) override;
    void transform(Affine a) override;
    void offset(Vec2 d) override;
    void rotate(Vec2 centre, float degrees) override;
    void scale(float s) override;
    float getTForX(float x, int steps) override;
    // Null other: self-intersections.
    void intersects(Line* other, std::vector<Vec2>* out) override;
    bool isBezier() override { return true; }

    // Degree elevation of a quadratic; a cubic gives null.
    Bezier* raise();
    Vec2 compute(float t);
    Vec2 derivative(float t);
    static Vec2 derivative(float t, Bezier* curve);
    // perAxis points to two vectors (x, then y); combined, when given,
    // receives all of them ascending, each value once.
    void extrema(std::vector<float>* perAxis, std::vector<float>* combined);
    // Rebuilt on every call: steps + 1 points, both ends included.
    std::vector<Vec2>& getLut(int steps);
    // Cubic only; a quadratic throws std::out_of_range.
    void inflections(std::vector<float>* out);
    bool computeDirection();
    bool simple();
    void hull(float t, std::vector<Vec2>* out);
    // Pieces owned by the caller.
    void reduce(std::vector<Bezier*>* out);
    // Appends (curve t, line fraction) for crossings of the segment p1-p2.
    void lineCurveIntersects(Vec2 p1, Vec2 p2, std::vector<Vec2>* out);
    static void curveIntersects(std::vector<Bezier*>* a, std::vector<Bezier*>* b, std::vector<Vec2>* out);
    void selfIntersects(std::vector<Vec2>* out);

private:
    void init();
    void afterTransform();

    std::vector<std::vector<Vec2>> mDpoints;
    std::vector<Vec2> mLut;
};

}  // namespace Core
}  // namespace Orvanta
