// The colour overlay layer style ("solidFill/enabled"): tints the layer's
// picture with a solid colour through a blend mode, keeping the layer's
// own alpha. A record is [blend mode, red, green, blue, alpha].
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

class ColorOverlayLayerStyle : public RenderLayerStyle {
public:
    struct Data {
        BlendMode blendMode = kBlendModeNormal;
        Color color;
    };

    explicit ColorOverlayLayerStyle(RenderAVLayer* layer);
    // The records, blend mode and colour; program and buffer are made again.
    ColorOverlayLayerStyle(const ColorOverlayLayerStyle& other);
    ~ColorOverlayLayerStyle() override;

    void drawSelf(GLTexture input, const TimeUnit& time) override;
    void unprepare() override;
    // The frame's record; the program is built for the blend mode in force,
    // and again when it changes.
    void prepareForFrame(const TimeUnit& time) override;
    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    bool hasAnimation() override { return mRecords.size() > 1; }
    std::string matchName() const override { return "solidFill/enabled"; }

    void buildShader();
    static std::string fragmentShader(BlendMode mode);

    const std::vector<Data>& records() const { return mRecords; }
    BlendMode blendMode() const { return mBlendMode; }
    const Color& color() const { return mColor; }
    const GLShader* program() const { return mProgram; }

private:
    GLShader* mProgram = nullptr;
    // The blend mode the program was built for.
    BlendMode mProgramMode = kBlendModeNormal;
    EffectQuad mQuad;
    std::vector<Data> mRecords;
    BlendMode mBlendMode = kBlendModeNormal;
    Color mColor = Color(1, 1, 1, 1);
};

}  // namespace Core
}  // namespace Orvanta
