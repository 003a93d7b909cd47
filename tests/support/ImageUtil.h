// Pictures in the tests: RGBA bytes compared and measured, written and read
// with the ffmpeg command, and CPU images of doubles for reference
// computations (bilinear reads with clamped edges, separable filters).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace TestUtil {

using Rgba = std::array<int, 4>;

// The pixel at column x and row y counted from the top of a picture stored
// bottom row first (GL order).
Rgba pixelAt(const std::vector<uint8_t>& pixels, int width, int height, int x, int y);
// Whether every channel is within tolerance.
bool near(const Rgba& a, const Rgba& b, int tolerance);
// A picture of one colour.
std::vector<uint8_t> solidPixels(int width, int height, const Rgba& colour);
// Reverses the row order of width x height pixels of bpp bytes.
std::vector<uint8_t> flipRows(const std::vector<uint8_t>& pixels, int width, int height, int bpp);
// Largest difference of two byte buffers of the same size, in 1/255; 256
// for sizes that differ.
int maxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
// PSNR over the RGB channels of two RGBA pictures (99 when equal).
double psnrRgb(const uint8_t* a, const uint8_t* b, int width, int height);
// The same over the rectangle [x0, x1) x [y0, y1).
double psnrRgbRegion(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int x0, int y0,
                     int x1, int y1);

// Writes an image with the ffmpeg command from a lavfi source and filters.
void makeImage(const std::string& path, const std::string& source, const std::string& filters);
// Decodes an image or a video to RGBA bytes (top row first) with ffmpeg.
std::vector<uint8_t> decodeRGBA(const std::string& path, const std::vector<std::string>& inputArgs = {});
// Writes an RGBA picture (rows in the given order) as a PNG with ffmpeg.
void writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);
// Runs RGBA bytes through an ffmpeg filter chain and returns its RGBA
// output (rows in the same order as given).
std::vector<uint8_t> filterRGBA(const std::vector<uint8_t>& rgba, int width, int height,
                                const std::string& filters);

// An RGBA picture of doubles (0..1), rows in the order of the bytes it was
// made from.
struct FloatImage {
    int width = 0;
    int height = 0;
    std::vector<double> data;

    FloatImage() = default;
    FloatImage(int w, int h) : width(w), height(h), data(static_cast<size_t>(w) * h * 4, 0.0) {}
    static FloatImage fromBytes(const std::vector<uint8_t>& rgba, int width, int height);
    // Rounded to bytes, clamped to 0..255.
    std::vector<uint8_t> toBytes() const;

    double& at(int x, int y, int c) { return data[(static_cast<size_t>(y) * width + x) * 4 + c]; }
    double at(int x, int y, int c) const { return data[(static_cast<size_t>(y) * width + x) * 4 + c]; }
    // The texel with its coordinates clamped to the picture.
    double clamped(int x, int y, int c) const;
    // A linear read at texture coordinates (u, v) in 0..1, texel centres at
    // (i + 0.5) / size, edges clamped.
    std::array<double, 4> bilinear(double u, double v) const;
    // Colour multiplied by alpha, and back (0 where alpha is 0).
    FloatImage premultiplied() const;
    FloatImage unpremultiplied() const;
    // A symmetric 1D kernel (kernel[0] the centre) along x (horizontal) or
    // y, edges clamped.
    FloatImage convolved(const std::vector<double>& kernel, bool horizontal) const;
};

}  // namespace TestUtil
