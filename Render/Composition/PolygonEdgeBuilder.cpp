/*
 * Offsets a polygon's corners to both sides along their mitres and weaves the two rings into one
 * triangle strip. Both input pointers must be set before build(), which first drops the former
 * output and leaves it empty if the input does not fit.
 */
#include "Composition/PolygonEdgeBuilder.h"

namespace Orvanta {
namespace Core {

namespace {

constexpr float kMinEdgeWidth = 2e-6f;

Vec2 normalized(Vec2 v) {
    v.normalize();
    return v;
}

void appendVertex(std::vector<float>& out, const Vec2& p, const Vec4& t) {
    out.push_back(p.x);
    out.push_back(p.y);
    out.push_back(t.x);
    out.push_back(t.y);
    out.push_back(t.z);
    out.push_back(t.w);
}

}  // namespace

void PolygonEdgeBuilder::setTextureCoordsBuffer3(std::vector<Vec3>* coords) {
    mTextureCoords = coords;
    mInnerTextureCoords.clear();
    mOuterTextureCoords.clear();
}

void PolygonEdgeBuilder::clear() {
    mInnerVertices.clear();
    mOuterVertices.clear();
    mInnerTextureCoords.clear();
    mOuterTextureCoords.clear();
    mResult.clear();
}

void PolygonEdgeBuilder::build() {
    clear();
    // The comparison is negated so that a NaN width is refused as well.
    if (!(mEdgeWidth > kMinEdgeWidth) || !mVertexBuffer || !mTextureCoords || mTextureCoords->empty() ||
        mTextureCoords->size() != mVertexBuffer->size() || mVertexBuffer->size() < 3) {
        return;
    }
    const std::vector<Vec2>& v = *mVertexBuffer;
    const size_t n = v.size();
    const float half = 0.5f * mEdgeWidth;
    mInnerVertices.reserve(n);
    mOuterVertices.reserve(n);
    mInnerTextureCoords.reserve(n);
    mOuterTextureCoords.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const Vec2& previous = v[(i + n - 1) % n];
        const Vec2& next = v[(i + 1) % n];
        Vec2 d1 = normalized(v[i] - previous);
        Vec2 d2 = normalized(next - v[i]);
        // Left normals of the two edges. The inner ring falls inside when the interior lies left
        // of the walking direction, as with (0,0), (1,0), (1,1), (0,1).
        Vec2 q1(-d1.y, d1.x);
        Vec2 q2(-d2.y, d2.x);
        Vec2 miter = normalized(q1 + q2);
        // Stretches the offset so that both edges move by half: at a right angle with half = 0.5
        // the dot product is 0.707 and the length 0.707.
        float length = half / miter.dot(q2);
        mInnerVertices.push_back(v[i] + miter * length);
        mOuterVertices.push_back(v[i] - miter * length);
        const Vec3& t = (*mTextureCoords)[i];
        mInnerTextureCoords.emplace_back(t.x, t.y, t.z, 1.0f);
        mOuterTextureCoords.emplace_back(t.x, t.y, t.z, 0.0f);
    }
    mResult.reserve(12 * (n + 1));
    // k = n wraps to corner 0 to close the strip; 4 corners give 10 vertices, 60 floats.
    for (size_t k = 0; k <= n; ++k) {
        size_t i = k % n;
        appendVertex(mResult, mOuterVertices[i], mOuterTextureCoords[i]);
        appendVertex(mResult, mInnerVertices[i], mInnerTextureCoords[i]);
    }
}

}  // namespace Core
}  // namespace Orvanta
