// The stroke layer style ("frameFX/enabled"): a band of colour around the
// opaque outline of the layer's picture, outside, inside or centred on
// the edge, blended over the content below. A record is [blend mode,
// red, green, blue, alpha, size, position].
#pragma once

#include <string>
#include <vector>

#include "Base/Color.h"
#include "Composition/RenderLayerStyle.h"
#include "Effects/Common/EffectQuad.h"
#include "GL/BlendModes.h"

namespace Orvanta {
namespace Core {

class GLShader;

class StrokeLayerStyle : public RenderLayerStyle {
public:
    enum Position { kOutside = 1, kInside = 2, kCenter = 3 };

    struct Data {
        BlendMode blendMode = kBlendModeNormal;
        Color color;
        // Pixels at a resolution ratio of 100.
        float size = 0;
        int32_t position = kOutside;
    };

    explicit StrokeLayerStyle(RenderAVLayer* layer);
    // The records and current values; program and buffer are made again.
    StrokeLayerStyle(const StrokeLayerStyle& other);
    ~StrokeLayerStyle() override;

    void drawSelf(GLTexture input, const TimeUnit& time) override;
    void unprepare() override;
    void prepareForFrame(const TimeUnit& time) override;
    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    bool hasAnimation() override { return mRecords.size() > 1; }
    std::string matchName() const override { return "frameFX/enabled"; }

    // The program of the current blend mode.
    void buildShader();
    static std::string fragmentShader(BlendMode mode);

    const std::vector<Data>& records() const { return mRecords; }
    BlendMode blendMode() const { return mBlendMode; }
    const Color& color() const { return mColor; }
    float strokeWidth() const { return mWidth; }
    int32_t position() const { return mPosition; }
    const GLShader* program() const { return mProgram; }

private:
    GLShader* mProgram = nullptr;
    EffectQuad mQuad;
    std::vector<Data> mRecords;
    BlendMode mBlendMode = kBlendModeNormal;
    Color mColor = Color(0, 0, 0, 1);
    float mWidth = 5;
    int32_t mPosition = kOutside;
};

}  // namespace Core
}  // namespace Orvanta
