// What the separable blur passes share: the statements of their generated
// stages (the coordinates carried by varyings, the weighted reads) and
// attaching a texture to the destination they draw through.
#pragma once

#include <functional>
#include <string>

#include "Effects/GaussianKernel.h"

namespace Orvanta {
namespace Core {

class GLRenderDestination;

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

    // Binds the destination's framebuffer and attaches texture (not owned).
    // A destination that owns its texture would delete it: nothing is done
    // then and false is returned (the caller borrows it first).
    static bool attach(GLRenderDestination* destination, unsigned int texture);
};

}  // namespace Core
}  // namespace Orvanta
