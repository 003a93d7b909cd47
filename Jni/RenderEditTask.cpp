/*
 * Exports an edit to a video file by drawing it frame by frame into a video writer while a second
 * thread writes the sound, then muxing both into the output. The work has two halves, set-up and
 * drawing: the set-up can run early through prepareExport, and saveVideo takes it up or does it
 * itself. Failures gather in mError instead of being returned by the set-up, and the two threads
 * meet through mVideoDone and mAudioDone. Results go to a delegate, and the delegate class at the
 * end keeps them as status, progress and text values.
 */
#include "Jni/RenderEditTask.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

#include "Base/DnTime.h"
#include "Base/FileManager.h"
#include "Base/ProcessUtil.h"
#include "Base/RenderThread.h"
#include "Base/dntime.h"
#include "Edit/Model/QKEditManagerInternal.h"
#include "GL/Driver.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLContext.h"
#include "GL/GLTextureReader.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"
#include "Media/FFAudioWriter.h"
#include "Media/MediaUtil.h"
#include "Media/MuxStream.h"
#include "Media/NVMediaWriter.h"
#include "QKDNAudioManager.h"
#include "QKDNAudioTrack.h"
#include "QKDNEditManager.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace Orvanta {
namespace Core {

namespace {

constexpr int kEncodeBehindFrames = 2;
// An upper bound, lowered by the CPU count in setUpExport: 8 allowed CPUs give min(3, 6) = 3, 4
// give 2 and 3 give 1.
constexpr int kConvertThreads = 3;

// Takes a start time in milliseconds and gives seconds, so 1500 ms after the start it returns 1.5.
double secondsSince(long startMs) {
    return static_cast<double>(getCurrentTime() - startMs) / 1000.0;
}

// Folds three cases, no edit, no audio manager and no tracks, into one null. The set-up and the
// sound thread both ask here, so they use the same test for whether there is sound.
QKEdit::QKDNAudioManager* audioWithTracks(QKEdit::QKDNEditManager* edit) {
    QKEdit::QKDNAudioManager* audio = edit ? edit->audioManager() : nullptr;
    return audio && !audio->tracks().empty() ? audio : nullptr;
}

}  // namespace

// With ownsManager false the manager stays the caller's and must outlive this task, whose
// destructor still uses it.
RenderEditTask::RenderEditTask(QKEdit::QKDNEditManager* manager, bool ownsManager)
    : mOwnsEditManager(ownsManager), mEditManager(manager), mInfo(new RenderTaskInfo) {}

RenderEditTask::RenderEditTask(QKEdit::QKDNOptions options)
    : mOwnsEditManager(true),
      mEditManager(new QKEdit::QKDNEditManager(options, true, 0, -1)),
      mInfo(new RenderTaskInfo) {}

// The order matters: a prepared export may have a sound thread reading the edit manager, so that
// thread is ended and joined before the manager is deleted.
RenderEditTask::~RenderEditTask() {
    DNLogInfo("release RenderEditTask");
    abandonExport();
    releaseRun();
    if (mOwnsEditManager) {
        delete mEditManager;
    }
    delete mInfo;
    free(mReadBack);
}

// The sound thread uses the audio writer and the mux data and may set mMuxStream, so it is joined
// before those three go. The join returns only once writeAudio has got its mVideoDone signal,
// which callers must have sent. Each pointer is cleared, so a second call does nothing.
void RenderEditTask::releaseRun() {
    delete mVideoWriter;
    mVideoWriter = nullptr;
    delete mAudioThread;  // joins the worker
    mAudioThread = nullptr;
    mMuxStream.reset();
    delete mAudioWriter;
    mAudioWriter = nullptr;
    delete mMuxData;
    mMuxData = nullptr;
}

// Each file is made only if the one before it was, so the first failure leaves the rest empty and
// what was made is removed again. The pipe is created after the completeness check: without it the
// export goes on, only with no mux running alongside.
RenderEditTask::TemporaryFiles RenderEditTask::reserveTemporaryFiles(const std::string& output) {
    TemporaryFiles files;
    files.video = MediaUtils::createFileBeside(output, ".h264");
    if (!files.video.empty()) files.sound = MediaUtils::createFileBeside(output, MediaUtils::kMixedSoundSuffix);
    if (!files.sound.empty()) files.partial = MediaUtils::createPartialOutput(output);
    if (!files.partial.empty()) files.log = MediaUtils::createFileBeside(output, ".ffmpeg.log");
    if (!files.complete()) {
        files.remove();
        return TemporaryFiles();
    }
    files.pipe = FileManager::createUniqueFifo(output + ".", ".h264");
    return files;
}

// The result of unlink is ignored, so a file that has already been moved or removed does no harm.
// The paths stay set, which is why callers holding mFiles replace it afterwards.
void RenderEditTask::TemporaryFiles::remove() const {
    for (const std::string* path : {&video, &sound, &partial, &log, &pipe}) {
        if (!path->empty()) {
            unlink(path->c_str());
        }
    }
}

void RenderEditTask::setGLContext(GLContext* context) {
    mGLContext = context;
    if (mEditManager) {
        mEditManager->setGLContext(context);
    }
    DNLogInfo("set OpenGL context %lld", static_cast<long long>(reinterpret_cast<intptr_t>(context)));
}

// Allocates a read-back buffer of four bytes a pixel: 1920 x 1080 needs 8,294,400 bytes. The casts
// come before the multiplication so that it is not done in int, and the former buffer is freed
// first, so repeated calls do not leak.
int RenderEditTask::commit() {
    const QKEdit::QKDNOptions options = mEditManager->options();
    const size_t size =
        static_cast<size_t>(options.width(false)) * static_cast<size_t>(options.height(false)) * 4;
    free(mReadBack);
    mReadBack = static_cast<uint8_t*>(malloc(size > 0 ? size : 1));
    return 0;
}

// Returns true only when a sound thread is to run. False has two meanings told apart by mError:
// still 0 means an edit without tracks, which is exported silent, while kErrorWriterSetup means
// the export fails.
bool RenderEditTask::processAudioTracks() {
    const std::string audioFile = mFiles.sound;
    mAudioWriter = new FFAudioWriter(audioFile.c_str());
    QKEdit::QKDNAudioManager* audio = audioWithTracks(mEditManager);
    if (!audio) {
        DNLogWarn("Audio Manager has no valid audio tracks");
        return false;
    }
    mMuxData->audioPath = audioFile;
    audio->setDuration(mEditManager->duration());
    const int sampleRate = static_cast<int>(audio->outputSampleRate());
    const int channels = audio->outputChannelCount();
    // The 1/sampleRate unit matches the pts set in writeAudio, which count samples: at 48000 Hz a
    // pts of 48000 is one second.
    if (sampleRate <= 0 || channels <= 0 ||
        !mAudioWriter->addAudioInput(128000, sampleRate, channels, AVRational{1, sampleRate},
                                     AV_SAMPLE_FMT_FLTP)) {
        DNLogError("Render Edit Task: the audio stream could not be added");
        mMuxData->audioPath.clear();
        mError = kErrorWriterSetup;
        return false;
    }
    return true;
}

// Runs on the sound thread when there is one and otherwise in saveVideo, never in both for one
// run. saveVideo reads mMuxStream only after waiting for mAudioDone, so no lock is needed. When
// there is no pipe or the start fails, mMuxStream stays null and the mux later is given no stream.
void RenderEditTask::startMuxStream() {
    if (mFiles.pipe.empty() || !mMuxData) {
        return;
    }
    auto stream = std::make_unique<MuxStream>();
    if (stream->start(MediaUtils::dataMuxCommand(*mMuxData), mFiles.pipe, mFiles.partial,
                      MediaUtils::muxLogPath(*mMuxData))) {
        mMuxStream = std::move(stream);
    }
}

// Body of the sound thread. Failures are not returned but left in mAudioFailed, and every path
// reaches the wait and signal at the end; an early return would leave saveVideo or abandonExport
// waiting for mAudioDone forever.
void RenderEditTask::writeAudio() {
    DNLogInfo("Start audio writing");
    QKEdit::QKDNAudioManager* audio = audioWithTracks(mEditManager);
    // A sound file that cannot be written fails the export: it would be
    // muxed without its sound.
    if (audio && !mAudioWriter->start()) {
        DNLogError("Render Edit Task: the audio file %s could not be started", mMuxData->audioPath.c_str());
        mAudioFailed = true;
        audio = nullptr;
    }
    if (audio) {
        const int channels = audio->outputChannelCount();
        // The sound starts at the edit's start, wherever a preview left it.
        audio->seek(0);
        audio->start(kAudioBlock);
        AVFrame* frame = av_frame_alloc();
        frame->nb_samples = kAudioBlock;
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = static_cast<int>(audio->outputSampleRate());
        av_channel_layout_default(&frame->ch_layout, channels);
        long index = 0;
        while (!audio->isStreamFinished()) {
            std::vector<float*> block = audio->getNextBlock(kAudioBlock);
            // Planar float takes one data pointer for each channel, and the frame has
            // AV_NUM_DATA_POINTERS of them. A block with too few planes, or a channel count above
            // that, ends the loop rather than being indexed out of range.
            const bool whole =
                block.size() >= static_cast<size_t>(channels) && channels <= AV_NUM_DATA_POINTERS;
            if (whole) {
                for (int c = 0; c < channels; ++c) {
                    frame->data[c] = reinterpret_cast<uint8_t*>(block[c]);
                }
                frame->extended_data = frame->data;
                // The position in samples: with blocks of 1024, index 3 would give 3072.
                frame->pts = index * kAudioBlock;
                mAudioWriter->writeAudioFrame(frame, index, nullptr);
                // The planes belong to the block and are freed just below, so the frame must not
                // keep pointing at them.
                for (int c = 0; c < channels; ++c) {
                    frame->data[c] = nullptr;
                }
            }
            // Also runs for a block that was not whole, before the loop is left, so its planes are
            // not leaked.
            for (float* plane : block) {
                free(plane);
            }
            if (!whole) {
                break;
            }
            ++index;
        }
        av_channel_layout_uninit(&frame->ch_layout);
        av_frame_free(&frame);
        audio->stop();
        if (mAudioWriter->close() != 0) {
            DNLogError("Render Edit Task: the audio file %s could not be finished",
                       mMuxData->audioPath.c_str());
            mAudioFailed = true;
        } else {
            // The mux can start once the sound it takes is complete.
            startMuxStream();
        }
    }
    // Holds the thread until the video is finished or given up. Once mAudioDone is signalled,
    // mAudioFailed and mMuxStream no longer change from this thread.
    mVideoDone.wait();
    mAudioDone.signal(1);
    DNLogInfo("Audio thread exit");
}

// Null when there is no manager, no internal manager or no render tree; callers test for it.
RenderComp* RenderEditTask::rootComp() const {
    QKEdit::QKEditManagerInternal* edit = mEditManager ? mEditManager->internal() : nullptr;
    return edit ? edit->render() : nullptr;
}

// Switches on a mode of the root that saveVideo or abandonExport switches off again. The frame
// rate is checked first because it becomes the scale of the start time.
void RenderEditTask::openSourcesAhead() {
    RenderComp* root = rootComp();
    if (!root || mEditManager->fps() <= 0) {
        return;
    }
    root->setOpenSourcesAhead(true);
    mEditManager->internal()->openSourcesAhead(TimeUnit(0L, static_cast<double>(mEditManager->fps())));
}

// Leaves mCancel alone, so a cancel requested before saveVideo still stops that run before its
// first frame.
void RenderEditTask::resetRun() {
    releaseRun();
    mError = 0;
    *mInfo = RenderTaskInfo();
}

// Reports failure through mError only. A failed set-up still leaves a video writer but may leave
// mMuxData null, so mError has to be checked before the export goes on.
void RenderEditTask::setUpExport() {
    mExportStart = getCurrentTime();
    const double duration = mEditManager->duration();
    const int fps = mEditManager->fps();
    const int height = mEditManager->height();
    const int width = mEditManager->width();
    DNLogInfo("Render Edit Task start, width : %d, height : %d, duration: %f, fps : %d", width, height,
              duration, fps);

    mFiles = mGivenFiles.complete() ? mGivenFiles : reserveTemporaryFiles(mOutputFile);
    // Files handed in serve one run; the next reserves its own unless it is given new ones.
    mGivenFiles = TemporaryFiles();
    openSourcesAhead();
    auto* writer = new NVMediaWriter(mFiles.video.c_str());
    mVideoWriter = writer;
    writer->setBitrateControl(mBitrateControl);
    writer->setEnableMux(true);
    // Conversion and encoding run behind the drawing, a few frames apart; a
    // frame that fails there fails the next write.
    writer->setEncodeBehind(kEncodeBehindFrames);
    // The conversion to YUV takes longer a frame than the drawing at 1080p;
    // more converters only help with CPUs beside the drawing's two.
    writer->setConvertThreads(std::min(kConvertThreads, ProcessUtil::allowedCpus() - 2));
    // A frame rate of 0 or less would step the edit without end.
    if (!mFiles.complete()) {
        DNLogError("Render Edit Task: no file can be made beside %s", mOutputFile.c_str());
        mError = kErrorWriterSetup;
    } else if (fps <= 0 || !writer->addVideoInput(width, height, static_cast<float>(fps), nullptr)) {
        DNLogError("Render Edit Task: the video writer refused %dx%d at %d fps", width, height, fps);
        mError = kErrorWriterSetup;
    } else {
        mMuxData = new MediaMuxData;
        mMuxData->loop = false;
        mMuxData->volume = 1.0f;
        mMuxData->fadeoutDuration = 0;
        mMuxData->videoDuration = static_cast<float>(duration);
        mMuxData->videoPath = mFiles.video;
        mMuxData->outputPath = mOutputFile;
        mMuxData->partialPath = mFiles.partial;
        mMuxData->logPath = mFiles.log;
        mMuxData->keepAlive = mKeepAlive;
        mAudioFailed = false;
        // The thread starts last because writeAudio reads the mux data and may set mAudioFailed;
        // filling or resetting them after the start would race with it.
        if (processAudioTracks()) {
            mAudioThread = new RenderThread();
            mAudioThread->async([this] { writeAudio(); }, false);
        }
    }
}

// Lets the sound be written, and its mux begin, before saveVideo is called. mPrepared is set even
// when the set-up failed, so saveVideo finds the error in mError instead of trying again.
void RenderEditTask::prepareExport() {
    // A preparation not taken up is given up first: its sound thread waits
    // for a video that will not come.
    abandonExport();
    resetRun();
    setUpExport();
    mPrepared = true;
}

// Does nothing unless a preparation is pending, so the destructor and prepareExport can call it
// freely. The signal stands in for the video that will not be drawn, and the files are removed
// only after the thread and the mux have ended.
void RenderEditTask::abandonExport() {
    if (!mPrepared) {
        return;
    }
    mPrepared = false;
    if (mAudioThread) {
        mVideoDone.signal(1);
        mAudioDone.wait();
    }
    // Stops a mux already started on the finished sound.
    releaseRun();
    if (RenderComp* root = rootComp()) {
        root->setOpenSourcesAhead(false);
    }
    mFiles.remove();
    mFiles = TemporaryFiles();
}

// Returns 0 on success and -1 otherwise, with the reason in mError. Clearing mPrepared takes the
// preparation over, so a later abandonExport does not signal the sound thread a second time.
int RenderEditTask::saveVideo() {
    const bool prepared = mPrepared;
    mPrepared = false;
    // A prepared run must keep its error, writers and thread, which a reset would throw away.
    if (!prepared) {
        resetRun();
    }
    if (mDelegate) {
        mDelegate->renderStarted();
    }
    if (!mGLContext) {
        commit();
    }
    if (!prepared) {
        setUpExport();
    }
    // Taken when the set-up began, so for a prepared export totalTime also covers the time between
    // preparing and saving.
    const long start = mExportStart;
    const QKEdit::QKDNOptions options = mEditManager->options();
    const double duration = mEditManager->duration();
    const int fps = mEditManager->fps();

    bool success = false;
    double renderTime = 0;
    double encodeTime = 0;
    NVMediaWriter* writer = mVideoWriter;
    if (mError == 0 && writer) {
        // The output is read back on a context of the writer's own while the
        // next frame is drawn.
        writer->setReadContext(mGLContext);
        if (!writer->start()) {
            DNLogError("Render Edit Task: the video writer could not start");
            mError = kErrorWriterSetup;
        } else {
            success = true;
            // Without sound there is nothing to wait for; otherwise the sound thread starts the
            // mux itself once its file is closed.
            if (!mAudioThread) {
                startMuxStream();
            }
            const int optionsFps = options.fps();
            // The writer reads the output with glReadPixels in this thread,
            // which can reverse the rows instead of an output pass that only
            // flips opaque content.
            RenderComp* root = rootComp();
            OpenGLSuite* gl = Driver::GL();
            if (root) {
                root->setOutputFlipLeftToReader(GLReadsRowsInReverse());
                // The export moves on frame by frame.
                root->setTradeSourceTextures(true);
            }
            // The end is tested after a frame is written, so at least one is drawn unless the run
            // is cancelled. A 2 s edit at 30 fps steps from 0 to 59/30 and stops when t reaches 2,
            // after 60 frames; the comparison helpers are used because the repeated addition of
            // 1/fps is not exact.
            double t = 0.0;
            while (!mCancel) {
                long mark = getCurrentTime();
                mEditManager->setCurrentTime(t);
                mEditManager->draw();
                renderTime += secondsSince(mark);
                mark = getCurrentTime();
                const int frameIndex = static_cast<int>(t * optionsFps);
                const bool reverseRows = root && root->outputLeftInGLOrder();
                const unsigned int output = mEditManager->outputTexture();
                // The drawing's own output texture goes to the writer, and
                // the next frame is drawn into the one it gives back.
                int exchangeError = 0;
                const unsigned int given =
                    root && output != 0 && output == root->readTexture()
                        ? writer->exchangeVideoTexture(output, reverseRows, frameIndex, optionsFps, &exchangeError)
                        : 0;
                // There are three outcomes: a texture came back and the exchange worked; none came
                // back but exchangeError is 0, so the frame is written by the ordinary call below;
                // or exchangeError is set, and the frame counts as failed without a second
                // attempt.
                bool good = given != 0;
                if (given != 0) {
                    root->setDistTextures(given, root->writeTexture());
                    if (GLRenderDestination* target = root->getDestination()) {
                        // Nothing the next frame binds writes into the
                        // texture being read.
                        target->setTexture(given, false, false);
                    }
                } else if (exchangeError == 0) {
                    // Pixel store settings persist in the context, so the reversal is switched off
                    // right after the write; otherwise later reads would come out reversed too.
                    if (reverseRows) {
                        gl->glPixelStorei(GL_PACK_REVERSE_ROW_ORDER_ANGLE, GL_TRUE);
                    }
                    good = writer->writeVideoFrameData(output, frameIndex, optionsFps) == 0;
                    if (reverseRows) {
                        gl->glPixelStorei(GL_PACK_REVERSE_ROW_ORDER_ANGLE, GL_FALSE);
                    }
                }
                encodeTime += secondsSince(mark);
                t += 1.0 / fps;
                if (mDelegate) {
                    // A 0 s edit is done after its one frame.
                    mDelegate->renderUpdate(duration > 0 ? static_cast<float>(t / duration) : 1.0f);
                }
                if (!good) {
                    DNLogError("Render Edit Task: frame %d could not be encoded", frameIndex);
                    mError = kErrorEncode;
                    success = false;
                    break;
                }
                if (DnSecondsEqual(t, duration, true) || DnSecondsGreaterThan(t, duration, true)) {
                    break;
                }
            }
            if (root) {
                // A preview draws the output for itself again, and may draw
                // one frame many times.
                root->setOutputFlipLeftToReader(false);
                root->setTradeSourceTextures(false);
            }
        }
    }
    // Stands outside the drawing branch because the set-up switched this on, even for runs that
    // failed before the first frame.
    if (RenderComp* root = rootComp()) {
        root->setOpenSourcesAhead(false);
    }

    mInfo->renderTime = renderTime;
    mInfo->encodeTime = encodeTime;
    mInfo->totalTime = secondsSince(start);
    mInfo->duration = static_cast<float>(mEditManager->duration());
    DNLogInfo("Render loop finish, renderTime : %0.3f, encodeTime : %0.3f, totalTime : %0.3f", renderTime,
              encodeTime, mInfo->totalTime);

    // Needed on failed and cancelled runs too: the sound thread waits for this signal, and joining
    // it later would hang without it. mAudioFailed is read only after the wait, when its value is
    // final.
    if (mAudioThread) {
        mVideoDone.signal(1);
        mAudioDone.wait();
        // Only a run that was good so far takes on the sound error, so an earlier encoding error
        // is kept.
        if (mAudioFailed && success) {
            mError = kErrorWriterSetup;
            success = false;
        }
    }
    if (mCancel) {
        success = false;
    }
    // The writer is closed whatever the outcome, and before the mux, which needs the finished
    // video. A close failure after an earlier error does not replace that error.
    if (mVideoWriter) {
        const bool closed = mVideoWriter->close() == 0;
        if (!closed && success) {
            DNLogError("Render Edit Task: the video writer failed to close");
            mError = kErrorEncode;
            success = false;
        }
        if (success) {
            success = MediaUtils::muxVideoFile(mMuxData, mMuxStream.get()) == 0;
            if (!success) {
                mError = kErrorMux;
            }
        }
        delete mVideoWriter;
        mVideoWriter = nullptr;
    }
    // A mux beside an export that did not end well is stopped.
    mMuxStream.reset();
    if (success) {
        // The mux moved or removed them; what is left is a log kept empty.
        mFiles.remove();
    } else {
        // The rendered video stays when only the mux failed, as the log.
        TemporaryFiles left = mFiles;
        // After a failed mux only the sound, partial output and pipe are deleted; clearing a path
        // in the copy keeps its file.
        if (mError == kErrorMux) {
            left.video.clear();
            left.log.clear();
        }
        left.remove();
    }
    mFiles = TemporaryFiles();

    if (mDelegate) {
        mDelegate->renderUpdate(1.0f);
        if (mCancel) {
            mDelegate->renderCancelled();
        }
    }
    // Set after the clean-up, which chooses the files to keep by the error of the run itself.
    if (mCancel) {
        mError = kErrorCancelled;
    }
    // renderEnd comes last, so by then a delegate already has the timings and the error code.
    if (mDelegate) {
        mDelegate->renderInfo();
        mDelegate->renderError(mError);
        mDelegate->renderEnd(success);
    }
    return success ? 0 : -1;
}

// Takes ownership of the task, which must come from new because the destructor deletes it, and
// registers itself to receive the task's reports.
RenderEditTaskDelegate::RenderEditTaskDelegate(RenderEditTask* task) : mTask(task) {
    mTask->setRenderDelegate(this);
}

RenderEditTaskDelegate::~RenderEditTaskDelegate() {
    DNLogInfo("release RenderEditTaskDelegate");
    delete mTask;
}

bool RenderEditTaskDelegate::start() {
    return mTask->saveVideo() != 0;
}

void RenderEditTaskDelegate::renderStarted() {
    mStatus = "start";
}

void RenderEditTaskDelegate::renderUpdate(float progress) {
    mProgress = progress;
}

void RenderEditTaskDelegate::renderEnd(bool success) {
    mStatus = success ? "end" : "crash";
}

void RenderEditTaskDelegate::renderCancelled() {
    mStatus = "cancel";
}

// Turns the task's figures into text with six decimals, so 2.5 becomes "2.500000". saveVideo fills
// them in before it calls this; earlier they would be those of a reset run.
void RenderEditTaskDelegate::renderInfo() {
    mRenderInfo.clear();
    const RenderTaskInfo* info = mTask->renderTaskInfo();
    char text[64];
    snprintf(text, sizeof(text), "%f", static_cast<double>(info->duration));
    mRenderInfo["duration"] = text;
    snprintf(text, sizeof(text), "%f", info->renderTime);
    mRenderInfo["renderTime"] = text;
    snprintf(text, sizeof(text), "%f", info->encodeTime);
    mRenderInfo["encodeTime"] = text;
    snprintf(text, sizeof(text), "%f", info->totalTime);
    mRenderInfo["totalTime"] = text;
}

// The code is not kept here; a failure shows only in the status set by renderEnd.
void RenderEditTaskDelegate::renderError(int code) {
    (void)code;
}

}  // namespace Core
}  // namespace Orvanta
