/*
 * Compares, measures and converts RGBA pictures for tests. Byte buffers hold four bytes a pixel
 * with no padding between rows, and FloatImage keeps the same layout in doubles, so values go from
 * bytes through sampling or filtering and back to bytes. Encoding, decoding and filter chains run
 * the ffmpeg command through runCommand; a failure there is recorded as a test failure and not
 * returned to the caller.
 */
#include "support/ImageUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "support/TestUtil.h"

namespace TestUtil {

Rgba pixelAt(const std::vector<uint8_t>& pixels, int width, int height, int x, int y) {
    // The top row is stored last: in a picture 4 rows high, y = 0 reads stored row 3. The
    // coordinates are not checked and must lie inside the picture.
    const size_t i = (static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}

bool near(const Rgba& a, const Rgba& b, int tolerance) {
    for (int i = 0; i < 4; ++i) {
        if (std::abs(a[i] - b[i]) > tolerance) {
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> solidPixels(int width, int height, const Rgba& colour) {
    std::vector<uint8_t> pixels;
    pixels.reserve(static_cast<size_t>(width) * height * 4);
    for (int i = 0; i < width * height; ++i) {
        for (int c : colour) {
            pixels.push_back(static_cast<uint8_t>(c));
        }
    }
    return pixels;
}

std::vector<uint8_t> flipRows(const std::vector<uint8_t>& pixels, int width, int height, int bpp) {
    std::vector<uint8_t> out(pixels.size());
    // Rows are copied whole, so the pixels within a row keep their order. The buffer must hold at
    // least height rows of this many bytes.
    size_t row = static_cast<size_t>(width) * bpp;
    for (int y = 0; y < height; ++y) {
        memcpy(&out[row * y], &pixels[row * (height - 1 - y)], row);
    }
    return out;
}

int maxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) {
        // Two bytes differ by at most 255, so 256 exceeds every tolerance a real comparison could
        // need.
        return 256;
    }
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    }
    return worst;
}

double psnrRgb(const uint8_t* a, const uint8_t* b, int width, int height) {
    double sum = 0;
    size_t n = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < n; ++i) {
        // The fourth byte, alpha, is left out, so pictures that differ only in alpha count as
        // equal.
        for (int c = 0; c < 3; ++c) {
            double d = double(a[i * 4 + c]) - double(b[i * 4 + c]);
            sum += d * d;
        }
    }
    double mse = sum / (n * 3.0);
    // Equal pictures would divide by zero, hence the fixed 99. A mean squared error of 1 gives
    // about 48.1 dB.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

double psnrRgbRegion(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int x0, int y0,
                     int x1, int y1) {
    double sum = 0;
    size_t n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            // width is the row length of both pictures, not of the rectangle, and the rectangle is
            // not clipped to them.
            const size_t i = (static_cast<size_t>(y) * width + x) * 4;
            for (int c = 0; c < 3; ++c) {
                double d = double(a[i + c]) - double(b[i + c]);
                sum += d * d;
            }
            ++n;
        }
    }
    // An empty rectangle gets 0, the lowest score possible, so a check for a minimum PSNR fails
    // instead of passing on no pixels.
    if (n == 0) {
        return 0;
    }
    double mse = sum / (n * 3.0);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

void makeImage(const std::string& path, const std::string& source, const std::string& filters) {
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", source};
    if (!filters.empty()) {
        argv.push_back("-vf");
        argv.push_back(filters);
    }
    // One frame is enough for a still image and ends a source that would otherwise go on.
    argv.insert(argv.end(), {"-frames:v", "1", "-y", path});
    auto result = runCommand(argv, 60);
    // ASSERT_TRUE leaves only this function; the calling test runs on unless it checks for a fatal
    // failure itself.
    ASSERT_TRUE(result.exited && result.exitCode == 0) << result.err;
}

std::vector<uint8_t> decodeRGBA(const std::string& path, const std::vector<std::string>& inputArgs) {
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin"};
    // ffmpeg applies options to the input that follows them, so these must come before -i.
    argv.insert(argv.end(), inputArgs.begin(), inputArgs.end());
    argv.insert(argv.end(), {"-i", path, "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
    auto result = runCommand(argv, 60);
    EXPECT_TRUE(result.exited && result.exitCode == 0) << result.err;
    // A video gives all its decoded frames one after another. After a failure this holds whatever
    // was written until then, possibly nothing.
    return std::vector<uint8_t>(result.out.begin(), result.out.end());
}

void writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
    // The raw bytes stay beside the PNG afterwards, under its name plus ".rgba", so
    // filesBeside(path) lists them.
    const std::string raw = path + ".rgba";
    ASSERT_TRUE(writeFile(raw, std::string(rgba.begin(), rgba.end())));
    // Raw video has no header, so the pixel format and size must be stated before the input.
    ChildResult r = runCommand({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba",
                                "-s", std::to_string(width) + "x" + std::to_string(height), "-i", raw,
                                "-frames:v", "1", "-pix_fmt", "rgba", path});
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

std::vector<uint8_t> filterRGBA(const std::vector<uint8_t>& rgba, int width, int height,
                                const std::string& filters) {
    TempDir dir("orvanta-filter");
    const std::string raw = dir.file("in.rgba");
    EXPECT_TRUE(writeFile(raw, std::string(rgba.begin(), rgba.end())));
    ChildResult r = runCommand({"ffmpeg", "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
                                std::to_string(width) + "x" + std::to_string(height), "-i", raw, "-vf", filters,
                                "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
    EXPECT_TRUE(r.exited && r.exitCode == 0) << r.err;
    // A filter that scales or crops changes the length, so the result need not be width * height *
    // 4 bytes.
    return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

FloatImage FloatImage::fromBytes(const std::vector<uint8_t>& rgba, int width, int height) {
    FloatImage image(width, height);
    // Stops at the shorter of the two: surplus bytes are ignored and missing ones leave 0.0.
    for (size_t i = 0; i < image.data.size() && i < rgba.size(); ++i) {
        image.data[i] = rgba[i] / 255.0;
    }
    return image;
}

std::vector<uint8_t> FloatImage::toBytes() const {
    std::vector<uint8_t> out(data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        // Clamping comes first, because a value outside 0..255 would not survive the cast: 1.2
        // becomes 255. Halves round up, so 0.5 gives 127.5 and then 128.
        out[i] = static_cast<uint8_t>(std::lround(std::min(1.0, std::max(0.0, data[i])) * 255.0));
    }
    return out;
}

double FloatImage::clamped(int x, int y, int c) const {
    // Column -1 reads column 0 and column width reads width - 1. The picture must not be empty, as
    // there would be no texel to clamp to.
    return at(std::min(std::max(x, 0), width - 1), std::min(std::max(y, 0), height - 1), c);
}

std::array<double, 4> FloatImage::bilinear(double u, double v) const {
    // Taking off 0.5 puts texel centres on whole numbers: with width 4, u = 0.5 gives x = 1.5, an
    // equal mix of columns 1 and 2.
    const double x = u * width - 0.5;
    const double y = v * height - 0.5;
    // Floor, not truncation, keeps the weight in 0..1 left of the first centre: u = 0 gives x =
    // -0.5, x0 = -1 and fx = 0.5, and both reads clamp to column 0.
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0;
    const double fy = y - y0;
    std::array<double, 4> out{};
    for (int c = 0; c < 4; ++c) {
        const double top = clamped(x0, y0, c) * (1 - fx) + clamped(x0 + 1, y0, c) * fx;
        const double bottom = clamped(x0, y0 + 1, c) * (1 - fx) + clamped(x0 + 1, y0 + 1, c) * fx;
        out[c] = top * (1 - fy) + bottom * fy;
    }
    return out;
}

FloatImage FloatImage::premultiplied() const {
    FloatImage out = *this;
    for (size_t i = 0; i < data.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
            out.data[i + c] = data[i + c] * data[i + 3];
        }
    }
    return out;
}

FloatImage FloatImage::unpremultiplied() const {
    FloatImage out = *this;
    for (size_t i = 0; i < data.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
            // Results may exceed 1 when colour is larger than alpha; toBytes clamps them later.
            out.data[i + c] = data[i + 3] > 0 ? data[i + c] / data[i + 3] : 0.0;
        }
    }
    return out;
}

FloatImage FloatImage::convolved(const std::vector<double>& kernel, bool horizontal) const {
    FloatImage out(width, height);
    // The kernel holds the centre and one side, so 3 entries span 5 texels, and it needs at least
    // one entry. Nothing is normalised: {0.5, 0.25} keeps brightness because 0.5 + 2 * 0.25 = 1.
    const int radius = static_cast<int>(kernel.size()) - 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 4; ++c) {
                double sum = kernel[0] * at(x, y, c);
                for (int i = 1; i <= radius; ++i) {
                    const double a = horizontal ? clamped(x - i, y, c) : clamped(x, y - i, c);
                    const double b = horizontal ? clamped(x + i, y, c) : clamped(x, y + i, c);
                    sum += kernel[static_cast<size_t>(i)] * (a + b);
                }
                // The sum goes to a separate picture, so later texels still read unfiltered
                // neighbours. A 2D filter takes two calls, one along each axis.
                out.at(x, y, c) = sum;
            }
        }
    }
    return out;
}

}  // namespace TestUtil
