/*
 * Writes one audio stream to a file, either by encoding frames to AAC or by copying packets that
 * are already compressed. The addAudioInput() overload chosen decides the mode, and mHasAudio then
 * admits only the matching write method. The order is add an input, start(), write, close(); the
 * FFOutput helpers do the FFmpeg work on the contexts held here.
 */
#include "Media/FFAudioWriter.h"

#include "Log/corelog.h"
#include "Media/FFOutput.h"

namespace Orvanta {
namespace Core {

FFAudioWriter::FFAudioWriter(const char* path) : mPath(path ? path : "") {
    DNLogInfo("FFAudioWriter(): %s", mPath.c_str());
    mFormatCtx = FFOutput::createContext(mPath, DNLogError);
}

// Does not call close(), so frames still inside the encoder are written only if the owner closed
// the writer first.
FFAudioWriter::~FFAudioWriter() {
    avcodec_free_context(&mAudioCodecCtx);
    FFOutput::freeContext(&mFormatCtx);
    DNLogInfo("Audio writer release finish");
}

bool FFAudioWriter::addAudioInput(long bitRate, int sampleRate, int channels, AVRational timeBase,
                                  AVSampleFormat sampleFormat) {
    // Set even if the setup below fails, which from then on shuts out writeAudioPacket().
    mHasAudio = true;
    if (!mFormatCtx || mHeaderWritten || mAudioCodecCtx) {
        return false;
    }
    // FFmpeg's own aac encoder takes planar float, so 16-bit samples go to libfdk_aac, which not
    // every FFmpeg build contains.
    const char* name = sampleFormat == AV_SAMPLE_FMT_S16 ? "libfdk_aac" : "aac";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) {
        DNLogInfo("Could not find encoder: %s ", name);
        return false;
    }
    // The encoder's own first sample format, not the argument.
    AVSampleFormat encoderFormat = codec->sample_fmts ? codec->sample_fmts[0] : sampleFormat;
    return FFOutput::addAudioEncoder(mFormatCtx, codec,
                                     {bitRate, sampleRate, channels, timeBase, encoderFormat}, &mAudioStream,
                                     &mAudioCodecCtx, DNLogInfo);
}

// Leaves mHasAudio false and creates no encoder, which is what writeAudioPacket() requires.
bool FFAudioWriter::addAudioInput(AVCodecParameters* parameters) {
    return FFOutput::addCopiedStream(mFormatCtx, mHeaderWritten, parameters, &mAudioStream);
}

bool FFAudioWriter::start() {
    if (mHeaderWritten || !FFOutput::writeHeader(mFormatCtx, mPath, false)) {
        return false;
    }
    mHeaderWritten = true;
    return true;
}

// A null frame signals the end of input and brings out what the encoder still holds. Returns -1
// without an encoder or before start().
int FFAudioWriter::writeAudioFrame(AVFrame* frame, long pts, int* gotPacket) {
    // The encoder stamps the packets it returns: pts has no effect.
    (void)pts;
    if (gotPacket) {
        *gotPacket = 0;
    }
    if (!mHasAudio || !mAudioCodecCtx || !mHeaderWritten) {
        return -1;
    }
    return FFOutput::encode(
        mFormatCtx, mAudioCodecCtx, mAudioStream, frame, gotPacket,
        {DNLogInfo, "avcodec_encode_audio2() error, %d", "av_interleaved_write_frame() error, %d"},
        &mNumPacket);
}

int FFAudioWriter::writeAudioPacket(AVPacket* packet, AVStream* sourceStream) {
    if (mHasAudio || !mAudioStream || !packet || !sourceStream || !mHeaderWritten) {
        return -1;
    }
    return FFOutput::writePacket(mFormatCtx, sourceStream, mAudioStream, packet,
                                 "av_interleaved_write_frame(): error, %d");
}

void FFAudioWriter::rescalePacketTs(AVStream* source, AVStream* destination, AVPacket* packet) {
    FFOutput::rescalePacketTs(source->time_base, destination, packet);
}

void FFAudioWriter::rescalePacketTs(AVCodecContext* source, AVStream* destination, AVPacket* packet) {
    FFOutput::rescalePacketTs(source->time_base, destination, packet);
}

// Copied streams have no encoder and so nothing to flush, which counts as success.
int FFAudioWriter::flushAudioStream() {
    if (!mAudioCodecCtx) {
        return 0;
    }
    return FFOutput::drain([this](int* got) { return writeAudioFrame(nullptr, 1, got); });
}

int FFAudioWriter::flush() {
    return flushAudioStream();
}

int FFAudioWriter::close() {
    if (mClosed) {
        return mCloseResult;
    }
    // Marked before finishing, so a repeated call returns the first result instead of ending the
    // file twice.
    mClosed = true;
    DNLogInfo("FFAudioWriter close()");
    mCloseResult = FFOutput::finish(mFormatCtx, mHeaderWritten, "FFAudioWriter", [this] { return flush(); });
    DNLogInfo("FFAudioWriter finish to close and video mNumPacket: %d", mNumPacket);
    return mCloseResult;
}

}  // namespace Core
}  // namespace Orvanta
