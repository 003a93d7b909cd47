// The chroma of the keys: the fixed RGB-to-YUV matrix (rows luma, U, V and
// (0, 0, 0, 1), applied to (r, g, b, 1)), the (U, V) of a colour on the CPU,
// and the same matrix and the masks of a key written as shader text.
#pragma once

#include <string>

#include "Base/Color.h"
#include "Base/Mat4.h"
#include "Base/Vec2.h"

namespace Orvanta {
namespace Core {

class KeyChroma {
public:
    // The matrix, built once from its rows.
    static const Mat4& matrix();
    // (U, V) of the colour's rgb.
    static Vec2 of(const Color& color);

    // GLSL: the matrix as the constant "keyMatrix" and "vec2 chromaOf(vec4)".
    static std::string shaderFunctions();
    // GLSL statements that key colour "c" by the distance "d": the alpha
    // and spill masks from the uniforms "similarity", "smoothness" and
    // "spill" (ramps to the power 1.5), alpha scaled, colour pulled to grey.
    static const char* const kMaskStatements;
};

}  // namespace Core
}  // namespace Orvanta
