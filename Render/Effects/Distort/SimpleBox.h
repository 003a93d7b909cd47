// "DN_Simple_Box": a cube in perspective whose six faces each show the
// picture of a chosen layer, and whose sides fold open about their edges
// into a flat cross like the net of a cardboard box. Parameters by index,
// one value a frame; the camera and the triangle order are the cylinder's.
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

class SimpleBox : public GeneralEffectBase {
public:
    struct Face {
        int32_t face = 0;
        float depth = 0;
        uint32_t a = 0;
        uint32_t b = 0;
        uint32_t c = 0;
    };
    struct FaceRecord {
        bool enabled = false;
        std::string layerId;
        Vec2i sourceSize;
        GLTexture texture;
        // 0 closed to 1 flat.
        float fold = 0;
    };

    explicit SimpleBox(RenderLayer* layer);
    // The parameters bound again, a copy of the camera; faces, geometry and
    // GL objects start fresh.
    SimpleBox(const SimpleBox& other);
    ~SimpleBox() override;

    void prepareForFrame(const TimeUnit& time) override;
    void drawSelf(GLTexture input, const TimeUnit& time) override;
    void generateSourceTime(const TimeUnit& time,
                            std::map<std::string, std::vector<double>>& sourceTimes) override;

    static Mat4 cameraWorldMatrixWithoutCollapse(const Mat4& world, RenderComp* comp) {
        return SolidView::cameraWorldMatrixWithoutCollapse(world, comp);
    }
    // The matrix that folds face (0 to 5) open by fold about its hinge, for
    // a half edge e.
    static Mat4 foldMatrix(int face, float fold, float e);
    void generateBox();
    void buildGeometry();
    void sortTriangles();
    // The farther triangle first.
    static bool FaceSort(const Face& a, const Face& b) { return a.depth > b.depth; }

    const FaceRecord& face(int i) const { return mFaces[i]; }
    int32_t boxSize() const { return mBoxSize; }
    const std::vector<SolidVertex>& vertices() const { return mVertices; }
    const std::vector<uint32_t>& indices() const { return mIndices; }
    const std::vector<int32_t>& triangleFaces() const { return mTriangleFaces; }
    const Mat4& model() const { return mModel; }
    const Mat4& mvp() const { return mMvp; }

protected:
    void loadParams() override;

private:
    void clearGeometry();
    // The depth renderbuffer at the destination's size, attached to it.
    void attachDepthBuffer(GLRenderDestination* destination);

    unsigned int mDepthBuffer = 0;
    Vec2i mDepthSize;
    unsigned int mVertexBuffer = 0;
    unsigned int mIndexBuffer = 0;
    std::unique_ptr<GLShader> mSolidShader;
    SolidView::StraightColour mStraightColour;
    // Per face: shown, layer id, closed percent.
    GeneralEffectParam1* mFaceParams[6][3] = {};
    FaceRecord mFaces[6];
    SolidPlacement mPlacement;
    int32_t mVertexCount = 0;
    int32_t mIndexCount = 0;
    int32_t mBoxSize = 0;
    std::vector<int32_t> mTriangleFaces;
    std::vector<uint32_t> mIndices;
    std::vector<SolidVertex> mVertices;
    Mat4 mModel = Mat4(true);
    Mat4 mMvp = Mat4(true);
    std::unique_ptr<RenderCameraLayer> mCamera;
};

}  // namespace Core
}  // namespace Orvanta
