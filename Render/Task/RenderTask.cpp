/*
 * Renders a template frame by frame in a GL context and delivers the frames as a video file with
 * sound, as snapshots or as raw pixels in a caller's buffer. The setters mostly write into the
 * configuration, so they belong before start(), which does the whole job in the calling thread. It
 * reserves temporary files, lets prepare() build the context, runs the frame loop while a second
 * thread mixes the sound, then closes the writer, muxes and cleans up. mShouldStop carries a
 * cancel into the loop, and mError collects the code that decides the result.
 */
#include "Task/RenderTask.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

extern "C" {
#include <libavutil/frame.h>
}

#include "Audio/AudioTrackManager.h"
#include "Base/FileManager.h"
#include "Base/RenderThread.h"
#include "Base/dntime.h"
#include "GL/Driver.h"
#include "GL/GLContext.h"
#include "GL/GLTextureReader.h"
#include "Log/corelog.h"
#include "Manager/RenderContext.h"
#include "Manager/RenderSettings.h"
#include "Manager/ReplaceSourceManager.h"
#include "Media/FFAudioWriter.h"
#include "Media/FFMediaWriter.h"
#include "Media/FFTransparentVideoWriter.h"
#include "Media/ImageLoader.h"
#include "Media/MediaUtil.h"
#include "Media/MediaWriter.h"
#include "Media/MuxStream.h"
#include "Media/NVMediaWriter.h"
#include "Task/AudioMix.h"
#include "Template/Config.h"
#include "Template/TemplateType.h"

