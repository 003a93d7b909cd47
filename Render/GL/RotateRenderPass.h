// Turns a texture by a multiple of a quarter turn into a texture of its
// own; quarter and three-quarter turns swap width and height.
#pragma once

#include <cstdint>

#include "GL/RenderPass.h"

namespace Orvanta {
namespace Core {

class GLShader;

// Quarter turns.
enum RotationType : int32_t {
    kRotation0 = 0,
    kRotation90 = 1,
    kRotation180 = 2,
    kRotation270 = 3,
};

class RotateRenderPass : public RenderPass {
public:
    // width and height are the input's size.
    RotateRenderPass(int width, int height, RotationType type);
    // The nearest quarter turn of the angle.
    RotateRenderPass(int width, int height, int degrees);
    RotateRenderPass(const RotateRenderPass&) = delete;
    RotateRenderPass& operator=(const RotateRenderPass&) = delete;
    ~RotateRenderPass() override;

    static RotationType rotationTypeForDegrees(int degrees);

    RotationType rotationType() const { return mRotationType; }
    // The destination's texture; 0 before the first draw.
    unsigned int getRotatedTexture() const;

    void prepareForFrame(const TimeUnit& time) override;
    void unprepare() override;
    void drawSelf(GLTexture texture, const TimeUnit& time) override;

private:
    void releaseGL();

    RotationType mRotationType;
    unsigned int mVertexBuffer = 0;
    GLShader* mProgram = nullptr;
    GLRenderDestination* mRotatedDestination = nullptr;
};

}  // namespace Core
}  // namespace Orvanta
