// "DN_Face_Landmark_Display": copies the layer upright and draws up to 68
// landmark points over it as opaque black dots. The host feeds the points
// through updateLandmark (x, y pairs in pixels of the layer content at the
// current resolution ratio).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Base/Mat4.h"
#include "Base/Vec2i.h"
#include "Effects/Common/EffectFrame.h"

namespace Orvanta {
namespace Core {

class FullScreenRenderPass;
class GLShader;

class FaceLandmarkDisplay : public EffectFrame {
public:
    static constexpr size_t kMaxPoints = 68;

    explicit FaceLandmarkDisplay(RenderLayer* layer);
    // The points and the point size; its own program and copy pass.
    FaceLandmarkDisplay(const FaceLandmarkDisplay& other);
    ~FaceLandmarkDisplay() override;

    void loadFromJson(const rapidjson::Value&, Config*) override {}
    void drawSelf(GLTexture input, const TimeUnit& time) override;
    bool hasAnimation() override { return false; }
    std::string matchName() const override { return "DN_Face_Landmark_Display"; }

    // Takes count floats; an odd last value is dropped (points are pairs).
    void updateLandmark(const float* values, unsigned long count);
    void setPointSize(float size) { mPointSize = size; }
    const std::vector<float>& landmarks() const { return mLandmarks; }
    float pointSize() const { return mPointSize; }

    // The vertex stage of the point and line programs: pixel positions of
    // the content (y down) placed at "offset" in a "viewPort" of pixels.
    static const char* const kVertexShader;
    // The projection of a drawing of size (w, h) pixels centred on 0.
    static Mat4 pixelProjection(const Vec2i& size);

private:
    std::unique_ptr<GLShader> mProgram;
    unsigned int mVertexBuffer = 0;
    Vec2i mCachedSize;
    Mat4 mProjection{true};
    std::vector<float> mLandmarks;
    float mPointSize = 5.0f;
    std::unique_ptr<FullScreenRenderPass> mCopyPass;
};

}  // namespace Core
}  // namespace Orvanta
