// Decodes any audio file that FFmpeg can open into float samples, read by
// sample position. Positioning after a jump is packet-accurate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Audio/AudioReader.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace Orvanta {
namespace Audio {

class AudioFFmpegReader : public AudioReader {
public:
    explicit AudioFFmpegReader(const char* path);
    ~AudioFFmpegReader() override;

    bool valid() const override { return mValid; }
    // Delivers the first channel to destination 0 and the second (the first
    // for a mono file) to destination 1; further destinations are zeroed.
    bool readSamples(int32_t** channels, int32_t channelCount, int32_t offset, int64_t filePosition,
                     int32_t count) override;

    // Frames of a raw ADTS file, 0 when a header is invalid; the duration
    // in milliseconds goes to durationMs when given.
    int64_t countAdtsFrames(double* durationMs);

private:
    // 0: a frame was decoded; 1: nothing decoded (numSamples -1 at the end
    // of the stream); negative: an FFmpeg error.
    int decodeNextBlock(int32_t* numSamples);
    bool readNextBlock();
    bool convertFrame(AVFrame* frame, int32_t* numSamples);
    void zeroBlock();
    void ensureBlockCapacity(int32_t samples);

    int64_t mDecodePosition = 0;
    int32_t mBlockOffset = 0;
    int32_t mBlockSamples = 0;
    std::vector<float> mLeftBlock;
    std::vector<float> mRightBlock;
    int32_t mBlockCapacity = 0;
    bool mValid = false;
    double mStartOffset = 0;
    int32_t mStreamIndex = -1;
    AVFormatContext* mFormatContext = nullptr;
    AVCodecContext* mCodecContext = nullptr;
    SwrContext* mResampler = nullptr;

    // Decoding state of our own.
    AVPacket* mPacket = nullptr;
    AVFrame* mFrame = nullptr;
    bool mDrainSent = false;
    int mResamplerFormat = -1;
    int mResamplerChannels = 0;
    int mResamplerRate = 0;
    std::vector<float> mConvertStorage;
};

}  // namespace Audio
}  // namespace Orvanta
