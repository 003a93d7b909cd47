/*
 * Encodes rendered GL textures to H.264 through NvPipe and, in raw mode, appends the encoded bytes
 * to a file. By default a frame is read, encoded and written on the caller's thread. With
 * setEncodeBehind, its pixels pass through the convert queues to the encode queue, whose callback
 * encodes and writes them; exchangeVideoTexture adds a read thread in front. Failures in those
 * stages are kept in mBehindError, which later frames and close return. Settings have to be made
 * before addVideoInput, and for the queues before the first frame. close finishes the stages in
 * the order frames pass through them.
 */
#include "Media/NVMediaWriter.h"

#include <cstring>

#include "Base/FFCompat.h"
#include "GL/GLTextureReadThread.h"
#include "Log/corelog.h"
#include "Media/FFOutput.h"
#include "Media/FrameConvertQueues.h"
#include "Media/FrameEncodeQueue.h"
#include "Media/NvPipeStandIn.h"
#include "Media/VideoColor.h"

extern "C" {
#include <libavutil/mem.h>
}

namespace Orvanta {
namespace Core {

namespace {
constexpr uint32_t kGLTexture2D = 0x0DE1;
// Converted pictures waiting for the encoder.
constexpr int kPicturesBehind = 2;
}  // namespace

NVMediaWriter::NVMediaWriter(const char* path) : MediaWriter(NV_MEDIA_WRITER), mPath(path ? path : "") {
    DNLogInfo("NVMediaWriter(): %s", mPath.c_str());
    mFormatCtx = FFOutput::createContext(mPath, DNLogWarn);
}

NVMediaWriter::~NVMediaWriter() {
    // Queued frames go to the encoder while it exists.
    mReadThread.reset();
    // The read thread feeds the convert queues and these feed the encode queue, so they go in that
    // order; their callbacks also use mEncoder, which is destroyed after them.
    mConvertQueues.reset();
    mEncodeQueue.reset();
    NvPipe_Destroy(mEncoder);
    mEncoder = nullptr;
    // av_packet_free clears only the loop's copy of the pointer, so the cache itself is emptied
    // afterwards.
    for (AVPacket* packet : mPacketCache) {
        av_packet_free(&packet);
    }
    mPacketCache.clear();
    avcodec_free_context(&mVideoCodecCtx);
    avcodec_free_context(&mAudioCodecCtx);
    FFOutput::freeContext(&mFormatCtx);
    DNLogInfo("NVMediaWriter release finish");
    if (mRawFile.is_open()) {
        mRawFile.close();
    }
}

// Read once, when addVideoInput works out the bit rate; a later call changes nothing in an
// existing encoder.
void NVMediaWriter::setBitrateControl(float factor) {
    mBitrateFactor = factor;
}

// The queues take their size when they are made, so later calls are ignored. A negative count is
// stored as 0, which means encoding on the caller's thread.
void NVMediaWriter::setEncodeBehind(int frames) {
    if (!mConvertQueues) {
        mEncodeBehindFrames = frames > 0 ? frames : 0;
    }
}

void NVMediaWriter::setConvertThreads(int count) {
    if (!mConvertQueues) {
        mConvertThreads = count > 1 ? count : 1;
    }
}

// Takes effect only when set before addVideoInput creates the encoder.
void NVMediaWriter::setGPUIndex(int index) {
    mGPUIndex = index;
}

// True selects raw mode, in which the encoder's bytes go straight to the file. When false,
// writeEncoded writes no video and close ends the container instead.
void NVMediaWriter::setEnableMux(bool enable) {
    mRawMode = enable;
}

// Creates the encoder, describes its stream to FFmpeg and opens the raw file, in that order. A
// writer takes one video input: with an encoder already present the call fails with 20020.
bool NVMediaWriter::addVideoInput(int width, int height, float fps, int* error) {
    mWidth = width;
    mHeight = height;
    mFps = fps;
    mHasVideo = true;
    if (mEncoder) {
        if (error) {
            *error = 20020;
        }
        return false;
    }
    auto fail = [&]() {
        avcodec_free_context(&mVideoCodecCtx);
        if (error) {
            *error = 20020;
        }
        return false;
    };
    // Bits per second from pixels per second: 1920 x 1080 at 30 frames per second with a factor of
    // 0.1 gives about 6.2 million. Widening width first keeps the pixel count from overflowing an
    // int.
    mBitRate = static_cast<uint64_t>(static_cast<float>(static_cast<int64_t>(width) * height) * fps *
                                     mBitrateFactor);
    mEncoder = NvPipe_CreateEncoder(NVPIPE_RGBA32, NVPIPE_H264, NVPIPE_LOSSY, mBitRate,
                                    static_cast<uint32_t>(fps * 1000), static_cast<uint32_t>(width),
                                    static_cast<uint32_t>(height), mGPUIndex);
    if (!mEncoder) {
        DNLogInfo("Failed to create nv encoder: %s, %d %d %d", NvPipe_GetError(nullptr), width, height,
                  static_cast<int>(mBitRate));
        return fail();
    }
    // Holds one encoded frame, with as much room as its RGBA pixels take: 1920 x 1080 x 4 =
    // 8294400 bytes.
    mFrameBufferSize = static_cast<size_t>(width) * height * 4;
    mFrameBuffer.reset(new uint8_t[mFrameBufferSize]);

    if (!FFOutput::addStream(mFormatCtx, nullptr, &mVideoStream, &mVideoCodecCtx, DNLogInfo,
                             "Fail to allocating output video stream")) {
        return fail();
    }
    // mEncoder does the encoding; this context carries the description that is copied into the
    // stream's parameters.
    AVCodecContext* c = mVideoCodecCtx;
    c->codec_type = AVMEDIA_TYPE_VIDEO;
    c->codec_id = AV_CODEC_ID_H264;
    c->sample_aspect_ratio = AVRational{1, 1};
    // The factor of 1000 keeps three decimals of the frame rate: 12.5 gives 1000/12500, one frame
    // per tick.
    c->time_base = AVRational{1000, static_cast<int>(fps * 1000)};
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // What the encoder stand-in states in its stream.
    VideoColor::tagEncoder(c);
    c->bit_rate = static_cast<int64_t>(mBitRate);
    c->profile = FF_PROFILE_H264_BASELINE;
    c->gop_size = static_cast<int>(fps);
    mVideoStream->time_base = c->time_base;

    mSequenceParams.clear();
    NvPipe_GetSequenceParams(mEncoder, mSequenceParams);
    if (!mSequenceParams.empty()) {
        // FFmpeg frees extradata together with the context, so it has to come from av_malloc's
        // family, and its readers may run past the end, hence the zeroed padding.
        c->extradata =
            static_cast<uint8_t*>(av_mallocz(mSequenceParams.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (c->extradata) {
            std::memcpy(c->extradata, mSequenceParams.data(), mSequenceParams.size());
            c->extradata_size = static_cast<int>(mSequenceParams.size());
        }
    }
    // Copies the context's values, extradata included, so whatever is set on it later would not
    // reach the stream.
    avcodec_parameters_from_context(mVideoStream->codecpar, c);

    mRawFile.open(mPath, std::ios::binary | std::ios::out | std::ios::trunc);
    // A file that cannot be opened does not fail this call. In raw mode each encoded frame then
    // returns -1, and close returns 1 unless a stage behind reported its own code.
    mRawFileFailed = !mRawFile.is_open();
    if (mRawFileFailed) {
        DNLogError("NVMediaWriter cannot open %s", mPath.c_str());
    }
    if (error) {
        *error = 0;
    }
    return true;
}

// Nothing is left to do: addVideoInput has already made the encoder and opened the file.
bool NVMediaWriter::start() {
    return true;
}

// frameIndex and fps matter only on the way through the queues; the direct way encodes frames in
// the order of the calls. After close the result is -1.
int NVMediaWriter::writeVideoFrameData(unsigned int texture, int frameIndex, int fps) {
    (void)frameIndex;
    (void)fps;
    if (mClosed) {
        return -1;
    }
    if (mEncodeBehindFrames > 0 && mEncoder) {
        return encodeBehind(texture, frameIndex, fps);
    }
    uint64_t size =
        NvPipe_EncodeTexture(mEncoder, texture, kGLTexture2D, mFrameBuffer.get(), mFrameBufferSize,
                             static_cast<uint32_t>(mWidth), static_cast<uint32_t>(mHeight), false);
    return writeEncoded(size);
}

// Builds the stages from the back: the convert queues' callbacks use mEncodeQueue and mConverted,
// so both must exist before those queues do.
void NVMediaWriter::startBehind() {
    const size_t bytes = static_cast<size_t>(mWidth) * static_cast<size_t>(mHeight) * 4;
    const size_t pictureBytes = static_cast<size_t>(NvPipe_PictureBytes(mEncoder));
    mEncodeQueue.reset(new FrameEncodeQueue(
        pictureBytes, kPicturesBehind, [this](const uint8_t* picture, int, int) { encodePicture(picture); }));
    // When the encoder does not accept the wanted number of converters, one is used.
    const int converters = NvPipe_SetConverters(mEncoder, mConvertThreads) ? mConvertThreads : 1;
    if (converters == 1) {
        // One converter converts straight into the encoder's picture.
        mConvertQueues.reset(new FrameConvertQueues(
            bytes, mEncodeBehindFrames, 1, nullptr,
            [this](int, const uint8_t* rgba, bool, int index, int rate) { convertFrame(rgba, index, rate); }));
        return;
    }
    // One picture buffer for each converter, so that converters working at the same time do not
    // write into each other's picture.
    mConverted.assign(static_cast<size_t>(converters), std::vector<uint8_t>(pictureBytes));
    mConvertQueues.reset(new FrameConvertQueues(
        bytes, mEncodeBehindFrames, converters,
        [this](int converter, const uint8_t* rgba, int) { return convertOwn(converter, rgba); },
        [this](int converter, const uint8_t*, bool converted, int index, int rate) {
            deliverConverted(converter, converted, index, rate);
        }));
}

// The first frame builds the queues, which is what ends the time for changing their settings. A
// result of 0 means the frame was queued, not that it was encoded.
int NVMediaWriter::encodeBehind(unsigned int texture, int frameIndex, int fps) {
    if (!mConvertQueues) {
        startBehind();
    }
    // A frame that failed behind fails the frames after it.
    if (const int behind = mBehindError.load()) {
        return behind;
    }
    if (mReadThread) {
        // One reader at a time: the frames handed over go first.
        mReadThread->drain();
    }
    return readBehind(texture, frameIndex, fps);
}

// Reads the texture's pixels straight into a queue slot. A slot that was acquired has to be given
// back, through submit when the read worked and through discard when it failed. Used both by
// encodeBehind and by the read thread's callback, hence the draining before a direct read.
int NVMediaWriter::readBehind(unsigned int texture, int frameIndex, int fps) {
    FrameConvertQueues& queue = *mConvertQueues;
    uint8_t* frame = queue.acquire();
    if (!frame) {
        return -1;
    }
    if (!NvPipe_ReadTexture(mEncoder, texture, kGLTexture2D, frame, static_cast<uint32_t>(mWidth),
                            static_cast<uint32_t>(mHeight))) {
        queue.discard();
        DNLogError("NVEncoder encode error: %s", NvPipe_GetError(mEncoder));
        return 20021;
    }
    queue.submit(frameIndex, fps);
    return 0;
}

// Without a context to share with, exchangeVideoTexture takes no frames. Ignored once the queues
// exist.
void NVMediaWriter::setReadContext(GLContext* share) {
    if (!mConvertQueues) {
        mReadShare = share;
    }
}

// Hands a drawn texture to the read thread and returns the one that exchange gives for it. The
// early returns of 0 differ by the error code: nonzero after close or a failure behind, and 0 when
// this way is not available, so the frame was not taken.
unsigned int NVMediaWriter::exchangeVideoTexture(unsigned int texture, bool reverseRows, int frameIndex, int fps,
                                                 int* error) {
    // Stands in for a null error, so the code below can set it without checking.
    int ignored = 0;
    int& code = error ? *error : ignored;
    code = 0;
    if (mClosed) {
        code = -1;
        return 0;
    }
    if (mEncodeBehindFrames <= 0 || !mEncoder || !mReadShare) {
        return 0;
    }
    if (const int behind = mBehindError.load()) {
        code = behind;
        return 0;
    }
    if (!mConvertQueues) {
        startBehind();
    }
    if (!mReadThread) {
        // Besides the caller's: one being read while the next frame is
        // drawn into another.
        constexpr int kSpareTextures = 2;
        mReadThread.reset(new GLTextureReadThread(mWidth, mHeight, kSpareTextures,
                                                  [this](unsigned int read, bool, int index, int rate) {
                                                      // The frame's caller has already moved on, so the
                                                      // failure is stored for the next call or for close
                                                      // to report.
                                                      if (const int failed = readBehind(read, index, rate)) {
                                                          mBehindError.store(failed);
                                                      }
                                                  }));
        if (!mReadThread->start(mReadShare)) {
            // Makes later calls leave at the check above instead of trying the thread again.
            mReadShare = nullptr;
            return 0;
        }
    }
    return mReadThread->exchange(texture, reverseRows, frameIndex, fps);
}

// The way with a single converter: the pixels are converted directly into the encode queue's slot,
// which saves the copy that deliverConverted makes. The slot is submitted or discarded as in
// readBehind.
void NVMediaWriter::convertFrame(const uint8_t* rgba, int frameIndex, int fps) {
    uint8_t* picture = mEncodeQueue->acquire();
    if (!picture) {
        return;
    }
    // The second size is the length of a row in bytes, 1920 x 4 = 7680 for a 1920 pixel wide
    // frame.
    if (!NvPipe_ConvertPixels(mEncoder, rgba, static_cast<uint64_t>(mWidth) * 4, picture,
                              static_cast<uint32_t>(mWidth), static_cast<uint32_t>(mHeight))) {
        mEncodeQueue->discard();
        DNLogError("NVEncoder encode error: the colour conversion failed");
        mBehindError.store(20021);
        return;
    }
    mEncodeQueue->submit(frameIndex, fps);
}

// Writes only to this converter's own buffer and touches no queue. The result comes back to
// deliverConverted as its converted argument, where a failure is logged and stored.
bool NVMediaWriter::convertOwn(int converter, const uint8_t* rgba) {
    return NvPipe_ConvertPixelsWith(mEncoder, converter, rgba, static_cast<uint64_t>(mWidth) * 4,
                                    mConverted[static_cast<size_t>(converter)].data(),
                                    static_cast<uint32_t>(mWidth), static_cast<uint32_t>(mHeight));
}

// Copies the converter's picture into an encode slot, so the converter's buffer is no longer
// needed once this returns.
void NVMediaWriter::deliverConverted(int converter, bool converted, int frameIndex, int fps) {
    if (!converted) {
        DNLogError("NVEncoder encode error: the colour conversion failed");
        mBehindError.store(20021);
    } else if (uint8_t* picture = mEncodeQueue->acquire()) {
        NvPipe_CopyPicture(mEncoder, mConverted[static_cast<size_t>(converter)].data(), picture);
        mEncodeQueue->submit(frameIndex, fps);
    }
}

void NVMediaWriter::encodePicture(const uint8_t* picture) {
    const uint64_t size =
        NvPipe_EncodePicture(mEncoder, picture, mFrameBuffer.get(), mFrameBufferSize,
                             static_cast<uint32_t>(mWidth), static_cast<uint32_t>(mHeight), false);
    // Only an encoder failure is stored. A -1 is also the normal result outside raw mode, and a
    // file failure is already remembered in mRawFileFailed for close.
    if (writeEncoded(size) == 20021) {
        mBehindError.store(20021);
    }
}

// Expects the encoded frame in mFrameBuffer. Returns 20021 when the encoder produced no bytes, -1
// when nothing was written to the file, and 0 after a good write.
int NVMediaWriter::writeEncoded(uint64_t size) {
    if (size == 0) {
        DNLogError("NVEncoder encode error: %s", NvPipe_GetError(mEncoder));
        return 20021;
    }
    if (!mRawMode) {
        // Container mode writes nothing per frame.
        return -1;
    }
    if (mRawFileFailed || !mRawFile.is_open()) {
        return -1;
    }
    mRawFile.write(reinterpret_cast<const char*>(mFrameBuffer.get()), static_cast<std::streamsize>(size));
    if (!mRawFile) {
        DNLogError("NVMediaWriter write to %s failed", mPath.c_str());
        // Remembered so that no later frame is appended after the gap, and close reports it.
        mRawFileFailed = true;
        return -1;
    }
    return 0;
}

// This writer takes textures only; pixel data is refused and error is left untouched.
int NVMediaWriter::writeVideoFrameData(unsigned char* rgba, int frameIndex, int fps, int* error) {
    (void)rgba;
    (void)frameIndex;
    (void)fps;
    (void)error;
    return -1;
}

// The first call does the work and stores its result; further calls return the same value.
int NVMediaWriter::close() {
    if (mClosed) {
        return mCloseResult;
    }
    mClosed = true;
    // Stages end from the front, so frames that one still hands on find the next one open. The
    // file is closed after them because encodePicture writes to it.
    if (mReadThread) {
        mReadThread->stop();
    }
    if (mConvertQueues) {
        mConvertQueues->finish();
    }
    if (mEncodeQueue) {
        mEncodeQueue->finish();
    }
    DNLogInfo("NVMediaWriter close()");
    if (mRawMode) {
        int result = 0;
        if (!mRawFile.is_open() || mRawFileFailed) {
            result = 1;
        } else {
            // Flushing first brings out errors in bytes that were still buffered.
            mRawFile.flush();
            if (!mRawFile) {
                result = 1;
            }
            mRawFile.close();
            if (!mRawFile) {
                result = 1;
            }
        }
        if (result) {
            DNLogWarn("NVMediaWriter Flushing encoder failed");
        }
        // A frame lost behind the render makes the stream incomplete.
        if (const int behind = mBehindError.load()) {
            DNLogError("NVMediaWriter lost a frame while encoding behind, %d", behind);
            // Replaces a file error's 1 with the code of the lost frame.
            result = behind;
        }
        mCloseResult = result;
        return result;
    }
    // A trailer can only follow a header, so without one the close fails here.
    if (!mFormatCtx || !mHeaderWritten) {
        DNLogWarn("NVMediaWriter Flushing encoder failed");
        mCloseResult = -1;
        return -1;
    }
    // Cached packets belong before the trailer.
    flushFrameCache();
    int ret = av_write_trailer(mFormatCtx);
    if (ret < 0) {
        DNLogWarn("NVMediaWriter Flushing encoder failed");
    }
    mCloseResult = ret == 0 ? 0 : -1;
    return mCloseResult;
}

// Streams have to be added before the container's header is written, and only one audio encoder is
// kept.
bool NVMediaWriter::addAudioInput(long bitRate, int sampleRate, int channels, AVRational timeBase,
                                  AVSampleFormat sampleFormat) {
    mHasAudio = true;
    if (!mFormatCtx || mHeaderWritten || mAudioCodecCtx) {
        return false;
    }
    return FFOutput::addAacEncoder(mFormatCtx, {bitRate, sampleRate, channels, timeBase, sampleFormat},
                                   &mAudioStream, &mAudioCodecCtx, DNLogWarn);
}

int NVMediaWriter::writeAudioFrame(AVFrame* frame, long pts, int* gotPacket) {
    (void)pts;
    // Set first, so that the early return below also leaves a defined value.
    if (gotPacket) {
        *gotPacket = 0;
    }
    if (!mHasAudio || !mAudioCodecCtx || !mHeaderWritten) {
        return -1;
    }
    return FFOutput::encode(
        mFormatCtx, mAudioCodecCtx, mAudioStream, frame, gotPacket,
        {DNLogWarn, "avcodec_encode_audio2() error", "av_interleaved_write_frame() error"});
}

// Reads three bytes and FindStartCode3 four; the caller makes sure they are there.
bool NVMediaWriter::FindStartCode2(unsigned char* p) {
    return p[0] == 0 && p[1] == 0 && p[2] == 1;
}

bool NVMediaWriter::FindStartCode3(unsigned char* p) {
    return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1;
}

// Classifies an H.264 unit by the byte after its start code: index 3 after 00 00 01, else index 4,
// which needs a fifth byte. 00 00 00 01 65 therefore gives 0.
int NVMediaWriter::getNaluType(const void* data, int size) {
    auto* p = static_cast<unsigned char*>(const_cast<void*>(data));
    if (!p || size < 4) {
        return -1;
    }
    int header;
    if (FindStartCode2(p)) {
        header = p[3];
    } else if (size >= 5) {
        header = p[4];
    } else {
        return -1;
    }
    // The whole byte is compared, reference bits included: 0x65 is an IDR slice, 0x61 and 0x01 are
    // other slices, and 0x67 and 0x68 are the sequence and picture parameter sets.
    switch (header) {
        case 0x65:
            return 0;
        case 0x61:
            return 1;
        case 0x01:
            return 2;
        case 0x67:
        case 0x68:
            return 3;
        default:
            return -1;
    }
}

// Writes the cached packets in order and empties the cache; without a written header they are
// logged and dropped.
void NVMediaWriter::flushFrameCache() {
    if (mPacketCache.empty()) {
        return;
    }
    bool first = true;
    for (AVPacket* packet : mPacketCache) {
        if (first && mCachedPacketCount >= 2 && mVideoCodecCtx && mVideoStream) {
            // One codec tick in the stream's units: from 1/30 to 1/90000 it is 3000, so with three
            // cached packets the first one's pts moves by 9000.
            int64_t tick = av_rescale_q_rnd(1, mVideoCodecCtx->time_base, mVideoStream->time_base,
                                            FFCompat::kAudioRounding);
            packet->pts += mCachedPacketCount * tick;
        }
        first = false;
        if (mFormatCtx && mHeaderWritten) {
            int ret = av_interleaved_write_frame(mFormatCtx, packet);
            if (ret < 0) {
                DNLogInfo("av_interleaved_write_frame(): error: %d", ret);
            }
        } else {
            DNLogInfo("av_interleaved_write_frame(): error: %d", -1);
        }
        // Writing takes over the packet's data but not the packet itself, so it is freed in both
        // cases.
        av_packet_free(&packet);
    }
    mPacketCache.clear();
    mCachedPacketCount = 0;
}

// The three forms differ only in where the source time base comes from; the one taking an
// AVRational passes it on to FFOutput.
void NVMediaWriter::rescalePacketTs(AVStream* source, AVStream* destination, AVPacket* packet) {
    rescalePacketTs(source->time_base, destination, packet);
}

void NVMediaWriter::rescalePacketTs(AVRational source, AVStream* destination, AVPacket* packet) {
    FFOutput::rescalePacketTs(source, destination, packet);
}

void NVMediaWriter::rescalePacketTs(AVCodecContext* source, AVStream* destination, AVPacket* packet) {
    rescalePacketTs(source->time_base, destination, packet);
}

}  // namespace Core
}  // namespace Orvanta
