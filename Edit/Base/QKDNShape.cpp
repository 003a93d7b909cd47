/*
 * Builds a shape from heap-allocated paths that it owns. moveTo opens a path and makes it the
 * current one, the line and curve calls extend that one, and the ready-made figures are put
 * together from these same calls. Copies are deep, transforms go to each path in turn, and a shape
 * is listed among the live objects from construction to destruction.
 */
#include "QKDNShape.h"
#include "Edit/Base/QKLiveObjects.h"

#include <algorithm>
#include <memory>

namespace QKEdit {

namespace {

// The circle constant of a four-cubic circle, in single precision.
constexpr float kKappa = 0.5522848f;

}  // namespace

struct QKDNShapePrivate {
    std::vector<QKDNSegmentPath*> paths;
    QKDNSegmentPath* current = nullptr;

    ~QKDNShapePrivate() { clear(); }

    void clear() {
        for (QKDNSegmentPath* p : paths) {
            delete p;
        }
        paths.clear();
        current = nullptr;
    }

    // Deep copies of other's paths, built completely before anything is
    // replaced.
    void copyFrom(const QKDNShapePrivate& other) {
        std::vector<std::unique_ptr<QKDNSegmentPath>> copies;
        copies.reserve(other.paths.size());
        for (const QKDNSegmentPath* p : other.paths) {
            copies.emplace_back(new QKDNSegmentPath(*p));
        }
        clear();
        for (auto& p : copies) {
            paths.push_back(p.release());
        }
        // moveTo appends the path it makes current, so a current path is the last one, and the
        // last copy takes its place.
        current = other.current && !paths.empty() ? paths.back() : nullptr;
    }

    QKDNSegmentPath* extendable() const { return current && !current->empty() ? current : nullptr; }
};

QKDNShape::QKDNShape() : d(new QKDNShapePrivate) {
    QKLiveObjects::add(QKLiveKind::Shape, this);
}

QKDNShape::QKDNShape(const QKDNShape& other) : d(new QKDNShapePrivate) {
    d->copyFrom(*other.d);
    QKLiveObjects::add(QKLiveKind::Shape, this);
}

QKDNShape& QKDNShape::operator=(const QKDNShape& other) {
    // This saves more than work: copyFrom clears this shape before it reads other.current, so
    // assigning a shape to itself would lose the current path.
    if (this != &other) {
        d->copyFrom(*other.d);
    }
    return *this;
}

QKDNShape::~QKDNShape() {
    QKLiveObjects::remove(QKLiveKind::Shape, this);
    delete d;
}

void QKDNShape::clear() {
    d->clear();
}

void QKDNShape::moveTo(float x, float y) {
    std::unique_ptr<QKDNSegmentPath> path(new QKDNSegmentPath);
    path->moveTo(x, y);
    // Pushed before the release, so the path is still freed if the vector fails to grow.
    d->paths.push_back(path.get());
    d->current = path.release();
}

void QKDNShape::lineTo(float x, float y) {
    if (QKDNSegmentPath* p = d->extendable()) {
        p->lineTo(x, y);
    }
}

void QKDNShape::bezierTo(float cx, float cy, float x, float y) {
    if (QKDNSegmentPath* p = d->extendable()) {
        p->bezierTo(cx, cy, x, y);
    }
}

void QKDNShape::bezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    if (QKDNSegmentPath* p = d->extendable()) {
        p->bezierTo(c1x, c1y, c2x, c2y, x, y);
    }
}

void QKDNShape::closePath() {
    // The path stays current after closing, so a later lineTo adds to the closed path until moveTo
    // opens another.
    if (d->current && d->current->points.size() >= 2) {
        d->current->closePath(true);
    }
}

void QKDNShape::rect(float x, float y, float w, float h) {
    moveTo(x, y);
    lineTo(x, y + h);
    lineTo(x + w, y + h);
    lineTo(x + w, y);
    closePath();
}

void QKDNShape::roundRect(float x, float y, float w, float h, float r) {
    if (r < 0.1f) {
        rect(x, y, w, h);
        return;
    }
    // Each radius is limited to half its side and takes the sign of the size: w = 100, h = 20, r =
    // 30 gives rx = 30 and ry = 10, while w = -100 gives rx = -30, so the offsets still point
    // inward.
    const float rx = w >= 0 ? std::min(w / 2, r) : -std::min(-w / 2, r);
    const float ry = h >= 0 ? std::min(h / 2, r) : -std::min(-h / 2, r);
    // The corner controls are measured from the corner itself, not from the end of the arc, hence
    // the complement.
    const float k = 1 - kKappa;
    const float X = x + w;
    const float Y = y + h;
    moveTo(x + rx, y);
    bezierTo(x + k * rx, y, x, y + k * ry, x, y + ry);
    lineTo(x, Y - ry);
    bezierTo(x, Y - k * ry, x + k * rx, Y, x + rx, Y);
    lineTo(X - rx, Y);
    bezierTo(X - k * rx, Y, X, Y - k * ry, X, Y - ry);
    lineTo(X, y + ry);
    bezierTo(X, y + k * ry, X - k * rx, y, X - rx, y);
    closePath();
}

void QKDNShape::ellipse(float cx, float cy, float rx, float ry) {
    const float K = kKappa;
    moveTo(cx - rx, cy);
    bezierTo(cx - rx, cy + K * ry, cx - K * rx, cy + ry, cx, cy + ry);
    bezierTo(cx + K * rx, cy + ry, cx + rx, cy + K * ry, cx + rx, cy);
    bezierTo(cx + rx, cy - K * ry, cx + K * rx, cy - ry, cx, cy - ry);
    bezierTo(cx - K * rx, cy - ry, cx - rx, cy - K * ry, cx - rx, cy);
    closePath();
}

void QKDNShape::circle(float cx, float cy, float r) {
    ellipse(cx, cy, r, r);
}

void QKDNShape::applyTransform(const QKDNAffine& transform) {
    for (QKDNSegmentPath* p : d->paths) {
        p->applyTransform(transform);
    }
}

void QKDNShape::scale(float scaleX, float scaleY) {
    for (QKDNSegmentPath* p : d->paths) {
        p->scale(scaleX, scaleY);
    }
}

void QKDNShape::translate(float dx, float dy) {
    for (QKDNSegmentPath* p : d->paths) {
        p->translate(dx, dy);
    }
}

void QKDNShape::rotate(float degrees) {
    for (QKDNSegmentPath* p : d->paths) {
        p->rotate(degrees);
    }
}

// The vector is a copy, but the paths remain the shape's: clear, assignment and destruction delete
// them.
std::vector<QKDNSegmentPath*> QKDNShape::segments() const {
    return d->paths;
}

}  // namespace QKEdit
