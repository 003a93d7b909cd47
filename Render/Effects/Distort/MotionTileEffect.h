// "ADBE Tile": repeats the layer's image as a grid of tiles around a tile
// centre, optionally with mirrored edges and a phase shift of alternate
// rows or columns, in an output that may be larger or smaller than the
// content (kept centred). A record is nine values: centre x, y (pixels),
// tile width, height, output width, height (percent), mirror flag, phase
// (degrees), horizontal-shift flag. Without records the input passes
// through at its size.
#pragma once

#include <string>
#include <vector>

#include "Base/Affine.h"
#include "Base/Vec2.h"
#include "Effects/Common/EffectFrame.h"

namespace Orvanta {
namespace Core {

class MotionTileEffect : public EffectFrame {
public:
    struct DataPack {
        Vec2 center;
        // Fractions of the input size.
        float tileWidth = 1;
        float tileHeight = 1;
        float outputWidth = 1;
        float outputHeight = 1;
        bool mirrorEdges = false;
        // Degrees.
        float phase = 0;
        bool horizontalPhaseShift = false;
    };

    // Tile fractions below this are raised to it.
    static constexpr float kSmallestTile = 0.01f;

    explicit MotionTileEffect(RenderLayer* layer);
    // The records and the current values; its own shader, no vertex buffer.
    MotionTileEffect(const MotionTileEffect& other);
    ~MotionTileEffect() override;

    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    // willExtendLayerSize with the layer's record, then the destination.
    void prepareForFrame(const TimeUnit& time) override;
    void drawSelf(GLTexture input, const TimeUnit& time) override;
    // Selects the frame's record; then, except on collapsed and adjustment
    // layers, sizes the output by the output fractions (each side clamped
    // to 1 .. the largest texture side) around the content.
    bool willExtendLayerSize(LayerSizeExtendData& data, long frame) override;
    bool hasAnimation() override { return mFrames.size() > 1; }
    std::string matchName() const override { return "ADBE Tile"; }

    const std::vector<DataPack>& frames() const { return mFrames; }
    const DataPack& current() const { return mCurrent; }

    // phase / 360 brought into [0, 2).
    static float offsetPhase(float phase);
    // Content pixels to source pixels: (p - centre) / tile fraction + half
    // the source size.
    static Affine tileAffine(const Vec2& center, const Vec2& sourceSize, float tileWidth, float tileHeight);

    static const std::string& fragmentShader();
    static const char* const kVertexShader;

protected:
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    std::vector<DataPack> mFrames;
    DataPack mCurrent;
    bool mSizeClampLogged = false;
};

}  // namespace Core
}  // namespace Orvanta
