/*
 * Finds the rectangle of a layer's content that can show in the composition, and copies such a
 * rectangle out of a texture. VisibleRegion::compute takes the composition's corners back into
 * content pixels, boxes them and has alignSpan snap each axis; it keeps no state. RegionCopy::copy
 * draws the rectangle as one textured quad into its own destination, pushed on the framebuffer
 * stack for the draw. Destination, shader and vertex buffer are built when needed and kept until
 * release, which the destructor also runs, so both need a current GL context.
 */
#include "Composition/VisibleRegion.h"

#include <algorithm>
#include <cmath>

#include "GL/Driver.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

namespace {

// The region's texture coordinates: v counts from the bottom row, as GL
// does; a flipped source is turned around by the flip uniform.
const char* const kVertexShader =
    "attribute vec2 position;\n"
    "attribute vec2 inCoords;\n"
    "uniform highp vec4 region;\n"
    "uniform lowp float flip;\n"
    "varying highp vec2 textureCoords;\n"
    "void main() {\n"
    "    highp vec2 t = region.xy + inCoords * region.zw;\n"
    "    textureCoords = vec2(t.x, t.y * sign(flip) + step(flip, 0.0));\n"
    "    gl_Position = vec4(position, 0.0, 1.0);\n"
    "}\n";

const char* const kFragmentShader =
    "varying highp vec2 textureCoords;\n"
    "uniform sampler2D source;\n"
    "void main() {\n"
    "    gl_FragColor = texture2D(source, textureCoords);\n"
    "}\n";

const float kQuad[16] = {
    -1, 1, 0, 1,  //
    -1, -1, 0, 0,  //
    1, -1, 1, 0,  //
    1, 1, 1, 1,  //
};

// [low, high) widened outward to multiples of step inside [0, size), at
// least step long where size allows.
void alignSpan(double low, double high, int size, int step, int& start, int& length) {
    // With size 1000 and step 64, low 298 and high 552 give first 256 and last 576, so start 256
    // and length 320.
    const double first = std::floor(std::max(0.0, low) / step) * step;
    double last = std::ceil(std::min(static_cast<double>(size), high) / step) * step;
    // A span wholly outside the content still yields one step at the nearer edge: low -500 and
    // high -300 give first 0 and last -256, which is raised to 64.
    last = std::max(last, first + step);
    // Near the far edge start backs up to keep a full step, so it need not be a multiple of step:
    // size 100, step 64 and low 90 give start 36 and length 64. Clamping is done in double because
    // a huge bound would not fit the int cast.
    start = static_cast<int>(std::min(first, static_cast<double>(std::max(0, size - step))));
    const int end = static_cast<int>(std::min(last, static_cast<double>(size)));
    start = std::max(0, std::min(start, end - 1));
    length = end - start;
}

}  // namespace

bool VisibleRegion::compute(const Vec2& origin, const Vec2& alongX, const Vec2& alongY, const Vec2i& size,
                            const Vec2i& compSize, float screenMargin, float reach, int step,
                            ContentRegion& region) {
    if (size.x <= 0 || size.y <= 0 || step <= 0) {
        return false;
    }
    const double det = static_cast<double>(alongX.x) * alongY.y - static_cast<double>(alongX.y) * alongY.x;
    // A determinant near zero means the two axes are parallel or one has collapsed, so the
    // divisions below would have no usable result.
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) {
        return false;
    }
    // The composition's corners in content pixels.
    const double m = std::max(0.0f, screenMargin);
    const double corners[4][2] = {{-m, -m}, {compSize.x + m, -m}, {compSize.x + m, compSize.y + m},
                                  {-m, compSize.y + m}};
    double low[2] = {HUGE_VAL, HUGE_VAL};
    double high[2] = {-HUGE_VAL, -HUGE_VAL};
    // Solves corner = origin + x * alongX + y * alongY by Cramer's rule. The inverse is affine
    // too, so the four corners bound the whole area even under rotation or skew.
    for (const auto& corner : corners) {
        const double dx = corner[0] - origin.x;
        const double dy = corner[1] - origin.y;
        const double x = (dx * alongY.y - dy * alongY.x) / det;
        const double y = (dy * alongX.x - dx * alongX.y) / det;
        if (!std::isfinite(x) || !std::isfinite(y)) {
            return false;
        }
        low[0] = std::min(low[0], x);
        low[1] = std::min(low[1], y);
        high[0] = std::max(high[0], x);
        high[1] = std::max(high[1], y);
    }
    const double widen = std::max(0.0f, reach) + 1.0;
    alignSpan(low[0] - widen, high[0] + widen, size.x, step, region.origin.x, region.size.x);
    alignSpan(low[1] - widen, high[1] + widen, size.y, step, region.origin.y, region.size.y);
    // The region is filled in even when the result is false because it covers the whole content;
    // the earlier exits leave it untouched.
    return region.size.x > 0 && region.size.y > 0 && (region.size.x < size.x || region.size.y < size.y);
}

