// "DN_Face_Landmark_Tessellation": copies the layer upright and draws the
// triangle mesh of every face of the frame (468-point layout) as opaque
// red lines. Without faces the input passes through.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Mat4.h"
#include "Base/Vec2i.h"
#include "Effects/Face/FaceEffectBase.h"

namespace Orvanta {
namespace Core {

class FullScreenRenderPass;
class GLShader;

// The mesh's line segments: pairs of indices into the 468 points.
constexpr size_t kFaceLandmarkTessellationIndexCount = 5112;
extern const uint32_t kFaceLandmarkTessellationIndex[kFaceLandmarkTessellationIndexCount];

class FaceLandmarkTessellation : public FaceEffectBase {
public:
    explicit FaceLandmarkTessellation(RenderLayer* layer);
    // The faces and the line width; its own program, buffers and copy pass
    // made on first use.
    FaceLandmarkTessellation(const FaceLandmarkTessellation& other);
    ~FaceLandmarkTessellation() override;

    void loadFromJson(const rapidjson::Value&, Config*) override {}
    // Gathers the frame's faces at the output resolution.
    void prepareForFrame(const TimeUnit& time) override;
    void drawSelf(GLTexture input, const TimeUnit& time) override;
    std::string matchName() const override { return "DN_Face_Landmark_Tessellation"; }

    void setLineWidth(float width) { mLineWidth = width; }
    const std::vector<std::vector<float>>& faces() const { return mFaces; }

private:
    std::unique_ptr<GLShader> mProgram;
    unsigned int mVertexBuffer = 0;
    unsigned int mIndexBuffer = 0;
    Vec2i mCachedSize;
    Mat4 mProjection{true};
    std::unique_ptr<FullScreenRenderPass> mCopyPass;
    std::vector<std::vector<float>> mFaces;
    float mLineWidth = 1.0f;
};

}  // namespace Core
}  // namespace Orvanta
