// Renders one template into one video file: configuration through the
// setters, commit() makes the render context, start() prepares, runs the
// frame loop with its audio thread and reports to the delegate.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/RenderSemaphore.h"
#include "Common.h"
#include "Manager/RenderSettings.h"
#include "Manager/TextImageCallback.h"
#include "Media/FFAudioComposerDelegate.h"
#include "Task/RenderBaseTask.h"
#include "Task/SubAssetInfo.h"
#include "Template/AudioTrackInfo.h"

struct AVFrame;

namespace Orvanta {
namespace Core {

class Config;
class FFAudioWriter;
class MediaWriter;
class MuxStream;
class RenderThread;
struct MediaMusicSettings;

// 1: the engine draws replaced texts; 0: the external text tool does.
using TaskDrawTextMode = int32_t;
// 0: the system's GL; 1: the private GL libraries (device 1).
using TaskRenderMode = int32_t;

struct RenderTaskInfo {
    double renderTime = 0;  // seconds spent drawing
    double encodeTime = 0;  // seconds spent reading back, saving and encoding
    double totalTime = 0;   // seconds from start() to the end of the loop
    float duration = 0;     // seconds of the root composition
};

class DN_EXPORT RenderTask : public RenderBaseTask, public FFAudioComposerDelegate {
public:
    // Loads the template folder; the delegate may be null.
    RenderTask(const char* templateFolder, const char* outputFile, RenderDelegate* delegate);
    // No configuration: setConfig must give one before start().
    RenderTask(const char* outputFile, RenderDelegate* delegate);
    // A configuration of that size, rate and duration (frames), main
    // composition "context".
    RenderTask(const char* outputFile, int width, int height, float fps, unsigned long duration,
               RenderDelegate* delegate);
    ~RenderTask() override;
    DN_DISALLOW_COPY(RenderTask);

    void commit() override;
    bool start() override;
    bool isRendering() override { return mRendering; }
    // Sets the stop flag while rendering; otherwise nothing.
    void cancel() override;

    void setConfig(Config* config, bool deleteOld);
    void setUseHardwareEncoder(bool use) { mUseHardwareEncoder = use; }
    void setTaskRenderMode(TaskRenderMode mode) { mTaskRenderMode = mode; }
    void setEnableOutputFile(bool enable) { mEnableOutputFile = enable; }
    void setEnableVideoBuffer(bool enable) { mEnableVideoBuffer = enable; }
    // The host buffer receives width x height x 4 bytes per frame; its
    // size in bytes is checked against the whole render.
    void setVideoBuffer(unsigned char* buffer) { mVideoBuffer = buffer; }
    void setVideoBuffer(unsigned char* buffer, unsigned long long size);
    void setOutputRatio(Public::ResolutionRatio ratio);
    void setLoopAsset(bool loop);
    void setAdaptVideo(bool adapt);
    void setDrawTextMode(TaskDrawTextMode mode) { mDrawTextMode = mode; }
    void enableSourceManager(long long bytes);
    void setBitrateControl(float factor) { mBitrateControl = factor; }
    bool addAudioTrack(Orvanta::Public::AudioTrackInfo& track);
    void setDynamicSubImgJson(std::string json) { mDynamicSubImgJson = std::move(json); }
    void setDynamicSubTextJson(std::string json) { mDynamicSubTextJson = std::move(json); }
    void setAssetDir(std::string dir) { mAssetDir = std::move(dir); }
    // Also switches to the text tool (draw-text mode 0).
    void setInkveldDir(std::string dir);
    void setFontDir(std::string dir) { mFontDir = std::move(dir); }
    // Loads the system fonts; the flag is not consulted.
    void setLoadSysFont(bool load);
    void setReplaceablePaths(std::vector<std::string>& paths, bool adapt);
    bool setReplaceableConfigJson(const std::string& json, bool adapt);
    void setAdvanceReplaceableJson(const std::string& json) { mAdvanceReplaceableJson = json; }
    void setRetainAudioOfVideo(bool retain) { mRetainAudioOfVideo = retain; }
    void setLuaMainFile(std::string file) { mLuaMainFile = std::move(file); }
    void setLuaDir(std::string dir) { mLuaDir = std::move(dir); }
    void setLuaData(std::string data) { mLuaData = std::move(data); }
    void setSnapShotDir(std::string dir) { mSnapShotDir = std::move(dir); }
    void setSnapFrames(std::vector<int> frames) { mSnapFrames = std::move(frames); }
    void setShouldStop(bool stop) { mShouldStop = stop; }

    int error() const { return mError; }
    Config* renderConfig() const { return mConfig; }
    RenderTaskInfo* renderTaskInfo() const { return mTaskInfo; }
    const std::string& outputFile() const { return mOutputFile; }
    // Creates the render context; its duration in seconds, 0 without one.
    float videoDuration();

    // Hands one frame to the audio writer when there is one.
    void addAudioNewFrame(AVFrame* frame, long index, bool flag) override;
    void prepareAudioEncoder() override {}

