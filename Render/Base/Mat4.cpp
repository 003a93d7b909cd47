/*
 * Implements a 4x4 float matrix stored column by column, so row r, column c is m[4 * c + r] and
 * the translation is m[12] to m[14]. Vectors are columns on the right, so in a * b the matrix b
 * acts first. Setters such as setScale or setRotation replace the contents, while translate, scale
 * and rotate multiply on the right and so act before what the matrix already holds. compose builds
 * a transform from position, quaternion and scale, and decompose takes it apart again. Angles are
 * in radians.
 */
#include "Base/Mat4.h"

#include <cmath>

#include "Base/Quaternion.h"

namespace Orvanta {
namespace Core {

namespace {

inline float at(const float* m, int r, int c) {
    return m[4 * c + r];
}

// Determinant of the 3x3 minor without row skipRow and column skipCol.
float minor3(const float* m, int skipRow, int skipCol) {
    int rows[3];
    int cols[3];
    // Collects the three row numbers that remain, in ascending order: skipRow 1 leaves 0, 2, 3.
    // The order matters, because swapping two rows would flip the sign of the result.
    for (int i = 0, r = 0; i < 4; ++i) {
        if (i != skipRow) {
            rows[r++] = i;
        }
    }
    for (int i = 0, c = 0; i < 4; ++i) {
        if (i != skipCol) {
            cols[c++] = i;
        }
    }
    float a = at(m, rows[0], cols[0]), b = at(m, rows[0], cols[1]), c = at(m, rows[0], cols[2]);
    float d = at(m, rows[1], cols[0]), e = at(m, rows[1], cols[1]), f = at(m, rows[1], cols[2]);
    float g = at(m, rows[2], cols[0]), h = at(m, rows[2], cols[1]), k = at(m, rows[2], cols[2]);
    return a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
}

float cofactor(const float* m, int r, int c) {
    float v = minor3(m, r, c);
    // The signs alternate like a chessboard, with plus at row 0, column 0.
    return ((r + c) % 2 == 0) ? v : -v;
}

}  // namespace

Mat4::Mat4(bool identity) {
    if (identity) {
        setIdentity();
    } else {
        setZero();
    }
}

// columnMajor tells how the sixteen arguments are read. With false they can be written in the
// source as the matrix looks on paper, row by row, which set and getAEToGLConversionMatrix rely
// on.
Mat4::Mat4(float v0, float v1, float v2, float v3, float v4, float v5, float v6, float v7, float v8, float v9,
           float v10, float v11, float v12, float v13, float v14, float v15, bool columnMajor) {
    const float v[16] = {v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15};
    *this = Mat4(v, columnMajor);
}

// values must point to at least sixteen floats. They are copied as stored first, and row-major
// input is then put right by a transpose.
Mat4::Mat4(const float* values, bool columnMajor) {
    for (int i = 0; i < 16; ++i) {
        m[i] = values[i];
    }
    if (!columnMajor) {
        setTranspose();
    }
}

Mat4::Mat4(const Vec4& v0, const Vec4& v1, const Vec4& v2, const Vec4& v3, bool rows) {
    setZero();
    if (rows) {
        setRow(0, v0);
        setRow(1, v1);
        setRow(2, v2);
        setRow(3, v3);
    } else {
        setColumn(0, v0);
        setColumn(1, v1);
        setColumn(2, v2);
        setColumn(3, v3);
    }
}

bool Mat4::operator==(const Mat4& o) const {
    for (int i = 0; i < 16; ++i) {
        // Written as a negated <= so that a NaN in either matrix makes them unequal; a plain >
        // would let it pass.
        if (!(std::fabs(m[i] - o.m[i]) <= kTolerance)) {
            return false;
        }
    }
    return true;
}

void Mat4::setZero() {
    for (float& v : m) {
        v = 0;
    }
}

void Mat4::setIdentity() {
    setZero();
    m[0] = m[5] = m[10] = m[15] = 1;
}

void Mat4::set(float v0, float v1, float v2, float v3, float v4, float v5, float v6, float v7, float v8, float v9,
               float v10, float v11, float v12, float v13, float v14, float v15) {
    *this = Mat4(v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15, false);
}

void Mat4::setRow(int i, const Vec4& v) {
    // An index outside 0 to 3 changes nothing; setColumn does the same, and getRow and getColumn
    // return a default Vec4 for it.
    if (i < 0 || i > 3) {
        return;
    }
    m[i] = v.x;
    m[i + 4] = v.y;
    m[i + 8] = v.z;
    m[i + 12] = v.w;
}

void Mat4::setColumn(int i, const Vec4& v) {
    if (i < 0 || i > 3) {
        return;
    }
    m[4 * i] = v.x;
    m[4 * i + 1] = v.y;
    m[4 * i + 2] = v.z;
    m[4 * i + 3] = v.w;
}

Vec4 Mat4::getRow(int i) const {
    if (i < 0 || i > 3) {
        return Vec4();
    }
    return Vec4(m[i], m[i + 4], m[i + 8], m[i + 12]);
}

Vec4 Mat4::getColumn(int i) const {
    if (i < 0 || i > 3) {
        return Vec4();
    }
    return Vec4(m[4 * i], m[4 * i + 1], m[4 * i + 2], m[4 * i + 3]);
}

// Overwrites only the translation, unlike setTranslate, which resets the rest to identity. Both
// compose methods need the rotation to survive this call.
void Mat4::position(const Vec3& p) {
    m[12] = p.x;
    m[13] = p.y;
    m[14] = p.z;
}

// Places the 2D transform in the x and y rows: x' = a * x + c * y + tx and y' = b * x + d * y +
// ty. z passes through unchanged.
void Mat4::setWithAffine(const Affine& t) {
    setIdentity();
    m[0] = t.a;
    m[1] = t.b;
    m[4] = t.c;
    m[5] = t.d;
    m[12] = t.tx;
    m[13] = t.ty;
}

// Reads back the entries setWithAffine fills; whatever the matrix does with z or w is lost.
Affine Mat4::getAffine() const {
    return Affine(m[0], m[1], m[4], m[5], m[12], m[13]);
}

void Mat4::setTranspose() {
    Mat4 t(false);
    transpose(t);
    *this = t;
}

void Mat4::transpose(Mat4& out) const {
    // Built in a temporary, so out may be this same matrix; writing in place would overwrite
    // entries before their mirror image was read.
    Mat4 t(false);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            t.m[4 * r + c] = m[4 * c + r];
        }
    }
    out = t;
}

