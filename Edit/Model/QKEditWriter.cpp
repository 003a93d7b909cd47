/*
 * Exports an edit on the calling thread. exportVideo switches the render to its export settings,
 * runs a QKEditWriter made for that one call, and then puts the settings back. The writer's loop
 * moves the edit to a time, draws it, hands over the sound that has come due, reads the pixels
 * back and encodes them. Two flags steer the loop: ok drops on a failed write, while mFinished
 * marks the last frame or a cancel. Whichever way it ends, control passes through the same release
 * of the audio frame and closing of the file.
 */
#include "Edit/Model/QKEditWriter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "Base/DnTime.h"
#include "Base/TimeDuration.h"
#include "Edit/Model/DnEditRender.h"
#include "Edit/Model/QKAudioManagerImpl.h"
#include "Edit/Model/QKEditManagerInternal.h"
#include "GL/Driver.h"
#include "GL/FullScreenRenderPass.h"
#include "GL/GLBase.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"
#include "Media/FFMediaWriter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace QKEdit {

using namespace Orvanta::Core;

namespace {

// Reads the steady clock, so that a change of the system time cannot distort the measured spans.
double secondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Swaps RGBA rows in place from the outside in. With a height of 5, rows 0 and 4 and then 1 and 3
// trade places, and the middle row 2 stays.
void flipRows(std::vector<uint8_t>& pixels, int width, int height) {
    const size_t row = static_cast<size_t>(width) * 4;
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(pixels.begin() + static_cast<std::ptrdiff_t>(top * row),
                         pixels.begin() + static_cast<std::ptrdiff_t>((top + 1) * row),
                         pixels.begin() + static_cast<std::ptrdiff_t>(bottom * row));
    }
}

// The encoder takes full-scale float samples: a mix that went beyond them
// (a huge clip volume) is clipped, one that is not a number is silent.
void boundSamples(float* samples, int count) {
    for (int i = 0; i < count; ++i) {
        const float v = samples[i];
        // The test for NaN has to come first: std::max(-1.0f, v) finds -1 < NaN false and returns
        // -1, so the bounds alone would turn NaN into a full-scale sample.
        samples[i] = std::isnan(v) ? 0.0f : std::min(1.0f, std::max(-1.0f, v));
    }
}

}  // namespace

// Four bytes per pixel: 1920 x 1080 takes 8294400 bytes. saveVideo asks the options for the size
// again and reads back that many pixels, so the edit's size must not change in between.
QKEditWriter::QKEditWriter(QKEditManagerInternal* edit, const std::string& path)
    : mEdit(edit),
      mPath(path),
      mPixels(static_cast<size_t>(edit->options().width(false)) * static_cast<size_t>(edit->options().height(false)) *
              4) {}

// Defined here because the header only declares FFMediaWriter, and delete needs the complete type.
// The pointer is still null when saveVideo returned early.
QKEditWriter::~QKEditWriter() {
    delete mWriter;
}

