// Export of a whole edit to a video file on the calling thread: each frame
// is drawn by the edit and handed as a texture to the H.264 writer, the
// edit's mixed sound goes to an AAC file on a thread of its own, and both
// are muxed into the output file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "Base/RenderSemaphore.h"
#include "QKDNOptions.h"
#include "Task/RenderDelegate.h"

namespace QKEdit {
class QKDNEditManager;
}  // namespace QKEdit

namespace Orvanta {
namespace Core {

class FFAudioWriter;
class NVMediaWriter;
class MuxStream;
class RenderComp;
class RenderThread;
struct GLContext;
struct MediaMuxData;

// Timings of one export, in seconds.
struct RenderTaskInfo {
    double renderTime = 0;
    double encodeTime = 0;
    double totalTime = 0;
    float duration = 0;
};

class RenderEditTask {
public:
    static constexpr int kErrorCancelled = -600;
    static constexpr int kErrorWriterSetup = -650;
    static constexpr int kErrorEncode = -651;
    static constexpr int kErrorMux = 20010;
    static constexpr int kAudioBlock = 1024;

    RenderEditTask(QKEdit::QKDNEditManager* manager, bool ownsManager);
    explicit RenderEditTask(QKEdit::QKDNOptions options);
    ~RenderEditTask();
    RenderEditTask(const RenderEditTask&) = delete;
    RenderEditTask& operator=(const RenderEditTask&) = delete;

    // The files an export writes beside its output before the mux: new,
    // uniquely named files, so that none of them can be a user's.
    struct TemporaryFiles {
        std::string video;
        std::string sound;
        std::string partial;  // the muxed output until it is complete
        std::string log;      // ffmpeg's log
        // A named pipe through which the mux reads the video while it is
        // written; without one the mux waits for the whole file.
        std::string pipe;
        bool complete() const { return !video.empty() && !sound.empty() && !partial.empty() && !log.empty(); }
        void remove() const;
    };
    // Makes them beside output; incomplete (and nothing left) when the
    // folder takes no new file.
    static TemporaryFiles reserveTemporaryFiles(const std::string& output);

    void setOutputFile(const std::string& path) { mOutputFile = path; }
    // Files made by the caller (a parent that must know them) for the next
    // saveVideo; without them it makes its own.
    void setTemporaryFiles(const TemporaryFiles& files) { mGivenFiles = files; }
    const TemporaryFiles& givenTemporaryFiles() const { return mGivenFiles; }
    const std::string& outputFile() const { return mOutputFile; }
    void setBitrateControl(float factor) { mBitrateControl = factor; }
    float bitrateControl() const { return mBitrateControl; }
    void setRenderDelegate(RenderDelegate* delegate) { mDelegate = delegate; }
    RenderDelegate* renderDelegate() const { return mDelegate; }
    void setGLContext(GLContext* context);
    GLContext* glContext() const { return mGLContext; }
    // Called about once a second while the final mux runs.
    void setKeepAlive(std::function<void()> keepAlive) { mKeepAlive = std::move(keepAlive); }
    int error() const { return mError; }
    RenderTaskInfo* renderTaskInfo() const { return mInfo; }
    QKEdit::QKDNEditManager* editManager() const { return mEditManager; }

    int commit();
    bool processAudioTracks();
    // 0 on success, -1 otherwise (the reason is in error()).
    int saveVideo();
    // What the next saveVideo needs no GL context for, done beforehand: the
    // files, the writers (the encoder opened) and the sound thread started.
    // saveVideo takes it up and reports as ever; abandonExport (or the
    // task's end) undoes it when no saveVideo follows.
    void prepareExport();
    void abandonExport();
    // The export starts at 0: the video tracks shown first, or starting
    // within a second, open their decoders on threads of their own while
    // the export sets up. Drawing goes on doing so until the export ends.
    void openSourcesAhead();

private:
    // The edit's drawing root; null without one.
    RenderComp* rootComp() const;
    // Releases what a previous run left.
    void releaseRun();
    void resetRun();
    // The files, the writers and the sound thread; a failure is left in
    // mError.
    void setUpExport();
    void writeAudio();
    // Starts the mux beside the frame loop when there is a pipe; the mux
    // after the loop finishes it.
    void startMuxStream();

    std::atomic<int> mError{0};
    bool mCancel = false;
    bool mPrepared = false;
    long mExportStart = 0;
    bool mOwnsEditManager;
    float mBitrateControl = 0.25f;
    std::string mOutputFile;
    TemporaryFiles mGivenFiles;
    TemporaryFiles mFiles;
    QKEdit::QKDNEditManager* mEditManager;
    NVMediaWriter* mVideoWriter = nullptr;
    RenderThread* mAudioThread = nullptr;
    FFAudioWriter* mAudioWriter = nullptr;
    RenderDelegate* mDelegate = nullptr;
    RenderTaskInfo* mInfo;
    MediaMuxData* mMuxData = nullptr;
    std::unique_ptr<MuxStream> mMuxStream;
    uint8_t* mReadBack = nullptr;
    GLContext* mGLContext = nullptr;
    std::function<void()> mKeepAlive;
    // Set by the audio thread when the sound file could not be written.
    std::atomic<bool> mAudioFailed{false};
    Semaphore mVideoDone{0};
    Semaphore mAudioDone{0};
};

// The handle Java holds: owns its task and keeps the last reports of an
// export run in process.
class RenderEditTaskDelegate : public RenderDelegate {
public:
    explicit RenderEditTaskDelegate(RenderEditTask* task);
    ~RenderEditTaskDelegate() override;
    RenderEditTaskDelegate(const RenderEditTaskDelegate&) = delete;
    RenderEditTaskDelegate& operator=(const RenderEditTaskDelegate&) = delete;

    RenderEditTask* task() const { return mTask; }
    std::string status() const { return mStatus; }
    float progress() const { return mProgress; }
    int error() const { return mTask->error(); }
    std::map<std::string, std::string> renderedInfo() const { return mRenderInfo; }
    // True when the export failed.
    bool start();

    void renderStarted() override;
    void renderUpdate(float progress) override;
    void renderEnd(bool success) override;
    void renderCancelled() override;
    void renderInfo() override;
    void renderError(int code) override;

private:
    RenderEditTask* mTask;
    std::string mStatus;
    std::atomic<float> mProgress{0};
    std::map<std::string, std::string> mRenderInfo;
};

}  // namespace Core
}  // namespace Orvanta
