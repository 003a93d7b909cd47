// Pieces the FFmpeg writers share: the output container, encoder streams,
// the encode-and-write loop, the end of the file and the RGBA conversion.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Common.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/samplefmt.h>
}

struct SwsContext;

namespace Orvanta {
namespace Core {
namespace FFOutput {

// One of the logging functions of Log/corelog.h (DNLogInfo, DNLogWarn, ...).
using LogFunction = void (*)(const char* format, ...);

// The output container for path, its format guessed from the file name.
// Null on failure, logged as "Could not create output context:%d".
AVFormatContext* createContext(const std::string& path, LogFunction log);

// Closes the file unless the format needs none and frees the context.
void freeContext(AVFormatContext** context);

// A new stream on the container for codec (null for none) and a codec
// context for it, flagged for global headers when the container asks for
// them. When either cannot be made, logs failure and returns false.
bool addStream(AVFormatContext* format, const AVCodec* codec, AVStream** stream, AVCodecContext** context,
               LogFunction log, const char* failure);

// Opens a configured video encoder with options (freed here) and copies
// its parameters to the stream; logs the reason and returns false on
// failure.
bool openVideoEncoder(AVCodecContext* context, const AVCodec* codec, AVDictionary** options,
                      AVStream* stream);

// Threads for an H.264 encoder of pictures height lines high: the CPUs the
// process may run on, at most four (more leave the drawing and the
// conversion waiting for a CPU) and at most one per two macroblock rows
// (x264's own bound on its automatic count).
int encoderThreads(int height);

struct AudioSettings {
    long bitRate;
    int sampleRate;
    int channels;
    AVRational timeBase;
    AVSampleFormat sampleFormat;
};

// Adds a stream for the audio encoder codec and opens the encoder with
// settings. When the encoder cannot be opened its context is freed; when
// its parameters cannot be copied to the stream the context stays. False
// on either, with the reason logged.
bool addAudioEncoder(AVFormatContext* format, const AVCodec* codec, const AudioSettings& settings,
                     AVStream** stream, AVCodecContext** context, LogFunction log);

// Adds the AAC encoder (FFmpeg's encoder for the AAC codec id) as
// addAudioEncoder does; a missing one logs "Could not find encoder: AAC".
bool addAacEncoder(AVFormatContext* format, const AudioSettings& settings, AVStream** stream,
                   AVCodecContext** context, LogFunction log);

// A stream for already encoded packets: parameters copied, codec tag 0.
// Only before the header; false with the reason logged otherwise.
bool addCopiedStream(AVFormatContext* format, bool headerWritten, const AVCodecParameters* parameters,
                     AVStream** stream);

// Opens the file (unless the format needs none or it is open) and writes
// the container header. fastStart moves the MP4/MOV index in front of the
// media data once the trailer is written.
bool writeHeader(AVFormatContext* format, const std::string& path, bool fastStart);

// writeHeader for an MP4/MOV file that is read while it is written: the
// index comes first and each key frame starts a fragment appended after
// it; nothing written is sought back to or rewritten.
bool writeAppendOnlyHeader(AVFormatContext* format, const std::string& path);

// The messages of encode. Each is a format given the FFmpeg status as its
// one argument; a message without a conversion leaves it out.
struct EncodeMessages {
    LogFunction log;
    const char* encodeFailed;
    const char* writeFailed;
};

// Sends frame to the encoder (null drains it) and writes every packet that
// comes out, rescaled to the stream. written (may be null) counts the
// packets written; gotPacket (may be null) is set when a packet came out.
// Returns 0 or the first negative status.
int encode(AVFormatContext* format, AVCodecContext* codec, AVStream* stream, const AVFrame* frame,
           int* gotPacket, const EncodeMessages& messages, int* written = nullptr);

// encode for a video stream: each packet that comes out is counted in
// packetCount before it is written, and one without a duration lasts one
// frame. Messages "avcodec_encode_video2() error" and
// "av_interleaved_write_frame(): error".
int encodeVideo(AVFormatContext* format, AVCodecContext* codec, AVStream* stream, const AVFrame* frame,
                int* gotPacket, int* packetCount);

// Calls write until it reports no packet (0) or fails (its status).
int drain(const std::function<int(int* gotPacket)>& write);

// Writes an already encoded packet of source to destination: timestamps
// rescaled, byte position -1. A negative status logs failure with it.
int writePacket(AVFormatContext* format, AVStream* source, AVStream* destination, AVPacket* packet,
                const char* failure);

// Timestamps and duration from the source time base to the destination
// stream's; the stream index becomes the destination's.
void rescalePacketTs(AVRational source, AVStream* destination, AVPacket* packet);

// Ends the file: flush, trailer, then the file flushed and closed. A failed
// flush logs "<writerName> Flushing encoder failed"; a header never
// written, a failed trailer or a failed file write logs "<writerName> Error
// occurred" and gives 1. Otherwise 0.
int finish(AVFormatContext* format, bool headerWritten, const char* writerName,
           const std::function<int()>& flush);

// RGBA bytes to an encoder's pixel format: a frame over the caller's bytes,
// a target frame with its own buffer and the scaling context.
class RgbaConverter {
public:
    RgbaConverter() = default;
    ~RgbaConverter() { release(); }
    DN_DISALLOW_COPY(RgbaConverter);

    // Converts to the encoder's pixel format with the matrix and range it
    // states. Nothing when set up already or the size is not positive; a
    // failure leaves nothing behind.
    void init(int width, int height, const AVCodecContext* encoder, int filter);
    void release();
    bool ready() const { return mScale != nullptr; }

    // Converts every row of rgba (width × 4 bytes each, the first row on
    // top; wrapped, not copied) and stamps the target frame with pts and
    // picture type none. Null without bytes, before init or when the target
    // cannot be written.
    AVFrame* convert(unsigned char* rgba, int64_t pts);

private:
    int mWidth = 0;
    int mHeight = 0;
    AVFrame* mRgbaFrame = nullptr;
    AVFrame* mTargetFrame = nullptr;
    SwsContext* mScale = nullptr;
};

}  // namespace FFOutput
}  // namespace Core
}  // namespace Orvanta
