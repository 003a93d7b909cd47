/*
 * Cuts a piece out of a video or GIF into an mp4. start() does the whole job in one call: it opens
 * the source, works out size, start, duration and frame count, reserves the temporary files,
 * builds a one-layer composition and writes its frames to the temporary video. For a video whose
 * sound is kept, a second thread writes the audio file meanwhile, and two semaphores join it with
 * the frame loop. The mux then makes the output from both. Ways out after the source is opened
 * pass through finish(), which frees the objects first and then removes files.
 */
#include "Task/RenderCutTask.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

extern "C" {
#include <libavutil/log.h>
}

#include "Audio/AudioTrackInfo.h"
#include "Audio/AudioTrackManager.h"
#include "Base/Color.h"
#include "Base/DnTime.h"
#include "Base/FileManager.h"
#include "Base/RenderThread.h"
#include "Composition/RenderAVLayer.h"
#include "GL/Driver.h"
#include "GL/GLContext.h"
#include "Log/corelog.h"
#include "Manager/RenderContext.h"
#include "Media/FFAudioWriter.h"
#include "Media/GifSourceProvider.h"
#include "Media/MediaUtil.h"
#include "Media/NVMediaWriter.h"
#include "Media/VideoSourceProvider.h"
#include "Task/AudioMix.h"
#include "Template/Config.h"
#include "Template/TemplateType.h"

