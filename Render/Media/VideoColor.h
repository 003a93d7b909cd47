// Colour description of video pictures: the YCbCr matrix and range a
// decoded frame holds, and what the writers state and convert with.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

struct SwsContext;

namespace Orvanta {
namespace Core {

class VideoColor {
public:
    // Pictures from this many lines up count as HD.
    static constexpr int kHdLines = 720;

    // The matrix of a picture: its own tag when it names one, otherwise
    // BT.601 below kHdLines and BT.709 from kHdLines up.
    static AVColorSpace matrixOf(AVColorSpace tagged, int height);
    // Full (JPEG) range: tagged so or a yuvj format.
    static bool fullRangeOf(AVColorRange range, int pixelFormat);
    // Whether the format holds YCbCr (needs a matrix to become RGB).
    static bool isYuv(int pixelFormat);

    // A scaler from frame's size and format to width x height in dst that
    // reads the frame with its own matrix and range; RGB output is full
    // range. Null on failure.
    static SwsContext* readerScaler(const AVFrame* frame, int width, int height, AVPixelFormat dst);

    // What a writer of height lines states: BT.709 primaries and transfer,
    // the matrix matrixOf gives an untagged picture of that height,
    // limited range (full range for yuvj formats).
    static void tagEncoder(AVCodecContext* context);
    // Makes an RGB-to-YCbCr scaler convert with the matrix and range that
    // context states. False when the scaler refuses them.
    static bool applyEncoderMatrix(SwsContext* scaler, const AVCodecContext* context);

    // The red and blue weights of luma in a matrix, as swsMatrix reads it.
    static void lumaWeights(AVColorSpace matrix, double* kr, double* kb);

private:
    static int swsMatrix(AVColorSpace matrix);
};

}  // namespace Core
}  // namespace Orvanta