void Mat4::add(const Mat4& o) {
    add(*this, o, *this);
}

Mat4 Mat4::operator+(const Mat4& o) const {
    Mat4 r(false);
    add(*this, o, r);
    return r;
}

void Mat4::subtract(const Mat4& o) {
    subtract(*this, o, *this);
}

Mat4 Mat4::operator-(const Mat4& o) const {
    Mat4 r(false);
    subtract(*this, o, r);
    return r;
}

// out may be a or b, because entry i depends only on entry i of the inputs. The member add passes
// itself as both.
void Mat4::add(const Mat4& a, const Mat4& b, Mat4& out) {
    for (int i = 0; i < 16; ++i) {
        out.m[i] = a.m[i] + b.m[i];
    }
}

void Mat4::subtract(const Mat4& a, const Mat4& b, Mat4& out) {
    for (int i = 0; i < 16; ++i) {
        out.m[i] = a.m[i] - b.m[i];
    }
}

Mat4 Mat4::operator*(float k) const {
    Mat4 r(*this);
    for (float& v : r.m) {
        v *= k;
    }
    return r;
}

void Mat4::mult(const Mat4& a, const Mat4& b, Mat4& out) {
    // The product is collected in a separate matrix because out may be a or b, as in the member
    // mult, and their entries are still needed until the last sum.
    Mat4 r(false);
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            float s = 0;
            for (int k = 0; k < 4; ++k) {
                s += at(a.m, row, k) * at(b.m, k, c);
            }
            r.m[4 * c + row] = s;
        }
    }
    out = r;
}

void Mat4::mult(const Mat4& o) {
    mult(*this, o, *this);
}

Mat4 Mat4::operator*(const Mat4& o) const {
    Mat4 r(false);
    mult(*this, o, r);
    return r;
}

Vec4 Mat4::mult(const Vec4& v) const {
    return Vec4(m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w,
                m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
                m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w,
                m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w);
}

