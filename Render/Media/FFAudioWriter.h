// Encodes the mixed audio of a render to AAC in a file of its own.
#pragma once

#include <string>

#include "Common.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/samplefmt.h>
}

namespace Orvanta {
namespace Core {

// Serves one stream in one mode, encoding or copying. Inputs must be added before start(), and
// close() is needed to flush the encoder.
class FFAudioWriter {
public:
    explicit FFAudioWriter(const char* path);
    ~FFAudioWriter();
    DN_DISALLOW_COPY(FFAudioWriter);

    bool addAudioInput(long bitRate, int sampleRate, int channels, AVRational timeBase,
                       AVSampleFormat sampleFormat);
    // Copy mode: the parameters describe packets that are already encoded.
    bool addAudioInput(AVCodecParameters* parameters);
    bool start();
    int writeAudioFrame(AVFrame* frame, long pts, int* gotPacket);
    int writeAudioPacket(AVPacket* packet, AVStream* sourceStream);
    static void rescalePacketTs(AVStream* source, AVStream* destination, AVPacket* packet);
    static void rescalePacketTs(AVCodecContext* source, AVStream* destination, AVPacket* packet);
    int flushAudioStream();
    int flush();
    // 0 on success.
    int close();

    int packetCount() const { return mNumPacket; }
    // Null in copy mode; owned by the writer.
    AVCodecContext* audioCodecContext() const { return mAudioCodecCtx; }

private:
    std::string mPath;
    int mNumPacket = 0;
    // True once encoding was requested, even if that request failed.
    bool mHasAudio = false;
    bool mHeaderWritten = false;
    bool mClosed = false;
    // Holds the outcome of the first close(), which later calls return.
    int mCloseResult = 1;
    AVStream* mAudioStream = nullptr;
    AVCodecContext* mAudioCodecCtx = nullptr;
    AVFormatContext* mFormatCtx = nullptr;
};

}  // namespace Core
}  // namespace Orvanta
