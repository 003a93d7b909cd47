/*
 * Writes the GLSL statements of a one-dimensional weighted blur and attaches textures to the
 * destination it draws through. The declaration, the vertex assignments and the fragment reads
 * share one numbering of the coordinate array, so all three must be given the same kernel. It
 * keeps no state; the calling code supplies the surrounding shader, including the texelOffset and
 * viewSize uniforms.
 */
#include "Effects/BlurPassSupport.h"

#include "GL/Driver.h"
#include "GL/GLFrameBufferManager.h"
#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

namespace {

std::string element(size_t index) {
    return "blurCoordinates[" + std::to_string(index) + "]";
}

}  // namespace

// The index given to element here is the array's length: one centre plus two entries per pair, so
// 4 varying pairs declare blurCoordinates[9].
std::string BlurPassSupport::coordinatesDeclaration(const GaussianKernel& kernel) {
    return "varying highp vec2 " + element(2 * kernel.varyingPairs() + 1) + ";\n";
}

std::string BlurPassSupport::vertexCoordinates(const GaussianKernel& kernel, const std::string& base) {
    std::string text =
        "    highp vec2 singleStepOffset = vec2(texelOffset.x / viewSize.x, texelOffset.y / viewSize.y);\n";
    text += "    " + element(0) + " = " + base + ";\n";
    // Pair 0 fills elements 1 and 2, pair 1 fills 3 and 4. fragmentSums reads them by the same
    // formula, so the two loops must change together.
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
    // An empty kernel still leaves sum declared, so the caller's later use of it compiles and
    // yields zero.
    if (kernel.weights.empty()) {
        return text;
    }
    text += "    sum += " + read(element(0)) + " * " + GaussianKernel::glslFloat(kernel.weights[0]) + ";\n";
    for (size_t k = 0; k < kernel.varyingPairs(); ++k) {
        const std::string weight = GaussianKernel::glslFloat(kernel.pairWeights[k]);
        text += "    sum += " + read(element(2 * k + 1)) + " * " + weight + ";\n";
        text += "    sum += " + read(element(2 * k + 2)) + " * " + weight + ";\n";
    }
    // Pairs that have no varying compute their coordinates in the fragment stage. With 6 pairs and
    // 4 varying ones, pairs 0 to 3 use elements 1 to 8, while 4 and 5 are offset from element 0.
    // The step is declared only in this case, and then the fragment stage needs both uniforms too.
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

bool BlurPassSupport::attach(GLRenderDestination* destination, unsigned int texture) {
    if (!destination) {
        return false;
    }
    if (destination->ownsTexture()) {
        DNLogError("Blur pass: the destination owns its texture; borrow it before drawing through it");
        return false;
    }
    // On a true return this framebuffer stays bound, so the caller's next draw goes into the
    // attached texture.
    Driver::GL()->glBindFramebuffer(GL_FRAMEBUFFER, destination->framebuffer());
    destination->setTexture(texture, false, true);
    return true;
}

}  // namespace Core
}  // namespace Orvanta
