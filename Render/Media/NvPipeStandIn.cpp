/*
 * Turns RGBA frames of one fixed size into H.264 packets with libx264, keeping all encoder state
 * in one NvPipe handle. A frame goes either in one call, from pixels or a GL texture through the
 * handle's own frame, or in two steps: converted into a caller's picture buffer, then encoded from
 * it. The two-step route lets several threads convert at once, because conversion only reads the
 * handle. Encoding advances the shared codec, packet and frame counter without a lock, so encode
 * calls on a handle must run one at a time and in display order. Failures return 0, false or null
 * and mostly leave a text for NvPipe_GetError.
 */
#include "Media/NvPipeStandIn.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "Base/FFCompat.h"
#include "Base/ProcessUtil.h"
#include "Log/corelog.h"
#include "Media/FFOutput.h"
#include "Media/VideoColor.h"
#include "Media/Yuv420Converter.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

struct NvPipe {
    AVCodecContext* codec = nullptr;
    // Besides holding the picture for one-step encoding, this frame supplies the linesizes that
    // every caller-owned picture buffer is laid out with.
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // RGBA to the encoder's YCbCr; stateless, so every converter shares it.
    Orvanta::Core::Yuv420Converter yuv;
    // Converters that may run at once, the caller's own included.
    int converters = 1;
    uint32_t width = 0;
    uint32_t height = 0;
    // Counts frames in units of the codec's time base, so it goes up by one per encoded picture
    // whatever the frame rate.
    int64_t nextPts = 0;
    std::vector<uint8_t> readBack;
    std::vector<uint8_t> sequenceParams;
    // Text of the last failure on this handle. Success does not clear it, so it only means
    // something right after a call has failed.
    std::string error;
};

namespace {

// Atomic because the reader can be swapped on one thread while another is reading a texture.
std::atomic<NvPipeTextureReader> gTextureReader{nullptr};
// Holds failures that have no handle to store them in. It is per thread, so the text must be
// fetched on the thread whose call failed.
thread_local std::string gCreateError;

std::string errorText(int status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_make_error_string(text, sizeof(text), status);
    return text;
}

// One libx264 context; with global headers it only serves to read the
// sequence header, without them every key frame carries SPS and PPS.
AVCodecContext* openContext(uint64_t bitrate, uint32_t targetFrameRate, uint32_t width, uint32_t height,
                            bool globalHeader, std::string& error) {
    // Looked up by name rather than by codec id, since the options set below are libx264's own and
    // another H.264 encoder could be returned for the id.
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        error = "libx264 encoder not available";
        return nullptr;
    }
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c) {
        error = "out of memory";
        return nullptr;
    }
    c->width = static_cast<int>(width);
    c->height = static_cast<int>(height);
    // The rate arrives in thousandths of a frame per second: 29970 gives a time base of 1000/29970
    // s, one frame's duration, which is why pts can step by one.
    c->time_base = AVRational{1000, static_cast<int>(targetFrameRate)};
    c->framerate = AVRational{static_cast<int>(targetFrameRate), 1000};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    Orvanta::Core::VideoColor::tagEncoder(c);
    c->sample_aspect_ratio = AVRational{1, 1};
    c->bit_rate = static_cast<int64_t>(bitrate);
    // About one second between key frames: 30000 gives 30 and 29970 gives 29 by integer division.
    // Below 2000, under two frames per second, every frame becomes a key frame.
    c->gop_size = targetFrameRate >= 2000 ? static_cast<int>(targetFrameRate / 1000) : 1;
    // Without B-frames packets leave in input order, and together with the zerolatency tune each
    // picture's data can be collected right after it is sent.
    c->max_b_frames = 0;
    c->profile = FF_PROFILE_H264_BASELINE;
    // Zero latency means sliced threads, and slices cost CPU time of their
    // own: on two CPUs or fewer the stages around the encoder need that time
    // more than one frame needs the second slice.
    c->thread_count = Orvanta::Core::ProcessUtil::allowedCpus() <= 2
                          ? 1
                          : Orvanta::Core::FFOutput::encoderThreads(c->height);
    if (globalHeader) {
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    av_dict_set(&options, "profile", "baseline", 0);
    av_dict_set(&options, "forced-idr", "1", 0);
    int ret = avcodec_open2(c, codec, &options);
    // avcodec_open2 leaves the options it did not consume in the dictionary, so it is freed on
    // success and failure alike.
    av_dict_free(&options);
    if (ret < 0) {
        error = "cannot open the H.264 encoder: " + errorText(ret);
        avcodec_free_context(&c);
        return nullptr;
    }
    return c;
}

