// "VIDEOCOPILOT VCReflect": a mirror image of the layer below a floor line,
// as on a glossy floor. The part of the layer on the upper side of the line
// is mirrored to the other side, optionally sheared along the floor, faded
// with the distance, tinted, optionally blurred more with the distance, and
// combined with the layer in one of three styles. The layer's bounds grow
// so that the output holds both.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Color.h"
#include "Base/Mat4.h"
#include "Base/Rect.h"
#include "Base/Vec2.h"
#include "Base/Vec2i.h"
#include "Effects/Common/EffectFrame.h"

namespace Orvanta {
namespace Core {

class GLRenderDestination;
struct LayerSizeExtendData;

class Reflect : public EffectFrame {
public:
    enum BlurType : int32_t {
        // One pass along the reflection direction.
        kBlurAlongReflection = 1,
        // That pass, then a two-sided one along the floor line.
        kBlurAlongReflectionAndFloor = 2,
    };
    enum BlendStyle : int32_t {
        // The layer's part above the floor line over the reflection.
        kBlendLayerAbove = 1,
        // The whole layer blended over the reflection.
        kBlendWholeLayer = 2,
        // The reflection alone.
        kBlendReflectionOnly = 3,
    };

    explicit Reflect(RenderLayer* layer);
    // The lists and current values; new shaders, no buffers or targets, the
    // geometry built again.
    Reflect(const Reflect& other);
    ~Reflect() override;

    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    // Grows the layer's record, then sizes the output.
    void prepareForFrame(const TimeUnit& time) override;
    void drawSelf(GLTexture input, const TimeUnit& time) override;
    bool hasAnimation() override { return mAnimated; }
    std::string matchName() const override { return "VIDEOCOPILOT VCReflect"; }
    bool willExtendLayerSize(LayerSizeExtendData& data, long frame) override;
    void computeVertex(LayerSizeExtendData* data);

    // Each marks the geometry for a rebuild.
    void setFloorPosition(const Vec2& position);
    void setAngle(float degrees);
    void setDistance(float percent);
    void setFalloff(float falloff);
    void setSkew(float degrees);
    void setTintColor(const Color& color);
    void setAlpha(float percent);
    void setBlurType(BlurType type);
    void setBlurAmount(float percent);
    void setBlurOffset(float percent);
    void setBlurFalloff(float falloff);
    void setBlendStyle(BlendStyle style);

    const Vec2& floorPosition() const { return mFloorPosition; }
    float angle() const { return mAngle; }
    float distance() const { return mDistance; }
    float falloff() const { return mFalloff; }
    float skew() const { return mSkew; }
    const Color& tintColor() const { return mTintColor; }
    float alpha() const { return mAlpha; }
    BlurType blurType() const { return mBlurType; }
    float blurAmount() const { return mBlurAmount; }
    float blurOffset() const { return mBlurOffset; }
    float blurFalloff() const { return mBlurFalloff; }
    BlendStyle blendStyle() const { return mBlendStyle; }
    const Rect& bounds() const { return mBounds; }
    float maxDistance() const { return mMaxDistance; }
    const std::vector<float>& layerVertices() const { return mLayerVertices; }
    const std::vector<float>& reflectionVertices() const { return mReflectionVertices; }

private:
    void pickFrameValues(long frame);
    bool blurOn() const;
    // The target at the output's size, made again when the size differs.
    void matchTarget(std::unique_ptr<GLRenderDestination>& target, int width, int height);
    void drawVertices(const std::vector<float>& vertices);

    bool mAnimated = false;
    uint32_t mFloorPositionStart = 0;
    std::vector<Vec2> mFloorPositionFrames{Vec2(0, 0)};
    uint32_t mAngleStart = 0;
    std::vector<float> mAngleFrames{0};
    uint32_t mDistanceStart = 0;
    std::vector<float> mDistanceFrames{100};
    uint32_t mFalloffStart = 0;
    std::vector<float> mFalloffFrames{0.5f};
    uint32_t mSkewStart = 0;
    std::vector<float> mSkewFrames{0};
    uint32_t mTintColorStart = 0;
    std::vector<Color> mTintColorFrames{Color(1, 1, 1, 1)};
    uint32_t mAlphaStart = 0;
    std::vector<float> mAlphaFrames{100};
    uint32_t mBlurTypeStart = 0;
    std::vector<int32_t> mBlurTypeFrames{1};
    uint32_t mBlurAmountStart = 0;
    std::vector<float> mBlurAmountFrames{0};
    uint32_t mBlurOffsetStart = 0;
    std::vector<float> mBlurOffsetFrames{0};
    uint32_t mBlurFalloffStart = 0;
    std::vector<float> mBlurFalloffFrames{0.5f};
    uint32_t mBlendStyleStart = 0;
    std::vector<int32_t> mBlendStyleFrames{1};

    std::unique_ptr<GLShader> mReflectionShader;
    std::unique_ptr<GLShader> mBlurShader;
    std::unique_ptr<GLShader> mLayerShader;
    unsigned int mVertexBuffer = 0;
    std::unique_ptr<GLRenderDestination> mReflectionTarget;
    std::unique_ptr<GLRenderDestination> mBlurTarget;
    // A copy of the reflection the whole layer is laid over, of mUnderSize.
    unsigned int mUnderTexture = 0;
    Vec2i mUnderSize;
    Mat4 mProjection = Mat4(true);
    Rect mLastInputRect;
    Vec2i mContentSize;
    Vec2i mProjectionSize;
    bool mDirty = true;

    Vec2 mFloorPosition;
    float mAngle = 0;
    float mDistance = 100;
    float mFalloff = 0.5f;
    float mSkew = 0;
    Color mTintColor = Color(1, 1, 1, 1);
    float mAlpha = 100;
    BlurType mBlurType = kBlurAlongReflection;
    float mBlurAmount = 0;
    float mBlurOffset = 0;
    float mBlurFalloff = 0;
    BlendStyle mBlendStyle = kBlendLayerAbove;

    Rect mBounds;
    float mMaxDistance = 0;
    std::vector<float> mLayerVertices;
    std::vector<float> mReflectionVertices;
};

}  // namespace Core
}  // namespace Orvanta
