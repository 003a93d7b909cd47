// "DN_Simple_Cylinder": the picture of a layer wrapped around a cylinder
// (or a cone, a tube segment or a prism, by its radii, segment counts and
// angles) and drawn in perspective through a camera that follows the
// composition's camera. Parameters by index, one value a frame.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/Mat4.h"
#include "Base/Vec2.h"
#include "Base/Vec2i.h"
#include "Base/Vec3.h"
#include "Effects/Common/GeneralEffectBase.h"
#include "Effects/Distort/SolidView.h"

namespace Orvanta {
namespace Core {

class RenderCameraLayer;

class SimpleCylinder : public GeneralEffectBase {
public:
    // Triangles above this many segments a side are not built.
    static constexpr int32_t kMaxSegments = 1024;

    struct Face {
        float depth = 0;
        uint32_t a = 0;
        uint32_t b = 0;
        uint32_t c = 0;
    };

    explicit SimpleCylinder(RenderLayer* layer);
    // The parameters bound again, a copy of the camera; no GL objects and
    // no geometry.
    SimpleCylinder(const SimpleCylinder& other);
    ~SimpleCylinder() override;

    void prepareForFrame(const TimeUnit& time) override;
    void drawSelf(GLTexture input, const TimeUnit& time) override;
    void generateSourceTime(const TimeUnit& time,
                            std::map<std::string, std::vector<double>>& sourceTimes) override;

    static Mat4 cameraWorldMatrixWithoutCollapse(const Mat4& world, RenderComp* comp) {
        return SolidView::cameraWorldMatrixWithoutCollapse(world, comp);
    }
    void generateTorso();
    void buildGeometry();
    void sortTriangles();
    // The farther triangle first.
    static bool FaceSort(const Face& a, const Face& b) { return a.depth > b.depth; }

    const std::string& layerId() const { return mLayerId; }
    float radiusTop() const { return mRadiusTop; }
    float radiusBottom() const { return mRadiusBottom; }
    int32_t radialSegments() const { return mRadialSegments; }
    int32_t heightSegments() const { return mHeightSegments; }
    float thetaStart() const { return mThetaStart; }
    float thetaLength() const { return mThetaLength; }
    const Vec2i& sourceSize() const { return mSourceSize; }
    const std::vector<uint32_t>& indices() const { return mIndices; }
    const std::vector<SolidVertex>& vertices() const { return mVertices; }
    const Mat4& model() const { return mModel; }
    const Mat4& mvp() const { return mMvp; }
    // For building geometry without a layer.
    void setShape(float radiusTop, float radiusBottom, int32_t radialSegments, int32_t heightSegments,
                  float thetaStart, float thetaLength, const Vec2i& sourceSize);

protected:
    void loadParams() override;

private:
    void clearGeometry();
    // The picture of the wrapped layer for the draw; updates the source size.
    GLTexture wrappedTexture(GLTexture input, const TimeUnit& time);

    std::unique_ptr<GLShader> mSolidShader;
    SolidView::StraightColour mStraightColour;
    unsigned int mIndexBuffer = 0;
    unsigned int mVertexBuffer = 0;
    std::string mLayerId;
    SolidPlacement mPlacement;
    float mRadiusTop = 0;
    float mRadiusBottom = 0;
    Vec2i mSourceSize;
    int32_t mRadialSegments = 0;
    int32_t mHeightSegments = 0;
    float mThetaStart = 0;
    float mThetaLength = 6.2831853f;
    int32_t mVertexCount = 0;
    int32_t mIndexCount = 0;
    std::vector<uint32_t> mIndices;
    std::vector<SolidVertex> mVertices;
    Mat4 mModel = Mat4(true);
    Mat4 mMvp = Mat4(true);
    std::unique_ptr<RenderCameraLayer> mCamera;
    bool mSegmentsWarned = false;

    // Indices 1 to 7, 9 to 12, 15 to 17, 20 to 22 and 25 to 27.
    GeneralEffectParam1* mLayerParam = nullptr;
    GeneralEffectParam1* mRadiusTopParam = nullptr;
    GeneralEffectParam1* mRadiusBottomParam = nullptr;
    GeneralEffectParam1* mRadialSegmentsParam = nullptr;
    GeneralEffectParam1* mHeightSegmentsParam = nullptr;
    GeneralEffectParam1* mStartParam = nullptr;
    GeneralEffectParam1* mEndParam = nullptr;
};

}  // namespace Core
}  // namespace Orvanta
