// An ordered set of owned segment paths built with drawing verbs. Line and
// curve verbs extend the current path, the last one started by moveTo.
#pragma once

#include <vector>

#include "orvanta/OrvantaExport.h"
#include "QKDNAffine.h"
#include "QKDNSegmentPath.h"

namespace QKEdit {

struct QKDNShapePrivate;

class DN_EXPORT QKDNShape {
public:
    QKDNShape();
    // Deep copies; the copy's current path is its last path when the source
    // had a current path.
    QKDNShape(const QKDNShape& other);
    QKDNShape& operator=(const QKDNShape& other);
    ~QKDNShape();

    void clear();
    // Appends a new path and makes it current.
    void moveTo(float x, float y);
    // Ignored without a current path.
    void lineTo(float x, float y);
    void bezierTo(float cx, float cy, float x, float y);
    void bezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
    // Closes the current path when it has at least two points; the path
    // stays current.
    void closePath();

    // Four points from (x, y) down to (x, y + h), closed.
    void rect(float x, float y, float w, float h);
    // Corner radii follow the signs of w and h and never exceed half a
    // side; r below 0.1 draws rect.
    void roundRect(float x, float y, float w, float h, float r);
    // Four cubics from (cx - rx, cy); the fifth point repeats the first.
    void ellipse(float cx, float cy, float rx, float ry);
    void circle(float cx, float cy, float r);

    // Applied to every path.
    void applyTransform(const QKDNAffine& transform);
    void scale(float scaleX, float scaleY);
    void translate(float dx, float dy);
    void rotate(float degrees);

    // The paths in order; the shape keeps ownership.
    std::vector<QKDNSegmentPath*> segments() const;

private:
    QKDNShapePrivate* d;
};

}  // namespace QKEdit
