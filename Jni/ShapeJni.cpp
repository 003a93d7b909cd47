// Natives of QKShape.
#include "JniFrame.h"
#include "com_morvane_qkedit_QKShape.h"

using namespace QKEdit;
using namespace QKEdit::Jni;

// The default JNI lookup finds a native by its symbol, Java_ plus package, class and method joined
// by underscores, so SHAPE_NATIVE(nClear) becomes Java_com_morvane_qkedit_QKShape_nClear. The
// definitions below carry no extern "C"; they take C linkage from the matching declarations in the
// generated header, so name and parameters must agree with it.
#define SHAPE_NATIVE(name) Java_com_morvane_qkedit_QKShape_##name

namespace {

// Runs the body on a live shape; nothing happens otherwise.
template <class F>
void withShape(jlong handle, F body) {
    // The lookup is passed as a lambda and not run here, so withFoundVoid decides when to call
    // shapeOf. The body takes a reference and has no null to test.
    withFoundVoid([&] { return shapeOf(handle); }, body);
}

}  // namespace

JNIEXPORT jlong JNICALL SHAPE_NATIVE(nCreateShape)(JNIEnv*, jclass) {
    // Java has to keep this number and hand it to the other natives. Ownership is registered here
    // through ownedHandle and taken back in nDelete.
    return guarded<jlong>(0, [] { return ownedHandle(new QKDNShape); });
}

JNIEXPORT void JNICALL SHAPE_NATIVE(nClear)(JNIEnv*, jclass, jlong shape) {
    withShape(shape, [](QKDNShape& s) { s.clear(); });
}

JNIEXPORT void JNICALL SHAPE_NATIVE(nMoveTo)(JNIEnv*, jclass, jlong shape, jfloat x, jfloat y) {
    // The lambda captures the native's own parameters by reference, so it must run before the
    // native returns and must not be stored.
    withShape(shape, [&](QKDNShape& s) { s.moveTo(x, y); });
}

JNIEXPORT void JNICALL SHAPE_NATIVE(nLineTo)(JNIEnv*, jclass, jlong shape, jfloat x, jfloat y) {
    withShape(shape, [&](QKDNShape& s) { s.lineTo(x, y); });
}

JNIEXPORT void JNICALL SHAPE_NATIVE(nQuadTo)(JNIEnv*, jclass, jlong shape, jfloat cx, jfloat cy, jfloat x,
                                             jfloat y) {
    // The overload is picked by the argument count alone: four floats mean one control point and
    // the end point, a quadratic curve.
    withShape(shape, [&](QKDNShape& s) { s.bezierTo(cx, cy, x, y); });
}

JNIEXPORT void JNICALL SHAPE_NATIVE(nBezierTo)(JNIEnv*, jclass, jlong shape, jfloat c1x, jfloat c1y, jfloat c2x,
                                               jfloat c2y, jfloat x, jfloat y) {
    // Six floats select the overload with two control points, a cubic curve.
    withShape(shape, [&](QKDNShape& s) { s.bezierTo(c1x, c1y, c2x, c2y, x, y); });
}

JNIEXPORT void JNICALL SHAPE_NATIVE(nClosePath)(JNIEnv*, jclass, jlong shape) {
    withShape(shape, [](QKDNShape& s) { s.closePath(); });
}

JNIEXPORT void JNICALL SHAPE_NATIVE(nRect)(JNIEnv*, jclass, jlong shape, jfloat x, jfloat y, jfloat width,
                                           jfloat height) {
    withShape(shape, [&](QKDNShape& s) { s.rect(x, y, width, height); });
}

JNIEXPORT void JNICALL SHAPE_NATIVE(nRoundRect)(JNIEnv*, jclass, jlong shape, jfloat x, jfloat y, jfloat width,
                                                jfloat height, jfloat radius) {
    withShape(shape, [&](QKDNShape& s) { s.roundRect(x, y, width, height, radius); });
}

JNIEXPORT void JNICALL SHAPE_NATIVE(nEllipse)(JNIEnv*, jclass, jlong shape, jfloat cx, jfloat cy, jfloat rx,
                                              jfloat ry) {
    withShape(shape, [&](QKDNShape& s) { s.ellipse(cx, cy, rx, ry); });
}

JNIEXPORT void JNICALL SHAPE_NATIVE(nCircle)(JNIEnv*, jclass, jlong shape, jfloat cx, jfloat cy, jfloat r) {
    withShape(shape, [&](QKDNShape& s) { s.circle(cx, cy, r); });
}

JNIEXPORT void JNICALL SHAPE_NATIVE(nRotate)(JNIEnv*, jclass, jlong shape, jfloat angle) {
    // The angle is not converted, so its unit is the one that QKDNShape::rotate takes.
    withShape(shape, [&](QKDNShape& s) { s.rotate(angle); });
}

JNIEXPORT void JNICALL SHAPE_NATIVE(nTranslate)(JNIEnv*, jclass, jlong shape, jfloat dx, jfloat dy) {
    withShape(shape, [&](QKDNShape& s) { s.translate(dx, dy); });
}

JNIEXPORT void JNICALL SHAPE_NATIVE(nScale)(JNIEnv*, jclass, jlong shape, jfloat sx, jfloat sy) {
    withShape(shape, [&](QKDNShape& s) { s.scale(sx, sy); });
}

JNIEXPORT void JNICALL SHAPE_NATIVE(nApplyTransform)(JNIEnv* env, jclass, jlong shape, jfloatArray matrix) {
    withShape(shape, [&](QKDNShape& s) {
        QKDNAffine affine;
        // A matrix that readAffine refuses leaves the shape as it was; affine is used only after a
        // successful read.
        if (readAffine(env, matrix, &affine)) s.applyTransform(affine);
    });
}

JNIEXPORT void JNICALL SHAPE_NATIVE(nDelete)(JNIEnv*, jclass, jlong shape) {
    // Deleting needs ownership and not just a lookup, so this goes through takeOwned instead of
    // withShape. C++ defines delete on a null pointer as doing nothing, so the result is not
    // tested.
    guardedVoid([&] { delete takeOwned<QKDNShape>(QKLiveKind::Shape, shape); });
}

#undef SHAPE_NATIVE