// w = 1 makes the translation column count, as fits a point. The resulting w is dropped without a
// division; multAndProject is the variant for projection matrices.
Vec3 Mat4::mult(const Vec3& p) const {
    return mult(Vec4(p, 1)).getVec3();
}

// w = 0 cancels the translation column, so directions and offsets are only rotated and scaled.
Vec3 Mat4::multWithoutTranslate(const Vec3& d) const {
    return mult(Vec4(d, 0)).getVec3();
}

Vec3 Mat4::multAndProject(const Vec3& p) const {
    Vec4 r = mult(Vec4(p, 1));
    // The divide by w completes a perspective projection; w must not be 0, which with
    // setPerspective is the case for points at z = 0.
    return Vec3(r.x / r.w, r.y / r.w, r.z / r.w);
}

// Expands along the first row, the same way getInverse does from its stored cofactors.
float Mat4::determinant() const {
    float det = 0;
    for (int c = 0; c < 4; ++c) {
        det += at(m, 0, c) * cofactor(m, 0, c);
    }
    return det;
}

// The length of a column is the scale along that axis. The squares are compared first, so one
// square root is enough.
float Mat4::getMaxScaleOnAxis() const {
    float sx = m[0] * m[0] + m[1] * m[1] + m[2] * m[2];
    float sy = m[4] * m[4] + m[5] * m[5] + m[6] * m[6];
    float sz = m[8] * m[8] + m[9] * m[9] + m[10] * m[10];
    return std::sqrt(std::fmax(sx, std::fmax(sy, sz)));
}

void Mat4::setTranslate(const Vec3& t) {
    setTranslate(t.x, t.y, t.z);
}

void Mat4::setTranslate(float x, float y, float z) {
    setIdentity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
}

void Mat4::setScale(const Vec3& s) {
    setScale(s.x, s.y, s.z);
}

void Mat4::setScale(float x, float y, float z) {
    setZero();
    m[0] = x;
    m[5] = y;
    m[10] = z;
    m[15] = 1;
}

void Mat4::setRotation(float angle, float x, float y, float z) {
    setRotation(angle, Vec3(x, y, z));
}

void Mat4::setRotation(float angle, const Vec3& axis) {
    // The axis is normalised in a copy, because the formula below holds only for unit length. A
    // quarter turn about z gives c = 0, s = 1 and takes (1,0,0) to (0,1,0).
    Vec3 n(axis);
    n.normalize();
    float c = std::cos(angle);
    float s = std::sin(angle);
    float t = 1 - c;
    float x = n.x, y = n.y, z = n.z;
    set(t * x * x + c, t * x * y - s * z, t * x * z + s * y, 0,  //
        t * x * y + s * z, t * y * y + c, t * y * z - s * x, 0,  //
        t * x * z - s * y, t * y * z + s * x, t * z * z + c, 0,  //
        0, 0, 0, 1);
}

void Mat4::setXRotation(float a) {
    setIdentity();
    float c = std::cos(a);
    float s = std::sin(a);
    m[5] = m[10] = c;
    m[6] = s;
    m[9] = -s;
}

void Mat4::setYRotation(float a) {
    setIdentity();
    float c = std::cos(a);
    float s = std::sin(a);
    m[0] = m[10] = c;
    m[8] = s;
    // The minus sits below the diagonal here, opposite to the x and z versions, because a positive
    // turn about y takes z towards x.
    m[2] = -s;
}

void Mat4::setZRotation(float a) {
    setIdentity();
    float c = std::cos(a);
    float s = std::sin(a);
    m[0] = m[5] = c;
    m[1] = s;
    m[4] = -s;
}

// Expects a unit quaternion; another length would leave columns that are not of unit length, and
// so a scale mixed into the rotation.
void Mat4::setWithQuaternion(const Quaternion& q) {
    float x = q.x, y = q.y, z = q.z, w = q.w;
    set(1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y), 0,  //
        2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x), 0,  //
        2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y), 0,  //
        0, 0, 0, 1);
}