namespace Orvanta {
namespace Core {

namespace {

// Frames in flight between the frame loop and the writer's encoding thread
// (the hardware writer holds up to two converted pictures besides).
constexpr int kEncodeBehindFrames = 2;

// An empty path means that no file was reserved. The result of the removal is ignored, so a file
// that is already gone does no harm.
void removeFile(const std::string& path) {
    if (!path.empty()) {
        std::remove(path.c_str());
    }
}

}  // namespace

// ---- construction ----

RenderTask::RenderTask(const char* templateFolder, const char* outputFile, RenderDelegate* delegate)
    : mOutputFile(outputFile), mConfig(new Config(std::string(templateFolder ? templateFolder : ""))),
      mTaskInfo(new RenderTaskInfo()) {
    // A null folder becomes an empty string, because std::string cannot be built from null. The
    // output path gets no such check and must not be null.
    mDelegate = delegate;
}

RenderTask::RenderTask(const char* outputFile, RenderDelegate* delegate)
    : mBitrateControl(0.1f), mOutputFile(outputFile), mConfigMode(1), mTaskInfo(new RenderTaskInfo()) {
    // No configuration is built here: setConfig() has to supply one before start(), which ends
    // with 20001 when mConfig is null.
    mDelegate = delegate;
}

RenderTask::RenderTask(const char* outputFile, int width, int height, float fps, unsigned long duration,
                       RenderDelegate* delegate)
    : mBitrateControl(0.1f), mOutputFile(outputFile), mConfigMode(1),
      mConfig(new Config(width, height, fps, duration, "context", kTemplateTypeContext)),
      mTaskInfo(new RenderTaskInfo()) {
    // Mode 1 goes with a configuration built in code: prepare() skips the template's text
    // replacement and takes the length in frames from the context.
    mDelegate = delegate;
}

RenderTask::~RenderTask() {
    // The last progress report goes out before anything is freed, so the delegate has to outlive
    // the task.
    if (mDelegate && !mShouldStop) {
        mDelegate->renderUpdate(1.0f);
    }
    delete mWriter;
    mWriter = nullptr;
    delete mConfig;
    mConfig = nullptr;
    // The audio job uses mAudioWriter, so its thread is deleted before the writer.
    delete mRenderThread;
    mRenderThread = nullptr;
    delete mAudioWriter;
    mAudioWriter = nullptr;
    delete mTaskInfo;
    mTaskInfo = nullptr;
    delete mContext;
    mContext = nullptr;
    // The pixels come from malloc, so they go back through free and not delete.
    std::free(mPixels);
    mPixels = nullptr;
    for (Config* config : mStickerConfigs) {
        delete config;
    }
    mStickerConfigs.clear();
    removeTextImageDir();
    DNLogInfo("RenderTask release");
}

// ---- setters ----

void RenderTask::cancel() {
    // The frame loop polls the flag at the top of each turn, so a frame in progress is finished
    // first. start() does not reset the flag.
    if (isRendering()) {
        mShouldStop = true;
    }
}

void RenderTask::setConfig(Config* config, bool deleteOld) {
    // Passing the current configuration again must not delete it. The task's destructor deletes
    // whichever configuration is set last, so ownership passes to the task here. A context that
    // commit() has already built keeps the configuration it was built with, so a change belongs
    // before videoDuration() and start().
    if (deleteOld && mConfig != config) {
        delete mConfig;
    }
    mConfig = config;
}

void RenderTask::setVideoBuffer(unsigned char* buffer, unsigned long long size) {
    // The buffer stays the caller's and is never freed here. Frames are stored back to back at
    // width * height * 4 bytes, so one of 1280x720 takes 3,686,400. start() refuses a buffer too
    // small for one frame, and fails the render when a later frame no longer fits.
    mVideoBuffer = buffer;
    mVideoBufferSize = size;
}

void RenderTask::setOutputRatio(Public::ResolutionRatio ratio) {
    // The ratio is not remembered in the task: without a configuration the call has no effect, so
    // the configuration must come first.
    if (mConfig) {
        mConfig->getSettings()->setResolutionRatio(ratio);
    }
}

void RenderTask::setLoopAsset(bool loop) {
    // The task keeps its own copy because prepare() writes it into the settings again, which also
    // covers a configuration that is set after this call.
    mLoopAsset = loop;
    if (mConfig) {
        mConfig->getSettings()->setLoopAsset(loop);
    }
}

void RenderTask::setAdaptVideo(bool adapt) {
    mAdaptVideo = adapt;
    if (mConfig) {
        mConfig->setAdaptVideo(adapt);
    }
}

void RenderTask::enableSourceManager(long long bytes) {
    if (mConfig) {
        mConfig->getSettings()->enableSourceCache(true);
        mConfig->getSettings()->setSourceCacheSize(bytes);
    }
}

bool RenderTask::addAudioTrack(Orvanta::Public::AudioTrackInfo& track) {
    if (mConfig) {
        mConfig->addAudioTrack(track);
    }
    return true;
}

void RenderTask::setInkveldDir(std::string dir) {
    mInkveldDir = std::move(dir);
    // Mode 0 makes prepare() draw the template's texts with the tool in this folder instead of the
    // core painter.
    mDrawTextMode = 0;
}

void RenderTask::setLoadSysFont(bool load) {
    (void)load;
    RenderSettings::loadSystemFont();
}

void RenderTask::setReplaceablePaths(std::vector<std::string>& paths, bool adapt) {
    mAdaptVideo = adapt;
    if (mConfig) {
        mConfig->setReplaceableFilePaths(paths, adapt);
    }
}

bool RenderTask::setReplaceableConfigJson(const std::string& json, bool adapt) {
    mAdaptVideo = adapt;
    if (!mConfig) {
        return false;
    }
    return mConfig->setReplaceableConfig(json, adapt);
}

float RenderTask::videoDuration() {
    // Building the context is what makes the length known, and it works before any GL context
    // exists. prepare() later finds the same context and hands it the GL context. Without a
    // configuration the result is 0.
    commit();
    if (!mContext) {
        return 0;
    }
    mTaskInfo->duration = static_cast<float>(mContext->duration());
    return mTaskInfo->duration;
}

void RenderTask::addAudioNewFrame(AVFrame* frame, long index, bool flag) {
    (void)flag;
    // The audio writer is created by processAudioTracks(), so a frame that comes before that is
    // dropped.
    if (mAudioWriter) {
        int status = 0;
        mAudioWriter->writeAudioFrame(frame, index, &status);
    }
}

// ---- commit and preparation ----

void RenderTask::commit() {
    // Repeated calls keep the first context, so videoDuration() and prepare() can both call this.
    // start() deletes the context at its end, after which a new call builds a fresh one.
    if (mContext || !mConfig) {
        return;
    }
    if (mConfigMode == 1) {
        mContext = new RenderContext(mConfig, true, 0, -1);
    } else {
        mContext = new RenderContext(mConfig, nullptr, true, 0, -1);
    }
}

bool RenderTask::prepare() {
    // From here on, each return of false sets mError first: -1 for the device, the memory or the
    // GL context, 20001 for the template. What was allocated by then is left for start() to
    // release.
    const GLDevice device = mTaskRenderMode != 0 ? kGLDeviceDrivers : kGLDeviceDefault;
    if (!Driver::IsDeviceSupported(device)) {
        DNLogError("GLDevice not supported on current system, %d", static_cast<int>(device));
        mError = -1;
        return false;
    }
    Driver::SetDriverDevice(device);
    DNLogInfo("OpenGL Render Mode : %s", Driver::Device() == kGLDeviceDrivers ? "CPU" : "DEFAULT | GPU");
    if (!mConfig || !mConfig->mValid) {
        DNLogInfo("Invalid template, please check template path or template config.json");
        mError = 20001;
        return false;
    }
    DNLogInfo("Loaded font length: %d", RenderSettings::getFontLength());
    DNLogInfo("Loaded default font: %s", RenderSettings::getDefaultFont().c_str());
    if (!mFontDir.empty()) {
        RenderSettings::loadFontFromFolder(mFontDir);
    }

    const int width = mConfig->outputWidth();
    const int height = mConfig->outputHeight();
    mRendering = true;
    // A buffer left from before is replaced; freeing null does nothing. The sizes are widened
    // before they are multiplied, because 30000x30000x4 is 3,600,000,000 and would overflow an
    // int.
    std::free(mPixels);
    mPixels = static_cast<unsigned char*>(
        std::malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 4));
    if (!mPixels) {
        DNLogError("RenderTask allocate memory failed");
        mError = -1;
        return false;
    }