namespace Orvanta {
namespace Core {

RenderCutTask::RenderCutTask(std::string sourceFile, std::string outputFile, RenderCutTaskType type)
    : mSourceFile(std::move(sourceFile)), mOutputFile(std::move(outputFile)), mType(type) {}

// Cleans up files still reserved. After a start that ran to its end the names are already
// forgotten, so a finished output is not touched.
RenderCutTask::~RenderCutTask() {
    finish(false);
}

void RenderCutTask::setSize(int width, int height) {
    mWidth = width;
    mHeight = height;
}

void RenderCutTask::setAnchor(float x, float y) { mAnchor = Vec3(x, y, 0); }

void RenderCutTask::setPosition(float x, float y) { mPosition = Vec3(x, y, 0); }

void RenderCutTask::setScale(float scale) { mScale = Vec3(scale, scale, 1); }

void RenderCutTask::setRotation(float angle) { mRotation = Vec3(0, 0, angle); }

void RenderCutTask::setStartTime(float seconds) { mStartTime = seconds; }

void RenderCutTask::setInPoint(float seconds) { mInPoint = seconds; }

// 0 stands for "no duration requested": start() then cuts to the end of the source. A negative
// value counts as that too.
void RenderCutTask::setDuration(float seconds) { mDuration = seconds < 0 ? 0 : seconds; }

void RenderCutTask::setBitrateControl(float factor) { mBitrateControl = factor <= 0.01f ? 0.01f : factor; }

void RenderCutTask::setBackgroundColor(std::string color) { mBackgroundColor.swap(color); }

// Once called, start() centres the source and works out the scale itself, in place of the anchor,
// position and scale set by the host.
void RenderCutTask::setFillType(RenderCutFillType type) {
    mFillType = type;
    mFillTypeSet = true;
}

void RenderCutTask::commit() {}

void RenderCutTask::prepareAudioEncoder() {}

// Without an audio writer the frame is dropped.
void RenderCutTask::addAudioNewFrame(AVFrame* frame, long index, bool last) {
    (void)last;
    if (mAudioWriter) {
        int gotPacket = 0;
        mAudioWriter->writeAudioFrame(frame, index, &gotPacket);
    }
}

// Releases before removing, so the writers are gone when their files are deleted. A success leaves
// the temporary video alone but still removes the audio and partial files. The argument is
// returned so that start() can end with it.
bool RenderCutTask::finish(bool success) {
    release();
    if (mMadeFiles) {
        if (!success) {
            std::remove(mTempVideoFile.c_str());
        }
        std::remove(mTempAudioFile.c_str());
        std::remove(mPartialOutputFile.c_str());
    }
    forgetTemporaryFiles();
    return success;
}

void RenderCutTask::release() {
    mRendering = false;
    // Goes first: audioJob uses mContext and mAudioWriter, which are deleted below.
    delete mAudioThread;
    mAudioThread = nullptr;
    delete mWriter;
    mWriter = nullptr;
    if (mContext) {
        delete mContext;
        mContext = nullptr;
        // Needs a current GL context, so it comes before the context is given back.
        Driver::GL()->glFinish();
    }
    if (mGLContext) {
        GLContextDoneUse(mGLContext);
        mGLContext = nullptr;
    }
    // The render context was built on mConfig and draws from mProvider, so both are deleted after
    // it.
    delete mConfig;
    mConfig = nullptr;
    delete mProvider;
    mProvider = nullptr;
    delete mAudioWriter;
    mAudioWriter = nullptr;
}

bool RenderCutTask::reserveTemporaryFiles() {
    // Set before anything is made, so finish(false) also removes what a half-failed reservation
    // leaves.
    mMadeFiles = true;
    // Lets start() in the child keep the files its parent reserved before the fork. If one of the
    // three is missing, the rest are removed and all are made anew.
    if (!mPartialOutputFile.empty() && FileManager::isFile(mTempVideoFile) && FileManager::isFile(mTempAudioFile) &&
        FileManager::isFile(mPartialOutputFile)) {
        return true;
    }
    std::remove(mTempVideoFile.c_str());
    std::remove(mTempAudioFile.c_str());
    std::remove(mPartialOutputFile.c_str());
    mTempVideoFile = MediaUtils::createFileBeside(mOutputFile, ".h264");
    // An empty name is passed down the chain: if the audio file fails, the partial output is not
    // tried and stays empty, so the last name alone tells whether all three exist.
    mTempAudioFile = mTempVideoFile.empty() ? "" : MediaUtils::createFileBeside(mOutputFile, ".aac");
    mPartialOutputFile = mTempAudioFile.empty() ? "" : MediaUtils::createPartialOutput(mOutputFile);
    return !mPartialOutputFile.empty();
}

// Drops the names without deleting the files; a caller that wants them gone must remove them
// first.
void RenderCutTask::forgetTemporaryFiles() {
    mMadeFiles = false;
    mTempVideoFile.clear();
    mTempAudioFile.clear();
    mPartialOutputFile.clear();
}

// Needs mContext and mConfig, so start() calls it after making both. False means the cut goes on
// without sound, not that it fails.
bool RenderCutTask::addAudio(const std::string& source) {
    Audio::AudioTrackManager* audio = mContext ? mContext->audioManager() : nullptr;
    if (!audio) {
        return false;
    }
    if (!Audio::AudioTrackManager::isAudioValid(source, nullptr)) {
        DNLogError("Invalid sourceFile : %s, has no audio track ", source.c_str());
        return false;
    }
    mAudioWriter = new FFAudioWriter(mTempAudioFile.c_str());
    Audio::AudioTrackInfo track;
    track.id = "";
    track.path = source;
    // The source's start time sounds at the in point, as it shows there.
    track.start = static_cast<float>(mInPoint - mCutStartTime);
    // With a cut start of 5, an in point of 2 and a duration of 4, start is -3, so the source's
    // second 5 sounds at 2, and the track is heard from 2 to 6.
    track.inPoint = mInPoint;
    track.outPoint = static_cast<float>(mInPoint + mCutDuration);
    track.clipStart = -1;
    track.clipEnd = -1;
    track.volume = 1;
    track.fadeIn = 0;
    track.fadeOut = 0;
    track.speed = 1;
    track.pitch = 1;
    track.loop = false;
    audio->addTrack(track, nullptr);
    // This is how the audio file reaches the mux, which is given mConfig; without a track the
    // config names no music file here.
    mConfig->setMusicFile(mTempAudioFile);
    audio->setTotalLength(static_cast<float>(mCutDuration));
    const int sampleRate = static_cast<int>(audio->getSampleRate());
    // The time base is one sample: at 44100 Hz a block of 1024 samples lasts 1024 ticks.
    mAudioWriter->addAudioInput(128000, sampleRate, audio->getChannelCount(), AVRational{1, sampleRate},
                                AV_SAMPLE_FMT_FLTP);
    return true;
}

// Runs on mAudioThread. It is given mStopRequested, so a cancel ends the mix as well as the frame
// loop.
void RenderCutTask::audioJob() {
    runAudioJob(mContext ? mContext->audioManager() : nullptr, mAudioWriter, &mStopRequested, mAudioStartSemaphore,
                mAudioDoneSemaphore);
}

bool RenderCutTask::start() {
    av_log_set_level(AV_LOG_ERROR);
    // Whatever an earlier start left; files made for this start stay.
    release();
    if (mSourceFile.empty()) {
        DNLogError("Empty input sources files");
        return false;
    }
    if (mType == RenderCutTaskTypeGif) {
        mProvider = new GifSourceProvider(mSourceFile, true);
    } else if (mType == RenderCutTaskTypeVideo) {
        mProvider = new VideoSourceProvider(mSourceFile, nullptr);
    } else {
        DNLogError("Invalid render cut task type");
        return false;
    }
    VideoSourceMetadata& metadata = mProvider->getMetadata();
    const bool gif = mType == RenderCutTaskTypeGif && (metadata.valid || metadata.altValid);
    const bool video = mType == RenderCutTaskTypeVideo && metadata.valid;
    if (!gif && !video) {
        DNLogError("Invalid source file, no video / gif stream found");
        return finish(false);
    }
    int64_t frameCount = metadata.frameCount;
    if (frameCount == 0) {
        // For a source that reports no count: 4 s at 25 frames a second give 100 frames.
        frameCount = DnSeconds2Frames(metadata.duration, metadata.frameRate, true);
    }
    if (frameCount <= 0) {
        DNLogError("Invalid source file, no video / gif stream found");
        return finish(false);
    }

    // The task's settings stay as the host gave them.
    int width = mWidth > 0 ? mWidth : metadata.width;
    int height = mHeight > 0 ? mHeight : metadata.height;
    // The reverse of the step above when the duration is missing: 100 frames at 25 a second give 4
    // s.
    const double sourceDuration =
        metadata.duration > 0 ? metadata.duration
                              : (metadata.frameRate > 0 ? static_cast<double>(frameCount) / metadata.frameRate : 0);
    double duration = mDuration > 0 ? mDuration : sourceDuration;

    std::string extension;
    const size_t dot = mOutputFile.rfind('.');
    if (dot != std::string::npos) {
        extension = mOutputFile.substr(dot + 1);
    }
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != "mp4") {
        DNLogError("Invalid outputFile extension, must with .mp4");
        return finish(false);
    }
    // An output folder that takes no file ends the cut before anything is
    // drawn.
    if (!reserveTemporaryFiles()) {
        DNLogError("The output %s cannot be written", mOutputFile.c_str());
        return finish(false);
    }

