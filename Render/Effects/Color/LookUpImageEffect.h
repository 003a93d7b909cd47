// "DN_Look_Up_Image": recolours through a colour look-up table held in the
// picture of another layer of the composition: 64 levels in 8 x 8 tiles
// (type 1, 512 x 512) or 16 levels in 4 x 4 tiles (type 2, 64 x 64), red
// and green inside the tile that blue picks, mixed with the picture by an
// intensity in percent; alpha kept. "data" is an object: "layer" (an
// index from the end of the layer list, or a layer id), "type" and
// "intensity" (a number or a data file of one number a frame).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Effects/Common/EffectFrame.h"

namespace Orvanta {
namespace Core {

class LookUpImageEffect : public EffectFrame {
public:
    explicit LookUpImageEffect(RenderLayer* layer);
    // The records, intensity, layer and type; no shader or vertex buffer
    // yet, an empty pass-through slot.
    LookUpImageEffect(const LookUpImageEffect& other);
    ~LookUpImageEffect() override;

    // A missing key keeps its default (index -1, type 1, intensity 100).
    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    void prepareForFrame(const TimeUnit& time) override;
    // Brings the table layer to the frame and draws; without a table
    // layer, for a type other than 1 or 2 or texture 0 the input passes
    // through.
    void drawSelf(GLTexture input, const TimeUnit& time) override;
    // More than one intensity record, else the table layer's.
    bool hasAnimation() override;
    std::string matchName() const override { return "DN_Look_Up_Image"; }
    // The table layer's source times, when it is visible, audio-visual and
    // not the effect's own layer.
    void generateSourceTime(const TimeUnit& time, std::map<std::string, std::vector<double>>& times) override;

    // By id when one is given, else by index from the end of the parent's
    // composition's layers; null for none.
    RenderLayer* getLayer() const;

    const std::vector<float>& intensityFrames() const { return mIntensityFrames; }
    float intensity() const { return mIntensity; }
    int32_t layerIndex() const { return mLayerIndex; }
    const std::string& layerId() const { return mLayerId; }
    int32_t type() const { return mType; }

    // The stages of a type (1 or 2).
    static std::string vertexShader();
    static std::string fragmentShader(int32_t type);

protected:
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    void readIntensity(const rapidjson::Value& value, Config* config, class EffectLoadLog& log);

    std::vector<float> mIntensityFrames;
    float mIntensity = 100.0f;
    int32_t mLayerIndex = -1;
    std::string mLayerId;
    int32_t mType = 1;
    // The table of the draw in progress.
    GLTexture mTable;
    bool mInputFlipped = false;
};

}  // namespace Core
}  // namespace Orvanta
