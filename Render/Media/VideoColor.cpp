/*
 * Decides which YCbCr matrix and range a picture has and sets up swscale to match, for reading
 * frames and for encoding. Both directions resolve an untagged matrix through matrixOf and find
 * swscale's coefficients through matrixEntry, so a picture written here and read back without tags
 * gets the same matrix. For encoding, tagEncoder comes first, because applyEncoderMatrix reads the
 * tags it stores in the context.
 */
#include "Media/VideoColor.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace Orvanta {
namespace Core {

AVColorSpace VideoColor::matrixOf(AVColorSpace tagged, int height) {
    switch (tagged) {
        case AVCOL_SPC_BT709:
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M:
        case AVCOL_SPC_FCC:
        case AVCOL_SPC_SMPTE240M:
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            return tagged;
        default:
            // Unspecified and unlisted tags are settled by height: 1080 lines give BT.709, 576
            // lines give SMPTE 170M, which is the BT.601 matrix.
            return height >= kHdLines ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    }
}

bool VideoColor::fullRangeOf(AVColorRange range, int pixelFormat) {
    // The yuvj formats imply full range, so the format wins over the tag. For other formats an
    // unspecified range counts as limited.
    switch (pixelFormat) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P:
        case AV_PIX_FMT_YUVJ411P:
            return true;
        default:
            return range == AVCOL_RANGE_JPEG;
    }
}

bool VideoColor::isYuv(int pixelFormat) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixelFormat));
    // At least three components are required, which leaves out gray and gray with alpha; an
    // unknown format has no descriptor and gives false.
    return desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->nb_components >= 3;
}

namespace {

// A matrix as the scaler names it, and its red and blue weights of luma.
struct MatrixEntry {
    int sws;
    double kr;
    double kb;
};

// Green's weight is the rest to 1, for BT.709 1 - 0.2126 - 0.0722 = 0.7152. BT470BG and SMPTE170M
// take the default, as both use the BT.601 weights.
MatrixEntry matrixEntry(AVColorSpace matrix) {
    switch (matrix) {
        case AVCOL_SPC_BT709:
            return {SWS_CS_ITU709, 0.2126, 0.0722};
        case AVCOL_SPC_FCC:
            return {SWS_CS_FCC, 0.30, 0.11};
        case AVCOL_SPC_SMPTE240M:
            return {SWS_CS_SMPTE240M, 0.212, 0.087};
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            return {SWS_CS_BT2020, 0.2627, 0.0593};
        default:
            return {SWS_CS_ITU601, 0.299, 0.114};
    }
}

}  // namespace

int VideoColor::swsMatrix(AVColorSpace matrix) {
    return matrixEntry(matrix).sws;
}

void VideoColor::lumaWeights(AVColorSpace matrix, double* kr, double* kb) {
    const MatrixEntry entry = matrixEntry(matrix);
    *kr = entry.kr;
    *kb = entry.kb;
}

SwsContext* VideoColor::readerScaler(const AVFrame* frame, int width, int height, AVPixelFormat dst) {
    // Bicubic where the picture is resized; at its own size the scaler takes
    // the converter of ffmpeg's own decoding. Off the 8 grid that converter
    // is not exact in every build, so the accurate path is taken there.
    int flags = SWS_BICUBIC;
    // For example, 1920x1080 lies on the grid, while 854x480 does not, since 854 % 8 is 6.
    if (width % 8 != 0 || height % 8 != 0) {
        flags |= SWS_ACCURATE_RND;
    }
    const int src = frame->format;
    SwsContext* scaler = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(src), width,
                                        height, dst, flags, nullptr, nullptr, nullptr);
    if (!scaler) {
        return nullptr;
    }
    if (isYuv(src)) {
        const int* table = sws_getCoefficients(swsMatrix(matrixOf(frame->colorspace, frame->height)));
        const bool srcFull = fullRangeOf(frame->color_range, src);
        // A destination that is not YCbCr is written full range; a YCbCr one is limited unless it
        // is a yuvj format. In the call below, 0 leaves brightness alone, and 1 << 16 is 1.0 in
        // 16.16 fixed point for contrast and saturation.
        const bool dstFull = !isYuv(dst) || fullRangeOf(AVCOL_RANGE_UNSPECIFIED, dst);
        // The destination keeps the source matrix when it is YCbCr too.
        sws_setColorspaceDetails(scaler, table, srcFull ? 1 : 0, table, dstFull ? 1 : 0, 0, 1 << 16,
                                 1 << 16);
    }
    return scaler;
}

// The context's height and pix_fmt must be set before this call, as matrix and range are derived
// from them.
void VideoColor::tagEncoder(AVCodecContext* context) {
    context->color_primaries = AVCOL_PRI_BT709;
    context->color_trc = AVCOL_TRC_BT709;
    context->colorspace = matrixOf(AVCOL_SPC_UNSPECIFIED, context->height);
    context->color_range = fullRangeOf(AVCOL_RANGE_UNSPECIFIED, context->pix_fmt) ? AVCOL_RANGE_JPEG
                                                                                  : AVCOL_RANGE_MPEG;
}

bool VideoColor::applyEncoderMatrix(SwsContext* scaler, const AVCodecContext* context) {
    if (!scaler) {
        return false;
    }
    const int* table = sws_getCoefficients(swsMatrix(context->colorspace));
    const int full = context->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    // The RGB input is read as full range (the 1 after the first table). swscale returns a
    // negative value when it cannot apply the details, which becomes false here.
    return sws_setColorspaceDetails(scaler, table, 1, table, full, 0, 1 << 16, 1 << 16) >= 0;
}

}  // namespace Core
}  // namespace Orvanta
