/*
 * Works out on the CPU the pixels of a keyed, an eroded and a feathered picture, and makes a test
 * card of four colours. keyPicture, erode and featherAlpha widen packed RGBA bytes to a
 * FloatImage, compute in doubles and return bytes again, so the output of one can be the input of
 * the next. Reads come from the unchanged input while a separate image is written, so the order of
 * the pixels does not matter.
 */
#include "KeyReference.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Effects/Common/GaussianKernel.h"

using TestUtil::FloatImage;

namespace KeyTest {

namespace {

// Distance in the UV plane to the nearest key. With an empty key list it stays at the largest
// double, which later clamps both masks to 1 and leaves the pixel as it was.
double keyDistance(const std::array<double, 4>& c, const KeyValues& values) {
    const Chroma uv = chromaOf(c[0], c[1], c[2]);
    double best = std::numeric_limits<double>::max();
    for (const Chroma& key : values.keys) {
        best = std::min(best, std::hypot(uv[0] - key[0], uv[1] - key[1]));
    }
    return best;
}

// A linear read as the texture unit returns it for 8-bit textures.
std::array<double, 4> read(const FloatImage& image, double u, double v) {
    std::array<double, 4> c = image.bilinear(u, v);
    // Filtering gives values between byte steps; 0.5 becomes 128/255, about 0.50196.
    for (double& channel : c) {
        channel = std::round(channel * 255) / 255;
    }
    return c;
}

std::array<double, 4> texel(const FloatImage& image, int x, int y) {
    return {image.at(x, y, 0), image.at(x, y, 1), image.at(x, y, 2), image.at(x, y, 3)};
}

}  // namespace

// The factors of each row add up to 0, so a grey of whatever level lands on the offset (0.501961,
// 0.501961). Pure green gives (0.163389, 0.103019).
Chroma chromaOf(double r, double g, double b) {
    return {-0.100644 * r - 0.338572 * g + 0.439216 * b + 0.501961,
            0.439216 * r - 0.398942 * g - 0.040274 * b + 0.501961};
}

std::vector<uint8_t> keyPicture(const std::vector<uint8_t>& rgba, int width, int height,
                                const KeyValues& values) {
    const FloatImage in = FloatImage::fromBytes(rgba, width, height);
    FloatImage out(width, height);
    const double px = 1.0 / width;
    const double py = 1.0 / height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = (x + 0.5) / width;
            const double v = (y + 0.5) / height;
            const std::array<double, 4> c = texel(in, x, y);
            double d = keyDistance(c, values);
            if (values.box) {
                // Taps at +-(1, 0.5) and +-(0.5, -1) texels, weighted 2, the centre 1.
                const double ring = keyDistance(read(in, u - px, v - py / 2), values) +
                                    keyDistance(read(in, u + px, v + py / 2), values) +
                                    keyDistance(read(in, u - px / 2, v + py), values) +
                                    keyDistance(read(in, u + px / 2, v - py), values);
                // Distances are averaged, not colours, and each is already the minimum over the
                // keys. The weights 4 * 2 + 1 give the divisor 9, so five equal distances come out
                // unchanged.
                d = (2 * ring + d) / 9;
            }
            const double base = d - values.similarity;
            // A distance up to similarity makes both masks 0, so the pixel turns transparent and
            // grey. With the default values d = 0.185 gives base 0.035, alphaMask 0.5^1.5 = 0.354
            // and spillMask 0.117^1.5 = 0.040. Smoothness and spill are divisors and must be above
            // 0.
            const double alphaMask = std::pow(std::clamp(base / values.smoothness, 0.0, 1.0), 1.5);
            const double spillMask = std::pow(std::clamp(base / values.spill, 0.0, 1.0), 1.5);
            const double grey = std::clamp(0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2], 0.0, 1.0);
            for (int k = 0; k < 3; ++k) {
                out.at(x, y, k) = grey * (1 - spillMask) + c[k] * spillMask;
            }
            // The mask scales alpha alone; the colour is not multiplied by it.
            out.at(x, y, 3) = c[3] * alphaMask;
        }
    }
    return out.toBytes();
}

std::vector<uint8_t> erode(const std::vector<uint8_t>& rgba, int width, int height, double edgeWidth) {
    const FloatImage in = FloatImage::fromBytes(rgba, width, height);
    FloatImage out = in;
    const double pi = 3.14159265359;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double alpha = in.at(x, y, 3);
            double m = alpha;
            // Sixteen steps of pi / 8 go once round the circle. These reads keep their filtered
            // precision, unlike those of the key.
            for (int k = 0; k < 16; ++k) {
                const double a = k * pi / 8;
                // The clamp holds reads near the border at the picture's edge instead of outside
                // it.
                const double u = std::clamp((x + 0.5 + edgeWidth * std::cos(a)) / width, 0.0, 1.0);
                const double v = std::clamp((y + 0.5 + edgeWidth * std::sin(a)) / height, 0.0, 1.0);
                m = std::min(m, in.bilinear(u, v)[3]);
            }
            // The pixel's own alpha counts twice: an even area of alpha 0.5 comes out as 0.25,
            // while opaque areas stay at 1.
            out.at(x, y, 3) = alpha * m;
        }
    }
    return out.toBytes();
}

std::vector<uint8_t> featherAlpha(const std::vector<uint8_t>& rgba, int width, int height, float size) {
    const Orvanta::Core::GaussianKernel kernel = Orvanta::Core::GaussianKernel::fromSize(size);
    const std::vector<double> weights(kernel.weights.begin(), kernel.weights.end());
    const FloatImage in = FloatImage::fromBytes(rgba, width, height);
    // The first pass lands in an 8-bit texture.
    const FloatImage vertical = FloatImage::fromBytes(in.convolved(weights, false).toBytes(), width, height);
    const FloatImage blurred = vertical.convolved(weights, true);
    // Starting from the source keeps its colours; the blurred colours are dropped.
    FloatImage out = in;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            out.at(x, y, 3) = blurred.at(x, y, 3);
        }
    }
    return out.toBytes();
}

std::vector<uint8_t> patches(int width, int height) {
    const std::array<std::array<double, 3>, 4> colours = {{
        {0.05, 0.85, 0.1},   // green
        {0.5, 0.5, 0.5},     // grey
        {0.88, 0.67, 0.55},  // skin
        {0.25, 0.85, 0.2},   // half-green: in the ramp
    }};
    std::vector<uint8_t> pixels;
    pixels.reserve(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        // The blend is 8 pixels wide around the middle. For height 64, row 27 gives 0, row 28
        // gives 0.0625, row 35 gives 0.9375 and row 36 gives 1.
        const double wy = std::clamp((y + 0.5 - height / 2.0) / 8.0 + 0.5, 0.0, 1.0);
        for (int x = 0; x < width; ++x) {
            const double wx = std::clamp((x + 0.5 - width / 2.0) / 8.0 + 0.5, 0.0, 1.0);
            for (int k = 0; k < 3; ++k) {
                const double top = colours[0][k] * (1 - wx) + colours[1][k] * wx;
                const double bottom = colours[2][k] * (1 - wx) + colours[3][k] * wx;
                pixels.push_back(static_cast<uint8_t>(std::lround(255 * (top * (1 - wy) + bottom * wy))));
            }
            pixels.push_back(255);
        }
    }
    return pixels;
}

}  // namespace KeyTest