    // The context must be current in this thread before anything is drawn. One that was created
    // but could not be made current stays in mGLContext, and start() releases it.
    mGLContext = GLContextGet(width, height, nullptr, mGPUIndex);
    if (!mGLContext || !GLContextMakeCurrent(mGLContext)) {
        DNLogError("RenderTask could not create its GL context (%dx%d)", width, height);
        mError = -1;
        return false;
    }
    mConfig->getSettings()->setLoopAsset(mLoopAsset);

    DNLogInfo("Child RenderTask start() before commit()");
    commit();
    DNLogInfo("Child RenderTask start() after commit()");
    // The render context may be older than the GL context, when videoDuration() built it, so the
    // GL context is handed over separately.
    mContext->setGLContext(mGLContext);
    // Loading may find the template broken (a composition that contains
    // itself, for example).
    if (!mConfig->mValid) {
        DNLogInfo("Invalid template, please check template path or template config.json");
        mError = 20001;
        return false;
    }
    // This is a bit test, so a type that combines the dynamic bit with others counts as dynamic
    // too.
    const bool dynamic = (mConfig->templateType() & kTemplateTypeDynamic) != 0;

    std::map<std::string, std::string> scriptTexts;
    if (!mLuaData.empty()) {
        buildScriptDataSubTexts(scriptTexts);
    }
    std::vector<SubAssetInfo> subTexts;
    if (!mDynamicSubTextJson.empty() && dynamic) {
        buildDynamicSubTexts(subTexts);
    }
    // drawTexts() runs when there is at least one text to draw, and its success is needed for the
    // results to be used. If it fails, the placeholders in mLuaData stay as they are.
    if ((!scriptTexts.empty() || !subTexts.empty()) && drawTexts()) {
        mSubAssets.insert(mSubAssets.end(), subTexts.begin(), subTexts.end());
        for (const auto& entry : scriptTexts) {
            // An entry named "title" looks for "<%title%>" and replaces its first occurrence with
            // the entry's value; a name that does not occur is skipped.
            const std::string placeholder = "<%" + entry.first + "%>";
            const size_t at = mLuaData.find(placeholder);
            if (at != std::string::npos) {
                mLuaData.replace(at, placeholder.size(), entry.second);
            }
        }
    }

    if (mConfigMode == 0) {
        if (mDrawTextMode != 0) {
            const std::string font = RenderSettings::getDefaultFont();
            DNLogInfo("Use core painter to draw text, default font is set: %s, path : %s",
                      font.empty() ? "NO, text may draw failed if replacejson's font_file not set" : "YES,",
                      font.c_str());
            mContext->handleConfigReplaceJson(corePainterTextHandler(font));
        } else {
            DNLogInfo("Use inkveld to draw text, inkveld path : %s", mInkveldDir.c_str());
            processAssetsReplace();
            mContext->handleConfigReplaceJson(textToolTextHandler());
        }
    }
    DNLogInfo("Audio track size %d", static_cast<int>(mConfig->audioTracks().size()));
    if (dynamic) {
        replaceDynamicSubImgs();
    }
    for (const auto& entry : mWatermarks) {
        const Watermark& mark = entry.first;
        mContext->addWatermark(mark.files, mark.position, mark.time, mark.scale);
    }
    if (!mAdvanceReplaceableJson.empty()) {
        mContext->replaceSourceManager()->replace_s(mAdvanceReplaceableJson);
    }