    mGLContext = GLContextGet(width, height, nullptr, mGPUIndex);
    if (!mGLContext || !GLContextMakeCurrent(mGLContext)) {
        DNLogError("Render cut task could not create its GL context (%dx%d)", width, height);
        return finish(false);
    }

    // A start past the end is moved to the end: with a 10 s source and a start of 12 it becomes
    // 10. Without a requested duration that leaves 0 s, and the frame check below ends the cut.
    const double startTime = std::min(static_cast<double>(mStartTime), sourceDuration);
    const double frameRate = metadata.frameRate > 0
                                 ? metadata.frameRate
                                 : (sourceDuration > 0 ? static_cast<double>(frameCount) / sourceDuration : 0);
    // A requested duration is kept, also past the source's end; without one
    // the cut is the rest of the source.
    if (!(mDuration > 0)) {
        // A 10 s source started at 4 gives a cut of 6 s.
        duration = sourceDuration - startTime;
    }
    // Stays 0 when no frame rate could be found, so that case ends in the error below too.
    const long cutFrames = frameRate > 0 ? DnSeconds2Frames(duration, frameRate, true) : 0;
    if (cutFrames < 1) {
        DNLogError("Invalid startTime or duration, actual startTime %f, actual duration %f, totalDuration %f, "
                   "will exit",
                   startTime, duration, sourceDuration);
        return finish(false);
    }
    // Kept for addAudio, which has to place the sound by the same start and duration as the
    // picture.
    mCutStartTime = startTime;
    mCutDuration = duration;

    mConfig = new Config(width, height, frameRate, static_cast<unsigned long>(cutFrames), "cut_source",
                         kTemplateTypeEdit);
    mContext = new RenderContext(mConfig, true, 0, -1);
    mContext->setGLContext(mGLContext);
    const std::string key = mContext->createCustomVideoProviderSource(mProvider, "cut_source", 0.0);
    if (!mBackgroundColor.empty()) {
        mContext->setBackgroundColor(Color(mBackgroundColor));
    }

    auto* layer = new RenderAVLayer(mContext);
    layer->setSourceID(key, true);
    // The source's start time shows at the in point.
    layer->setLayerStartTime(TimeUnit(static_cast<double>(mInPoint) - startTime, frameRate));
    // With a start time of 5 and an in point of 0 the layer begins at -5, so the source's second 5
    // falls on 0, and the in point hides what comes before.
    layer->setLayerInPoint(TimeUnit(static_cast<double>(mInPoint), frameRate));
    layer->setLayerDuration(TimeUnit(cutFrames, frameRate));

