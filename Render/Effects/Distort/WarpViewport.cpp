/*
 * Sizes and places the output of a warp whose picture may reach outside its layer. growRecord
 * stores the bounding box of the warped picture in the layer's size record, and setUniforms later
 * reads that record to centre the vertices and fit the projection to the output. Record sizes are
 * in template pixels, while the GL limit and the uniforms are in pixels scaled by the render
 * settings, so both paths convert between them.
 */
#include "Effects/Distort/WarpViewport.h"

#include <cmath>

#include "Composition/LayerSizeExtendData.h"
#include "Effects/Common/EffectData.h"
#include "GL/Driver.h"
#include "GL/GLShader.h"
#include "Log/corelog.h"
#include "Manager/RenderSettings.h"

namespace Orvanta {
namespace Core {

// For a box at (-10, -20) of 120 x 140, the offset uniform is (10, -20) and the corner (-10, -20)
// lands on (-60, 70), the top left of the centred output. With flip -1, t becomes q - t, which
// after the division by q is 1 - t / q; mirroring with 1 - t would be wrong wherever q is not 1.
std::string WarpViewport::vertexShader(const char* flipType) {
    return std::string(
               "attribute vec2 position;\n"
               "attribute vec4 inCoords;\n"
               "uniform highp vec2 viewPort;\n"
               "uniform vec2 offset;\n"
               "uniform mat4 projection;\n"
               "uniform ") +
           flipType +
           " flip;\n"
           "varying highp vec4 textureCoords;\n"
           "void main() {\n"
           "    vec2 point = vec2(position.x - viewPort.x * 0.5 + offset.x,\n"
           "                      viewPort.y * 0.5 - position.y + offset.y);\n"
           "    textureCoords = vec4(inCoords.x, inCoords.y * sign(flip) + step(flip, 0.0) * inCoords.z,\n"
           "                         inCoords.z, inCoords.w);\n"
           "    gl_Position = projection * vec4(point, 0.0, 1.0);\n"
           "}\n";
}

void WarpViewport::setUniforms(GLShader& shader, const LayerSizeExtendData& record,
                               const RenderSettings* settings, GLTexture texture) {
    Vec2 offset = record.totalOffset;
    Vec2i size = record.finalSize;
    if (settings) {
        offset = settings->convertByResolutionRatio(offset);
        size = settings->convertByResolutionRatio(size);
    }
    // The projection depends on the scaled size alone, so it is kept until that changes.
    if (size != mSize) {
        const float w = static_cast<float>(size.x);
        const float h = static_cast<float>(size.y);
        mProjection.setOrtho(-w / 2, w / 2, h / 2, -h / 2, -1, 100);
        mSize = size;
    }
    // The record's offset is y down and the shader's point is y up, hence the negated y.
    shader.setUniform2f("offset", offset.x, -offset.y);
    shader.setUniform1f("flip", texture.flip ? -1.0f : 1.0f);
    shader.setUniformMatrix4f("projection", mProjection, 1);
    shader.setUniform2f("viewPort", static_cast<float>(mSize.x), static_cast<float>(mSize.y));
    shader.setUniformTexture("texture_d1n", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
}

void WarpViewport::bindAttributes(GLShader& shader) {
    shader.setAttribute2fv(0, nullptr, kStride);
    shader.setAttribute4fv(1, reinterpret_cast<const float*>(2 * sizeof(float)), kStride);
}

void WarpViewport::unbindAttributes(GLShader& shader) {
    shader.disableVertexAttributeArray(0);
    shader.disableVertexAttributeArray(1);
}

int WarpViewport::textureLimit() {
    OpenGLSuite* gl = Driver::GL();
    if (!gl) {
        return 0;
    }
    GLint maxTexture = 0;
    GLint maxRenderbuffer = 0;
    gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    gl->glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
    // The output must fit both limits, so 8192 and 4096 give 4096. A renderbuffer limit of 0
    // counts as unknown and is ignored.
    return maxRenderbuffer > 0 && maxRenderbuffer < maxTexture ? maxRenderbuffer : maxTexture;
}

namespace {

// The largest template size whose scaled size stays within limit.
int clampSide(int side, int limit, const RenderSettings* settings, bool& clamped) {
    auto scaled = [settings](int v) { return settings ? settings->convertByResolutionRatio(v) : v; };
    // A limit of 0 means unknown and leaves the side as it is.
    if (limit <= 0 || scaled(side) <= limit) {
        return side;
    }
    clamped = true;
    const int ratio = settings ? settings->resolutionRatio() : 100;
    // Converts the limit back to template pixels: at ratio 50, a limit of 4096 allows a side of
    // 8192. The product is formed in double so it cannot overflow an int.
    int bounded = ratio > 0 ? EffectData::saturateInt(static_cast<double>(limit) * 100.0 / ratio) : limit;
    bounded = bounded < side ? bounded : side;
    // The conversion may round up, so the side is lowered until its scaled value really fits.
    while (bounded > 0 && scaled(bounded) > limit) {
        --bounded;
    }
    return bounded;
}

}  // namespace

bool WarpViewport::growRecord(LayerSizeExtendData& record, float x, float y, float width, float height,
                              const RenderSettings* settings, bool& limitLogged) {
    if (x == 0 && y == 0 && width == static_cast<float>(record.previousSize.x) &&
        height == static_cast<float>(record.previousSize.y)) {
        return false;
    }
    // The step is the change from the earlier total, so it must be computed before the total is
    // overwritten. With a total x of 5 and a box at x = -20, the step is 15 and the new total 20.
    record.stepOffset.set(-x - record.totalOffset.x, -y - record.totalOffset.y);
    record.totalOffset.set(-x, -y);
    Vec2i size(EffectData::saturateInt(std::fabs(width)), EffectData::saturateInt(std::fabs(height)));
    const int limit = textureLimit();
    bool clamped = false;
    size.x = clampSide(size.x, limit, settings, clamped);
    size.y = clampSide(size.y, limit, settings, clamped);
    if (clamped && !limitLogged) {
        DNLogError("Warped layer of %.0f x %.0f pixels exceeds the texture limit %d; its size is clamped",
                   static_cast<double>(std::fabs(width)), static_cast<double>(std::fabs(height)), limit);
        limitLogged = true;
    }
    record.finalSize = size;
    return true;
}

}  // namespace Core
}  // namespace Orvanta