bool QKEditWriter::saveVideo() {
    const int64_t started = TimeDuration::getMillNow();
    const QKDNOptions options = mEdit->options();
    const double duration = mEdit->duration();
    const int fps = options.fps();
    const int width = options.width(false);
    const int height = options.height(false);
    double time = 0;
    if (mPath.empty()) {
        DNLogError("Invalid output file path");
        return false;
    }
    if (fps <= 0 || width <= 0 || height <= 0) {
        DNLogError("QKEditWriter: unusable edit size %dx%d at %d fps", width, height, fps);
        return false;
    }
    // The callback can refuse the export here, before there is a writer to close or sound to stop.
    if (mCallback && mCallback(0, QKDNExportVideoStateStart)) {
        return false;
    }
    mWriter = new FFMediaWriter(mPath.c_str());
    mWriter->setBitrateControl(mBitrateControl);
    mWriter->setEnableMux(true);
    // From here on a failure clears ok instead of returning, so that the run still reaches the
    // release of the audio frame and close().
    bool ok = mWriter->addVideoInput(width, height, static_cast<float>(fps), nullptr);
    if (!ok) {
        DNLogError("QKEditWriter: the video stream could not be added");
    }

    QKAudioManagerImpl* audio = mEdit->audioManager();
    const bool withAudio = ok && audio && !audio->tracks().empty();
    AVFrame* audioFrame = nullptr;
    int sampleRate = 0;
    int channels = 0;
    if (withAudio) {
        sampleRate = static_cast<int>(audio->outputSampleRate());
        channels = audio->outputChannelCount();
        // The time base of one sample lets the loop use its count of written samples as the time
        // stamp. Planar float matches the blocks, which hold one plane per channel.
        ok = mWriter->addAudioInput(128000, sampleRate, channels, AVRational{1, sampleRate}, AV_SAMPLE_FMT_FLTP);
        if (!ok) {
            DNLogError("QKEditWriter: the audio stream could not be added");
        }
        audio->setDuration(duration);
        // The sound starts at the edit's start, wherever a preview left it.
        audio->seek(0);
        audio->start(kAudioBlock);
        // The frame gets no buffers of its own; the loop points its planes at each block, so
        // freeing the frame does not free sample memory.
        audioFrame = av_frame_alloc();
        audioFrame->nb_samples = kAudioBlock;
        audioFrame->format = AV_SAMPLE_FMT_FLTP;
        audioFrame->sample_rate = sampleRate;
        av_channel_layout_default(&audioFrame->ch_layout, channels);
    }
    if (ok && !mWriter->start()) {
        DNLogError("QKEditWriter: the output could not be started");
        ok = false;
    }

    bool cancelled = false;
    double drawSeconds = 0;
    double readSeconds = 0;
    double encodeSeconds = 0;
    int64_t samplesWritten = 0;
    OpenGLSuite* gl = Driver::GL();
    RenderManager* render = mEdit->render();
    while (ok && !mFinished) {
        const double drawStart = secondsNow();
        mEdit->setCurrentTime(time);
        mEdit->draw();
        drawSeconds += secondsNow() - drawStart;
        // time now stands at the end of the frame just drawn, up to which sound is due. The edit
        // itself has not moved, so currentFrame() still gives the drawn frame.
        time += 1.0 / fps;
        const long frame = mEdit->currentFrame();
        double mark = secondsNow();
        if (withAudio) {
            // Only whole blocks are written, and the rest carries over because due is worked out
            // from the running total. At 48000 Hz and 25 fps the first frame makes 1920 samples
            // due: one block goes out and 896 wait. The second makes 3840 - 1024 = 2816 due, which
            // is two blocks.
            int64_t due = static_cast<int64_t>(sampleRate * time) - samplesWritten;
            while (ok && !audio->isStreamFinished() && due >= kAudioBlock) {
                std::vector<float*> block = audio->getNextBlock(kAudioBlock);
                // The planes belong to this loop, which must free them on either way out. A block
                // with too few planes ends the sound for this frame only; ok stays set and the
                // picture goes on.
                if (block.size() < static_cast<size_t>(channels)) {
                    for (float* plane : block) {
                        free(plane);
                    }
                    break;
                }
                for (int c = 0; c < channels; ++c) {
                    boundSamples(block[c], kAudioBlock);
                    audioFrame->data[c] = reinterpret_cast<uint8_t*>(block[c]);
                }
                audioFrame->extended_data = audioFrame->data;
                // The writer takes the time stamp from the frame.
                audioFrame->pts = samplesWritten;
                if (mWriter->writeAudioFrame(audioFrame, static_cast<long>(samplesWritten), nullptr) < 0) {
                    DNLogError("QKEditWriter: an audio frame could not be written");
                    ok = false;
                }
                // The pointers are cleared before the planes are freed, since the frame is used
                // again for the next block.
                for (int c = 0; c < channels; ++c) {
                    audioFrame->data[c] = nullptr;
                }
                for (float* plane : block) {
                    free(plane);
                }
                samplesWritten += kAudioBlock;
                due -= kAudioBlock;
            }
        }
        encodeSeconds += secondsNow() - mark;
        mark = secondsNow();
        mEdit->beginReadContent();
        // Rows of width * 4 bytes are multiples of 4, so this alignment adds no padding and the
        // rows lie tightly in mPixels, as flipRows expects.
        gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
        gl->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, mPixels.data());
        mEdit->endReadContent();
        if (!render->shouldDrawFlipVerticalPass()) {
            // Without the final pass the drawing itself was read, bottom row first.
            flipRows(mPixels, width, height);
        }
        readSeconds += secondsNow() - mark;
        mark = secondsNow();
        if (ok && mWriter->writeVideoFrameData(mPixels.data(), static_cast<int>(frame), fps, nullptr) < 0) {
            DNLogError("QKEditWriter: video frame %ld could not be written", frame);
            ok = false;
        }
        encodeSeconds += secondsNow() - mark;
        // The sum of rounded 1 / fps steps may miss the duration slightly, hence the comparison
        // helpers instead of ==. The test follows the drawing, so an edit of duration 0 still gets
        // one frame.
        if (DnSecondsEqual(time, duration, true) || DnSecondsGreaterThan(time, duration, true)) {
            mFinished = true;
        }
        if (ok && mCallback) {
            const float progress = duration > 0 ? static_cast<float>(time / duration * 100.0) : 100.0f;
            // A true after the last frame no longer cancels, as everything has been written by
            // then.
            if (mCallback(progress, QKDNExportVideoStateProgress) && !mFinished) {
                mFinished = true;
                cancelled = true;
            }
        }
    }
    const int64_t total = TimeDuration::getMillNow() - started;
    // The logged encodeTime is everything but drawing, so it includes set-up and read-back;
    // closing the file is not in it. mTiming keeps the parts separate and counts closing as
    // encoding.
    DNLogInfo("Render loop finish, renderTime : %0.3f, encodeTime : %0.3f, totalTime : %0.3f", drawSeconds,
              total / 1000.0 - drawSeconds, total / 1000.0);
    if (withAudio) {
        av_channel_layout_uninit(&audioFrame->ch_layout);
        av_frame_free(&audioFrame);
        audio->stop();
    }
    const double closing = secondsNow();
    const bool closed = mWriter->close() == 0;
    encodeSeconds += secondsNow() - closing;
    mTiming = Timing{drawSeconds, readSeconds, encodeSeconds};
    if (cancelled || !ok) {
        return false;
    }
    // A cancelled or failed run has returned above, so its caller learns of it from the result and
    // not from this state.
    if (mCallback) {
        mCallback(100, QKDNExportVideoStateFinished);
    }
    return closed;
}

// The edit's export, kept with the writer it runs.
bool QKEditManagerInternal::exportVideo(const std::string& path, float bitrateControl) {
    FullScreenRenderPass* pass = mRender ? mRender->flipVerticalPass() : nullptr;
    if (pass) {
        // The pass flips the drawing so that read-back rows run top first,
        // the order the writer encodes.
        pass->setFlippedInput(true);
    }
    if (mRender) {
        // The export moves on frame by frame.
        mRender->setTradeSourceTextures(true);
        mRender->setOpenSourcesAhead(true);
    }
    bool result = false;
    {
        // The inner block destroys the writer, and its FFMediaWriter with it, before the render
        // settings are put back.
        QKEditWriter writer(this, path);
        writer.setBitRateControl(bitrateControl);
        if (mExportCallback) {
            writer.setCallback(mExportCallback);
        }
        result = writer.saveVideo();
    }
    if (pass) {
        // Outside an export the pass follows mOutputOrientation, so the value is set from there
        // and no earlier state is saved.
        pass->setFlippedInput(mOutputOrientation);
    }
    if (mRender) {
        mRender->setTradeSourceTextures(false);
        mRender->setOpenSourcesAhead(false);
    }
    return result;
}

}  // namespace QKEdit
