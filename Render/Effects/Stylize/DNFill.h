// "DN_Fill": paints the layer with a solid colour or a linear, radial
// (with a focal point) or angular gradient of up to eleven stops, and
// composites the fill over the layer with one of six blend modes, keeping
// the layer's alpha. The program is assembled from the fill type and the
// blend mode and built again when either changes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Base/Color.h"
#include "Base/Vec2.h"
#include "Effects/Common/GeneralEffectBase.h"

namespace Orvanta {
namespace Core {

class DNFill : public GeneralEffectBase {
public:
    static constexpr int kMaxStops = 11;

    enum FillType { kSolid = 0, kLinear = 1, kRadial = 2, kAngular = 3 };
    enum BlendMode { kNormal = 0, kMultiply = 1, kAdd = 2, kScreen = 3, kOverlay = 4, kReplace = 5 };

    explicit DNFill(RenderLayer* layer);
    // The parameters bound again; no program, no vertex buffer, no stops.
    DNFill(const DNFill& other);
    ~DNFill() override;

    void prepareForFrame(const TimeUnit& time) override;
    void drawSelf(GLTexture input, const TimeUnit& time) override;

    // Adds a stop, or replaces the colour of the stop at exactly position.
    void insertColorRecord(float position, const Color& color);
    // Builds the program of the fill type and blend mode when there is none.
    void buildShader();
    // The fragment text of a fill type and blend mode (both valid).
    static std::string fragmentShader(int fillType, int blendMode);
    static const char* const kVertexShader;

    int32_t fillType() const { return mFillType; }
    int32_t blendMode() const { return mBlendMode; }
    const Vec2& pointA() const { return mPointA; }
    const Vec2& pointB() const { return mPointB; }
    float radius() const { return mRadius; }
    // Positions and colours in ascending position order.
    std::vector<std::pair<float, Color>> stops() const;

protected:
    void loadParams() override;
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    int32_t mFillType = kSolid;
    int32_t mBlendMode = kNormal;
    Vec2 mPointA;
    float mRadius = 0;
    Vec2 mPointB;
    std::map<float, size_t> mStops;
    std::vector<Color> mColors;
    GeneralEffectParam1* mParams1To11[11] = {};
    GeneralEffectParam1* mStopParams[kMaxStops][3] = {};
    bool mReportedType = false;
    bool mReportedBlend = false;
    bool mReportedStops = false;
};

}  // namespace Core
}  // namespace Orvanta
