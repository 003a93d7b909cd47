// "DN_Linear_Wipe": wipes the layer away along a straight front at an
// angle as "Progress" runs from 0 to 100 (0: from the left edge, 90: from
// the bottom edge). The edge is one of four pieces chosen by "Feather
// Type" (1 smooth, 2 bands, 3 squares, 4 dots), "Feather" px wide; bands,
// squares and dots lie on a grid of "Shape Size" px. Parameters are bound
// by name.
#pragma once

#include <string>

#include "Effects/Common/GeneralEffectBase.h"

namespace Orvanta {
namespace Core {

class LinearWipe : public GeneralEffectBase {
public:
    // Edge pieces (the parameter's value minus 1).
    enum FeatherType { kSmooth = 0, kBands = 1, kSquares = 2, kDots = 3 };

    explicit LinearWipe(RenderLayer* layer);
    // The base and its parameters; the own state starts at its defaults
    // (no shader, no vertex buffer).
    LinearWipe(const LinearWipe& other);
    ~LinearWipe() override;

    // Progress 0 (or no input) hands the input on; otherwise draws.
    void drawSelf(GLTexture input, const TimeUnit& time) override;
    // Drops the shader and the vertex buffer; the next frame builds the
    // shader again.
    void unprepare() override;
    // The frame's values; the shader is built when the feather type
    // changed or there is none.
    void prepareForFrame(const TimeUnit& time) override;
    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    GLTexture getOutputTexture() override;

    // Writes "startPoint", "corner" and the second diagonal into the
    // effect's shader (program in use): from (0, h) turning through (w, h).
    void calculateCorner(float degrees, const Vec2i& size, const std::string& startName,
                         const std::string& cornerName, const std::string& corner2Name);

    float completion() const { return mCompletion; }
    float angle() const { return mAngle; }
    int feather() const { return mFeather; }
    // -1 until a shader is built.
    int featherType() const { return mFeatherType; }
    int shapeSize() const { return mShapeSize; }
    // The piece the current shader was built with.
    FeatherType builtPiece() const { return mBuiltPiece; }
    // Shaders built so far.
    int shaderBuilds() const { return mBuilds; }
    // At the output resolution: the feather (0 below 1 px: a hard edge)
    // and the shape size (at least 1 px).
    float appliedFeather() const;
    float appliedShapeSize() const;

    // The piece a feather type selects: anything outside 0..3 is smooth.
    static FeatherType pieceFor(int featherType);
    static std::string fragmentShader(FeatherType piece);
    static const char* const kVertexShader;

protected:
    void loadParams() override;

private:
    void buildShader();
    int scaleInt(int pixels) const;

    float mCompletion = 0;
    float mAngle = 0;
    int mFeather = 200;
    int mFeatherType = -1;
    int mShapeSize = 0;
    GeneralEffectParam1* mProgressParam = nullptr;
    GeneralEffectParam1* mAngleParam = nullptr;
    GeneralEffectParam1* mFeatherParam = nullptr;
    GeneralEffectParam1* mFeatherTypeParam = nullptr;
    GeneralEffectParam1* mShapeSizeParam = nullptr;
    FeatherType mBuiltPiece = kSmooth;
    int mBuilds = 0;
};

}  // namespace Core
}  // namespace Orvanta
