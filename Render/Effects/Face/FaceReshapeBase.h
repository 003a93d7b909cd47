// The frame of the two face reshape effects: eight strengths, the faces of
// the frame and one full-screen pass whose fragment stage moves every
// sampling position through a chain of local warps per face (mouth, nose
// width and length, slimming, shaving, chin, eyes, forehead). Without
// faces the input is copied.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Base/Vec2.h"
#include "Effects/Face/FaceEffectBase.h"

namespace Orvanta {
namespace Core {

class GLShader;

class FaceReshapeBase : public FaceEffectBase {
public:
    // The landmark indices the chain reads, per layout.
    struct Layout {
        size_t points;
        size_t maxFaces;
        int mouthLeft, mouthRight, mouthTop, mouthBottom;
        int noseLeft, noseRight;
        // The nose centre: the midpoint of two points (one point twice).
        int noseCentreA, noseCentreB;
        // The nose length radius: from lengthRef to noseLeft and lengthFar.
        int lengthRef, lengthFar;
        int noseTip, noseTop;
        int slimLeft, slimRight, slimTarget, slimLowLeft, slimLowRight;
        int shaveLeft, shaveRight, shaveCentreA, shaveCentreB;
        int chin;
        int browLeft, browRight, templeLeft, templeRight;
    };

    struct FaceInfo {
        explicit FaceInfo(size_t fullCount) : fullCount(fullCount) {}
        Vec2 getLandmark(size_t i) const { return point(landmarks, i); }
        // Count 0 clears the valid flag; otherwise the values are taken and,
        // for a whole face, the eye centres and their distance computed.
        void updateLandmark(const float* values, unsigned long count, float);

        std::vector<float> landmarks;
        Vec2 leftEyeCenter;
        Vec2 rightEyeCenter;
        float eyeDistance = 0;
        bool valid = false;
        size_t fullCount;
    };

    FaceReshapeBase(RenderLayer* layer, const Layout& layout);
    // The strengths; its own programs, no faces, no vertex buffer.
    FaceReshapeBase(const FaceReshapeBase& other);
    ~FaceReshapeBase() override;

    void loadFromJson(const rapidjson::Value&, Config*) override {}
    bool hasAnimation() override { return false; }
    void drawSelf(GLTexture input, const TimeUnit& time) override;

    void updateFaceShaveStrength(float s) { mFaceShave = s; }
    void updateEyeEnlargeStrength(float s) { mEyeEnlarge = s; }
    void updateChinChangeStrength(float s) { mChinChange = s; }
    void updateFaceSlimStrength(float s) { mFaceSlim = s; }
    void updateMouthAdjustStrength(float s) { mMouthAdjust = s; }
    void updateNoseAdjustStrength(float s) { mNoseAdjust = s; }
    void updateNoseWidthStrength(float s) { mNoseWidth = s; }
    void updateForeHeadStrength(float s) { mForeHead = s; }
    float faceShaveStrength() const { return mFaceShave; }
    float eyeEnlargeStrength() const { return mEyeEnlarge; }
    float chinChangeStrength() const { return mChinChange; }
    float faceSlimStrength() const { return mFaceSlim; }
    float mouthAdjustStrength() const { return mMouthAdjust; }
    float noseAdjustStrength() const { return mNoseAdjust; }
    float noseWidthStrength() const { return mNoseWidth; }
    float foreHeadStrength() const { return mForeHead; }

    void clearFaces() { mFaces.clear(); }
    const std::vector<std::unique_ptr<FaceInfo>>& faces() const { return mFaces; }

    // The warp stage for a layout.
    static std::string fragmentShader(const Layout& layout);

protected:
    // Appends a face of exactly the layout's value count; false otherwise.
    bool addWholeFace(const float* values, unsigned long count);

private:
    Layout mLayout;
    std::unique_ptr<GLShader> mWarp;
    float mFaceShave = 0;
    float mEyeEnlarge = 0;
    float mChinChange = 0;
    float mFaceSlim = 0;
    float mMouthAdjust = 0;
    float mNoseAdjust = 0;
    float mNoseWidth = 0;
    float mForeHead = 0;
    std::vector<std::unique_ptr<FaceInfo>> mFaces;
};

}  // namespace Core
}  // namespace Orvanta
