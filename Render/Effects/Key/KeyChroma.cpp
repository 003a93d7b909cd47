/*
 * Holds one colour matrix for CPU and shader use, so a key colour and the pixels compared with it
 * get matching chroma.
 */
#include "Effects/Key/KeyChroma.h"

#include "Base/Vec4.h"
#include "Effects/Common/GaussianKernel.h"

namespace Orvanta {
namespace Core {

const Mat4& KeyChroma::matrix() {
    static const Mat4 kMatrix(Vec4(0.182586f, 0.614231f, 0.062007f, 0.062745f),
                              Vec4(-0.100644f, -0.338572f, 0.439216f, 0.501961f),
                              Vec4(0.439216f, -0.398942f, -0.040274f, 0.501961f), Vec4(0, 0, 0, 1), true);
    return kMatrix;
}

// The last column adds the offsets: pure green gives about (0.163, 0.103), while the U and V
// weights cancel for greys, leaving about 0.502 in both.
Vec2 KeyChroma::of(const Color& color) {
    const Vec4 yuv = matrix().mult(Vec4(color.r(), color.g(), color.b(), 1.0f));
    return Vec2(yuv.y, yuv.z);
}

std::string KeyChroma::shaderFunctions() {
    // GLSL's mat4 takes its values column by column, the matrix's memory order.
    std::string text = "const mat4 keyMatrix = mat4(";
    const Mat4& m = matrix();
    for (int i = 0; i < 16; ++i) {
        text += (i == 0 ? "" : ", ") + GaussianKernel::glslFloat(m.m[i]);
    }
    text +=
        ");\n"
        "vec2 chromaOf(vec4 c) {\n"
        "    return (keyMatrix * vec4(c.rgb, 1.0)).yz;\n"
        "}\n";
    return text;
}

// Smoothness and spill are divisors and must not be 0. With similarity 0.4, smoothness 0.1 and d
// 0.45, the ramp is 0.5 and the alpha factor about 0.35; at or below the similarity the pixel
// becomes transparent and grey.
const char* const KeyChroma::kMaskStatements =
    "    float base = d - similarity;\n"
    "    float alphaMask = pow(clamp(base / smoothness, 0.0, 1.0), 1.5);\n"
    "    float spillMask = pow(clamp(base / spill, 0.0, 1.0), 1.5);\n"
    "    c.a *= alphaMask;\n"
    "    float grey = clamp(dot(c.rgb, vec3(0.2126, 0.7152, 0.0722)), 0.0, 1.0);\n"
    "    c.rgb = vec3(grey) * (1.0 - spillMask) + c.rgb * spillMask;\n";

}  // namespace Core
}  // namespace Orvanta
