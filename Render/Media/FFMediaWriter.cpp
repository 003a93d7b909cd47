/*
 * Turns RGBA pictures into YUV 4:2:0 frames, encodes them as H.264 and muxes the packets, along
 * with audio that is encoded here or copied in as packets. Inputs come first, start writes the
 * header and sets up the converter, frames follow, and close drains the encoders and writes the
 * trailer. A picture is converted and encoded within the call or, when encoding behind, by queue
 * callbacks that take the same convert and writeVideoFrame steps. mHeaderWritten and mClosed
 * decide what is accepted at each stage.
 */
#include "Media/FFMediaWriter.h"

#include <algorithm>

#include "Base/ProcessUtil.h"
#include "Log/corelog.h"
#include "Media/FrameConvertQueues.h"
#include "Media/VideoColor.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace Orvanta {
namespace Core {

namespace {
// Converters encoding behind unless set: with two, the conversion of one
// frame overlaps the conversion and encoding of the one before.
constexpr int kDefaultConverters = 2;
}  // namespace

// mPath is declared before mFormatCtx, so it is already built when createContext reads it. A
// failed createContext leaves mFormatCtx null, and adding inputs and start then return false.
FFMediaWriter::FFMediaWriter(const char* path)
    : MediaWriter(FFMPEG_MEDIA_WRITER),
      mPath(path ? path : ""),
      mFormatCtx(FFOutput::createContext(mPath, DNLogError)) {}

// Only releases; draining the encoders and writing the trailer is left to close. The queue goes
// first because its callbacks use the converters, the encoder and the container.
FFMediaWriter::~FFMediaWriter() {
    // Queued frames go to the encoder while it exists.
    mEncodeQueue.reset();
    mBehindConverters.clear();
    freeSwsScaleContexts();
    avcodec_free_context(&mVideoCodecCtx);
    avcodec_free_context(&mAudioCodecCtx);
    FFOutput::freeContext(&mFormatCtx);
}

// Takes effect in addVideoInput, so it has to be set before that call.
void FFMediaWriter::setBitrateControl(float factor) {
    mBitrateFactor = factor;
}

bool FFMediaWriter::addVideoInput(int width, int height, float fps, int* error) {
    mHasVideo = true;
    mWidth = width;
    mHeight = height;
    auto fail = [&]() {
        avcodec_free_context(&mVideoCodecCtx);
        if (error) {
            *error = 20020;
        }
        return false;
    };
    if (!mFormatCtx || mHeaderWritten || mVideoCodecCtx) {
        return fail();
    }
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) {
        DNLogInfo("Could not find encoder: libx264");
        return fail();
    }
    if (!FFOutput::addStream(mFormatCtx, codec, &mVideoStream, &mVideoCodecCtx, DNLogInfo,
                             "Fail to allocating output video stream")) {
        return fail();
    }
    AVCodecContext* c = mVideoCodecCtx;
    c->sample_aspect_ratio = AVRational{1, 1};
    c->width = width;
    c->height = height;
    // One tick is one frame, so frame indices serve directly as timestamps. The factor 1000 keeps
    // decimals of the rate: 12.5 fps gives 1000/12500, or 0.08 seconds a frame.
    c->time_base = AVRational{1000, static_cast<int>(fps * 1000)};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    VideoColor::tagEncoder(c);
    c->refs = 4;
    c->gop_size = static_cast<int>(fps);
    c->thread_count = FFOutput::encoderThreads(height);
    // Pixels per second times the factor: 1280 x 720 at 30 fps with 0.25 gives 6,912,000 bits per
    // second. Width times height is taken in 64 bits so that it cannot overflow int.
    c->bit_rate =
        static_cast<int64_t>(static_cast<float>(static_cast<int64_t>(width) * height) * fps * mBitrateFactor);
    mVideoStream->time_base = c->time_base;

    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "ultrafast", 0);
    if (!FFOutput::openVideoEncoder(c, codec, &options, mVideoStream)) {
        return fail();
    }
    if (error) {
        *error = 0;
    }
    return true;
}

bool FFMediaWriter::addAudioInput(long bitRate, int sampleRate, int channels, AVRational timeBase,
                                  AVSampleFormat sampleFormat) {
    mHasAudio = true;
    if (!mFormatCtx || mHeaderWritten || mAudioCodecCtx) {
        return false;
    }
    return FFOutput::addAacEncoder(mFormatCtx, {bitRate, sampleRate, channels, timeBase, sampleFormat},
                                   &mAudioStream, &mAudioCodecCtx, DNLogInfo);
}