    mTaskInfo->duration = static_cast<float>(mContext->duration());
    if (mConfigMode == 1) {
        // The configuration's duration counts frames. muxMusic() divides it by the frame rate, so
        // in mode 1 it has to match the context's real length.
        mConfig->setDuration(static_cast<unsigned long>(mContext->durationFrame()));
    }
    if (mRetainAudioOfVideo) {
        std::vector<std::string> ids;
        mContext->addAudiosOfVideo(ids);
    }
    // The configuration's music becomes an ordinary audio track with its own loop, volume and
    // fade-out. This is how the mix comes to carry the settings that muxMusic() leaves out.
    if (!mConfig->musicFile().empty()) {
        Public::AudioTrackInfo music;
        music.id = "";
        music.path = mConfig->musicFile();
        music.start = 0;
        music.duration = 0;
        music.clipStart = 0;
        music.clipEnd = 0;
        music.loop = mConfig->musicLoop();
        music.volume = mConfig->musicVolume();
        music.fadeIn = 0;
        music.fadeOut = static_cast<float>(mConfig->musicFadeoutDuration());
        addAudioTrack(music);
    }
    return true;
}

// ---- writers and audio ----

std::string RenderTask::videoSuffix() const {
    std::string suffix = FileManager::suffix(mOutputFile);
    // tolower is undefined for negative values, hence the unsigned char. The lower case lets
    // "clip.MOV" match "mov".
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (suffix == "mov" || suffix == "webm") {
        return suffix;
    }
    // For "clip.mp4", the hardware encoder gives "h264" and the software encoder, or render mode
    // 1, gives "mp4". The temporary file's name, the pipe and the writer all follow this suffix,
    // so the settings it reads must not change between reserveTemporaryFiles() and selectWriter().
    return mUseHardwareEncoder && mTaskRenderMode != 1 ? "h264" : "mp4";
}

bool RenderTask::reserveTemporaryFiles() {
    // When the three files of an earlier call are still on disk, nothing changes, so the files can
    // be reserved ahead of start().
    if (!mPartialOutputFile.empty() && FileManager::isFile(mTempVideoFile) && FileManager::isFile(mMixedSoundFile) &&
        FileManager::isFile(mPartialOutputFile)) {
        return true;
    }
    removeTemporaryFiles(false);
    // Each step runs only if the one before it gave a name, so an empty partial name stands for a
    // failure anywhere in the chain. Files created before the failure keep their names, and
    // removeTemporaryFiles() can still find them.
    mTempVideoFile = MediaUtils::createFileBeside(mOutputFile, "." + videoSuffix());
    mMixedSoundFile =
        mTempVideoFile.empty() ? "" : MediaUtils::createFileBeside(mOutputFile, MediaUtils::kMixedSoundSuffix);
    mPartialOutputFile = mMixedSoundFile.empty() ? "" : MediaUtils::createPartialOutput(mOutputFile);
    // The hardware writer's raw stream and the FFmpeg writer's fragments can
    // be muxed while they are written; without a pipe the mux waits for the
    // whole file.
    const std::string suffix = videoSuffix();
    // The pipe is optional: without it mMuxPipeFile is empty, the result is still true, and the
    // mux waits for the finished video.
    if (!mPartialOutputFile.empty() && (suffix == "h264" || suffix == "mp4")) {
        mMuxPipeFile = FileManager::createUniqueFifo(mOutputFile + ".", "." + suffix);
    }
    return !mPartialOutputFile.empty();
}

void RenderTask::removeTemporaryFiles(bool keepVideo) {
    if (!keepVideo) {
        removeFile(mTempVideoFile);
    }
    removeFile(mMixedSoundFile);
    removeFile(mPartialOutputFile);
    removeFile(mMuxPipeFile);
    // The names are cleared even when the video is kept, so a later cleanup cannot delete the
    // video that was left for the user.
    mTempVideoFile.clear();
    mMixedSoundFile.clear();
    mPartialOutputFile.clear();
    mMuxPipeFile.clear();
}

MediaMusicSettings RenderTask::muxMusic() const {
    // With no mix, the sound to mux is whatever the configuration's music settings describe.
    if (!mAudioMixed) {
        return MediaUtils::musicSettings(mConfig);
    }
    // The mix carries the music settings already: it is muxed as it is.
    MediaMusicSettings mix;
    mix.musicPath = mMixedSoundFile;
    const double fps = mConfig->frameRate();
    // 250 frames at 25 frames a second give 10 seconds. A frame rate of 0 gives 0 instead of a
    // division by zero.
    mix.videoDuration = fps > 0 ? static_cast<float>(static_cast<double>(mConfig->duration()) / fps) : 0.0f;
    return mix;
}

void RenderTask::startMuxStream() {
    // Called from the audio job once the mix is complete, or directly from start() when there is
    // nothing to mix. Without a pipe, or with the transparent writer, mMuxStream stays null and
    // start() muxes the closed file.
    if (mMuxPipeFile.empty() || !mWriter ||
        (mWriter->type() != NV_MEDIA_WRITER && mWriter->type() != FFMPEG_MEDIA_WRITER)) {
        return;
    }
    auto stream = std::make_unique<MuxStream>();
    const MediaUtils::MuxCommand command = MediaUtils::musicMuxCommand(mTempVideoFile, mOutputFile, muxMusic());
    // A stream that fails to start is destroyed with the local pointer. This is not an error,
    // because the final mux then gets a null stream.
    if (stream->start(command, mMuxPipeFile, mPartialOutputFile, "")) {
        mMuxStream = std::move(stream);
    }
}

bool RenderTask::selectWriter() {
    // Each branch below assigns a new writer, so the old pointer is never used again.
    delete mWriter;
    const std::string suffix = videoSuffix();
    if (suffix == "mov" || suffix == "webm") {
        mWriter = new FFTransparentVideoWriter(mTempVideoFile.c_str());
    } else if (suffix == "h264") {
        NVMediaWriter* writer = new NVMediaWriter(mTempVideoFile.c_str());
        writer->setGPUIndex(mGPUIndex);
        mWriter = writer;
    } else {
        FFMediaWriter* writer = new FFMediaWriter(mTempVideoFile.c_str());
        // With a pipe the file is muxed while it still grows, so the parts already written must
        // stay as they are.
        writer->setAppendOnly(!mMuxPipeFile.empty());
        mWriter = writer;
    }
    return true;
}

bool RenderTask::processAudioTracks() {
    // The flag tells muxMusic() whether to take the mixed file. It is reset first, so a run
    // without tracks does not pick up the mix of an earlier one.
    mAudioMixed = false;
    Audio::AudioTrackManager* audio = mContext ? mContext->audioManager() : nullptr;
    if (!audio) {
        return false;
    }
    mContext->pushAudioTrackToAudioManager();
    if (audio->allTracks().empty()) {
        DNLogWarn("Audio Manager has no valid audio tracks");
        return false;
    }
    delete mAudioWriter;
    // The mix goes to the file reserved beside the output, so reserveTemporaryFiles() has to come
    // first.
    mAudioWriter = new FFAudioWriter(mMixedSoundFile.c_str());
    mAudioMixed = true;
    audio->setTotalLength(mTaskInfo->duration);
    const int sampleRate = static_cast<int>(audio->getSampleRate());
    // A time base of one over the sample rate counts in samples: at 44100 Hz, 44100 units are one
    // second.
    mAudioWriter->addAudioInput(128000, sampleRate, audio->getChannelCount(), AVRational{1, sampleRate},
                                AV_SAMPLE_FMT_FLTP);
    return true;
}

// Runs on mRenderThread beside the frame loop. start() signals the first semaphore when the loop
// is over, and waits on the second before it closes the video writer.
void RenderTask::audioJob() {
    // The mux can start once the sound it takes is complete.
    runAudioJob(mContext ? mContext->audioManager() : nullptr, mAudioWriter, nullptr, mAudioStartSemaphore,
                mAudioDoneSemaphore, [this] { startMuxStream(); });
}

bool RenderTask::shouldSnapThisFrame(int frame, bool remove) {
    auto it = std::find(mSnapFrames.begin(), mSnapFrames.end(), frame);
    if (it == mSnapFrames.end()) {
        return false;
    }
    if (remove) {
        // One entry is erased for each match, so a frame listed once is saved once even if its
        // number comes up again.
        mSnapFrames.erase(it);
    }
    return true;
}

// ---- the render ----

bool RenderTask::start() {
    // The start is reported before any check, so a delegate hears of it even when the render fails
    // at once.
    if (mDelegate) {
        mDelegate->renderStarted();
    }
    DNLogInfo("Child RenderTask start() ");
    // success is provisional until the writer is closed and the mux is done. failed overrules it
    // and guarantees a nonzero mError; cancelled clears it at the end.
    bool success = false;
    bool audioStarted = false;
    bool failed = false;
    bool cancelled = false;
    const long startTime = getCurrentTime();
    // clock() counts the processor time of the whole process, so with several threads its total
    // can exceed the elapsed time.
    const clock_t startClock = clock();
    double renderTime = 0;
    double encodeTime = 0;
    int width = 0;
    int height = 0;

    // The block runs once. Its breaks jump to the shared cleanup below, which therefore has to
    // cope with a missing writer, context or GL context.
    do {
        if (!mConfig) {
            mError = 20001;
            break;
        }
        width = mConfig->outputWidth();
        height = mConfig->outputHeight();
        DNLogInfo("Child RenderTask start() render loop begin rendering, wait rendering done ......");
        const bool snapshots = !mSnapFrames.empty() && !mSnapShotDir.empty();
        if (width % 2 != 0 || height % 2 != 0) {
            DNLogWarn("video output width/height not divisible by 2 (%dx%d), will cause encode error, origin width: "
                      "%d, output ratio : %d",
                      width, height, mConfig->mainCompWidth(),
                      static_cast<int>(mConfig->getSettings()->resolutionRatio()));
            // With the software encoder an odd size such as 1921x1080 ends the render with 20022;
            // with mUseHardwareEncoder set it goes on after the warning.
            if (!mUseHardwareEncoder) {
                DNLogError("video output width/height not divisible by 2 (%dx%d), will exit in soft encoder "
                           "environment",
                           width, height);
                mError = 20022;
                break;
            }
        }
        // 64-bit arithmetic, because the value is compared with the buffer size and added up in
        // offset. A 1920x1080 frame takes 8,294,400 bytes.
        const unsigned long long frameBytes =
            static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) * 4ULL;
        if (mEnableVideoBuffer && (!mVideoBuffer || mVideoBufferSize < frameBytes)) {
            DNLogError("Video buffer of %llu bytes cannot hold a frame of %dx%d", mVideoBufferSize, width, height);
            failed = true;
            break;
        }
        if (mTaskRenderMode == 1) {
            DNLogInfo("OpenGL Cpu render mode selected, reset use hardware encoder to false");
            mUseHardwareEncoder = false;
        }
        // An output folder that takes no file ends the render before
        // anything is loaded or drawn.
        if (mEnableOutputFile && !reserveTemporaryFiles()) {
            DNLogError("The output %s cannot be written", mOutputFile.c_str());
            mError = 20020;
            failed = true;
            break;
        }
        if (!prepare()) {
            DNLogError("prepare task failed. ");
            failed = true;
            break;
        }
        if (mEnableOutputFile) {
            selectWriter();
            mWriter->setBitrateControl(mBitrateControl);
            mWriter->setEnableMux(true);
            mWriter->setEncodeBehind(kEncodeBehindFrames);
            // The writer can put its own code into mError. If that is still 0, the failure becomes
            // -3 after the loop.
            if (!mWriter->addVideoInput(width, height, static_cast<float>(mConfig->frameRate()), &mError)) {
                DNLogError("Add video fail, check video card or exception message");
                failed = true;
                break;
            }
            mWriter->start();
            // With tracks, the mux stream starts from the audio job when the mix is ready; without
            // them it can start at once. Either way the writer exists by then, which
            // startMuxStream() checks.
            if (processAudioTracks()) {
                if (!mRenderThread) {
                    mRenderThread = new RenderThread();
                }
                mRenderThread->async([this]() { audioJob(); }, true);
                audioStarted = true;
            } else {
                startMuxStream();
            }
        }

        OpenGLSuite* gl = Driver::GL();
        // Every read of the output below (the hardware writer's texture
        // reader too) is a glReadPixels in this thread, which can reverse the
        // rows instead of an output pass that only flips them.
        mContext->setOutputFlipLeftToReader(GLReadsRowsInReverse());
        // The render moves on frame by frame: a video picture the drawing
        // would only copy becomes the drawing itself.
        mContext->setTradeSourceTextures(true);
        // At least 1, because the progress is divided by it.
        const double frames = std::max<double>(1.0, static_cast<double>(mContext->durationFrame()));
        const int fps = static_cast<int>(mConfig->frameRate());
        unsigned long long offset = 0;
        long frameCount = 0;
        while (true) {
            if (mShouldStop) {
                cancelled = true;
                // A cancel before the first frame also counts as a failure and ends with -3; after
                // a frame has been done it ends with -2.
                if (frameCount == 0) {
                    failed = true;
                }
                break;
            }
            const long t1 = getCurrentTime();
            mContext->draw(GLTexture{0, false});
            // The next frame's videos are copied in while this one rasterises.
            mContext->prepareNextFrame();
            // Waits until the GPU has finished, so that renderTime covers the real drawing.
            // Without it, part of that work would be counted as encodeTime.
            gl->glFinish();
            const long t2 = getCurrentTime();
            renderTime += static_cast<double>(t2 - t1);

            const bool reverseRows = mContext->outputLeftInGLOrder();
            if (reverseRows) {
                gl->glPixelStorei(GL_PACK_REVERSE_ROW_ORDER_ANGLE, GL_TRUE);
            }
            const int f = static_cast<int>(mContext->currentLocalTime().frame(false));
            // The lookup erases the entry it finds, so it is made only when snapshots are enabled.
            const bool snap = snapshots && shouldSnapThisFrame(f, true);
            const bool hardware = mWriter && mWriter->type() == NV_MEDIA_WRITER;
            // A frame only the software writer reads is read straight into
            // its buffer, saving a copy a frame.
            FFMediaWriter* software = mEnableOutputFile && mWriter && mWriter->type() == FFMPEG_MEDIA_WRITER
                                          ? static_cast<FFMediaWriter*>(mWriter)
                                          : nullptr;
            // Snapshots and the video buffer read their pixels from mPixels, so the direct read is
            // used only when neither needs this frame. A null result falls back to mPixels and the
            // copying write.
            uint8_t* direct = software && !snap && !mEnableVideoBuffer ? software->acquireFrameBuffer() : nullptr;
            // The hardware writer takes the output texture itself, so a frame meant for it alone
            // is not read here.
            if (snap || (mEnableOutputFile && mWriter && !hardware) || mEnableVideoBuffer) {
                mContext->beginReadContent();
                gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
                gl->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, direct ? direct : mPixels);
                mContext->endReadContent();
            }
            if (snap) {
                // The folder is joined without a separator, so it has to end with one:
                // "/tmp/shots/" and frame 12 give "/tmp/shots/12.png". A snapshot that cannot be
                // saved is logged and the render goes on.
                const std::string path = mSnapShotDir + std::to_string(f) + ".png";
                if (!ImageLoader::instance()->saveToPng(mPixels, width, height, width * 4, path)) {
                    DNLogError("Write snapshot failed, %s", path.c_str());
                }
            }
            int frameWritten = 0;
            if (mEnableOutputFile && mWriter) {
                if (hardware) {
                    frameWritten = mWriter->writeVideoFrameData(mContext->getOutputTexture().id, f, fps);
                } else if (direct) {
                    software->submitFrameBuffer(f, fps);
                } else {
                    int status = 0;
                    mWriter->writeVideoFrameData(mPixels, f, fps, &status);
                }
            }
            if (reverseRows) {
                // The setting belongs to the GL context and would turn over later reads as well.
                // It is reset only after the write, because the hardware writer's own read depends
                // on it.
                gl->glPixelStorei(GL_PACK_REVERSE_ROW_ORDER_ANGLE, GL_FALSE);
            }
            // A frame the hardware writer could not take is a failed render,
            // not a shorter one.
            if (frameWritten != 0) {
                DNLogError("Write video frame %d failed, %d", f, frameWritten);
                // The code 20021 is passed on to the host as it is; other failures become -3.
                mError = frameWritten == 20021 ? 20021 : -3;
                failed = true;
                break;
            }
            if (mEnableVideoBuffer) {
                // With frames of 8,294,400 bytes, a buffer of 20,000,000 takes two; the third
                // would need 24,883,200 and fails the render. The frames already copied stay in
                // the buffer.
                if (offset + frameBytes > mVideoBufferSize) {
                    DNLogError("Video buffer of %llu bytes is full at frame %d", mVideoBufferSize, f);
                    failed = true;
                    break;
                }
                std::copy(mPixels, mPixels + frameBytes, mVideoBuffer + offset);
                success = true;
            }
            ++frameCount;
            // Everything since t2 counts as encoding: the read-back, the snapshot, the write and
            // the copy.
            encodeTime += static_cast<double>(getCurrentTime() - t2);
            if (mDelegate && !mShouldStop) {
                // Frame numbers start at 0, so frame 49 of 100 reports 0.5.
                mDelegate->renderUpdate(static_cast<float>((f + 1) / frames));
            }
            offset += frameBytes;
            // False means that there is no further frame, which is the normal end of the loop.
            if (!mContext->stepForward()) {
                break;
            }
        }
    } while (false);
    if (mContext) {
        mContext->setTradeSourceTextures(false);
    }

    if (failed) {
        // A failure without a code of its own gets -3, because start() returns its result from
        // mError.
        if (mError == 0) {
            mError = -3;
        }
        success = false;
    }
    // The times were summed in milliseconds and are stored in seconds: 2500 becomes 2.5.
    mTaskInfo->renderTime = renderTime / 1000.0;
    mTaskInfo->encodeTime = encodeTime / 1000.0;
    mTaskInfo->totalTime = static_cast<double>(getCurrentTime() - startTime) / 1000.0;
    DNLogInfo("Render loop finish, renderTime : %0.3f, encodeTime : %0.3f, totalTime : %0.3f, clock_total: %0.3f",
              mTaskInfo->renderTime, mTaskInfo->encodeTime, mTaskInfo->totalTime,
              static_cast<double>(clock() - startClock) / 1000000.0);

    if (audioStarted) {
        // Signalled after failures and cancels too, so the audio job is not left waiting for the
        // loop. The job works on the context's audio manager, so start() waits for it before the
        // context is deleted below.
        mAudioStartSemaphore.signal(1);
        Audio::AudioTrackManager* audio = mContext ? mContext->audioManager() : nullptr;
        if (audio && !audio->allTracks().empty()) {
            mAudioDoneSemaphore.wait();
        }
    }
    mRendering = false;

    // A failed mux keeps the rendered video.
    bool keepVideo = false;
    if (mEnableOutputFile && mWriter) {
        // The video has to be complete before the final mux, so the writer is closed first. A
        // close error, a cancel or a failed loop skips the mux, and the temporary video is then
        // removed.
        const int closed = mWriter->close();
        success = closed == 0 && !failed;
        if (closed != 0 || mShouldStop || failed) {
            if (closed != 0) {
                DNLogError("Closing the video writer failed, %d", closed);
                success = false;
                if (mError == 0) {
                    mError = closed == 20021 ? 20021 : -3;
                }
            }
        } else {
            // A null stream makes this a mux of the closed file. The pointer is only lent;
            // mMuxStream still owns the stream and is reset below.
            mError = MediaUtils::muxVideoFileWithMusic(mTempVideoFile, mOutputFile, muxMusic(), mPartialOutputFile,
                                                       mMuxStream.get());
            success = mError == 0;
            keepVideo = !success;
            if (keepVideo) {
                DNLogError("The rendered video is kept as %s", mTempVideoFile.c_str());
            }
        }
    }
    // A mux beside a loop that did not end well is stopped.
    mMuxStream.reset();
    // The stream works on these files, so they are removed after it has been stopped.
    removeTemporaryFiles(keepVideo);
    // A render stopped by a cancel produced no complete output.
    if (cancelled) {
        success = false;
        if (mError == 0) {
            mError = -2;
        }
    }

    std::free(mPixels);
    mPixels = nullptr;
    delete mWriter;
    mWriter = nullptr;
    if (mContext) {
        // The context is deleted while its GL context is still held, and glFinish completes the GL
        // work before that is given back.
        delete mContext;
        mContext = nullptr;
        Driver::GL()->glFinish();
        GLContextDoneUse(mGLContext);
        mGLContext = nullptr;
    } else if (mGLContext) {
        // Reached when prepare() got a GL context but failed before the render context was built.
        GLContextDoneUse(mGLContext);
        mGLContext = nullptr;
    }

    removeTextImageDir();
    // After a cancel none of these closing reports is sent from here.
    if (mDelegate && !mShouldStop) {
        mDelegate->renderUpdate(1.0f);
        // The delegate may cancel from inside the report just above, so the flag is read again and
        // the result changes to -2.
        if (mShouldStop) {
            mDelegate->renderCancelled();
            mError = -2;
            success = false;
        }
        mDelegate->renderInfo();
        mDelegate->renderError(mError);
        // The end comes last, so the delegate already has the times and the error code when it
        // hears of it.
        mDelegate->renderEnd(success);
    }
    // The result rests on mError alone, so each path that must count as a failure has to set it.
    return mError == 0;
}

}  // namespace Core
}  // namespace Orvanta