// fovy is the full vertical angle, and the camera looks along negative z. Depth -zNear maps to -1
// and -zFar to 1: with 1 and 3, m[10] is -2 and m[14] is -3, so z = -3 gives 3 over w = 3.
void Mat4::setPerspective(float fovy, float aspect, float zNear, float zFar) {
    float f = 1.0f / std::tan(fovy / 2);
    setZero();
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (zFar + zNear) / (zNear - zFar);
    m[14] = 2 * zFar * zNear / (zNear - zFar);
    // Copies -z into w, by which the later division shrinks distant points. m[15] has to stay 0
    // for this, as setZero left it.
    m[11] = -1;
}

void Mat4::setFrustum(float left, float right, float bottom, float top, float zNear, float zFar) {
    setIdentity();
    m[0] = 2 * zNear / (right - left);
    m[5] = 2 * zNear / (top - bottom);
    m[8] = (right + left) / (right - left);
    m[9] = (top + bottom) / (top - bottom);
    m[10] = -(zFar + zNear) / (zFar - zNear);
    m[14] = -2 * zFar * zNear / (zFar - zNear);
    m[11] = -1;
    // The identity set m[15] to 1, which would add 1 to w. With bounds symmetric about 0 the
    // result has the form setPerspective builds.
    m[15] = 0;
}

// Takes top before bottom, the other way round from setFrustum. w stays 1, so size does not depend
// on depth. With left 0 and right 200, m[0] is 0.01 and m[12] is -1, so x = 0 lands on -1 and x =
// 200 on 1.
void Mat4::setOrtho(float left, float right, float top, float bottom, float zNear, float zFar) {
    setZero();
    m[0] = 2 / (right - left);
    m[5] = 2 / (top - bottom);
    m[10] = -2 / (zFar - zNear);
    m[12] = -(right + left) / (right - left);
    m[13] = -(top + bottom) / (top - bottom);
    m[14] = -(zFar + zNear) / (zFar - zNear);
    m[15] = 1;
}

// Writes the axes of a viewer at eye as columns, with z pointing from target back to eye. Only
// these nine entries change; translation and bottom row keep their values. eye and target must
// differ, and up must not be parallel to the view direction, or the cross product has no length to
// normalise.
void Mat4::setLookAt(Vec3 eye, Vec3 target, Vec3 up) {
    Vec3 z = eye - target;
    z.normalize();
    Vec3 x = up.cross(z);
    x.normalize();
    Vec3 y = z.cross(x);
    m[0] = x.x;
    m[1] = x.y;
    m[2] = x.z;
    m[4] = y.x;
    m[5] = y.y;
    m[6] = y.z;
    m[8] = z.x;
    m[9] = z.y;
    m[10] = z.z;
}

void Mat4::setLookAt(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ, float upX,
                     float upY, float upZ) {
    setLookAt(Vec3(eyeX, eyeY, eyeZ), Vec3(targetX, targetY, targetZ), Vec3(upX, upY, upZ));
}

void Mat4::translate(float x, float y, float z) {
    // The image of the point (x, y, z) becomes the new translation, so the offset is in the
    // matrix's own axes: with scale 2 and translation 10 on x, a move by 5 gives 20.
    Vec4 c = mult(Vec4(x, y, z, 1));
    setColumn(3, c);
}

void Mat4::translate(const Vec3& t) {
    translate(t.x, t.y, t.z);
}

void Mat4::translate(const Vec4& t) {
    translate(t.x, t.y, t.z);
}

// Multiplying on the right scales whole columns, bottom row included, and leaves the translation
// alone.
void Mat4::scale(float x, float y, float z) {
    for (int r = 0; r < 4; ++r) {
        m[r] *= x;
        m[4 + r] *= y;
        m[8 + r] *= z;
    }
}

void Mat4::scale(const Vec3& s) {
    scale(s.x, s.y, s.z);
}

void Mat4::scale(const Vec4& s) {
    scale(s.x, s.y, s.z);
}

void Mat4::rotate(float angle, float x, float y, float z) {
    Mat4 r(true);
    r.setRotation(angle, x, y, z);
    // The new rotation goes on the right, so it turns points before the existing transform reaches
    // them; rotateX, rotateY and rotateZ work alike.
    mult(r);
}

void Mat4::rotate(float angle, const Vec3& axis) {
    rotate(angle, axis.x, axis.y, axis.z);
}

void Mat4::rotate(float angle, const Vec4& axis) {
    rotate(angle, axis.x, axis.y, axis.z);
}