// The encoder is opened for one size and nothing here rescales, so any other size is refused. The
// text goes to the caller's string rather than straight to the handle, which lets converter
// threads pass one of their own.
bool sizeMatches(const NvPipe* nvp, uint32_t width, uint32_t height, std::string* error) {
    if (width != nvp->width || height != nvp->height) {
        *error = "frame size differs from the encoder size";
        return false;
    }
    return true;
}

bool validFrame(NvPipe* nvp, const void* rgba, uint64_t pitch, uint32_t width, uint32_t height,
                std::string* error) {
    if (!sizeMatches(nvp, width, height, error)) {
        return false;
    }
    // A row needs four bytes per pixel: at width 1920 the pitch must be at least 7680. A larger
    // pitch is accepted for padded rows.
    if (!rgba || pitch < static_cast<uint64_t>(width) * 4) {
        *error = "invalid frame or output buffer";
        return false;
    }
    return true;
}

void convert(NvPipe* nvp, const uint8_t* rgba, uint64_t pitch, uint8_t* const planes[],
             const int linesizes[]) {
    nvp->yuv.convert(rgba, static_cast<size_t>(pitch), static_cast<int>(nvp->width), static_cast<int>(nvp->height),
                     planes, linesizes);
}

// Encodes one converted picture; the packets of the frame go to dst.
uint64_t encodePicture(NvPipe* nvp, AVFrame* picture, void* dst, uint64_t dstSize, bool forceIFrame) {
    if (!dst) {
        nvp->error = "invalid frame or output buffer";
        return 0;
    }
    // The number is used up even if sending fails, so pts stays strictly increasing across failed
    // frames.
    picture->pts = nvp->nextPts++;
    picture->pict_type = forceIFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    int ret = Orvanta::Core::FFCompat::sendFrame(nvp->codec, picture);
    if (ret < 0) {
        nvp->error = "encoding failed: " + errorText(ret);
        return 0;
    }
    uint64_t written = 0;
    // One picture may yield more than one packet, so packets are drained until none is ready and
    // laid end to end in dst.
    for (;;) {
        bool got = false;
        ret = Orvanta::Core::FFCompat::receivePacket(nvp->codec, nvp->packet, &got);
        if (ret < 0) {
            nvp->error = "encoding failed: " + errorText(ret);
            return 0;
        }
        if (!got) {
            break;
        }
        uint64_t size = static_cast<uint64_t>(nvp->packet->size);
        // Checked before copying, so dst is never overrun: with 700 bytes written and a 400-byte
        // packet, a 1000-byte buffer fails. Packets copied earlier stay in dst, but the return of
        // 0 means they must not be used.
        if (written + size > dstSize) {
            av_packet_unref(nvp->packet);
            nvp->error = "output buffer too small";
            return 0;
        }
        std::memcpy(static_cast<uint8_t*>(dst) + written, nvp->packet->data, size);
        written += size;
        av_packet_unref(nvp->packet);
    }
    // A return of 0 means failure to callers, so a frame that produced no packet needs an error
    // text too.
    if (written == 0) {
        nvp->error = "the encoder returned no data";
    }
    return written;
}

uint64_t encodeFrame(NvPipe* nvp, const uint8_t* rgba, uint64_t pitch, void* dst, uint64_t dstSize,
                     uint32_t width, uint32_t height, bool forceIFrame) {
    if (!validFrame(nvp, rgba, pitch, width, height, &nvp->error)) {
        return 0;
    }
    if (!dst) {
        nvp->error = "invalid frame or output buffer";
        return 0;
    }
    // The encoder may still hold a reference to the buffer of an earlier frame; this gives the
    // frame a fresh buffer in that case, so converting does not overwrite a picture in use.
    if (av_frame_make_writable(nvp->frame) < 0) {
        nvp->error = "out of memory";
        return 0;
    }
    convert(nvp, rgba, pitch, nvp->frame->data, nvp->frame->linesize);
    return encodePicture(nvp, nvp->frame, dst, dstSize, forceIFrame);
}