    int sourceWidth = metadata.width;
    int sourceHeight = metadata.height;
    const int rotation = static_cast<int>(metadata.rotation);
    if (rotation == 90 || rotation == 270) {
        // A 1920x1080 source turned by 90 shows as 1080x1920, and the fill factors must be worked
        // out from the size shown. The output size is not swapped.
        std::swap(sourceWidth, sourceHeight);
    }
    Vec3 anchor = mAnchor;
    Vec3 position = mPosition;
    Vec3 scale = mScale;
    if (mFillTypeSet && sourceWidth > 0 && sourceHeight > 0) {
        // Puts the middle of the source on the middle of the output; halves are whole pixels, so
        // 1081 gives 540.
        position = Vec3(static_cast<float>(width / 2), static_cast<float>(height / 2), 0);
        anchor = Vec3(static_cast<float>(sourceWidth / 2), static_cast<float>(sourceHeight / 2), 0);
        const float widthFactor = static_cast<float>(width) / static_cast<float>(sourceWidth);
        const float heightFactor = static_cast<float>(height) / static_cast<float>(sourceHeight);
        float factor = scale.x;
        // For 1920x1080 into 1080x1080 the width factor is 0.5625 and the height factor 1: cover
        // takes 1 and crops the sides, contain takes 0.5625 and leaves bars.
        switch (mFillType) {
            case RenderCutFillCover:
                factor = std::max(widthFactor, heightFactor);
                break;
            case RenderCutFillContain:
                factor = std::min(widthFactor, heightFactor);
                break;
            case RenderCutFillWidth:
                factor = widthFactor;
                break;
            case RenderCutFillHeight:
                factor = heightFactor;
                break;
        }
        // A fill type outside this range keeps the scale from setScale, though the source is still
        // centred.
        if (mFillType >= RenderCutFillCover && mFillType <= RenderCutFillHeight) {
            scale = Vec3(factor, factor, 1);
        }
    }
    layer->setTransformAtTime(anchor, position, mRotation, scale, 0);
    mContext->addLayer(layer, false, GroupLayers);

    auto* writer = new NVMediaWriter(mTempVideoFile.c_str());
    writer->setGPUIndex(mGPUIndex);
    mWriter = writer;
    mWriter->setEnableMux(true);
    mWriter->setBitrateControl(mBitrateControl);
    if (!mWriter->addVideoInput(width, height, static_cast<float>(frameRate), nullptr)) {
        DNLogError("Add video fail, check video card or exception message");
        return finish(false);
    }
    bool audioRuns = false;
    if (mRetainAudio && mType == RenderCutTaskTypeVideo && addAudio(mSourceFile)) {
        mAudioThread = new RenderThread();
        // The mix runs beside the frame loop. Its job then waits for mAudioStartSemaphore, so each
        // way out from here on must signal it.
        mAudioThread->async([this]() { audioJob(); }, true);
        audioRuns = true;
    }

    bool written = mWriter->start();
    mRendering = true;
    long frames = 0;
    OpenGLSuite* gl = Driver::GL();
    const int fps = static_cast<int>(frameRate);
    while (written && !mStopRequested) {
        mContext->draw(GLTexture{0, false});
        // Waits for the drawing to finish before the output texture is handed to the writer.
        gl->glFinish();
        const int frame = static_cast<int>(mContext->currentLocalTime().frame(false));
        if (mWriter->writeVideoFrameData(mContext->getOutputTexture().id, frame, fps) != 0) {
            DNLogError("Write video frame %d failed", frame);
            written = false;
            break;
        }
        // Counts the frames written, to be compared with cutFrames after the loop.
        ++frames;
        if (!mContext->stepForward()) {
            break;
        }
    }
    gl->glFinish();
    if (audioRuns) {
        // Signalled after a failed or cancelled loop too, since the job waits for it. The wait
        // below lets the audio file be complete before the mux reads it, and the stop flag is
        // cleared after that, so a mix still running sees the cancel.
        mAudioStartSemaphore.signal(1);
        Audio::AudioTrackManager* audio = mContext->audioManager();
        if (audio && !audio->allTracks().empty()) {
            mAudioDoneSemaphore.wait();
        }
    }
    mRendering = false;

    // The cancel ends this start only: a later start cuts again.
    const bool cancelled = mStopRequested.exchange(false);
    // Closed before the mux, which reads the file this writer fills.
    const int closed = mWriter->close();
    if (closed != 0) {
        DNLogError("Closing the video writer failed, %d", closed);
    }
    // A cancelled or partial cut is no cut: nothing is muxed.
    if (closed != 0 || !written || cancelled || frames < cutFrames) {
        // A loop that ended early lands here even without an error: 149 frames written of 150 fail
        // the cut.
        if (cancelled) {
            DNLogInfo("Render cut task cancelled after %ld frames", frames);
        }
        return finish(false);
    }
    const int muxed = MediaUtils::muxVideoFile(mTempVideoFile, mOutputFile, mConfig, mPartialOutputFile);
    if (muxed != 0) {
        DNLogError("Mux of %s failed, %d", mOutputFile.c_str(), muxed);
    }
    // A failed mux removes the temporary video as well as the other two files.
    return finish(muxed == 0);
}

}  // namespace Core
}  // namespace Orvanta
