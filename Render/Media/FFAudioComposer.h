// Mixes several audio files into one stream of fixed-size frames through an
// FFmpeg filter graph: every file is a track with an in point, a duration, a
// volume and optional fades; silence fills the time around each track; the
// mixed frames go one by one to a delegate.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common.h"
#include "Media/FFAudioComposerDelegate.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

struct AVAudioFifo;
struct AVFilter;
struct AVFilterContext;
struct AVFilterGraph;
struct AVFilterInOut;
struct AVFrame;

namespace Orvanta {
namespace Core {

class FFAudioReader;

class FFAudioComposer {
public:
    class AudioTrack {
    public:
        // Takes ownership of the reader.
        AudioTrack(FFAudioReader* reader, FFAudioComposer* composer);
        ~AudioTrack();
        DN_DISALLOW_COPY(AudioTrack);

        uint64_t getIndex() const { return mIndex; }
        FFAudioReader* getReader() const { return mReader.get(); }
        float getStartTime() const { return mStartTime; }
        float getInPoint() const { return mInPoint; }
        float getDuration() const { return mDuration; }
        float getOutPoint() const { return mInPoint + mDuration; }
        float getVolume() const { return mVolume; }
        float getFadeinDuration() const { return mFadeinDuration; }
        float getFadeoutDuration() const { return mFadeoutDuration; }
        const std::string& getFilterName() const { return mFilterName; }
        const std::string& getPadLabel() const { return mPadLabel; }

        void setInPoint(float seconds);
        // Clamped to [0, source duration].
        void setDuration(float seconds);
        void setVolume(float volume);
        // Seconds; not above 0 means no fade.
        void setFadeinDuration(float seconds) { mFadeinDuration = seconds; }
        void setFadeoutDuration(float seconds) { mFadeoutDuration = seconds; }
        // Without keepDuration the duration shrinks by the start's move.
        void setStartTime(float seconds, bool keepDuration);
        bool isTrimmed() const;

        // The reader's clip window, in seconds.
        void setClipStart(float seconds);
        void setClipDuration(float seconds);
        void setClipEnd(float seconds) { setClipDuration(seconds); }

        // Creates the track's "abuffer" source in the graph.
        bool setupFilter(AVFilterGraph* graph);

    private:
        friend class FFAudioComposer;

        uint64_t mIndex = 0;
        std::string mFilterName;
        std::string mPadLabel;
        std::unique_ptr<FFAudioReader> mReader;
        const AVFilter* mBufferSrc = nullptr;
        AVFilterInOut* mLink = nullptr;
        AVFilterContext* mBufferSrcCtx = nullptr;
        float mStartTime = 0;
        float mInPoint = 0;
        float mDuration = 0;
        float mVolume = 1.0f;
        float mSourceDuration = 0;
        bool mFinished = false;
        float mFadeinDuration = -1;
        float mFadeoutDuration = -1;
        double mPosition = 0;       // frames of this track: where the last frame fed lay
        int64_t mFirstPts = -1;     // first non-negative timestamp decoded
        double mLeadingSilence = 0; // silent frames fed before the track started
        int64_t mSamplesFed = 0;    // samples pushed into the graph, silence included
        FFAudioComposer* mComposer = nullptr;
    };

    explicit FFAudioComposer(FFAudioComposerDelegate* delegate);
    ~FFAudioComposer();
    DN_DISALLOW_COPY(FFAudioComposer);

    // Output settings; ignored once export has started.
    void setSampleFormat(AVSampleFormat format);
    // Also sets FFmpeg's default layout for that count.
    void setChannelCount(int32_t channels);
    void setSampleRate(uint64_t rate);
    void setSamplePerFrame(uint64_t samples);
    void setMaxDuration(float seconds) { mMaxDuration = seconds; }

    AVSampleFormat getSampleFormat() const { return mSampleFormat; }
    int32_t getChannelCount() const { return mChannelCount; }
    uint64_t getChannelLayout() const { return mChannelLayout; }
    uint64_t getSampleRate() const { return mSampleRate; }
    uint64_t getSamplePerFrame() const { return mSamplePerFrame; }
    float getMaxDuration() const { return mMaxDuration; }
    float getCurrentPTS() const { return mCurrentPTS; }
    int32_t getFrameCount() const { return mFrameCount; }
    size_t getTrackCount() const { return mTracks.size(); }
    size_t getNumTracks() const { return mTracks.size(); }

    // Null when the file has no audio.
    AudioTrack* addAudioTrack(std::string path);
    AudioTrack* getAudioTrack(int index) const;
    bool removeAudioTrack(AudioTrack* track);
    bool removeAudioTrack(int index);

    // By index; nothing (or 0) for an index out of range.
    float getStartTimeForTrack(int index) const;
    float getInPointForTrack(int index) const;
    float getOutPointForTrack(int index) const;
    float getVolumeForTrack(int index) const;
    float getDurationForTrack(int index) const;
    bool isTrackTrimmed(int index) const;
    void setTrackStartTime(int index, float seconds, bool keepDuration);
    void setTrackInPoint(int index, float seconds);
    void setTrackDuration(int index, float seconds);
    void setTrackVolume(int index, float volume);

    // The whole mix; false without tracks, when the graph cannot be built or
    // when killed.
    bool exportAudio();
    // Ends the export at its next pass (any thread).
    void killExport() { mStopRequested.store(true); }

    // The steps of the mix.
    void prepareForExport();
    std::string composeFilterDescription();
    bool initFilters(const char* description);
    bool exportLoop();
    // Feeds every track one frame (decoded, silence or end of stream);
    // true when any track was fed.
    bool fillAudioFifoBuffer(double time);
    int flushFifoBufferSink(bool last);
    // A silent frame in the reader's format; frameNumber counts frames of
    // the track's silence size.
    int fillSilentFrame(FFAudioReader* reader, AVFrame* frame, double frameNumber);
    float getPresentationTimeForSample(unsigned long frame) const;

private:
    // The size of a track's silent frames: the reader's frame size, or the
    // output's for readers without a fixed one (PCM).
    int64_t silenceFrameSize(const FFAudioReader* reader) const;
    void renumberTracks();

    AVFilterGraph* mFilterGraph = nullptr;
    const AVFilter* mBufferSink = nullptr;
    AVFilterContext* mBufferSinkCtx = nullptr;
    AVFilterInOut* mOutputs = nullptr;
    AVAudioFifo* mAudioFifo = nullptr;
    uint64_t mSamplePerFrame = 1024;
    uint64_t mSampleRate = 44100;
    AVSampleFormat mSampleFormat = AV_SAMPLE_FMT_FLTP;
    int32_t mChannelCount = 1;
    uint64_t mChannelLayout;
    FFAudioComposerDelegate* mDelegate = nullptr;
    int32_t mFrameCount = 0;
    float mMaxDuration = -1;
    float mCurrentPTS = 0;
    AVFrame* mSilentFrame = nullptr;
    AVFrame* mOutputFrame = nullptr;
    std::vector<std::unique_ptr<AudioTrack>> mTracks;
    std::atomic<bool> mStopRequested{false};
    bool mGraphReady = false;
};

}  // namespace Core
}  // namespace Orvanta