// A picture buffer holds the three planes with the linesizes of the
// encoder's own frame (so the conversion writes the same bytes), each plane
// on a 64-byte boundary from the first aligned byte of the buffer.
constexpr uintptr_t kPlaneAlign = 64;

// Rounds up to the next multiple of 64: 100 becomes 128, while 128 stays 128.
size_t alignUp(size_t value) {
    return (value + kPlaneAlign - 1) / kPlaneAlign * kPlaneAlign;
}

// Chroma planes have half the rows in 4:2:0: a height of 1080 gives 1080, 540 and 540.
size_t planeRows(const NvPipe* nvp, int plane) {
    return plane == 0 ? nvp->height : (nvp->height + 1) / 2;
}

// Moves up to the first 64-byte boundary, at most 63 bytes on: address 0x1010 becomes 0x1040. The
// caller's buffer may therefore start anywhere.
uint8_t* pictureStart(const uint8_t* picture) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(picture);
    return reinterpret_cast<uint8_t*>((at + kPlaneAlign - 1) & ~(kPlaneAlign - 1));
}

// Sums the aligned planes and adds 63 spare bytes for the shift made by pictureStart. With
// linesizes 1920, 960 and 960 at height 1080 that is 2073600 + 518400 + 518400 + 63 = 3110463. It
// must follow the same layout as picturePlanes, or planes would run past the buffer.
size_t pictureBytes(const NvPipe* nvp) {
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        at = alignUp(at + static_cast<size_t>(nvp->frame->linesize[i]) * planeRows(nvp, i));
    }
    return at + kPlaneAlign - 1;
}

void picturePlanes(const NvPipe* nvp, const uint8_t* picture, uint8_t* planes[]) {
    uint8_t* at = pictureStart(picture);
    for (int i = 0; i < 3; ++i) {
        planes[i] = at;
        at += alignUp(static_cast<size_t>(nvp->frame->linesize[i]) * planeRows(nvp, i));
    }
}

// Free callback that does nothing: the picture memory belongs to the caller, so dropping the last
// reference must not release it.
void keepBuffer(void*, uint8_t*) {}

// An encoder for frames of this size; otherwise the reason is stored.
bool encoderOfSize(NvPipe* nvp, uint32_t width, uint32_t height) {
    if (!nvp) {
        gCreateError = "no encoder";
        return false;
    }
    return sizeMatches(nvp, width, height, &nvp->error);
}

}  // namespace

NvPipe* NvPipe_CreateEncoder(NvPipe_Format format, NvPipe_Codec codec, NvPipe_Compression compression,
                             uint64_t bitrate, uint32_t targetFrameRate, uint32_t width, uint32_t height,
                             int gpuIndex) {
    gCreateError.clear();
    if (format != NVPIPE_RGBA32 || codec != NVPIPE_H264 || compression != NVPIPE_LOSSY) {
        gCreateError = "only lossy H.264 from RGBA32 is supported";
        return nullptr;
    }
    if (gpuIndex != 0) {
        gCreateError = "no such GPU: " + std::to_string(gpuIndex);
        return nullptr;
    }
    // Even sizes let each chroma sample cover a full 2x2 block of pixels, and the upper bound
    // keeps the later casts to int in range.
    if (width == 0 || height == 0 || width % 2 || height % 2 || width > 16384 || height > 16384) {
        gCreateError = "unsupported frame size";
        return nullptr;
    }
    // The bit rate is stored as a signed 64-bit value in the codec context, hence the INT64_MAX
    // limit.
    if (targetFrameRate == 0 || targetFrameRate > 1000000 || bitrate == 0 || bitrate > INT64_MAX) {
        gCreateError = "unsupported frame rate or bit rate";
        return nullptr;
    }
    auto* nvp = new NvPipe();
    nvp->width = width;
    nvp->height = height;
    std::string error;
    bool built = false;
    // A first encoder is opened just to copy its SPS and PPS out of extradata, then closed. The
    // one that encodes is opened with the same settings, so the copied header fits its stream; it
    // is not tried if the first failed.
    AVCodecContext* headers = openContext(bitrate, targetFrameRate, width, height, true, error);
    if (headers) {
        if (headers->extradata && headers->extradata_size > 0) {
            nvp->sequenceParams.assign(headers->extradata, headers->extradata + headers->extradata_size);
        }
        avcodec_free_context(&headers);
        nvp->codec = openContext(bitrate, targetFrameRate, width, height, false, error);
    }
    nvp->frame = av_frame_alloc();
    nvp->packet = av_packet_alloc();
    if (nvp->codec && nvp->frame && nvp->packet) {
        nvp->frame->format = AV_PIX_FMT_YUV420P;
        nvp->frame->width = static_cast<int>(width);
        nvp->frame->height = static_cast<int>(height);
        if (av_frame_get_buffer(nvp->frame, 0) < 0) {
            error = "out of memory";
        } else {
            // The converter takes its matrix and range from the opened codec, so the pixels agree
            // with the colour tags the stream carries.
            nvp->yuv = Orvanta::Core::Yuv420Converter(nvp->codec->colorspace,
                                                      nvp->codec->color_range == AVCOL_RANGE_JPEG);
            built = true;
        }
    }
    if (!built) {
        // An empty text means the codec opened but a frame or packet could not be allocated.
        // NvPipe_Destroy copes with a half-built handle because the FFmpeg free functions accept
        // null members.
        gCreateError = error.empty() ? "out of memory" : error;
        NvPipe_Destroy(nvp);
        return nullptr;
    }
    return nvp;
}

