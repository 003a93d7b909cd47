// "DN_Chroma_Key": makes one key colour transparent. The chroma distance
// of each pixel to the key, averaged over a small box of neighbours, turns
// into alpha above a similarity threshold with a smoothness ramp; colour
// near the key is pulled to grey (spill); the matte's edge can be thinned
// and feathered. Parameters 1-6 (colour, similarity, smoothness, spill,
// edge thin, edge feather) drive it per frame; without them the setters'
// values hold.
#pragma once

#include <string>

#include "Base/Color.h"
#include "Base/Vec2.h"
#include "Base/Vec2i.h"
#include "Effects/Common/GeneralEffectBase.h"
#include "Effects/Key/KeyEdgeRender.h"
#include "Effects/Key/KeyMatte.h"
#include "Effects/Key/KeyMatteBlurRender.h"
#include "Effects/Key/KeySettings.h"

namespace Orvanta {
namespace Core {

class ChromaKeyEffect : public GeneralEffectBase {
public:
    using EdgeRender = KeyEdgeRender;
    using GaussianBlurRender = KeyMatteBlurRender;

    explicit ChromaKeyEffect(RenderLayer* layer);
    // The key and values, the parameters bound again; its own shader, no
    // vertex buffer, renders or destinations.
    ChromaKeyEffect(const ChromaKeyEffect& other);
    ~ChromaKeyEffect() override;

    void setKeyColor(const Color& color);
    // Thousandths of a chroma distance, clamped to [1, 1000].
    void setSimilarity(float value);
    void setSmoothness(float value);
    void setSpillReduce(float value);
    // Template pixels, clamped to [0, 10]; scaled by the resolution ratio
    // when drawn.
    void setEdgeThin(float pixels);
    void setEdgeFeather(int pixels);

    // The parameters' values of the frame (clamped like the setters), then
    // the destination's size.
    void prepareForFrame(const TimeUnit& time) override;
    void drawSelf(GLTexture input, const TimeUnit& time) override;
    // The neighbours the key reads and the widest edge passes.
    bool localReach(long frame, float& pixels) override;
    // Drops the intermediate destinations and the blur's shader, then the
    // destination.
    void unprepare() override;
    const Color& keyColor() const { return mKeyColor; }
    const Vec2& keyChroma() const { return mKeyChroma; }
    const KeySettings& settings() const { return mSettings; }
    // The edge widths at the output resolution.
    float appliedEdgeThin() const { return scaleByRatio(mSettings.edgeThin); }
    float appliedEdgeFeather() const { return scaleByRatio(mSettings.edgeFeather); }
    const KeyMatte& matte() const { return mMatte; }

    static std::string fragmentShader();

protected:
    void loadParams() override;
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    Vec2 mKeyChroma;
    Color mKeyColor = Color(0, 1, 0, 1);
    KeySettings mSettings;
    KeyMatte mMatte;
    Vec2i mSize;
    GeneralEffectParam1* mColorParam = nullptr;
    GeneralEffectParam1* mSimilarityParam = nullptr;
    GeneralEffectParam1* mSmoothnessParam = nullptr;
    GeneralEffectParam1* mSpillParam = nullptr;
    GeneralEffectParam1* mEdgeThinParam = nullptr;
    GeneralEffectParam1* mEdgeFeatherParam = nullptr;
};

}  // namespace Core
}  // namespace Orvanta
