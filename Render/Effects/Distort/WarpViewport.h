// The pieces the warp effects (corner pin, Bezier warp) share: the
// pixel-space vertex stage, the orthographic projection of the effect's
// output rebuilt when its size changes, the uniforms of a warp draw, and
// the growth of the layer's size record to the bounding box of the warped
// picture.
#pragma once

#include <string>

#include "Base/Mat4.h"
#include "Base/Vec2i.h"
#include "GL/GLTexture.h"

namespace Orvanta {
namespace Core {

class GLShader;
class RenderSettings;
struct LayerSizeExtendData;

class WarpViewport {
public:
    // Floats a vertex: x, y (pixels, y down), s, t, q, coverage.
    static constexpr int kFloatsPerVertex = 6;
    static constexpr int kStride = kFloatsPerVertex * static_cast<int>(sizeof(float));

    // Pixel position to the centred, y-up point through "viewPort",
    // "offset" and "projection"; "textureCoords" = (s, t mirrored for
    // flip -1, q, coverage). flipType is the declaration of "flip".
    static std::string vertexShader(const char* flipType);

    WarpViewport() = default;
    // A copy builds its projection again.
    WarpViewport(const WarpViewport&) {}
    WarpViewport& operator=(const WarpViewport&) = delete;

    // With the program in use: "offset" from the record's total offset,
    // "viewPort" and "projection" from its final size (both at the
    // resolution of settings when given), "flip" from the texture and the
    // texture on unit 0 as "texture_d1n".
    void setUniforms(GLShader& shader, const LayerSizeExtendData& record, const RenderSettings* settings,
                     GLTexture texture);
    const Vec2i& size() const { return mSize; }
    const Mat4& projection() const { return mProjection; }

    // Points attribute 0 (x, y) and attribute 1 (s, t, q, coverage) into
    // the bound array buffer.
    static void bindAttributes(GLShader& shader);
    static void unbindAttributes(GLShader& shader);

    // Grows the record to the box at (x, y) of the size (template pixels of
    // the layer): false, record untouched, when the box is exactly the
    // input; otherwise the
    // step offset, the total offset and the truncated size, each side kept
    // within the GL texture limit at the resolution of settings (logged
    // once per logged flag).
    static bool growRecord(LayerSizeExtendData& record, float x, float y, float width, float height,
                           const RenderSettings* settings, bool& limitLogged);
    // The largest texture and renderbuffer side of the current context; 0
    // when it cannot be told.
    static int textureLimit();

private:
    Vec2i mSize;
    Mat4 mProjection{true};
};

}  // namespace Core
}  // namespace Orvanta
