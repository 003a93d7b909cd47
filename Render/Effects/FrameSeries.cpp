/*
 * Creates a shader from two stage texts with fixed attribute slots; the caller owns the raw
 * pointer it returns.
 */
#include "Effects/FrameSeries.h"

#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

GLShader* newPositionUvShader(const std::string& vertex, const std::string& fragment) {
    auto* shader = new GLShader(vertex, fragment);
    shader->addAttributeBinding("position", 0);
    shader->addAttributeBinding("input_uv", 1);
    return shader;
}

}  // namespace Core
}  // namespace Orvanta
