// "DN_Displacement_Map": moves, turns and scales the pixels of a layer by
// an amount read from a grey map: a procedural pattern of soft random cells
// or a channel of another layer of the composition. Gamma and inversion of
// the map, two-sided displacement, colour fringes, four edge treatments
// and a view of the map itself. The program is built once per map mode.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Base/Vec2.h"
#include "Effects/Common/GeneralEffectBase.h"

namespace Orvanta {
namespace Core {

class DisplacementMap : public GeneralEffectBase {
public:
    enum MapMode { kPattern = 0, kLayer = 1 };
    enum EdgeType { kTransparent = 0, kTile = 1, kMirror = 2, kClamp = 3 };

    explicit DisplacementMap(RenderLayer* layer);
    // The parameters bound again, the values at their defaults; no
    // program, no vertex buffer.
    DisplacementMap(const DisplacementMap& other);
    ~DisplacementMap() override;

    void prepareForFrame(const TimeUnit& time) override;
    void drawSelf(GLTexture input, const TimeUnit& time) override;
    // In layer mode, asks the map layer (when it is another layer) for its
    // source times too.
    void generateSourceTime(const TimeUnit& time, std::map<std::string, std::vector<double>>& times) override;

    static std::string fragmentShader(int mapMode);

    int32_t mapMode() const { return mMapMode; }
    int32_t mapChannel() const { return mMapChannel; }
    int32_t edgeType() const { return mEdgeType; }
    const std::string& mapLayerId() const { return mMapLayerId; }
    // The mode the program was built for; -1 without one.
    int32_t builtMode() const { return mBuiltMode; }

protected:
    void loadParams() override;
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    GLTexture mapTexture(GLTexture input, const TimeUnit& time);
    Vec2 viewSize() const;

    int32_t mMapModeRaw = 0;
    int32_t mMapMode = kPattern;
    int32_t mColumns = 30;
    int32_t mRows = 30;
    Vec2 mPatternOffset;
    float mPatternRotation = 0;
    float mPatternBlur = 0;
    Vec2 mPatternRandom;
    int32_t mPatternSeed = 0;
    int32_t mColorSeed = 0;
    std::string mMapLayerId;
    int32_t mMapChannelRaw = 0;
    int32_t mMapChannel = 0;
    float mMapGamma = 1;
    bool mInvertMap = false;
    bool mShowMap = false;
    bool mReflect = true;
    Vec2 mDisplaceOffset;
    Vec2 mDisplaceCenter;
    Vec2 mDisplaceScale;
    float mDisplaceRotation = 0;
    float mDisplaceAlpha = 0;
    int32_t mEdgeTypeRaw = 0;
    int32_t mEdgeType = kTransparent;
    float mAberration = 0;
    int32_t mBuiltMode = -1;
    GLTexture mMap;
    bool mInSourceTime = false;
    bool mReported = false;
    // Parameters 0 to 34 by index; null when absent.
    GeneralEffectParam1* mParams[35] = {};
};

}  // namespace Core
}  // namespace Orvanta
