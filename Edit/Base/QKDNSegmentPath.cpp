/*
 * Keeps a path as three vectors that must stay equally long: the points, and for each point an
 * incoming and an outgoing handle stored as offsets from it. Segment i runs from point i to point
 * i + 1 and uses the outgoing handle of the first and the incoming one of the second; two zero
 * handles make it straight. moveTo has to come first, since the line and curve calls do nothing on
 * an empty path.
 */
#include "QKDNSegmentPath.h"

#include <cmath>

#include "Base/Affine.h"
#include "Edit/Base/QKValueConvert.h"

namespace QKEdit {

namespace {

// Two thirds in single precision: raises a quadratic control to a cubic's.
constexpr float kQuadraticRaise = 0.6666667f;

QKDNVec2 add(const QKDNVec2& a, const QKDNVec2& b) {
    return QKDNVec2(a.x + b.x, a.y + b.y);
}

QKDNVec2 sub(const QKDNVec2& a, const QKDNVec2& b) {
    return QKDNVec2(a.x - b.x, a.y - b.y);
}

QKDNVec2 mapPoint(const Orvanta::Core::Affine& t, const QKDNVec2& p) {
    return toPublic(t.getTransform(toCore(p)));
}

}  // namespace

QKDNSegmentPath::QKDNSegmentPath() : closed(false) {}

bool QKDNSegmentPath::isZeroHandle(const QKDNVec2& handle) {
    return std::fabs(handle.x) <= 1e-6f && std::fabs(handle.y) <= 1e-6f;
}

bool QKDNSegmentPath::empty() const {
    return points.empty();
}

bool QKDNSegmentPath::isBezierCurve(size_t index) const {
    // The size test comes first because size() - 1 wraps around on an empty path. The last point
    // begins no segment, even when the path is closed.
    if (points.size() < 2 || index >= points.size() - 1) {
        return false;
    }
    return !(isZeroHandle(outTangents[index]) && isZeroHandle(inTangents[index + 1]));
}

QKDNVec2 QKDNSegmentPath::controlPoint1(size_t index) const {
    if (points.size() < 2 || index >= points.size() - 1) {
        return QKDNVec2();
    }
    return add(points[index], outTangents[index]);
}

QKDNVec2 QKDNSegmentPath::controlPoint2(size_t index) const {
    if (points.size() < 2 || index >= points.size() - 1) {
        return QKDNVec2();
    }
    return add(points[index + 1], inTangents[index + 1]);
}

void QKDNSegmentPath::clear() {
    points.clear();
    inTangents.clear();
    outTangents.clear();
    closed = false;
}

void QKDNSegmentPath::closePath(bool close) {
    closed = close;
}

void QKDNSegmentPath::moveTo(float x, float y) {
    clear();
    points.emplace_back(x, y);
    inTangents.emplace_back();
    outTangents.emplace_back();
}

void QKDNSegmentPath::lineTo(float x, float y) {
    if (points.empty()) {
        return;
    }
    points.emplace_back(x, y);
    inTangents.emplace_back();
    outTangents.emplace_back();
}

// From (0, 0) with control (3, 3) to (6, 0), the cubic's controls become about (2, 2) and (4, 2).
void QKDNSegmentPath::bezierTo(float cx, float cy, float x, float y) {
    if (points.empty()) {
        return;
    }
    const QKDNVec2 p = points.back();
    const float k = kQuadraticRaise;
    bezierTo(p.x + (cx - p.x) * k, p.y + (cy - p.y) * k, x + (cx - x) * k, y + (cy - y) * k, x, y);
}

void QKDNSegmentPath::bezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    if (points.empty()) {
        return;
    }
    const QKDNVec2 p = points.back();
    // Set before the new point's handles are added, while back() still belongs to the segment's
    // start.
    outTangents.back() = QKDNVec2(c1x - p.x, c1y - p.y);
    points.emplace_back(x, y);
    inTangents.emplace_back(c2x - x, c2y - y);
    outTangents.emplace_back();
}

void QKDNSegmentPath::applyTransform(const QKDNAffine& transform) {
    const Orvanta::Core::Affine t = toCore(transform);
    for (size_t i = 0; i < points.size(); ++i) {
        // Both handles need the old point after points[i] has changed. Each is mapped as an end
        // point and made relative again, so a translation cancels out: point (1, 1) with handle
        // (2, 0), moved by (5, 0), gives (6, 1) and (8, 1), which is handle (2, 0) again.
        const QKDNVec2 p = points[i];
        points[i] = mapPoint(t, p);
        // Zero handles are skipped so that rounding cannot bend a straight segment.
        if (!isZeroHandle(inTangents[i])) {
            inTangents[i] = sub(mapPoint(t, add(p, inTangents[i])), points[i]);
        }
        if (!isZeroHandle(outTangents[i])) {
            outTangents[i] = sub(mapPoint(t, add(p, outTangents[i])), points[i]);
        }
    }
}

void QKDNSegmentPath::scale(float scaleX, float scaleY) {
    Orvanta::Core::Affine t(true);
    t.setScale(scaleX, scaleY);
    applyTransform(toPublic(t));
}

void QKDNSegmentPath::translate(float dx, float dy) {
    Orvanta::Core::Affine t(true);
    t.setTranslate(dx, dy);
    applyTransform(toPublic(t));
}

void QKDNSegmentPath::rotate(float degrees) {
    Orvanta::Core::Affine t(true);
    t.setRotate(degrees);
    applyTransform(toPublic(t));
}

}  // namespace QKEdit
