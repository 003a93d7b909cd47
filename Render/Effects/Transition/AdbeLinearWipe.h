// "ADBE Linear Wipe": wipes the layer away along a straight front with one
// smooth edge as the completion (parameter 1, percent) runs from 0 to 100.
// The wipe angle (parameter 2, degrees) of 90 moves the front from the
// left edge to the right, 0 from the bottom edge to the top; parameter 3
// is the edge width in pixels. Draws at every completion.
#pragma once

#include <string>

#include "Effects/Common/GeneralEffectBase.h"

namespace Orvanta {
namespace Core {

class AdbeLinearWipe : public GeneralEffectBase {
public:
    explicit AdbeLinearWipe(RenderLayer* layer);
    // The base and its parameters bound again; its own shader, no vertex
    // buffer.
    AdbeLinearWipe(const AdbeLinearWipe& other);
    ~AdbeLinearWipe() override;

    void drawSelf(GLTexture input, const TimeUnit& time) override;
    void prepareForFrame(const TimeUnit& time) override;
    void loadFromJson(const rapidjson::Value& json, Config* config) override;

    // Writes "startPoint", "corner" and the second diagonal into the
    // effect's shader (program in use): from (0, h) turning through (0, 0).
    void CalculateCorner(float degrees, const Vec2i& size, const std::string& startName,
                         const std::string& cornerName, const std::string& corner2Name);

    float completion() const { return mCompletion; }
    float wipeAngle() const { return mWipeAngle; }
    float feather() const { return mFeather; }
    // The edge width at the output resolution; 0 below 1 px (a hard edge).
    float appliedFeather() const;

    static std::string fragmentShader();

protected:
    void loadParams() override;

private:
    float mCompletion = 0;
    float mWipeAngle = 0;
    float mFeather = 0;
    GeneralEffectParam1* mCompletionParam = nullptr;
    GeneralEffectParam1* mAngleParam = nullptr;
    GeneralEffectParam1* mFeatherParam = nullptr;
};

}  // namespace Core
}  // namespace Orvanta
