/*
 * Edge arithmetic for rectangles stored as a top-left point and a size. Right and bottom are
 * derived as sums, so operations that move the left or top edge must recompute the size to hold
 * the far edge still. The tests and unions assume sizes that are not negative.
 */
#include "Base/Rect.h"

#include <cmath>

namespace Orvanta {
namespace Core {

bool Rect::operator==(const Rect& o) const {
    return std::fabs(x - o.x) <= kTolerance && std::fabs(y - o.y) <= kTolerance &&
           std::fabs(width - o.width) <= kTolerance && std::fabs(height - o.height) <= kTolerance;
}

bool Rect::containsRect(Rect o) const {
    return o.x >= x && o.y >= y && x + width >= o.x + o.width && y + height >= o.y + o.height;
}

bool Rect::containsPoint(Vec2 p) const {
    return x <= p.x && p.x <= x + width && y <= p.y && p.y <= y + height;
}

bool Rect::intersects(Rect o) const {
    return x < o.x + o.width && y < o.y + o.height && o.x < x + width && o.y < y + height;
}

bool Rect::touches(Rect o) const {
    return x <= o.x + o.width && y <= o.y + o.height && o.x <= x + width && o.y <= y + height;
}

// For (0, 0, 2, 2) and (5, 0, 1, 1) left is 5 and right is 2, so the width is -3; isEmpty on the
// result tells whether there is an overlap.
Rect Rect::intersect(Rect o) const {
    float left = std::fmax(x, o.x);
    float top = std::fmax(y, o.y);
    float right = std::fmin(getRight(), o.getRight());
    float bottom = std::fmin(getBottom(), o.getBottom());
    return Rect(left, top, right - left, bottom - top);
}

// An empty rectangle still counts by its position, so uniting with a default one pulls in the
// origin.
Rect Rect::unite(Rect o) const {
    float left = std::fmin(x, o.x);
    float top = std::fmin(y, o.y);
    float right = std::fmax(getRight(), o.getRight());
    float bottom = std::fmax(getBottom(), o.getBottom());
    return Rect(left, top, right - left, bottom - top);
}

void Rect::include(Vec2 p) {
    // Only an edge that must move changes, so a point inside leaves the
    // rectangle bit-for-bit as it was.
    if (p.x < x) {
        // The right edge must be taken before x changes: with x = 2 and width 3, including 0 keeps
        // the edge at 5 and makes the width 5.
        float right = getRight();
        x = p.x;
        width = right - x;
    } else if (p.x > getRight()) {
        width = p.x - x;
    }
    if (p.y < y) {
        float bottom = getBottom();
        y = p.y;
        height = bottom - y;
    } else if (p.y > getBottom()) {
        height = p.y - y;
    }
}

Rect Rect::getInclude(Vec2 p) const {
    Rect r(*this);
    r.include(p);
    return r;
}

Rect Rect::scale(float fx, float fy) const {
    return expand(Vec2(width * fx - width, height * fy - height));
}

}  // namespace Core
}  // namespace Orvanta