void Mat4::rotateX(float a) {
    Mat4 r(true);
    r.setXRotation(a);
    mult(r);
}

void Mat4::rotateY(float a) {
    Mat4 r(true);
    r.setYRotation(a);
    mult(r);
}

void Mat4::rotateZ(float a) {
    Mat4 r(true);
    r.setZRotation(a);
    mult(r);
}

// Maps a point by scale first, then rotation, then position. The position is written last and as
// is, so the scale does not affect it.
void Mat4::compose(const Vec3& position, const Quaternion& q, const Vec3& scale) {
    setWithQuaternion(q);
    this->scale(scale);
    this->position(position);
}

// Builds a transform that takes the anchor point to position. The translation by the negated,
// scaled anchor comes before the scale call, so it is turned by the rotation but not scaled a
// second time.
void Mat4::compose(const Vec3& anchor, const Vec3& position, const Quaternion& q, const Vec3& scale) {
    setWithQuaternion(q);
    this->position(position);
    translate((scale * anchor).negate());
    this->scale(scale);
}

void Mat4::decompose(Vec3& position, Quaternion& q, Vec3& scale) const {
    float kx = Vec3(m[0], m[1], m[2]).length();
    float ky = Vec3(m[4], m[5], m[6]).length();
    float kz = Vec3(m[8], m[9], m[10]).length();
    // Column lengths cannot be negative, so a mirrored matrix shows only in the determinant. The
    // mirroring is put on x whichever axis caused it, which leaves a proper rotation for the
    // quaternion but may return other signs than compose was given.
    if (determinant() < 0) {
        kx = -kx;
    }
    position.set(m[12], m[13], m[14]);

    float k[3] = {kx, ky, kz};
    float inv[3];
    for (int i = 0; i < 3; ++i) {
        // A flattened axis would divide by zero. It is reported as scale 1e-6, and its column
        // remains zero in the matrix passed to the quaternion.
        if (k[i] == 0) {
            k[i] = 1e-6f;
            inv[i] = 1e6f;
        } else {
            inv[i] = 1 / k[i];
        }
    }
    // Works on a copy with the scale divided out of the first three columns, since the quaternion
    // is to be read from the rotation alone.
    Mat4 r(*this);
    for (int c = 0; c < 3; ++c) {
        for (int row = 0; row < 3; ++row) {
            r.m[4 * c + row] *= inv[c];
        }
    }
    q.setWithMat4(r);
    scale.set(k[0], k[1], k[2]);
}

void Mat4::decompose(const Vec3& anchor, Vec3& position, Quaternion& q, Vec3& scale) const {
    decompose(position, q, scale);
    // Undoes the anchor shift of the matching compose: the stored translation is position minus
    // the rotated and scaled anchor, so adding that vector back gives position.
    position = position + multWithoutTranslate(anchor);
}

bool Mat4::getInverse(Mat4& out) const {
    float cof[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            cof[4 * c + r] = cofactor(m, r, c);
        }
    }
    float det = 0;
    for (int c = 0; c < 4; ++c) {
        // Column 0 to 3 of the first row are multiplied with the cofactors already computed, which
        // saves a second round of minors.
        det += at(m, 0, c) * cof[4 * c];
    }
    // Only an exact 0 counts as singular. out is then the identity, so a caller who ignores the
    // result still gets a usable matrix.
    if (det == 0) {
        out.setIdentity();
        return false;
    }
    float k = 1 / det;
    Mat4 inv(false);
    // The inverse is the transposed cofactor matrix over the determinant.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            inv.m[4 * c + r] = cof[4 * r + c] * k;
        }
    }
    // Written only at the end from a local matrix, so out may be the matrix being inverted.
    out = inv;
    return true;
}

// Moves the origin from the top left corner to the centre and flips y and z. For 1920 x 1080,
// (0,0) becomes (-960, 540) and (1920, 1080) becomes (960, -540).
Mat4 Mat4::getAEToGLConversionMatrix(float width, float height) {
    return Mat4(1, 0, 0, -width / 2,  //
                0, -1, 0, height / 2,  //
                0, 0, -1, 0,           //
                0, 0, 0, 1, false);
}

}  // namespace Core
}  // namespace Orvanta
