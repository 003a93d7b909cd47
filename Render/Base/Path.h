// One contour: an ordered list of owned segments with a first point, a
// current point, a closed flag and a direction (2 marks holes). Caches the
// segment lengths, their shares of the total, the total and the box.
#pragma once

#include <utility>
#include <vector>

#include "Base/Affine.h"
#include "Base/CacheableObject.h"
#include "Base/Line.h"
#include "Base/Rect.h"
#include "Base/Vec2.h"

namespace Orvanta {
namespace Core {

enum Path2Direction {
    Path2DirectionNormal = 1,   // as drawn
    Path2DirectionReverse = 2,  // reversed (holes)
};

class Path;

// Pieces of a split, owned by the caller.
typedef std::pair<Path*, Path*> PathPair;

class Path : public CacheableObject {
public:
    // Empty, open, direction 1 and, unlike other geometry, not dirty.
    Path();
    // Segments duplicated; the caches are not copied and the copy is dirty.
    Path(const Path& other);
    Path& operator=(const Path& other);
    ~Path() override;

    // Everything copied, caches and dirty flag included.
    Path* duplicate() const;

    static Path* line(Vec2 a, Vec2 b);
    static Path* bezier(Vec2 p0, Vec2 c1, Vec2 c2, Vec2 p3);
    static Path* rect(Rect r);
    // Closed polygon of 3 to 100 segments starting at centre + (0, -radius).
    static Path* segmentCircle(Vec2 centre, float radius, int segments);
    // Straight segments between consecutive points; no points give an
    // empty path.
    static Path* lineStrip(const std::vector<Vec2>& points);
    // Least-squares chain of cubics through the points; tolerance is a
    // squared distance. Null for an empty vector.
    static Path* smoothLineStrip(const std::vector<Vec2>& points, bool closed, float tolerance);

    void cache() override;

    // Honoured only on a clean path without segments.
    void moveTo(Vec2 p);
    void lineTo(Vec2 p);
    void bezierTo(Vec2 c1, Vec2 c2, Vec2 p);
    // Stored as the equal cubic.
    void quadTo(Vec2 c, Vec2 p);
    void closePath();

    Vec2 getFirstPoint() const { return mFirstPoint; }
    Vec2 getLastPoint() const { return mLastPoint; }
    bool isClosed() const { return mClosed; }
    Path2Direction getDirection() const { return mDirection; }
    const std::vector<Line*>& getSegments() const { return mSegments; }

    float getLength();
    Rect getBbox();
    // Point at fraction f (clamped to 0..1) of the length; the first point
    // for a path without segments.
    Vec2 getPointAt(float f);
    // Ordinate of the first segment that reaches abscissa x; y untouched
    // and false when none does.
    bool getYForX(float x, float* y, int steps);
    PathPair split(float f);
    Path* split(float from, float to);
    void intersects(Path* other, std::vector<Vec2>* out);
    void setDirection(Path2Direction d) { mDirection = d; }
    // From the winding of the segment end points.
    void setDirection();
    void transform(const Affine& a);
    void offset(Vec2 d);
    void rotate(Vec2 centre, float degrees);
    void scale(float s);
    void markPathDirty();
    void markPathSegmentDirty(size_t index);
    void reversePath();

    // Curve fitting steps of smoothLineStrip.
    static void fitCubic(std::vector<Vec2>& points, std::vector<Vec2>& out, float error, int first, int last,
                         Vec2 tan1, Vec2 tan2);
    static void generateBezier(std::vector<Vec2>& points, std::vector<Vec2>& bez, int first, int last,
                               const std::vector<float>& u, Vec2 tan1, Vec2 tan2);
    // (largest squared distance, index of its point).
    static Vec2 findMaxError(std::vector<Vec2>& points, int first, int last, const std::vector<Vec2>& bez,
                             const std::vector<float>& u);
    static bool reparameterize(std::vector<Vec2>& points, int first, int last, const std::vector<Vec2>& bez,
                               std::vector<float>& u);
    static float findRoot(const std::vector<Vec2>& bez, Vec2 p, float u);
    static void chordLengthParameterize(std::vector<Vec2>& points, std::vector<float>& u, int first, int last);
    static Vec2 evaluate(int degree, const std::vector<Vec2>& control, float t);
    static void addCurve(std::vector<Vec2>& out, Vec2 p0, Vec2 c1, Vec2 c2, Vec2 p3);

private:
    void clearSegments();
    void copyFrom(const Path& other);
    // Finds the segment that holds fraction f and its local parameter.
    bool findSegment(float f, size_t* index, float* local) const;

    std::vector<float> mSegmentFractions;
    bool mClosed;
    std::vector<Line*> mSegments;
    Vec2 mLastPoint;
    Path2Direction mDirection;
    Vec2 mFirstPoint;
    std::vector<float> mSegmentLengths;
    float mTotalLength;
    Rect mBbox;
};

}  // namespace Core
}  // namespace Orvanta
