// What the separable blur passes share: the statements of their generated
// stages (the coordinates carried by varyings, the weighted reads) and
// attaching a texture to the destination they draw through.
#pragma once

#include <functional>
#include <string>

#include "Base/Vec2i.h"
#include "Effects/Common/GaussianKernel.h"

namespace Orvanta {
namespace Core {

class GLRenderDestination;
class GLShader;

struct BlurPassSupport {
    // "varying highp vec2 blurCoordinates[2M + 1];" for M varying pairs.
    static std::string coordinatesDeclaration(const GaussianKernel& kernel);
    // Element 0 = base, elements 2k+1 and 2k+2 = base +- singleStepOffset
    // times offset k, for the varying pairs; singleStepOffset is declared.
    static std::string vertexCoordinates(const GaussianKernel& kernel, const std::string& base);
    // sum (declared vec4) = centre weight times read(element 0), plus the
    // pair weights times both reads of each pair; pairs past the varyings
    // read at element 0 +- singlStepOffset times their offset.
    static std::string fragmentSums(const GaussianKernel& kernel,
                                    const std::function<std::string(const std::string&)>& read);

    // Sigma and blur scale = the rounded size, and the radius of that sigma.
    static void scaleFromPixels(float pixels, float& sigma, float& blurScale, int64_t& radius);

    // A shader of the two stages with "position" at 0 and "input_uv" at 1.
    static GLShader* newShader(const std::string& vertex, const std::string& fragment);
    // With the program in use: binds the buffer of (x, y, u, v) vertices
    // to attributes 0 and 1; unbindQuad disables them and unbinds the
    // buffer and the texture of unit 0.
    static void bindQuad(GLShader& shader, unsigned int buffer);
    static void unbindQuad(GLShader& shader);
    // A texture of the size, made again (the old one deleted) when absent
    // or of another size.
    static void followSize(unsigned int& texture, Vec2i& current, const Vec2i& size);

    // Binds the destination's framebuffer and attaches texture (not owned).
    // A destination that owns its texture would delete it: nothing is done
    // then and false is returned (the caller borrows it first).
    static bool attach(GLRenderDestination* destination, unsigned int texture);
};

}  // namespace Core
}  // namespace Orvanta