// Copies the header kept since creation, so it can be asked for before any frame is encoded. On
// failure params is left as it was.
bool NvPipe_GetSequenceParams(NvPipe* nvp, std::vector<uint8_t>& params) {
    if (!nvp) {
        return false;
    }
    if (nvp->sequenceParams.empty()) {
        nvp->error = "no sequence header";
        return false;
    }
    params = nvp->sequenceParams;
    return true;
}

bool NvPipe_ReadTexture(NvPipe* nvp, uint32_t texture, uint32_t target, uint8_t* rgba, uint32_t width,
                        uint32_t height) {
    if (!nvp) {
        gCreateError = "no encoder";
        return false;
    }
    // Loaded once, so the null check and the call use the same reader even if another thread swaps
    // it in between.
    NvPipeTextureReader reader = gTextureReader.load();
    if (!reader) {
        nvp->error = "no GL texture reader installed";
        DNLogError("NvPipe: %s", nvp->error.c_str());
        return false;
    }
    if (width != nvp->width || height != nvp->height) {
        nvp->error = "frame size differs from the encoder size";
        return false;
    }
    if (!rgba || !reader(texture, target, width, height, rgba)) {
        nvp->error = "reading the GL texture failed";
        DNLogError("NvPipe: %s (texture %u)", nvp->error.c_str(), texture);
        return false;
    }
    return true;
}

uint64_t NvPipe_EncodeTexture(NvPipe* nvp, uint32_t texture, uint32_t target, void* dst, uint64_t dstSize,
                              uint32_t width, uint32_t height, bool forceIFrame) {
    if (!encoderOfSize(nvp, width, height)) {
        return 0;
    }
    // Rows are packed without padding, so 1920x1080 takes 8294400 bytes. As the size is fixed,
    // only the first call allocates.
    nvp->readBack.resize(static_cast<size_t>(width) * height * 4);
    if (!NvPipe_ReadTexture(nvp, texture, target, nvp->readBack.data(), width, height)) {
        return 0;
    }
    return encodeFrame(nvp, nvp->readBack.data(), static_cast<uint64_t>(width) * 4, dst, dstSize, width,
                       height, forceIFrame);
}

uint64_t NvPipe_EncodePixels(NvPipe* nvp, const void* rgba, uint64_t pitch, void* dst, uint64_t dstSize,
                             uint32_t width, uint32_t height, bool forceIFrame) {
    if (!nvp) {
        gCreateError = "no encoder";
        return 0;
    }
    return encodeFrame(nvp, static_cast<const uint8_t*>(rgba), pitch, dst, dstSize, width, height,
                       forceIFrame);
}

uint64_t NvPipe_PictureBytes(NvPipe* nvp) {
    return nvp ? pictureBytes(nvp) : 0;
}

