/*
 * Keeps a shape's vertices in memory and mirrors them into one GL array buffer when it is bound.
 * Ranges are appended in store order and their owners' Range objects are edited in place, which
 * lets a cache find its vertices after another range has been removed. Each change marks the store
 * dirty, and bindShaderVertexBuffer triggers the upload.
 */
#include "GL/ShapeVertexBuffer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "GL/Driver.h"
#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

void ShapeBufferVertex::SetVertex(ShapeBufferVertex* vertex, float x, float y, float u, float v) {
    vertex->x = x;
    vertex->y = y;
    vertex->z = 0;
    vertex->u = u;
    vertex->v = v;
    vertex->w = 1;
}

// -1 means that no GL buffer has been created yet.
ShapeVertexBuffer::ShapeVertexBuffer() : mBuffer(-1) {}

ShapeVertexBuffer::~ShapeVertexBuffer() {
    if (mBuffer != -1) {
        OpenGLSuite* gl = Driver::GL();
        GLuint name = static_cast<GLuint>(mBuffer);
        gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
        gl->glDeleteBuffers(1, &name);
    }
}

void ShapeVertexBuffer::cache() {
    Driver::GL()->glBufferData(GL_ARRAY_BUFFER,
                               static_cast<GLsizeiptr>(mShaderVerts.size() * sizeof(ShapeBufferVertex)),
                               mShaderVerts.data(), GL_DYNAMIC_DRAW);
}

void ShapeVertexBuffer::allocShaderVertices(Range* r) {
    // Set even for an empty range, which is recorded too. The pointer stays in the list until it
    // is removed or flushed, so r must live that long. Growing the store can move it, which
    // invalidates vertex pointers obtained earlier.
    r->first = static_cast<int>(mShaderVerts.size());
    if (r->second > 0) {
        mShaderVerts.resize(mShaderVerts.size() + static_cast<size_t>(r->second),
                            ShapeBufferVertex{0, 0, 0, 0, 0, 0});
    }
    mRanges.push_back(r);
    markDirty();
}

void ShapeVertexBuffer::removeShaderVertices(Range* r) {
    auto it = std::find(mRanges.begin(), mRanges.end(), r);
    if (it == mRanges.end()) {
        return;
    }
    // List order equals store order, so only ranges after r shift. With sizes 10, 20 and 30,
    // removing the second moves the third from 30 to 10. r->second must still hold the size it was
    // allocated with.
    for (auto later = it + 1; later != mRanges.end(); ++later) {
        (*later)->first -= r->second;
    }
    mRanges.erase(it);
    size_t size = mShaderVerts.size();
    size_t begin = std::min(static_cast<size_t>(std::max(r->first, 0)), size);
    size_t end = std::min(begin + static_cast<size_t>(std::max(r->second, 0)), size);
    mShaderVerts.erase(mShaderVerts.begin() + static_cast<std::ptrdiff_t>(begin),
                       mShaderVerts.begin() + static_cast<std::ptrdiff_t>(end));
    markDirty();
}

void ShapeVertexBuffer::fillShaderVertices(int index, ShapeBufferVertex* src, int count) {
    const size_t floats = mShaderVerts.size() * 6;
    // index counts vertices but count counts floats. In a store of 10 vertices (60 floats), index
    // 8 accepts up to 12 floats; index 10 throws even for a count of 0.
    if (index < 0 || static_cast<size_t>(index) >= mShaderVerts.size() || count < 0 ||
        static_cast<size_t>(index) * 6 + static_cast<size_t>(count) > floats) {
        throw std::out_of_range("fillShaderVertices: outside the vertex store");
    }
    std::memcpy(reinterpret_cast<float*>(mShaderVerts.data()) + static_cast<size_t>(index) * 6, src,
                static_cast<size_t>(count) * sizeof(float));
    markDirty();
}

ShapeBufferVertex* ShapeVertexBuffer::getShaderVertex(int i) {
    // The caller may write through the returned pointer unnoticed, so the store is marked dirty up
    // front, even for a mere read.
    markDirty();
    if (i >= 0 && static_cast<size_t>(i) < mShaderVerts.size()) {
        return &mShaderVerts[static_cast<size_t>(i)];
    }
    DNLogInfo("mShaderVerts out of range");
    return nullptr;
}

void ShapeVertexBuffer::bindShaderVertexBuffer() {
    OpenGLSuite* gl = Driver::GL();
    if (mBuffer == -1) {
        GLuint name = 0;
        gl->glGenBuffers(1, &name);
        mBuffer = static_cast<int>(name);
        // A new GL buffer has no contents, so an upload is forced even if the vertices have not
        // changed.
        markDirty();
    }
    // Binding comes before the update because cache() uploads into whichever array buffer is
    // bound.
    gl->glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(mBuffer));
    updateCache();
}

int ShapeVertexBuffer::getShaderVertexBufferOffset() const {
    return static_cast<int>(mShaderVerts.size() * 6);
}

void ShapeVertexBuffer::flush() {
    // The GL buffer is kept for reuse, and the owners' Range objects keep their old values until
    // they are allocated again.
    mShaderVerts.clear();
    mRanges.clear();
    markDirty();
}

}  // namespace Core
}  // namespace Orvanta
