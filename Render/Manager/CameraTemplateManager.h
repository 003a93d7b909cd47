// Camera templates shown under a render: the host's camera feed in a
// holder layer of the root, either raw or through a camera template whose
// placeholder layers show it, with live chroma key and face settings
// applied to those layers as effects.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Color.h"
#include "Base/TimeUnit.h"
#include "Common.h"

namespace Orvanta {
namespace Core {

class BaseVideoSourceProvider;
class Config;
class RenderAVLayer;
class RenderComp;
class RenderContext;
struct CameraTemplateData;

struct ChromaKeySettings {
    bool enabled = false;
    Color keyColor = Color(0, 1, 0, 1);
    unsigned int similarity = 70;
    unsigned int smoothness = 50;
    unsigned int spillReduce = 50;
};

struct FaceBeautySettings {
    bool enabled = false;
    int blurAmount = 5;
    int skinColorRange = 10;
    int whiten = 30;
    int redden = 40;
    int pinking = 40;
    int skinHue = 5;
};

struct FaceBeautySettings2 {
    bool enabled = false;
    unsigned int complexionIntensity = 50;
    unsigned int adjustIntensity = 50;
};

struct FaceReshapeSettings {
    bool enabled = false;
    int faceShave = 0;
    int eyeEnlarge = 0;
    int chinChange = 0;
    int faceSlim = 0;
    int mouthAdjust = 0;
    int noseAdjust = 0;
    int noseWidth = 0;
    int foreHead = 0;
};

class CameraTemplateManager {
public:
    enum ChangedGroup : int32_t { ChromaKey = 1, SkinSmoothing = 2, Beauty = 4, Reshape = 8 };

    explicit CameraTemplateManager(RenderContext* context);
    virtual ~CameraTemplateManager();
    DN_DISALLOW_COPY(CameraTemplateManager);

    void setProvider(BaseVideoSourceProvider* provider);
    // A copy of a loaded camera template becomes pending; anything else
    // removes the current template at the next frame and gives false.
    bool setTemplate(Config* config, std::function<void()> ready);

    void setChromaKeySettings(const ChromaKeySettings& settings);
    void setFaceBeautySettings(const FaceBeautySettings& settings);
    void setFaceBeautySettings2(const FaceBeautySettings2& settings);
    void setFaceReshapeSettings(const FaceReshapeSettings& settings);
    ChromaKeySettings chromaKeySettings() const { return mChromaKey; }
    FaceBeautySettings faceBeautySettings() const { return mFaceBeauty; }
    FaceBeautySettings2 faceBeautySettings2() const { return mFaceBeauty2; }
    FaceReshapeSettings faceReshapeSettings() const { return mFaceReshape; }

    // Before every frame, on the render thread.
    void checkTemplateChange();
    void removeTemplate();
    void addTemplate();
    void loadCameraTemplate(Config* config);
    void setCameraLayerFitType(RenderComp* comp, RenderAVLayer* layer);
    void updateEffectParams();
    void setCurrentTime(RenderComp* comp, const TimeUnit& time);

    // The frame a camera template shows at frame t of the render, for a
    // composition of duration frames; null block: plain repetition.
    // Periods of no length show frame 0.
    static long cameraFrame(const CameraTemplateData* block, long t, long duration);

    RenderContext* context() const { return mContext; }
    RenderAVLayer* holderLayer() const { return mHolderLayer; }
    const std::vector<RenderAVLayer*>& cameraLayers() const { return mCameraLayers; }
    // The blurred layers under camera layers of the blurred fill types.
    const std::vector<RenderAVLayer*>& cameraBackdrops() const { return mCameraBackdrops; }
    const std::string& cameraSourceKey() const { return mCameraSourceKey; }
    int32_t changedGroups() const { return mChanged; }
    // The loaded camera template's configuration; null without one.
    const Config* currentTemplate() const { return mCurrent; }

private:
    void showHolder(const std::string& sourceKey);

    RenderContext* mContext;
    Config* mCurrent = nullptr;
    Config* mPending = nullptr;
    std::string mCameraSourceKey;
    BaseVideoSourceProvider* mProvider = nullptr;
    std::string mMainSourceKey;
    std::map<std::string, RenderComp*> mTemplateComps;
    std::vector<std::string> mTemplateSourceKeys;
    std::vector<RenderAVLayer*> mCameraLayers;
    std::vector<RenderAVLayer*> mCameraBackdrops;
    RenderAVLayer* mHolderLayer = nullptr;
    std::mutex mMutex;
    bool mRemovalRequested = false;
    std::function<void()> mReady;
    std::function<void()> mReadyToCall;
    int32_t mChanged = 0;
    ChromaKeySettings mChromaKey;
    FaceBeautySettings mFaceBeauty;
    FaceBeautySettings2 mFaceBeauty2;
    FaceReshapeSettings mFaceReshape;
};

}  // namespace Core
}  // namespace Orvanta
