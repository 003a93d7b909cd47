// The vertex store of a drawable shape: one vector of 24-byte vertices that
// the fill and stroke caches share through ranges, uploaded into one GL
// array buffer.
#pragma once

#include <vector>

#include "Base/CacheableObject.h"
#include "Base/Range.h"
#include "Common.h"
#include "GL/GLBase.h"

namespace Orvanta {
namespace Core {

// Attribute 0 reads x, y, z; attribute 1 reads u, v, w.
struct ShapeBufferVertex {
    float x;
    float y;
    float z;
    // Across-edge coverage coordinate: 0 and 1 at the outer edges of a
    // fringe or stroke, 0.5 on the contour.
    float u;
    // 1, except 0 at the outer end of a butt cap's fringe.
    float v;
    float w;

    // Writes (x, y, 0, u, v, 1).
    static void SetVertex(ShapeBufferVertex* vertex, float x, float y, float u, float v);
};

static_assert(sizeof(ShapeBufferVertex) == 24, "shape vertices are 24 bytes, tightly packed");

class ShapeVertexBuffer : public CacheableObject, public GLBase {
public:
    ShapeVertexBuffer();
    // Deletes the GL buffer; the context must be current when it exists.
    ~ShapeVertexBuffer() override;
    DN_DISALLOW_COPY(ShapeVertexBuffer);

    // Uploads the store into the bound array buffer.
    void cache() override;

    // Appends r->second zeroed vertices and records r (not owned), whose
    // first becomes the index of its first vertex.
    void allocShaderVertices(Range* r);
    // Erases the vertices of a recorded range and moves the later ranges
    // down; an unknown range changes nothing. r itself is left as it is.
    void removeShaderVertices(Range* r);
    // Copies count floats (count / 6 vertices) from src over the store from
    // vertex index on; throws std::out_of_range when they do not fit.
    void fillShaderVertices(int index, ShapeBufferVertex* src, int count);
    // Marks the store dirty; null (logged) for an index outside it.
    ShapeBufferVertex* getShaderVertex(int i);
    // Creates the GL buffer on first use, binds it and uploads after any
    // change.
    void bindShaderVertexBuffer();
    // The store's size in floats.
    int getShaderVertexBufferOffset() const;
    // Empties the store and the range list.
    void flush();

    std::vector<ShapeBufferVertex>& getShaderVertices() { return mShaderVerts; }
    const std::vector<Range*>& getRanges() const { return mRanges; }
    int buffer() const { return mBuffer; }

private:
    std::vector<ShapeBufferVertex> mShaderVerts;
    std::vector<Range*> mRanges;
    int mBuffer;
};

}  // namespace Core
}  // namespace Orvanta
