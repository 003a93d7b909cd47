// "DN_Corner_Pin" (also "ADBE Corner Pin" and "CC Power Pin"): maps the
// layer onto four pinned corners per frame in perspective, with a one-pixel
// anti-aliased edge band, and grows the layer to the corners' bounding box.
// "data" is one array of 8 numbers (x, y of top-left, top-right,
// bottom-left, bottom-right in the layer's pixels) or a data file of one
// such array per frame.
#pragma once

#include <string>
#include <vector>

#include "Base/Mat4.h"
#include "Base/Vec2.h"
#include "Base/Vec3.h"
#include "Effects/Common/EffectFrame.h"
#include "Effects/Distort/WarpViewport.h"

namespace Orvanta {
namespace Core {

class CornerPinEffect : public EffectFrame {
public:
    // Corners stored top-left, top-right, bottom-right, bottom-left, each
    // with its projective texture coordinate (s, t, q).
    class CornerPinData {
    public:
        // The corners with their plain texture coordinates (u, v, 1); the
        // coordinates are made projective with UpdateQuadPack.
        CornerPinData(Vec2 bl, Vec3 tbl, Vec2 br, Vec3 tbr, Vec2 tr, Vec3 ttr, Vec2 tl, Vec3 ttl);
        CornerPinData(const CornerPinData& other) = default;
        CornerPinData& operator=(const CornerPinData& other) = default;

        const Vec2& tl() const { return mCorners[0]; }
        const Vec2& tr() const { return mCorners[1]; }
        const Vec2& br() const { return mCorners[2]; }
        const Vec2& bl() const { return mCorners[3]; }
        const Vec3& ttl() const { return mTextureCoords[0]; }
        const Vec3& ttr() const { return mTextureCoords[1]; }
        const Vec3& tbr() const { return mTextureCoords[2]; }
        const Vec3& tbl() const { return mTextureCoords[3]; }
        const std::vector<Vec2>& corners() const { return mCorners; }
        const std::vector<Vec3>& textureCoords() const { return mTextureCoords; }

    private:
        std::vector<Vec2> mCorners;
        std::vector<Vec3> mTextureCoords;
    };

    explicit CornerPinEffect(RenderLayer* layer);
    // The entries; everything else as a new effect.
    CornerPinEffect(const CornerPinEffect& other);
    ~CornerPinEffect() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // Drops the destination, the pin data, the chosen entry and the vertex
    // buffer.
    void unprepare() override;
    // Grows the parent's live record for the frame, then sizes the output.
    void prepareForFrame(const TimeUnit& time) override;
    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    bool hasAnimation() override { return mEntries.size() > 1; }
    std::string matchName() const override { return "DN_Corner_Pin"; }
    // Chooses the frame's corners (the first entry for a negative frame,
    // the last past the end), computes the pin data and grows the record
    // to the corners' bounding box; true when the size changed.
    bool willExtendLayerSize(LayerSizeExtendData& record, long frame) override;

    // Texture coordinates of the layer's own rectangle inside the input
    // for the current entry; no pin data without an entry or for an empty
    // input.
    void computeVertex(LayerSizeExtendData* record);
    // Rebuilds the vertex data when flagged (or when the resolution ratio
    // or the world scale changed), then draws the interior and the edge
    // band as one strip.
    void drawPass(GLTexture texture, std::vector<float>* vertices, CornerPinData* pinData, const Mat4& world);

    // Projective texture coordinates of the quad p0..p3 (in order around
    // it) with plain coordinates uv0..uv3; the outputs are left unchanged
    // for a concave, crossed or degenerate quad.
    static void UpdateQuadPack(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, Vec3 uv0, Vec3 uv1, Vec3 uv2, Vec3 uv3,
                               Vec3& out0, Vec3& out1, Vec3& out2, Vec3& out3);

    static const char* const kFragmentShader;

    const std::vector<std::vector<Vec2>>& entries() const { return mEntries; }
    const std::vector<Vec2>* currentEntry() const { return mCurrentEntry; }
    const CornerPinData* pinData() const { return mPinData; }
    const std::vector<float>& vertices() const { return mVertices; }
    bool needsRebuild() const { return mRebuild; }
    unsigned int vertexBuffer() const { return mVertexBuffer; }
    const WarpViewport& viewport() const { return mViewport; }
    // How often the vertex data was built.
    int vertexBuilds() const { return mVertexBuilds; }

private:
    void deleteVertexBuffer();

    bool mRebuild = true;
    std::vector<float> mVertices;
    WarpViewport mViewport;
    unsigned int mVertexBuffer = 0;
    const std::vector<Vec2>* mCurrentEntry = nullptr;
    std::vector<std::vector<Vec2>> mEntries;
    CornerPinData* mPinData = nullptr;
    // What the vertex data was built from besides the entry.
    Vec2 mBuiltOffset;
    Vec2i mBuiltSize;
    bool mHasInput = false;
    int mBuiltRatio = 0;
    float mBuiltScale = 0;
    int mVertexBuilds = 0;
    bool mLimitLogged = false;
};

}  // namespace Core
}  // namespace Orvanta
