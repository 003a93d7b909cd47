// Opens the audio of a media file with FFmpeg, measures it and decodes it
// frame by frame within a clip window.
#pragma once

#include <cstdint>
#include <string>

#include "Common.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/samplefmt.h>
}

namespace Orvanta {
namespace Core {

// Construction reports no error: check hasAudio() before using the rest. A reader has one read
// position and no locking, so calls on it must not overlap.
class FFAudioReader {
public:
    // One instance is reused for every read. valid is cleared when a read begins and set only by a
    // successful readNextAudioFrame().
    struct DecodeResult {
        bool valid = false;
        double time = 0;  // seconds
        AVPacket* packet = nullptr;
        AVFrame* frame = nullptr;
    };

    explicit FFAudioReader(const char* path);
    virtual ~FFAudioReader();
    DN_DISALLOW_COPY(FFAudioReader);

    bool hasAudio() const { return mAudioStream != nullptr; }
    // 0 when the length could not be determined.
    int64_t getDurationMilliSeconds() const { return mDuration; }
    float getDurationSeconds() const { return static_cast<float>(mDuration) / 1000.0f; }
    int getBitRate() const { return mBitRate; }
    int getSampleRate() const { return mSampleRate; }
    int getSampleSize() const { return mSampleSize; }
    int getChannelCount() const { return mChannels; }
    int64_t getChannelLayout() const { return mChannelLayout; }
    // Samples per channel in a frame; may be 0 for PCM.
    int64_t getFrameSize() const { return mFrameSize; }
    AVRational getTimeBase() const { return mTimeBase; }
    AVSampleFormat getSampleFormat() const { return mSampleFormat; }
    std::string getFilePath() const { return mPath; }
    AVCodecID getCodecID() const;

    int64_t getFixedDuration() const;
    int64_t getAACDurationMs();
    static uint16_t getAdtsFrameLength(AVFormatContext* format, long offset, int* headerSize);
    static int openCodecContext(int* streamIndex, AVCodecContext** context, AVFormatContext* format,
                                AVMediaType type);

    bool seekAudioFrame(long milliseconds);
    // Expects zero or a negative offset, and seeks at once.
    void setClipStart(long milliseconds);
    // Measured from the clip start, so call it after setClipStart().
    void setClipEnd(long milliseconds);
    int64_t clipStart() const { return mClipStart; }
    int64_t clipEnd() const { return mClipEnd; }

    bool readNextAudioPacket();
    bool readNextAudioFrame();
    // Owned by the reader; null when opening failed early.
    DecodeResult* getDecodeResult() const { return mDecodeResult; }

private:
    int mSampleRate = 0;
    int mSampleSize = 0;
    int64_t mFrameSize = 0;
    int64_t mChannelLayout = 0;
    int mChannels = 0;
    int mBitRate = 0;
    int64_t mDuration = 0;
    // The zero numerator marks a reader that is not set up, which seekAudioFrame() refuses.
    AVRational mTimeBase{0, 1};
    AVSampleFormat mSampleFormat = AV_SAMPLE_FMT_NONE;
    int mStreamIndex = -1;
    // Zero or negative, in milliseconds.
    int64_t mClipStart = 0;
    // Position in the source in milliseconds; 0 means no limit.
    int64_t mClipEnd = 0;
    // Belongs to mFormatCtx and dies with it.
    AVStream* mAudioStream = nullptr;
    AVCodecContext* mDecoderCtx = nullptr;
    AVCodecParameters* mCodecParameters = nullptr;
    AVFormatContext* mFormatCtx = nullptr;
    std::string mPath;
    DecodeResult* mDecodeResult = nullptr;
    // Stays set after the last packet until a seek succeeds.
    bool mInputEnded = false;
    // Set once the decoder has been told that no input follows.
    bool mDraining = false;
};

}  // namespace Core
}  // namespace Orvanta
