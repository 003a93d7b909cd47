// "DN_Bezier_Warp" (also "ADBE BEZMESH"): bends the layer onto a patch
// whose four sides are cubic Bezier curves, one set of 12 points per frame,
// tessellated into 20 x 20 cells with projective texture coordinates, with
// an anti-aliased edge band along the outline; the layer grows to the
// patch's bounding box. "data" is an object whose "corner" is one array of
// 24 numbers (12 points clockwise from the top-left corner) or the name of
// a data file holding one such array per frame.
#pragma once

#include <string>
#include <vector>

#include <rapidjson/fwd.h>

#include "Base/Rect.h"
#include "Base/Vec2.h"
#include "Base/Vec3.h"
#include "Composition/PolygonEdgeBuilder.h"
#include "Effects/Common/EffectFrame.h"
#include "Effects/Distort/WarpViewport.h"

namespace Orvanta {
namespace Core {

// One coordinate of the cubic Bezier p0..p3 at t.
float bezierPoint(float p0, float p1, float p2, float p3, float t);

class BezierWarpEffect : public EffectFrame {
public:
    class BezierWarpData {
    public:
        // From an array of exactly 24 numbers: tl, top tangents 1 and 2,
        // tr, right tangents, br, bottom tangents, bl, left tangents.
        // Anything else gives no corners (valid() is false).
        explicit BezierWarpData(const rapidjson::Value& json);
        BezierWarpData(const BezierWarpData& other) = default;
        BezierWarpData& operator=(const BezierWarpData& other) = default;

        bool valid() const { return mCorners.size() == 4; }
        const Vec2& tl() const { return mCorners[0]; }
        const Vec2& tr() const { return mCorners[1]; }
        const Vec2& br() const { return mCorners[2]; }
        const Vec2& bl() const { return mCorners[3]; }

        Vec2 topTangent1;
        Vec2 topTangent2;
        Vec2 rightTangent1;
        Vec2 rightTangent2;
        Vec2 bottomTangent1;
        Vec2 bottomTangent2;
        Vec2 leftTangent1;
        Vec2 leftTangent2;

    private:
        std::vector<Vec2> mCorners;
    };

    explicit BezierWarpEffect(RenderLayer* layer);
    // The frames; everything else as a new effect.
    BezierWarpEffect(const BezierWarpEffect& other);
    ~BezierWarpEffect() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // Grows the parent's live record for the frame, then sizes the output.
    void prepareForFrame(const TimeUnit& time) override;
    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    bool hasAnimation() override { return mFrames.size() > 1; }
    std::string matchName() const override { return "DN_Bezier_Warp"; }
    // Chooses the frame (the last one past the end or for a negative
    // frame), rebuilds the mesh when flagged and grows the record to the
    // patch's bounds; true when the size changed.
    bool willExtendLayerSize(LayerSizeExtendData& record, long frame) override;

    // Rebuilds grid, bounds, cells and outline when there is a current frame
    // and the rebuild flag is set.
    void updateBuffer();

    static const char* const kFragmentShader;
    static constexpr int kColumns = 20;
    static constexpr int kRows = 20;

    const std::vector<BezierWarpData>& frames() const { return mFrames; }
    const BezierWarpData* currentFrame() const { return mCurrentFrame; }
    const Rect& bounds() const { return mBounds; }
    bool needsRebuild() const { return mRebuild; }
    // grid()[i][j]: the patch point of column i and row j, at the output
    // resolution.
    const std::vector<std::vector<Vec2>>& grid() const { return mGrid; }
    const std::vector<Vec2>& outline() const { return mOutline; }
    const std::vector<Vec3>& outlineTextureCoords() const { return mOutlineCoords; }
    const std::vector<float>& meshVertices() const { return mMeshVertices; }
    unsigned int vertexBuffer() const { return mVertexBuffer; }
    // How often the mesh was built.
    int meshBuilds() const { return mMeshBuilds; }

private:
    void sizeMesh();

    bool mRebuild = true;
    Rect mBounds;
    WarpViewport mViewport;
    unsigned int mVertexBuffer = 0;
    int mColumns = kColumns;
    int mRows = kRows;
    const BezierWarpData* mCurrentFrame = nullptr;
    std::vector<BezierWarpData> mFrames;
    PolygonEdgeBuilder mEdgeBuilder;
    std::vector<float> mMeshVertices;
    std::vector<std::vector<Vec2>> mGrid;
    std::vector<Vec2> mOutline;
    std::vector<Vec3> mOutlineCoords;
    int mMeshBuilds = 0;
    bool mLimitLogged = false;
};

}  // namespace Core
}  // namespace Orvanta
