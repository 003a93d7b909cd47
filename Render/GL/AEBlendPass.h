// Draws a texture as a rectangle placed by an affine transform in view
// pixels (origin top left, y down) into the bound framebuffer, blended in
// the shader over a texture of what lies below.
#pragma once

#include "Base/Affine.h"
#include "Base/Mat4.h"
#include "GL/BlendModes.h"
#include "GL/RenderPass.h"

namespace Orvanta {
namespace Core {

class GLShader;

class AEBlendPass : public RenderPass {
public:
    explicit AEBlendPass(RenderLayer* parent);
    // Same parent and settings, the projection of the other's view size; no
    // GL objects.
    AEBlendPass(const AEBlendPass& other);
    AEBlendPass& operator=(const AEBlendPass&) = delete;
    ~AEBlendPass() override;

    // What lies below, sampled at the fragment's screen position; name 0
    // for none.
    void setPreviousTexture(GLTexture texture);
    void setBlendMode(BlendMode mode);
    // The rectangle's size before the transform.
    void setSourceTextureSize(int width, int height);
    void setTransForm(Affine transform) { mTransform = transform; }
    void setAlpha(float alpha) { mAlpha = alpha; }
    void setProjection(const Mat4& projection) { mProjection = projection; }
    // A new size sets the projection to the centred orthographic one.
    void setViewSize(int width, int height);

    const Mat4& projection() const { return mProjection; }
    BlendMode blendMode() const { return mBlendMode; }

    void prepareForFrame(const TimeUnit& time) override;
    void unprepare() override;
    void drawSelf(GLTexture source, const TimeUnit& time) override;

private:
    void updateProjection();
    void releaseGL();
    void buildShader();

    GLShader* mProgram = nullptr;
    unsigned int mVertexBuffer = 0;
    GLTexture mPreviousTexture;
    BlendMode mBlendMode = kBlendModeNormal;
    bool mProgramDirty = true;
    float mAlpha = 1.0f;
    Affine mTransform{true};
    Mat4 mProjection{true};
    int mSourceWidth = 1;
    int mSourceHeight = 1;
    int mViewWidth = 1;
    int mViewHeight = 1;
};

}  // namespace Core
}  // namespace Orvanta
