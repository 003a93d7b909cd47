// One sub-path of anchor points with Bezier handles stored relative to
// their points. Segment i runs from point i to point i + 1; it is a cubic
// unless out-tangent i and in-tangent i + 1 are both zero (each component
// at most 1e-6 in magnitude). A closed path's closing segment is straight:
// the first in-tangent and the last out-tangent take no part.
#pragma once

#include <cstddef>
#include <vector>

#include "orvanta/OrvantaExport.h"
#include "QKDNAffine.h"
#include "QKDNVec2.h"

namespace QKEdit {

class DN_EXPORT QKDNSegmentPath {
public:
    // The three vectors always have the same length.
    std::vector<QKDNVec2> points;
    std::vector<QKDNVec2> inTangents;
    std::vector<QKDNVec2> outTangents;
    bool closed;

    // Empty and open.
    QKDNSegmentPath();

    bool empty() const;
    // False past the last segment.
    bool isBezierCurve(size_t index) const;
    // (0, 0) past the last segment.
    QKDNVec2 controlPoint1(size_t index) const;
    QKDNVec2 controlPoint2(size_t index) const;

    void clear();
    void closePath(bool close);
    // Clears the path, then starts it at the point.
    void moveTo(float x, float y);
    // Line and curve verbs are ignored on an empty path.
    void lineTo(float x, float y);
    // Quadratic curve, raised to the equal cubic.
    void bezierTo(float cx, float cy, float x, float y);
    void bezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y);

    // Points are mapped; non-zero handles follow their points, zero
    // handles stay zero.
    void applyTransform(const QKDNAffine& transform);
    void scale(float scaleX, float scaleY);
    void translate(float dx, float dy);
    void rotate(float degrees);

    // A handle counts as zero when both components are within 1e-6.
    static bool isZeroHandle(const QKDNVec2& handle);
};

}  // namespace QKEdit
