// "DN_Shape_Echo": cuts the layer's image into a shape (circle, ring,
// crosses, polygons, rectangle, notched diamond) with a soft shadow or a
// stroke around it, and repeats the cut-out as up to 20 echoes, each moved,
// scaled, turned, grown and faded a step further, over the layer's image.
// The shape is a signed distance compiled into the program; a kind outside
// 1 to 9 passes the picture through.
#pragma once

#include <cstdint>
#include <string>

#include "Base/Affine.h"
#include "Base/Color.h"
#include "Base/Vec2.h"
#include "Effects/Common/GeneralEffectBase.h"

namespace Orvanta {
namespace Core {

class ShapeEcho : public GeneralEffectBase {
public:
    static constexpr int kMaxEchoes = 20;

    explicit ShapeEcho(RenderLayer* layer);
    // The parameters bound again, the values at the constructor's.
    ShapeEcho(const ShapeEcho& other);
    ~ShapeEcho() override;

    void prepareForFrame(const TimeUnit& time) override;
    void drawSelf(GLTexture input, const TimeUnit& time) override;

    // The GLSL shapeFunc(u, o, s1, s2) of the current kind; empty outside
    // 1 to 9.
    std::string shapeFunc() const;
    static std::string shapeFunc(int kind);
    // Builds the program of the current kind when there is none.
    void buildShader();
    static const char* const kFragmentShader;

    int32_t kind() const { return mKind; }
    int32_t echoCount() const { return mCount; }
    bool inverted() const { return mInvert; }
    bool hidesImage() const { return mHide; }
    bool softShadow() const { return mShadow; }
    float shadowOpacity() const { return mShadowOpacity; }
    float strokeOpacity() const { return mStrokeOpacity; }
    const Vec2& scaleStep() const { return mScaleStep; }
    float opacityStep() const { return mOpacityStep; }
    // The echo transforms of the last draw (inverted) and whether each
    // echo was drawn: an echo scaled to nothing is not.
    const Affine& echoTransform(int index) const { return mTransforms[index]; }
    bool echoDrawn(int index) const { return mDrawn[index]; }

protected:
    void loadParams() override;
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    int32_t mKind = 0;
    float mSize1 = 300;
    float mSize2 = 50;
    Vec2 mCenter;
    float mRotation = 0;
    bool mInvert = false;
    bool mHide = false;
    bool mShadow = true;
    float mShadowWidth = 100;
    Color mShadowColor;
    float mShadowOpacity = 0.4f;
    float mStrokeWidth = 10;
    Color mStrokeColor;
    float mStrokeOpacity = 1;
    int32_t mCount = 5;
    Vec2 mSizeGrowth;
    Vec2 mPositionStep;
    Vec2 mScaleStep = Vec2(0.1f, 0.1f);
    float mRotationStep = 0;
    float mOpacityStep = 0;
    Affine mTransforms[kMaxEchoes] = {Affine(true), Affine(true), Affine(true), Affine(true), Affine(true),
                                      Affine(true), Affine(true), Affine(true), Affine(true), Affine(true),
                                      Affine(true), Affine(true), Affine(true), Affine(true), Affine(true),
                                      Affine(true), Affine(true), Affine(true), Affine(true), Affine(true)};
    bool mDrawn[kMaxEchoes] = {};
    // Parameters 0 to 26 by index; null when absent.
    GeneralEffectParam1* mParams[27] = {};
    bool mReportedKind = false;
    bool mReportedCount = false;
};

}  // namespace Core
}  // namespace Orvanta