RegionCopy::~RegionCopy() {
    release();
}

void RegionCopy::release() {
    delete mDestination;
    mDestination = nullptr;
    delete mShader;
    mShader = nullptr;
    if (mVertexBuffer != 0) {
        Driver::GL()->glDeleteBuffers(1, &mVertexBuffer);
        mVertexBuffer = 0;
    }
}

GLTexture RegionCopy::copy(GLTexture source, const Vec2i& sourceSize, const ContentRegion& region,
                           GLFrameBufferManager* buffers) {
    // Only emptiness is tested here: the region must already lie inside sourceSize, as compute
    // leaves it for the same size.
    if (source.id == 0 || !buffers || sourceSize.x <= 0 || sourceSize.y <= 0 || region.size.x <= 0 ||
        region.size.y <= 0) {
        return GLTexture();
    }
    OpenGLSuite* gl = Driver::GL();
    if (!mDestination || mDestination->width() != region.size.x || mDestination->height() != region.size.y) {
        delete mDestination;
        mDestination = new GLRenderDestination(region.size.x, region.size.y, -1, true, -1);
    }
    if (!mShader) {
        mShader = new GLShader(kVertexShader, kFragmentShader);
        mShader->addAttributeBinding("position", 0);
        mShader->addAttributeBinding("inCoords", 1);
    }
    if (mVertexBuffer == 0) {
        gl->glGenBuffers(1, &mVertexBuffer);
        gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
        gl->glBufferData(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
        gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    buffers->pushDestination(mDestination);
    // The quad must replace what the kept destination holds from an earlier copy, alpha included,
    // not mix with it.
    gl->glDisable(GL_BLEND);
    mShader->useProgram();
    const bool drawn = mShader->program() != 0;
    if (drawn) {
        const float w = static_cast<float>(sourceSize.x);
        const float h = static_cast<float>(sourceSize.y);
        gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
        mShader->setAttribute2fv(0, nullptr, 16);
        mShader->setAttribute2fv(1, reinterpret_cast<const float*>(2 * sizeof(float)), 16);
        // Region rows count from the top but v from the bottom: in a source 400 high, rows 100 to
        // 199 give an offset of 0.5 and a height of 0.25.
        mShader->setUniform4f("region", static_cast<float>(region.origin.x) / w,
                              static_cast<float>(sourceSize.y - region.origin.y - region.size.y) / h,
                              static_cast<float>(region.size.x) / w, static_cast<float>(region.size.y) / h);
        // In the vertex shader 1 leaves v as it is, while -1 turns it into 1 - v.
        mShader->setUniform1f("flip", source.flip ? -1.0f : 1.0f);
        mShader->setUniformTexture("source", GL_TEXTURE_2D, static_cast<int>(source.id), 0);
        gl->glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        mShader->disableVertexAttributeArray(0);
        mShader->disableVertexAttributeArray(1);
        gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
    }
    // Pops even when the program failed and nothing was drawn, so that the push above stays
    // balanced.
    buffers->popDestination(false);
    GLTexture out;
    out.id = drawn ? mDestination->grabTextureForRead(false) : 0;
    return out;
}

}  // namespace Core
}  // namespace Orvanta
