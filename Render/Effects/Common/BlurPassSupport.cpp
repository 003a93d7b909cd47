/*
 * Builds the GLSL for symmetric blur kernels and handles the GL state around drawing with it. The
 * vertex and fragment text share the blurCoordinates array: the first varyingPairs pairs get their
 * coordinates from the vertex stage, the rest are computed per fragment. The drawing helpers
 * expect one vertex layout, with newShader naming the slots that bindQuad fills and unbindQuad
 * clears.
 */
#include "Effects/Common/BlurPassSupport.h"

#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLShader.h"
#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

namespace {

std::string element(size_t index) {
    return "blurCoordinates[" + std::to_string(index) + "]";
}

}  // namespace

std::string BlurPassSupport::coordinatesDeclaration(const GaussianKernel& kernel) {
    // Both stages need this same declaration, as varyings are linked by name and type. Three pairs
    // give seven elements: the centre and two sides for each pair.
    return "varying highp vec2 " + element(2 * kernel.varyingPairs() + 1) + ";\n";
}

std::string BlurPassSupport::vertexCoordinates(const GaussianKernel& kernel, const std::string& base) {
    std::string text =
        "    highp vec2 singleStepOffset = vec2(texelOffset.x / viewSize.x, texelOffset.y / viewSize.y);\n";
    text += "    " + element(0) + " = " + base + ";\n";
    // Pair k = 1 fills elements 3 and 4, the order fragmentSums relies on.
    for (size_t k = 0; k < kernel.varyingPairs(); ++k) {
        const std::string offset = GaussianKernel::glslFloat(kernel.pairOffsets[k]);
        text += "    " + element(2 * k + 1) + " = " + base + " + singleStepOffset * " + offset + ";\n";
        text += "    " + element(2 * k + 2) + " = " + base + " - singleStepOffset * " + offset + ";\n";
    }
    return text;
}

std::string BlurPassSupport::fragmentSums(const GaussianKernel& kernel,
                                          const std::function<std::string(const std::string&)>& read) {
    std::string text = "    vec4 sum = vec4(0.0);\n";
    // An empty kernel has no weights[0] to read, so the generated sum stays zero.
    if (kernel.weights.empty()) {
        return text;
    }
    text += "    sum += " + read(element(0)) + " * " + GaussianKernel::glslFloat(kernel.weights[0]) + ";\n";
    for (size_t k = 0; k < kernel.varyingPairs(); ++k) {
        const std::string weight = GaussianKernel::glslFloat(kernel.pairWeights[k]);
        text += "    sum += " + read(element(2 * k + 1)) + " * " + weight + ";\n";
        text += "    sum += " + read(element(2 * k + 2)) + " * " + weight + ";\n";
    }
    // With 9 pairs of which 7 are carried by varyings, pairs 7 and 8 are handled here. The
    // fragment stage must then declare texelOffset and viewSize itself.
    if (kernel.pairCount() > kernel.varyingPairs()) {
        text +=
            "    highp vec2 singlStepOffset = vec2(texelOffset.x / viewSize.x, texelOffset.y / "
            "viewSize.y);\n";
        for (size_t k = kernel.varyingPairs(); k < kernel.pairCount(); ++k) {
            const std::string offset = GaussianKernel::glslFloat(kernel.pairOffsets[k]);
            const std::string weight = GaussianKernel::glslFloat(kernel.pairWeights[k]);
            text +=
                "    sum += " + read(element(0) + " + singlStepOffset * " + offset) + " * " + weight + ";\n";
            text +=
                "    sum += " + read(element(0) + " - singlStepOffset * " + offset) + " * " + weight + ";\n";
        }
    }
    return text;
}

void BlurPassSupport::scaleFromPixels(float pixels, float& sigma, float& blurScale, int64_t& radius) {
    sigma = GaussianKernel::roundSize(pixels);
    blurScale = sigma;
    // Taken from the rounded sigma, not from pixels, so sizes that round alike share one radius.
    radius = GaussianKernel::sampleRadius(sigma);
}

GLShader* BlurPassSupport::newShader(const std::string& vertex, const std::string& fragment) {
    // The caller receives a raw pointer and has to delete it.
    auto* shader = new GLShader(vertex, fragment);
    shader->addAttributeBinding("position", 0);
    shader->addAttributeBinding("input_uv", 1);
    return shader;
}

void BlurPassSupport::bindQuad(GLShader& shader, unsigned int buffer) {
    // Four floats of 4 bytes make a vertex, with u and v starting at byte 8. The buffer is bound
    // first because the pointers are then taken as byte offsets into it, nullptr meaning the
    // start.
    constexpr int kStride = 16;
    Driver::GL()->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    shader.setAttribute2fv(0, nullptr, kStride);
    shader.setAttribute2fv(1, reinterpret_cast<const float*>(2 * sizeof(float)), kStride);
}

void BlurPassSupport::unbindQuad(GLShader& shader) {
    shader.disableVertexAttributeArray(0);
    shader.disableVertexAttributeArray(1);
    OpenGLSuite* gl = Driver::GL();
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Acts on the active texture unit, so unit 0 has to be active when this is called.
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}

void BlurPassSupport::followSize(unsigned int& texture, Vec2i& current, const Vec2i& size) {
    // A matching texture keeps its contents; a change of size discards them. A texture of 0 never
    // matches, so a creation that yielded 0 is tried again on the next call.
    if (texture != 0 && size == current) {
        return;
    }
    if (texture != 0) {
        Driver::GL()->glDeleteTextures(1, &texture);
    }
    texture = CreateTexture(size.x, size.y, true, nullptr);
    current = size;
}

bool BlurPassSupport::attach(GLRenderDestination* destination, unsigned int texture) {
    if (!destination) {
        return false;
    }
    // Tested before any GL call, so a refusal leaves the current framebuffer binding as it was. On
    // success the earlier binding is not restored, and the caller draws straight into the
    // destination.
    if (destination->ownsTexture()) {
        DNLogError("Blur pass: the destination owns its texture; borrow it before drawing through it");
        return false;
    }
    Driver::GL()->glBindFramebuffer(GL_FRAMEBUFFER, destination->framebuffer());
    destination->setTexture(texture, false, true);
    return true;
}

}  // namespace Core
}  // namespace Orvanta
