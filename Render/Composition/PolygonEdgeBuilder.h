// Builds a thin band along a polygon's border for anti-aliased edges: an
// inner and an outer ring half the edge width inside and outside each
// corner, and a triangle strip between them whose vertices carry the
// corner's texture coordinate and a coverage of 1 (inner) or 0 (outer).
#pragma once

#include <vector>

#include "Base/Vec2.h"
#include "Base/Vec3.h"
#include "Base/Vec4.h"

namespace Orvanta {
namespace Core {

class PolygonEdgeBuilder {
public:
    PolygonEdgeBuilder() = default;

    // Stored 1 % wider than asked.
    void setEdgeWidth(float width) { mEdgeWidth = width * 1.01f; }
    float edgeWidth() const { return mEdgeWidth; }
    // The polygon's corners in order; not owned.
    void setVertexBuffer(std::vector<Vec2>* vertices) { mVertexBuffer = vertices; }
    // One (u, v, w) per corner; not owned. Empties the texture-coordinate
    // outputs.
    void setTextureCoordsBuffer3(std::vector<Vec3>* coords);
    size_t textureCoordSize() const { return mTextureCoords ? mTextureCoords->size() : 0; }

    // Empties every output.
    void clear();
    // Nothing is built for fewer than 3 corners, an edge width of at most
    // 2e-6, or a texture-coordinate list of another length.
    void build();

    // Six floats a vertex: x, y, u, v, w, coverage; 2 * (n + 1) vertices
    // alternating outer and inner, closing on the first pair.
    const std::vector<float>& result() const { return mResult; }
    const std::vector<Vec2>& innerVertices() const { return mInnerVertices; }
    const std::vector<Vec2>& outerVertices() const { return mOuterVertices; }

private:
    std::vector<Vec2>* mVertexBuffer = nullptr;
    std::vector<Vec3>* mTextureCoords = nullptr;
    std::vector<Vec2> mInnerVertices;
    std::vector<Vec2> mOuterVertices;
    std::vector<Vec4> mInnerTextureCoords;
    std::vector<Vec4> mOuterTextureCoords;
    std::vector<float> mResult;
    float mEdgeWidth = 1.0f;
};

}  // namespace Core
}  // namespace Orvanta
