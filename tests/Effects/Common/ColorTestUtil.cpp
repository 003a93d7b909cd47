/*
 * Makes the test picture for the colour tests, applies reference colour functions to it pixel by
 * pixel, and lists the symbols a library exports. The pixel helpers work on tightly packed RGBA
 * bytes and hand the functions colours in 0..1, while rotateHue and saturate may return values
 * outside that range, which mapColors clamps.
 */
#include "ColorTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/TestUtil.h"

namespace ColorTest {

std::vector<uint8_t> chart(int width, int height) {
    std::vector<uint8_t> pixels;
    pixels.reserve(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Dividing by width - 1 puts 255 in the last column. Width and height must be at least
            // 2, or the division is by zero.
            pixels.push_back(static_cast<uint8_t>(std::lround(x * 255.0 / (width - 1))));
            pixels.push_back(static_cast<uint8_t>(std::lround(y * 255.0 / (height - 1))));
            pixels.push_back(static_cast<uint8_t>((x * 7 + y * 13) % 256));
            // Stays within 40..255, as the remainder is at most 215, so no pixel is fully
            // transparent.
            pixels.push_back(static_cast<uint8_t>(40 + (x * 3 + y * 5) % 216));
        }
    }
    return pixels;
}

std::vector<uint8_t> mapColors(const std::vector<uint8_t>& rgba, const std::function<Rgb(const Rgb&)>& f) {
    std::vector<uint8_t> out = rgba;
    // Alpha comes from the copy above, and so would a few bytes left over at the end.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const Rgb result = f({rgba[i] / 255.0, rgba[i + 1] / 255.0, rgba[i + 2] / 255.0});
        for (size_t c = 0; c < 3; ++c) {
            // Clamped before the cast: 1.2 would otherwise become 306, which wraps to 50 in a
            // byte.
            out[i + c] = static_cast<uint8_t>(std::lround(std::min(1.0, std::max(0.0, result[c])) * 255.0));
        }
    }
    return out;
}

bool sameAlpha(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 3; i < a.size(); i += 4) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

Rgb rotateHue(const Rgb& c, double radians) {
    const double y = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
    double i = 0.595716 * c[0] - 0.274453 * c[1] - 0.321263 * c[2];
    double q = 0.211456 * c[0] - 0.522591 * c[1] + 0.31135 * c[2];
    const double chroma = std::sqrt(i * i + q * q);
    // The colour is turned in polar form, so chroma and luma y stay fixed and only the angle
    // moves.
    const double angle = std::atan2(q, i) - radians;
    i = chroma * std::cos(angle);
    q = chroma * std::sin(angle);
    return {y + 0.9563 * i + 0.6210 * q, y - 0.2721 * i - 0.6474 * q, y - 1.1070 * i + 1.7046 * q};
}

Rgb saturate(const Rgb& c, double s) {
    const double l = 0.2125 * c[0] + 0.7154 * c[1] + 0.0721 * c[2];
    return {l + (c[0] - l) * s, l + (c[1] - l) * s, l + (c[2] - l) * s};
}

std::set<std::string> exportedSymbols() {
    // The expectation below records a failed run but does not stop; the set is then built from
    // whatever was printed.
    auto result = TestUtil::runCommand({"nm", "-D", "-C", "--defined-only", ORVANTA_CORE_LIBRARY}, 60);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::set<std::string> symbols;
    for (const std::string& line : TestUtil::splitLines(result.out)) {
        // "address type name", the name may hold blanks.
        const size_t first = line.find(' ');
        const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        if (second != std::string::npos) {
            // Cuts after the second blank only, so a line "0010 T f(int, int)" gives "f(int,
            // int)".
            symbols.insert(line.substr(second + 1));
        }
    }
    return symbols;
}

}  // namespace ColorTest
