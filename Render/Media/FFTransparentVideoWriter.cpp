/*
 * Encodes RGBA frames with alpha into a file, as ProRes when the path ends in "mov" and as VP8
 * otherwise. The calls run in order: addVideoInput() sets up the stream and encoder, start()
 * writes the header and prepares the converter, writeVideoFrameData() converts and encodes, and
 * close() drains the encoder and finishes the file. With setEncodeBehind() above zero, frames are
 * copied into a queue whose callback does the converting and encoding, so the converter and
 * encoder belong to that queue until close() ends it.
 */
#include "Media/FFTransparentVideoWriter.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Log/corelog.h"
#include "Media/FrameEncodeQueue.h"
#include "Media/VideoColor.h"

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace Orvanta {
namespace Core {

// What differs between the two codecs. A row of options with a null name is unused and skipped, so
// a codec may have fewer than four.
struct FFTransparentVideoWriter::CodecSetup {
    const char* encoder;
    AVPixelFormat pixelFormat;
    const char* options[4][2];
    // The matrix whatever the size; unspecified: the writers' rule by size.
    AVColorSpace matrix;
    const char* missingMessage;
};

namespace {

// "clips/A.MOV" gives "mov". A path without a dot comes back whole in lower case, so a file named
// just "mov" also counts as one.
std::string lowerSuffix(const std::string& path) {
    size_t dot = path.rfind('.');
    std::string suffix = dot == std::string::npos ? path : path.substr(dot + 1);
    for (char& c : suffix) {
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which bytes above 127 can be.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return suffix;
}

}  // namespace

// The tables are static, so the returned reference stays valid. Every kind other than CODEC_PRORES
// gets the VP8 table.
const FFTransparentVideoWriter::CodecSetup& FFTransparentVideoWriter::setupFor(int kind) {
    static const CodecSetup prores = {
        "prores_ks",
        AV_PIX_FMT_YUVA444P10LE,
        {{"profile", "4444"}, {"bits_per_mb", "8000"}, {"vendor", "apl0"}, {nullptr, nullptr}},
        AVCOL_SPC_UNSPECIFIED,
        "Could not find encoder: Apple ProRes 444"};
    static const CodecSetup vp8 = {
        "libvpx",
        AV_PIX_FMT_YUVA420P,
        {{"speed", "4"}, {"quality", "realtime"}, {"cpu-used", "4"}, {"auto-alt-ref", "0"}},
        // VP8 pictures are BT.601 by definition; decoders read them so.
        AVCOL_SPC_SMPTE170M,
        "Could not find encoder:  libvpx"};
    return kind == CODEC_PRORES ? prores : vp8;
}

FFTransparentVideoWriter::FFTransparentVideoWriter(const char* path)
    : MediaWriter(FF_TRANSPARENT_VIDEO_WRITER), mPath(path ? path : "") {
    DNLogInfo("FFTransparentVideoWriter(): %s", mPath.c_str());
    mCodecKind = lowerSuffix(mPath) == "mov" ? CODEC_PRORES : CODEC_VP8;
    mFormatCtx = FFOutput::createContext(mPath, DNLogError);
}

// Does not flush the encoder or finish the file: close() has to come first for that. The queue
// goes before the converter and codec context because its callback uses both.
FFTransparentVideoWriter::~FFTransparentVideoWriter() {
    // Queued frames go to the encoder while it exists.
    mEncodeQueue.reset();
    freeSwsScaleContexts();
    avcodec_free_context(&mVideoCodecCtx);
    FFOutput::freeContext(&mFormatCtx);
    DNLogInfo("FFTransparentVideoWriter release finish");
}

// Has no effect here: the bit rate follows from size and frame rate in addVideoInput().
void FFTransparentVideoWriter::setBitrateControl(float factor) {
    (void)factor;
}

// Zero or a negative count means encoding inside the write call. Once the first queued frame has
// created the queue, its depth is fixed and later calls change nothing.
void FFTransparentVideoWriter::setEncodeBehind(int frames) {
    if (!mEncodeQueue) {
        mEncodeBehindFrames = frames > 0 ? frames : 0;
    }
}

bool FFTransparentVideoWriter::addVideoInput(int width, int height, float fps, int* error) {
    if (mCodecKind == CODEC_PRORES) {
        return addMovVideoInput(width, height, fps, error);
    }
    if (mCodecKind == CODEC_VP8) {
        return addWebmVideoInput(width, height, fps, error);
    }
    return false;
}

bool FFTransparentVideoWriter::addMovVideoInput(int width, int height, float fps, int* error) {
    return addVideoInput(setupFor(CODEC_PRORES), width, height, fps, error);
}

bool FFTransparentVideoWriter::addWebmVideoInput(int width, int height, float fps, int* error) {
    return addVideoInput(setupFor(CODEC_VP8), width, height, fps, error);
}

bool FFTransparentVideoWriter::addVideoInput(const CodecSetup& setup, int width, int height, float fps,
                                             int* error) {
    mHasVideo = true;
    mWidth = width;
    mHeight = height;
    // Freeing the codec context sets mVideoCodecCtx to null, which makes writeVideoFrame() refuse
    // frames after a failed setup.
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
    const AVCodec* codec = avcodec_find_encoder_by_name(setup.encoder);
    if (!codec) {
        DNLogInfo("%s", setup.missingMessage);
        return fail();
    }
    if (!FFOutput::addStream(mFormatCtx, codec, &mVideoStream, &mVideoCodecCtx, DNLogInfo,
                             "Fail to allocating output video stream")) {
        return fail();
    }
    AVCodecContext* c = mVideoCodecCtx;
    c->height = height;
    c->width = width;
    c->sample_aspect_ratio = AVRational{1, 1};
    // One tick lasts one frame, and fractional rates keep three decimals: 12.5 fps gives
    // 1000/12500, or 0.08 s.
    c->time_base = AVRational{1000, static_cast<int>(fps * 1000)};
    c->pix_fmt = setup.pixelFormat;
    VideoColor::tagEncoder(c);
    // Set after tagEncoder() so that the codec's fixed matrix is the one that stands.
    if (setup.matrix != AVCOL_SPC_UNSPECIFIED) {
        c->colorspace = setup.matrix;
    }
    c->refs = 4;
    // About one key frame a second, with the fraction cut off: 29.97 fps gives 29.
    c->gop_size = static_cast<int>(fps);
    // One bit per pixel and frame: 1920x1080 at 30 fps gives 62208000 bits per second. Widening to
    // 64 bits before multiplying keeps large sizes from overflowing int.
    c->bit_rate = static_cast<int64_t>(static_cast<float>(static_cast<int64_t>(width) * height) * fps);
    mVideoStream->time_base = c->time_base;

    // Global headers for these containers besides those that ask for them.
    const char* name = mFormatCtx->oformat->name;
    if (!std::strcmp(name, "mp4") || !std::strcmp(name, "mov") || !std::strcmp(name, "3gp")) {
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    // Private options and flags have to be in place before the encoder is opened below.
    for (const auto& option : setup.options) {
        if (option[0]) {
            av_opt_set(c->priv_data, option[0], option[1], 0);
        }
    }
    AVDictionary* options = nullptr;
    if (!FFOutput::openVideoEncoder(c, codec, &options, mVideoStream)) {
        return fail();
    }
    if (error) {
        *error = 0;
    }
    return true;
}

// mHeaderWritten is set only on success; until then the write methods return -1.
bool FFTransparentVideoWriter::start() {
    if (mHeaderWritten || !FFOutput::writeHeader(mFormatCtx, mPath, mCodecKind == CODEC_PRORES)) {
        return false;
    }
    mHeaderWritten = true;
    initSwsScaleContexts();
    return true;
}

void FFTransparentVideoWriter::initSwsScaleContexts() {
    if (mHasVideo) {
        mConverter.init(mWidth, mHeight, mVideoCodecCtx, SWS_BICUBIC);
    }
}

void FFTransparentVideoWriter::freeSwsScaleContexts() {
    if (mHasVideo) {
        mConverter.release();
    }
}

// Returns -1 before start() and after close(). On the queued path 0 means the frame was accepted,
// not that it has been encoded yet.
int FFTransparentVideoWriter::writeVideoFrameData(unsigned char* rgba, int frameIndex, int fps, int* error) {
    (void)error;
    if (mEncodeBehindFrames > 0 && mHeaderWritten && !mClosed && rgba) {
        if (!mEncodeQueue) {
            const size_t bytes = static_cast<size_t>(mWidth) * static_cast<size_t>(mHeight) * 4;
            // Runs for queued frames in place of the direct path at the end of this method, so the
            // two never use the converter at once.
            auto encode = [this](const uint8_t* pixels, int index, int) {
                AVFrame* frame = mConverter.convert(const_cast<unsigned char*>(pixels), index);
                if (frame) {
                    writeVideoFrame(frame, nullptr);
                }
            };
            mEncodeQueue.reset(new FrameEncodeQueue(bytes, mEncodeBehindFrames, encode));
        }
        uint8_t* copy = mEncodeQueue->acquire();
        if (!copy) {
            return -1;
        }
        // The caller's buffer may change as soon as this method returns, so the queue works on its
        // own copy.
        std::copy(rgba, rgba + mEncodeQueue->frameBytes(), copy);
        mEncodeQueue->submit(frameIndex, fps);
        return 0;
    }
    AVFrame* frame = mHeaderWritten && !mClosed ? mConverter.convert(rgba, frameIndex) : nullptr;
    return frame ? writeVideoFrame(frame, nullptr) : -1;
}

// Texture input is not supported by this writer; callers have to pass pixels.
int FFTransparentVideoWriter::writeVideoFrameData(unsigned int texture, int frameIndex, int fps) {
    (void)texture;
    (void)frameIndex;
    (void)fps;
    return -1;
}

// A null frame asks the encoder for its delayed packets. mClosed is not checked here because
// close() sets it before flushing through this method.
int FFTransparentVideoWriter::writeVideoFrame(AVFrame* frame, int* gotPacket) {
    if (gotPacket) {
        *gotPacket = 0;
    }
    if (!mHasVideo || !mVideoCodecCtx || !mHeaderWritten) {
        return -1;
    }
    return FFOutput::encodeVideo(mFormatCtx, mVideoCodecCtx, mVideoStream, frame, gotPacket, &mNumPacket);
}

// Encoder ticks and stream ticks can differ, since the muxer may choose another time base when the
// header is written.
void FFTransparentVideoWriter::rescalePacketTs(AVCodecContext* source, AVStream* destination,
                                               AVPacket* packet) {
    FFOutput::rescalePacketTs(source->time_base, destination, packet);
}

void FFTransparentVideoWriter::rescalePacketTs(AVStream* source, AVStream* destination, AVPacket* packet) {
    FFOutput::rescalePacketTs(source->time_base, destination, packet);
}

// Once a null frame has been sent the encoder takes no more pictures, so this belongs after the
// last frame.
int FFTransparentVideoWriter::flushVideoStream() {
    return FFOutput::drain([this](int* got) { return writeVideoFrame(nullptr, got); });
}

int FFTransparentVideoWriter::flush() {
    return flushVideoStream();
}

// Repeated calls return the first result. mClosed is set first to turn new frames away, then the
// queue finishes its frames, and only then is the encoder flushed; flushing earlier would lose the
// queued frames.
int FFTransparentVideoWriter::close() {
    if (mClosed) {
        return mCloseResult;
    }
    mClosed = true;
    if (mEncodeQueue) {
        mEncodeQueue->finish();
    }
    DNLogInfo("FFTransparentVideoWriter close()");
    mCloseResult =
        FFOutput::finish(mFormatCtx, mHeaderWritten, "FFTransparentVideoWriter", [this] { return flush(); });
    DNLogInfo("FFTransparentVideoWriter finish to close and video mNumPacket: %d", mNumPacket);
    return mCloseResult;
}

}  // namespace Core
}  // namespace Orvanta
