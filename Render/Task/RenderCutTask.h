// Cuts a time range out of one video or animated GIF into an MP4 of a
// chosen size: the source is placed by a transform or fitted by a fill
// rule over an optional background colour, drawn frame by frame into the
// hardware H.264 writer, its own audio written on a thread of its own, and
// the two muxed.
#pragma once

#include <atomic>
#include <string>

#include "Base/RenderSemaphore.h"
#include "Base/Vec3.h"
#include "Common.h"
#include "Media/FFAudioComposerDelegate.h"
#include "Task/RenderBaseTask.h"
#include "orvanta/RenderCutTaskType.h"

namespace Orvanta {
namespace Core {

class BaseVideoSourceProvider;
class Config;
class FFAudioWriter;
class MediaWriter;
class RenderThread;

// How the source is fitted into the output: 0 cover (the larger scale
// factor), 1 contain (the smaller), 2 the width, 3 the height; any other
// value keeps the scale that was set.
enum RenderCutFillType : int32_t {
    RenderCutFillCover = 0,
    RenderCutFillContain = 1,
    RenderCutFillWidth = 2,
    RenderCutFillHeight = 3,
};

class DN_EXPORT RenderCutTask : private RenderBaseTask, public FFAudioComposerDelegate {
public:
    RenderCutTask(std::string sourceFile, std::string outputFile, RenderCutTaskType type);
    ~RenderCutTask() override;
    DN_DISALLOW_COPY(RenderCutTask);

    // 0 x 0: the source's size.
    void setSize(int width, int height);
    void setAnchor(float x, float y);
    void setPosition(float x, float y);
    void setScale(float scale);
    // Degrees about z.
    void setRotation(float angle);
    // Where the cut begins in the source, in seconds.
    void setStartTime(float seconds);
    // When the cut shows in the output, in seconds.
    void setInPoint(float seconds);
    // 0 (also for negative values): the whole source.
    void setDuration(float seconds);
    // At least 0.01.
    void setBitrateControl(float factor);
    // A colour text (#RGB, #RRGGBB, #AARRGGBB ...); empty for none.
    void setBackgroundColor(std::string color);
    void setRetainAudioOfVideo(bool retain) { mRetainAudio = retain; }
    void setFillType(RenderCutFillType type);

    bool isValidType() const { return mType == RenderCutTaskTypeGif || mType == RenderCutTaskTypeVideo; }
    std::string sourceFile() const { return mSourceFile; }
    std::string outputFile() const { return mOutputFile; }

    // Nothing: start() does all the work.
    void commit() override;
    // True when the whole cut was written and muxed into the output. A
    // failed or cancelled cut leaves no output and no temporary files.
    bool start() override;
    bool isRendering() override { return mRendering; }
    // Stops the frame loop, or makes the next start() end at once; the
    // start after that cuts again.
    void cancel() override { mStopRequested = true; }

    void prepareAudioEncoder() override;
    // Writes the frame when the audio writer exists; last is not used.
    void addAudioNewFrame(AVFrame* frame, long index, bool last) override;

    // Read by tests and the process interface.
    int width() const { return mWidth; }
    int height() const { return mHeight; }
    float startTime() const { return mStartTime; }
    float inPoint() const { return mInPoint; }
    float duration() const { return mDuration; }
    float bitrateControl() const { return mBitrateControl; }
    const std::string& backgroundColor() const { return mBackgroundColor; }
    const Vec3& anchor() const { return mAnchor; }
    const Vec3& position() const { return mPosition; }
    const Vec3& scale() const { return mScale; }
    const Vec3& rotation() const { return mRotation; }
    RenderCutTaskType type() const { return mType; }
    bool retainAudioOfVideo() const { return mRetainAudio; }
    RenderCutFillType fillType() const { return mFillType; }
    bool fillTypeSet() const { return mFillTypeSet; }
    // Makes the files a start() writes before the mux, new ones beside the
    // output, unless made already; false when the output's folder takes no
    // file.
    bool reserveTemporaryFiles();
    // Drops their names, leaving the files (a child's, handled already).
    void forgetTemporaryFiles();
    // Their names; empty when none are made.
    const std::string& tempVideoFile() const { return mTempVideoFile; }
    const std::string& tempAudioFile() const { return mTempAudioFile; }
    const std::string& partialOutputFile() const { return mPartialOutputFile; }

private:
    bool addAudio(const std::string& source);
    void audioJob();
    // Releases what one start() made and the temporary sound; on failure
    // also the temporary video.
    bool finish(bool success);
    // Deletes the writers, the context and the source of a start().
    void release();

    std::atomic<bool> mStopRequested{false};
    int mWidth = 0;
    int mHeight = 0;
    std::string mSourceFile;
    std::string mOutputFile;
    std::string mTempVideoFile;
    std::string mTempAudioFile;
    std::string mPartialOutputFile;
    float mStartTime = 0;
    float mInPoint = 0;
    float mDuration = 0;
    float mBitrateControl = 0.25f;
    std::string mBackgroundColor;
    Vec3 mAnchor;
    Vec3 mPosition;
    Vec3 mScale = Vec3(1, 1, 1);
    Vec3 mRotation;
    RenderCutTaskType mType;
    MediaWriter* mWriter = nullptr;
    Config* mConfig = nullptr;
    BaseVideoSourceProvider* mProvider = nullptr;
    std::atomic<bool> mRendering{false};
    bool mRetainAudio = true;
    Semaphore mAudioStartSemaphore{0};
    Semaphore mAudioDoneSemaphore{0};
    RenderThread* mAudioThread = nullptr;
    FFAudioWriter* mAudioWriter = nullptr;
    RenderCutFillType mFillType = RenderCutFillCover;
    bool mFillTypeSet = false;
    // The cut that start() settled on, in seconds.
    double mCutStartTime = 0;
    double mCutDuration = 0;
    // The temporary files may exist.
    bool mMadeFiles = false;
};

}  // namespace Core
}  // namespace Orvanta
