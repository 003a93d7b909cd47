// Draws a texture as a rectangle centred on the origin, placed by a 4x4
// transform and projection, into the bound framebuffer, blended in the
// shader over a texture of what lies below.
#pragma once

#include "Base/Affine.h"
#include "Base/Mat4.h"
#include "Base/Vec2.h"
#include "GL/BlendModes.h"
#include "GL/RenderPass.h"

namespace Orvanta {
namespace Core {

class GLShader;

class AEBlendPass2 : public RenderPass {
public:
    explicit AEBlendPass2(RenderLayer* parent);
    // Same parent and settings; no GL objects.
    AEBlendPass2(const AEBlendPass2& other);
    AEBlendPass2& operator=(const AEBlendPass2&) = delete;
    ~AEBlendPass2() override;

    void setPreviousTexture(GLTexture texture);
    void setBlendMode(BlendMode mode);
    void setSourceTextureSize(Vec2 size) { mSourceSize = size; }
    void setProjection(const Mat4& projection) { mProjection = projection; }
    void setTransForm(Affine transform);
    // flag: the blended output keeps the source alpha after the opacity;
    // otherwise the raw source alpha.
    void setAlpha(float alpha, bool flag);

    void prepareForFrame(const TimeUnit& time) override;
    void unprepare() override;
    void drawSelf(GLTexture source, const TimeUnit& time) override;

private:
    void releaseGL();
    void buildShader();

    GLShader* mProgram = nullptr;
    unsigned int mVertexBuffer = 0;
    GLTexture mPreviousTexture;
    BlendMode mBlendMode = kBlendModeNormal;
    bool mProgramDirty = true;
    bool mAlphaFlag = true;
    float mAlpha = 1.0f;
    Mat4 mTransform{true};
    Mat4 mProjection{true};
    Vec2 mSourceSize{2, 2};
};

}  // namespace Core
}  // namespace Orvanta
