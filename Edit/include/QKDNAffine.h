// Public 2D affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
// Members in the public order a, b, c, d, tx, ty; the identity by default.
#pragma once

namespace QKEdit {

struct QKDNAffine {
    float a;
    float b;
    float c;
    float d;
    float tx;
    float ty;

    QKDNAffine() : a(1), b(0), c(0), d(1), tx(0), ty(0) {}
    QKDNAffine(float av, float bv, float cv, float dv, float txv, float tyv)
        : a(av), b(bv), c(cv), d(dv), tx(txv), ty(tyv) {}
};

}  // namespace QKEdit