// Uses converter 0, which is valid on every handle since the count is never below one.
bool NvPipe_ConvertPixels(NvPipe* nvp, const void* rgba, uint64_t pitch, uint8_t* picture, uint32_t width,
                          uint32_t height) {
    return NvPipe_ConvertPixelsWith(nvp, 0, rgba, pitch, picture, width, height);
}

bool NvPipe_SetConverters(NvPipe* nvp, int count) {
    if (!nvp || count < 1) {
        return false;
    }
    // The count only grows: asking for 2 after 4 keeps 4, so indexes already handed out stay
    // valid. It is a plain int, so set it before other threads start converting.
    nvp->converters = std::max(nvp->converters, count);
    return true;
}

bool NvPipe_ConvertPixelsWith(NvPipe* nvp, int converter, const void* rgba, uint64_t pitch, uint8_t* picture,
                              uint32_t width, uint32_t height) {
    // Kept local and dropped, because several converters may be here at once and writing the
    // handle's error string from each would be a data race. The caller learns only that it failed.
    std::string error;
    if (!nvp || converter < 0 || converter >= nvp->converters || !picture ||
        !validFrame(nvp, rgba, pitch, width, height, &error)) {
        return false;
    }
    uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    picturePlanes(nvp, picture, planes);
    convert(nvp, static_cast<const uint8_t*>(rgba), pitch, planes, nvp->frame->linesize);
    return true;
}

bool NvPipe_CopyPicture(NvPipe* nvp, const uint8_t* from, uint8_t* to) {
    if (!nvp || !from || !to) {
        return false;
    }
    // Copies from aligned start to aligned start, since the two buffers may sit at different
    // offsets from a 64-byte boundary. The 63 spare bytes are left out, as after the shift they
    // could lie beyond the end of either buffer.
    std::memcpy(pictureStart(to), pictureStart(from), pictureBytes(nvp) - (kPlaneAlign - 1));
    return true;
}

uint64_t NvPipe_EncodePicture(NvPipe* nvp, const uint8_t* picture, void* dst, uint64_t dstSize,
                              uint32_t width, uint32_t height, bool forceIFrame) {
    if (!encoderOfSize(nvp, width, height)) {
        return 0;
    }
    if (!picture) {
        nvp->error = "invalid frame or output buffer";
        return 0;
    }
    // A reference-counted frame over the caller's buffer, so that the
    // encoder takes it without copying; the encoder has let it go when
    // the frame's packets are out.
    AVFrame* frame = av_frame_alloc();
    AVBufferRef* buffer =
        av_buffer_create(const_cast<uint8_t*>(picture), pictureBytes(nvp), keepBuffer, nullptr, 0);
    if (!frame || !buffer) {
        // Either allocation may have succeeded alone; both calls accept null, so one path cleans
        // up both cases.
        av_buffer_unref(&buffer);
        av_frame_free(&frame);
        nvp->error = "out of memory";
        return 0;
    }
    // From here the frame owns the reference, and freeing the frame releases it. The picture must
    // stay alive and unchanged until this function returns.
    frame->buf[0] = buffer;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = static_cast<int>(width);
    frame->height = static_cast<int>(height);
    frame->sample_aspect_ratio = nvp->frame->sample_aspect_ratio;
    picturePlanes(nvp, picture, frame->data);
    for (int i = 0; i < 3; ++i) {
        frame->linesize[i] = nvp->frame->linesize[i];
    }
    const uint64_t written = encodePicture(nvp, frame, dst, dstSize, forceIFrame);
    av_frame_free(&frame);
    return written;
}

// The pointer refers to a stored string, so copy the text if it has to outlast the next call that
// sets an error or the handle itself. Pass null after a failed creation.
const char* NvPipe_GetError(NvPipe* nvp) {
    return nvp ? nvp->error.c_str() : gCreateError.c_str();
}

void NvPipe_Destroy(NvPipe* nvp) {
    if (!nvp) {
        return;
    }
    avcodec_free_context(&nvp->codec);
    av_frame_free(&nvp->frame);
    av_packet_free(&nvp->packet);
    delete nvp;
}

// Returns the reader that was installed before, so a caller can put it back later; null
// uninstalls, after which texture reads fail.
NvPipeTextureReader NvPipe_SetTextureReader(NvPipeTextureReader reader) {
    return gTextureReader.exchange(reader);
}