    bool shouldSnapThisFrame(int frame, bool remove);
    bool processAudioTracks();
    bool selectWriter();
    // The writer's file: its suffix after the output's and the encoder.
    std::string videoSuffix() const;
    // Makes the files the writers fill, under new names beside the output,
    // unless made already; false when the output's folder takes no file.
    bool reserveTemporaryFiles();
    // Removes them (the video unless keepVideo) and forgets their names.
    void removeTemporaryFiles(bool keepVideo);
    // The music the mux takes: the mix when there is one, else the
    // template's.
    MediaMusicSettings muxMusic() const;
    // Starts the mux beside the frame loop when the writer's stream can be
    // read while it is written; the mux after the loop finishes it.
    void startMuxStream();
    const std::string& mixedSoundFile() const { return mMixedSoundFile; }
    const std::string& partialOutputFile() const { return mPartialOutputFile; }

    // Read by tests and the process interface.
    bool useHardwareEncoder() const { return mUseHardwareEncoder; }
    TaskRenderMode taskRenderMode() const { return mTaskRenderMode; }
    TaskDrawTextMode drawTextMode() const { return mDrawTextMode; }
    bool adaptVideo() const { return mAdaptVideo; }
    bool loopAsset() const { return mLoopAsset; }
    float bitrateControl() const { return mBitrateControl; }
    int configMode() const { return mConfigMode; }
    bool shouldStop() const { return mShouldStop; }
    const std::string& tempVideoFile() const { return mTempVideoFile; }
    const std::string& assetDir() const { return mAssetDir; }
    const std::string& inkveldDir() const { return mInkveldDir; }
    const std::string& fontDir() const { return mFontDir; }
    const std::string& advanceReplaceableJson() const { return mAdvanceReplaceableJson; }
    const std::string& dynamicSubImgJson() const { return mDynamicSubImgJson; }
    const std::string& dynamicSubTextJson() const { return mDynamicSubTextJson; }
    const std::string& luaMainFile() const { return mLuaMainFile; }
    const std::string& luaDir() const { return mLuaDir; }
    const std::string& luaData() const { return mLuaData; }
    const std::string& snapShotDir() const { return mSnapShotDir; }
    const std::vector<int>& snapFrames() const { return mSnapFrames; }
    bool retainAudioOfVideo() const { return mRetainAudioOfVideo; }
    bool enableOutputFile() const { return mEnableOutputFile; }
    bool enableVideoBuffer() const { return mEnableVideoBuffer; }
    MediaWriter* writer() const { return mWriter; }
    const std::vector<SubAssetInfo>& subAssets() const { return mSubAssets; }
    const std::string& textList() const { return mTextList; }

    // Text tool exchange.
    bool buildTextJson(std::string& textList, std::string& textConfigJson, std::string& outputPath,
                       std::string& text);
    bool drawTexts();
    bool processAssetsReplace();
    // Dynamic and script-data sub texts and sub images.
    void buildDynamicSubTexts(std::vector<SubAssetInfo>& out);
    void parseSubImgJson();
    void replaceDynamicSubImgs();
    void buildScriptDataSubTexts(std::map<std::string, std::string>& out);
    // The two text handlers given to the replacement of template texts.
    TextImageCallback corePainterTextHandler(const std::string& defaultFont);
    // The folder of this render's text images, made on first use; removed
    // with its files when the render ends.
    const std::string& textImageDir();
    void removeTextImageDir();
    TextImageCallback textToolTextHandler();

protected:
    bool prepare();

private:
    // The audio job of the render thread.
    void audioJob();
    // Closes, muxes and releases what one start() made.
    bool finishRender(bool success);

    int mError = 0;
    std::atomic<bool> mShouldStop{false};
    std::atomic<bool> mRendering{false};
    bool mRetainAudioOfVideo = false;
    bool mAdaptVideo = false;
    bool mLoopAsset = true;
    float mBitrateControl = 0.25f;
    std::string mAdvanceReplaceableJson;
    std::string mDynamicSubImgJson;
    std::string mDynamicSubTextJson;
    std::vector<SubAssetInfo> mSubAssets;
    std::string mAssetDir;
    std::string mTextImageDir;
    std::string mInkveldDir;
    std::string mOutputFile;
    std::string mTempVideoFile;
    std::string mLuaMainFile;
    std::string mLuaDir;
    std::string mLuaData;
    std::string mTextList;
    std::string mSnapShotDir;
    std::string mFontDir;
    std::vector<int> mSnapFrames;
    int mConfigMode = 0;
    TaskDrawTextMode mDrawTextMode = 1;
    Semaphore mAudioStartSemaphore{0};
    Semaphore mAudioDoneSemaphore{0};
    Config* mConfig = nullptr;
    MediaWriter* mWriter = nullptr;
    RenderThread* mRenderThread = nullptr;
    FFAudioWriter* mAudioWriter = nullptr;
    // The audio file holds the mix, music volume, loop and fade-out applied.
    bool mAudioMixed = false;
    // The mixed sound the mux takes while mAudioMixed is set.
    std::string mMixedSoundFile;
    std::string mPartialOutputFile;
    // The named pipe through which a mux beside the frame loop reads the
    // video, when the writer's stream allows it and the folder takes one.
    std::string mMuxPipeFile;
    std::unique_ptr<MuxStream> mMuxStream;
    bool mUseHardwareEncoder = true;
    TaskRenderMode mTaskRenderMode = 0;
    unsigned char* mPixels = nullptr;
    RenderTaskInfo* mTaskInfo = nullptr;
    bool mEnableOutputFile = true;
    bool mEnableVideoBuffer = false;
    unsigned char* mVideoBuffer = nullptr;
    // 0: unknown (not checked).
    unsigned long long mVideoBufferSize = 0;
};

}  // namespace Core
}  // namespace Orvanta