// mHasAudio stays false here; writeAudioPacket relies on that to tell a copied stream from an
// encoded one.
bool FFMediaWriter::addAudioInput(AVCodecParameters* parameters) {
    return FFOutput::addCopiedStream(mFormatCtx, mHeaderWritten, parameters, &mAudioStream);
}

void FFMediaWriter::setAppendOnly(bool appendOnly) {
    if (!mHeaderWritten) {
        mAppendOnly = appendOnly;
    }
}

bool FFMediaWriter::start() {
    if (mHeaderWritten) {
        return false;
    }
    const bool written = mAppendOnly ? FFOutput::writeAppendOnlyHeader(mFormatCtx, mPath)
                                     : FFOutput::writeHeader(mFormatCtx, mPath, true);
    if (!written) {
        return false;
    }
    mHeaderWritten = true;
    // The converter reads the pixel format and colour fields from the encoder context, so
    // addVideoInput must have run by now.
    initSwsScaleContexts();
    return true;
}

void FFMediaWriter::initSwsScaleContexts() {
    if (mHasVideo) {
        mConverter.init(mWidth, mHeight, mVideoCodecCtx, SWS_BICUBIC);
    }
}

void FFMediaWriter::freeSwsScaleContexts() {
    if (mHasVideo) {
        mConverter.release();
    }
}

// A count below 2, zero included, is stored as 1; the default applies only while this was never
// called. Once the queue exists its converters are fixed and the call is ignored.
void FFMediaWriter::setConvertThreads(int count) {
    if (!mEncodeQueue) {
        mConvertThreads = count > 1 ? count : 1;
    }
}

void FFMediaWriter::startBehind() {
    // One tightly packed picture at 4 bytes a pixel: 1280 x 720 takes 3,686,400 bytes.
    const size_t bytes = static_cast<size_t>(mWidth) * static_cast<size_t>(mHeight) * 4;
    const int wanted =
        mConvertThreads > 0 ? mConvertThreads : std::min(kDefaultConverters, ProcessUtil::allowedCpus());
    // Converter 0 is the writer's own; the others convert the same way.
    mBehindConverters.clear();
    // Makes only the additional converters, so wanted 3 adds two. If one cannot be set up, the
    // queue runs with those made so far, down to mConverter alone.
    for (int k = 1; k < wanted; ++k) {
        std::unique_ptr<FFOutput::RgbaConverter> converter(new FFOutput::RgbaConverter());
        converter->init(mWidth, mHeight, mVideoCodecCtx, SWS_BICUBIC);
        if (!converter->ready()) {
            break;
        }
        mBehindConverters.push_back(std::move(converter));
    }
    const int converters = static_cast<int>(mBehindConverters.size()) + 1;
    mBehindFrames.assign(static_cast<size_t>(converters), nullptr);
    mEncodeQueue.reset(new FrameConvertQueues(
        bytes, mEncodeBehindFrames, converters,
        [this](int converter, const uint8_t* rgba, int index) {
            FFOutput::RgbaConverter& with =
                converter == 0 ? mConverter : *mBehindConverters[static_cast<size_t>(converter) - 1];
            // The result is the converter's single target frame, reused by its next convert, so it
            // must be encoded before that. The cast only fits convert's signature; the bytes are
            // not written.
            mBehindFrames[static_cast<size_t>(converter)] = with.convert(const_cast<unsigned char*>(rgba), index);
            return mBehindFrames[static_cast<size_t>(converter)] != nullptr;
        },
        [this](int converter, const uint8_t*, bool converted, int, int) {
            if (converted) {
                writeVideoFrame(mBehindFrames[static_cast<size_t>(converter)], nullptr);
            }
        }));
}

void FFMediaWriter::setEncodeBehind(int frames) {
    if (!mEncodeQueue) {
        mEncodeBehindFrames = frames > 0 ? frames : 0;
    }
}

int FFMediaWriter::writeVideoFrameData(unsigned char* rgba, int frameIndex, int fps, int* error) {
    (void)fps;
    // The error output is left alone: a packet coming out is no error.
    (void)error;
    // The pixels are copied, so the caller may reuse rgba on return, and 0 means queued, not yet
    // encoded. A null rgba skips this branch and ends as -1 below.
    if (encodesBehind() && rgba) {
        uint8_t* copy = acquireFrameBuffer();
        if (!copy) {
            return -1;
        }
        std::copy(rgba, rgba + mEncodeQueue->frameBytes(), copy);
        return submitFrameBuffer(frameIndex, fps);
    }
    AVFrame* frame = mHeaderWritten && !mClosed ? mConverter.convert(rgba, frameIndex) : nullptr;
    return frame ? writeVideoFrame(frame, nullptr) : -1;
}

