// Public colour: four floats red, green, blue and alpha in 0..1. A default
// colour is transparent black.
#pragma once

namespace QKEdit {

struct QKDNColor {
    float r;
    float g;
    float b;
    float a;

    QKDNColor() : r(0), g(0), b(0), a(0) {}
    QKDNColor(float rv, float gv, float bv, float av) : r(rv), g(gv), b(bv), a(av) {}
};

}  // namespace QKEdit
