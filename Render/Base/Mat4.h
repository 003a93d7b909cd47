// 4x4 float matrix, column-major: element (row r, column c) is m[4c + r].
// Multiplies column vectors from the left; angles are in radians.
#pragma once

#include "Base/Affine.h"
#include "Base/Vec3.h"
#include "Base/Vec4.h"

namespace Orvanta {
namespace Core {

class Quaternion;

class Mat4 {
public:
    static constexpr float kTolerance = 1e-6f;

    float m[16];

    // The identity when the flag is set, all zero otherwise.
    explicit Mat4(bool identity);
    static Mat4 identity() { return Mat4(true); }
    // Row by row when columnMajor is false, in memory order when it is set.
    Mat4(float v0, float v1, float v2, float v3, float v4, float v5, float v6, float v7, float v8, float v9,
         float v10, float v11, float v12, float v13, float v14, float v15, bool columnMajor);
    Mat4(const float* values, bool columnMajor);
    // The four vectors are the columns when rows is false, the rows when set.
    Mat4(const Vec4& v0, const Vec4& v1, const Vec4& v2, const Vec4& v3, bool rows);
    Mat4(const Mat4& o) = default;
    Mat4& operator=(const Mat4& o) = default;

    bool operator==(const Mat4& o) const;
    bool operator!=(const Mat4& o) const { return !(*this == o); }

    void setZero();
    void setIdentity();
    // Values row by row.
    void set(float v0, float v1, float v2, float v3, float v4, float v5, float v6, float v7, float v8, float v9,
             float v10, float v11, float v12, float v13, float v14, float v15);
    // Indices outside 0..3 change nothing; the getters give (0, 0, 0, 0).
    void setRow(int i, const Vec4& v);
    void setColumn(int i, const Vec4& v);
    Vec4 getRow(int i) const;
    Vec4 getColumn(int i) const;
    // Sets the translation only.
    void position(const Vec3& p);
    void setWithAffine(const Affine& t);
    // The 2D part, z discarded.
    Affine getAffine() const;
    void setTranspose();
    void transpose(Mat4& out) const;

    void add(const Mat4& o);
    Mat4 operator+(const Mat4& o) const;
    void subtract(const Mat4& o);
    Mat4 operator-(const Mat4& o) const;
    static void add(const Mat4& a, const Mat4& b, Mat4& out);
    static void subtract(const Mat4& a, const Mat4& b, Mat4& out);
    Mat4 operator*(float k) const;

    // out = a * b; out may be a or b.
    static void mult(const Mat4& a, const Mat4& b, Mat4& out);
    // this = this * o.
    void mult(const Mat4& o);
    Mat4 operator*(const Mat4& o) const;
    Vec4 mult(const Vec4& v) const;
    Vec4 operator*(const Vec4& v) const { return mult(v); }
    // m * (p, 1) without division by w.
    Vec3 mult(const Vec3& p) const;
    Vec3 operator*(const Vec3& p) const { return mult(p); }
    // m * (d, 0).
    Vec3 multWithoutTranslate(const Vec3& d) const;
    // m * (p, 1) divided by its w (IEEE rules when w is 0).
    Vec3 multAndProject(const Vec3& p) const;
    float determinant() const;
    float getMaxScaleOnAxis() const;

    void setTranslate(const Vec3& t);
    void setTranslate(float x, float y, float z);
    void setScale(const Vec3& s);
    void setScale(float x, float y, float z);
    // Right-handed rotation about the normalised axis.
    void setRotation(float angle, float x, float y, float z);
    void setRotation(float angle, const Vec3& axis);
    void setXRotation(float a);
    void setYRotation(float a);
    void setZRotation(float a);
    void setWithQuaternion(const Quaternion& q);
    void setPerspective(float fovy, float aspect, float zNear, float zFar);
    void setFrustum(float left, float right, float bottom, float top, float zNear, float zFar);
    // Note the order: top before bottom.
    void setOrtho(float left, float right, float top, float bottom, float zNear, float zFar);
    // Sets only the upper-left 3x3: the camera axes looking from eye to target.
    void setLookAt(Vec3 eye, Vec3 target, Vec3 up);
    void setLookAt(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ, float upX,
                   float upY, float upZ);

    // Each multiplies on the right: the new step acts first on points.
    void translate(float x, float y, float z);
    void translate(const Vec3& t);
    void translate(const Vec4& t);
    void scale(float x, float y, float z);
    void scale(const Vec3& s);
    void scale(const Vec4& s);
    void rotate(float angle, float x, float y, float z);
    void rotate(float angle, const Vec3& axis);
    void rotate(float angle, const Vec4& axis);
    void rotateX(float a);
    void rotateY(float a);
    void rotateZ(float a);

    // T(position) * R(q) * S(scale).
    void compose(const Vec3& position, const Quaternion& q, const Vec3& scale);
    // T(position) * R(q) * T(-scale * anchor) * S(scale).
    void compose(const Vec3& anchor, const Vec3& position, const Quaternion& q, const Vec3& scale);
    void decompose(Vec3& position, Quaternion& q, Vec3& scale) const;
    // Position of the anchor point instead of the translation.
    void decompose(const Vec3& anchor, Vec3& position, Quaternion& q, Vec3& scale) const;

    // False, with out the identity, when the determinant is exactly 0.
    bool getInverse(Mat4& out) const;

    // Top-left origin, y down, z into the screen to the centred GL frame:
    // (x, y, z) maps to (x - width/2, height/2 - y, -z).
    static Mat4 getAEToGLConversionMatrix(float width, float height);
};

}  // namespace Core
}  // namespace Orvanta