bool FFMediaWriter::encodesBehind() const {
    return mEncodeBehindFrames > 0 && !mHasAudio && mHeaderWritten && !mClosed;
}

// The queue is made here rather than in start, so setEncodeBehind and setConvertThreads still
// count until the first buffer is asked for.
uint8_t* FFMediaWriter::acquireFrameBuffer() {
    if (!encodesBehind()) {
        return nullptr;
    }
    if (!mEncodeQueue) {
        startBehind();
    }
    return mEncodeQueue->acquire();
}

int FFMediaWriter::submitFrameBuffer(int frameIndex, int fps) {
    if (!mEncodeQueue) {
        return -1;
    }
    mEncodeQueue->submit(frameIndex, fps);
    return 0;
}

void FFMediaWriter::discardFrameBuffer() {
    if (mEncodeQueue) {
        mEncodeQueue->discard();
    }
}

int FFMediaWriter::writeVideoFrameData(unsigned int texture, int frameIndex, int fps) {
    (void)texture;
    (void)frameIndex;
    (void)fps;
    return -1;
}

// A null frame drains the encoder. mClosed is not tested, because close sets it before the flush
// comes through here.
int FFMediaWriter::writeVideoFrame(AVFrame* frame, int* gotPacket) {
    if (gotPacket) {
        *gotPacket = 0;
    }
    if (!mHasVideo || !mVideoCodecCtx || !mHeaderWritten) {
        return -1;
    }
    return FFOutput::encodeVideo(mFormatCtx, mVideoCodecCtx, mVideoStream, frame, gotPacket, &mNumPacket);
}

int FFMediaWriter::writeAudioFrame(AVFrame* frame, long pts, int* gotPacket) {
    (void)pts;
    if (gotPacket) {
        *gotPacket = 0;
    }
    if (!mHasAudio || !mAudioCodecCtx || !mHeaderWritten) {
        return -1;
    }
    return FFOutput::encode(
        mFormatCtx, mAudioCodecCtx, mAudioStream, frame, gotPacket,
        {DNLogInfo, "avcodec_encode_audio2() error", "av_interleaved_write_frame() error"});
}

int FFMediaWriter::writeAudioPacket(AVPacket* packet, AVStream* sourceStream) {
    if (mHasAudio || !mAudioStream || !packet || !sourceStream || !mHeaderWritten) {
        return -1;
    }
    return FFOutput::writePacket(mFormatCtx, sourceStream, mAudioStream, packet,
                                 "av_interleaved_write_frame(): error");
}

void FFMediaWriter::rescalePacketTs(AVCodecContext* source, AVStream* destination, AVPacket* packet) {
    FFOutput::rescalePacketTs(source->time_base, destination, packet);
}

void FFMediaWriter::rescalePacketTs(AVStream* source, AVStream* destination, AVPacket* packet) {
    FFOutput::rescalePacketTs(source->time_base, destination, packet);
}

int FFMediaWriter::flushVideoStream() {
    return FFOutput::drain([this](int* got) { return writeVideoFrame(nullptr, got); });
}

int FFMediaWriter::flushAudioStream() {
    if (!mAudioCodecCtx) {
        return 0;
    }
    return FFOutput::drain([this](int* got) { return writeAudioFrame(nullptr, 0, got); });
}

// Both streams are drained even when audio fails, so an audio error does not cost the last video
// frames.
int FFMediaWriter::flush() {
    int audio = flushAudioStream();
    int video = mVideoCodecCtx ? flushVideoStream() : 0;
    return (audio < 0 || video < 0) ? -1 : 0;
}

// A repeated call returns the first result without touching the file. mClosed is set first, so
// acquireFrameBuffer gives out no more buffers.
int FFMediaWriter::close() {
    if (mClosed) {
        return mCloseResult;
    }
    mClosed = true;
    if (mEncodeQueue) {
        // Has to precede the flush in FFOutput::finish: an encoder takes no more frames once it
        // was sent the null frame.
        mEncodeQueue->finish();
    }
    mCloseResult = FFOutput::finish(mFormatCtx, mHeaderWritten, "FFMediaWriter", [this] { return flush(); });
    return mCloseResult;
}

}  // namespace Core
}  // namespace Orvanta
