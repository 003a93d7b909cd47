/*
 * Converts RGBA pictures to planar 4:2:0 and holds the result against three kinds of reference:
 * libswscale's output, fixed values for flat colours, and the converter's own output for a wider
 * picture. The convert() helper allocates a Planes with padded rows, lets the converter fill it
 * and returns it. The tests then read samples through at(), directly or by way of psnr() and
 * maxDifference(). Inputs are computed or come from a seeded generator, so each run sees the same
 * pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "Media/VideoColor.h"
#include "Media/Yuv420Converter.h"

extern "C" {
#include <libswscale/swscale.h>
}

using namespace Orvanta::Core;

namespace {

// Owns one picture as three separate planes, with chroma at half size in both directions. Row
// lengths in memory are kept apart from the visible width so that padding can be tested.
struct Planes {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> y, cb, cr;
    // Rounds up, so an odd last column still gets a chroma sample: width 21 gives 11, height 5
    // gives 3.
    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return (height + 1) / 2; }

    // Padding is counted in bytes per row and is the same for luma and chroma. The row lengths are
    // set in the body, after the default initialisers of the members declared further down have
    // run, so those zeros don't overwrite them.
    Planes(int w, int h, int padding = 0) : width(w), height(h) {
        y.assign(static_cast<size_t>(w + padding) * h, 0);
        cb.assign(static_cast<size_t>(chromaWidth() + padding) * chromaHeight(), 0);
        cr = cb;
        linesizes[0] = w + padding;
        linesizes[1] = linesizes[2] = chromaWidth() + padding;
    }
    // Fills the pointers anew on each call. After a Planes is copied, its stored pointers still
    // refer to the source's vectors until this runs, so callers should go through data() and not
    // read the array.
    uint8_t* const* data() {
        pointers[0] = y.data();
        pointers[1] = cb.data();
        pointers[2] = cr.data();
        return pointers;
    }
    // Plane 0 is luma, 1 is cb and any other number is cr. Nothing checks the range, so x and row
    // must stay within that plane's own size.
    uint8_t at(int plane, int x, int row) const {
        const std::vector<uint8_t>& p = plane == 0 ? y : plane == 1 ? cb : cr;
        return p[static_cast<size_t>(row) * linesizes[plane] + x];
    }
    int linesizes[3] = {0, 0, 0};
    uint8_t* pointers[3] = {nullptr, nullptr, nullptr};
};

// A pitch of 0 stands for tightly packed rows of width * 4 bytes. The three bytes of padding make
// the output row length differ from the width, so a converter that ignored it would shift each
// following row.
Planes convert(const Yuv420Converter& converter, const std::vector<uint8_t>& rgba, int width, int height,
               size_t pitch = 0) {
    Planes planes(width, height, 3);
    converter.convert(rgba.data(), pitch ? pitch : static_cast<size_t>(width) * 4, width, height,
                      planes.data(), planes.linesizes);
    return planes;
}

// Soft gradients and rings, as in a photograph rather than a test chart.
std::vector<uint8_t> smoothPicture(int width, int height) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            const double u = static_cast<double>(x) / width;
            const double v = static_cast<double>(y) / height;
            // The sine spans -1 to 1, so the value stays within 0 to 255 and the cast can't wrap;
            // the same holds for the cosine below.
            p[0] = static_cast<uint8_t>(std::lround(127.5 + 127.5 * std::sin(6.0 * u + 1.0)));
            p[1] = static_cast<uint8_t>(std::lround(255.0 * v));
            p[2] = static_cast<uint8_t>(std::lround(127.5 + 127.5 * std::cos(9.0 * std::hypot(u - 0.5, v - 0.4))));
            // Alpha changes from pixel to pixel, so any influence it had on the result would show
            // up as a difference from the reference.
            p[3] = static_cast<uint8_t>((x * 7 + y) & 255);
        }
    }
    return rgba;
}

std::vector<uint8_t> noise(int width, int height, unsigned seed) {
    // The C++ standard fixes this generator's sequence, so a seed gives the same picture with
    // every library.
    std::mt19937 random(seed);
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (uint8_t& byte : rgba) {
        byte = static_cast<uint8_t>(random() & 255);
    }
    return rgba;
}

// Sizes come from the first picture alone, so both must have the same dimensions. Identical planes
// return 99, as the formula would divide by zero. The 45 dB asked for below corresponds to a mean
// squared error of about 2.06, or roughly 1.4 levels.
double psnr(const Planes& a, const Planes& b, int plane) {
    const int w = plane == 0 ? a.width : a.chromaWidth();
    const int h = plane == 0 ? a.height : a.chromaHeight();
    double squares = 0.0;
    for (int row = 0; row < h; ++row) {
        for (int x = 0; x < w; ++x) {
            const double d = a.at(plane, x, row) - b.at(plane, x, row);
            squares += d * d;
        }
    }
    return squares == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / (squares / (w * h)));
}

// Complements the mean-based psnr(): a single stray sample hardly moves an average but sets the
// result here.
int maxDifference(const Planes& a, const Planes& b, int plane) {
    const int w = plane == 0 ? a.width : a.chromaWidth();
    const int h = plane == 0 ? a.height : a.chromaHeight();
    int most = 0;
    for (int row = 0; row < h; ++row) {
        for (int x = 0; x < w; ++x) {
            most = std::max(most, std::abs(a.at(plane, x, row) - b.at(plane, x, row)));
        }
    }
    return most;
}

}  // namespace

// FFmpeg's own scaler, set to the same matrix and range, is the reference:
// luma within one level everywhere, chroma close on a smooth picture (it
// filters bicubically where this takes the block's mean).
TEST(Yuv420Converter, MatchesFFmpegsScaler) {
    struct Case {
        int width, height;
        AVColorSpace matrix;
        bool full;
        int swsMatrix;
    };
    for (const Case& c : {Case{1280, 720, AVCOL_SPC_BT709, false, SWS_CS_ITU709},
                          Case{640, 480, AVCOL_SPC_SMPTE170M, false, SWS_CS_ITU601},
                          Case{96, 64, AVCOL_SPC_BT709, true, SWS_CS_ITU709},
                          Case{200, 120, AVCOL_SPC_BT2020_NCL, false, SWS_CS_BT2020}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " matrix " << c.matrix << " full "
                                        << c.full);
        const std::vector<uint8_t> rgba = smoothPicture(c.width, c.height);
        const Planes mine = convert(Yuv420Converter(c.matrix, c.full), rgba, c.width, c.height);

        Planes reference(c.width, c.height, 3);
        // Source and target have the same size, so only the pixel format changes and the filter
        // matters just for the halved chroma.
        SwsContext* sws = sws_getContext(c.width, c.height, AV_PIX_FMT_RGBA, c.width, c.height,
                                         AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
        ASSERT_NE(sws, nullptr);
        const int* table = sws_getCoefficients(c.swsMatrix);
        // The source range is 1 because RGB uses all 256 levels; the target range follows the
        // case. Brightness 0 with contrast and saturation at 1 << 16, which is 1.0 in 16.16 fixed
        // point, leaves the colours unaltered. A negative return means the settings weren't
        // accepted.
        ASSERT_GE(sws_setColorspaceDetails(sws, table, 1, table, c.full ? 1 : 0, 0, 1 << 16, 1 << 16), 0);
        // sws_scale() takes one pointer and one stride per plane, and packed RGBA has a single
        // plane.
        const uint8_t* source[1] = {rgba.data()};
        const int strides[1] = {c.width * 4};
        sws_scale(sws, source, strides, 0, c.height, reference.data(), reference.linesizes);
        sws_freeContext(sws);

        EXPECT_LE(maxDifference(mine, reference, 0), 1);
        EXPECT_GT(psnr(mine, reference, 1), 45.0);
        EXPECT_GT(psnr(mine, reference, 2), 45.0);
    }
}

// Flat colours come out at their textbook values, whatever the alpha.
TEST(Yuv420Converter, FlatColours) {
    struct Case {
        AVColorSpace matrix;
        bool full;
        uint8_t r, g, b, a;
        int y, cb, cr;
    };
    // Limited BT.709 red: y = 16 + 219 * 0.2126 = 62.6, so 63; cb = 128 - 224 * 0.2126 / 1.8556 =
    // 102.3, so 102; cr = 128 + 112 = 240. Full-range blue reaches cb = 255.5 and has to be
    // clamped to 255, not wrapped to 0. An unspecified matrix is expected to behave like BT.601:
    // blue gives y = 16 + 219 * 0.114, so 41.
    for (const Case& c : {Case{AVCOL_SPC_BT709, false, 255, 255, 255, 255, 235, 128, 128},
                          Case{AVCOL_SPC_BT709, false, 0, 0, 0, 0, 16, 128, 128},
                          Case{AVCOL_SPC_BT709, false, 128, 128, 128, 7, 126, 128, 128},
                          Case{AVCOL_SPC_BT709, false, 255, 0, 0, 255, 63, 102, 240},
                          Case{AVCOL_SPC_BT709, false, 0, 255, 0, 255, 173, 42, 26},
                          Case{AVCOL_SPC_BT709, false, 0, 0, 255, 128, 32, 240, 118},
                          Case{AVCOL_SPC_SMPTE170M, false, 255, 0, 0, 255, 81, 90, 240},
                          Case{AVCOL_SPC_UNSPECIFIED, false, 0, 0, 255, 255, 41, 240, 110},
                          Case{AVCOL_SPC_BT709, true, 255, 255, 255, 255, 255, 128, 128},
                          Case{AVCOL_SPC_BT709, true, 0, 0, 0, 255, 0, 128, 128},
                          Case{AVCOL_SPC_BT709, true, 0, 0, 255, 255, 18, 255, 116}}) {
        SCOPED_TRACE(testing::Message() << "matrix " << c.matrix << " full " << c.full << " rgba "
                                        << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a));
        // Both sizes are odd, which leaves partial blocks at the right and bottom edges, and 21 is
        // no multiple of 8 or 16. All 11 by 3 chroma samples must still equal the flat colour.
        const int width = 21;
        const int height = 5;
        std::vector<uint8_t> rgba;
        for (int i = 0; i < width * height; ++i) {
            rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
        }
        const Planes planes = convert(Yuv420Converter(c.matrix, c.full), rgba, width, height);
        for (int row = 0; row < height; ++row) {
            for (int x = 0; x < width; ++x) {
                ASSERT_EQ(planes.at(0, x, row), c.y) << x << "," << row;
            }
        }
        for (int row = 0; row < planes.chromaHeight(); ++row) {
            for (int x = 0; x < planes.chromaWidth(); ++x) {
                ASSERT_EQ(planes.at(1, x, row), c.cb) << x << "," << row;
                ASSERT_EQ(planes.at(2, x, row), c.cr) << x << "," << row;
            }
        }
    }
}

// Any width gives each pixel and each whole block the same values as a
// wider picture of the same rows; a last odd column or row is its own
// block's colour; a wider pitch changes nothing.
TEST(Yuv420Converter, EdgesAndPitch) {
    const Yuv420Converter converter(AVCOL_SPC_BT709, false);
    // Seven rows make four chroma rows, the last of which covers picture row 6 alone.
    const int wide = 40;
    const int height = 7;
    std::vector<uint8_t> rgba = noise(wide, height, 11);
    // The last row and the odd column 16 one flat colour each.
    for (int x = 0; x < wide; ++x) {
        uint8_t* p = &rgba[(static_cast<size_t>(height - 1) * wide + x) * 4];
        p[0] = 200, p[1] = 30, p[2] = 90;
    }
    // Painted after the last row, so the pixel where the two cross keeps the column's colour.
    // Outside the painted row and column the picture stays noise, which makes a wrongly included
    // neighbour visible.
    for (int row = 0; row < height; ++row) {
        uint8_t* p = &rgba[(static_cast<size_t>(row) * wide + 16) * 4];
        p[0] = 10, p[1] = 220, p[2] = 140;
    }
    const Planes whole = convert(converter, rgba, wide, height);

    std::vector<uint8_t> flat(static_cast<size_t>(wide) * 4);
    for (int x = 0; x < wide; ++x) {
        flat[x * 4] = 200, flat[x * 4 + 1] = 30, flat[x * 4 + 2] = 90;
    }
    // A one-row picture gives the chroma that a block with no second row should have; the
    // one-column picture below does the same for a missing second column.
    const Planes lastRow = convert(converter, flat, wide, 1);
    std::vector<uint8_t> column;
    for (int i = 0; i < 2 * height; ++i) {
        column.insert(column.end(), {10, 220, 140, 255});
    }
    const Planes oddColumn = convert(converter, column, 1, height);

    // Covers tiny widths and those on either side of 8 and 16, where code that handles pixels in
    // groups would switch to its remainder.
    for (int width : {1, 3, 8, 9, 15, 16, 17}) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        // The narrow picture keeps the wide one's rows: its pitch is wide's.
        const Planes narrow = convert(converter, rgba, width, height, static_cast<size_t>(wide) * 4);
        for (int r = 0; r < height; ++r) {
            for (int x = 0; x < width; ++x) {
                ASSERT_EQ(narrow.at(0, x, r), whole.at(0, x, r)) << x << "," << r;
            }
        }
        for (int r = 0; r < narrow.chromaHeight(); ++r) {
            // Stops before an odd last column, whose block differs by design: at width 9 chroma
            // column 4 holds picture column 8 alone, while the wide picture averages columns 8 and
            // 9 there. Width 1 has no whole block, so nothing is compared.
            for (int x = 0; x < width / 2; ++x) {
                ASSERT_EQ(narrow.at(1, x, r), whole.at(1, x, r)) << x << "," << r;
                ASSERT_EQ(narrow.at(2, x, r), whole.at(2, x, r)) << x << "," << r;
            }
        }
        if (width == 17) {
            // Column 16 stands alone.
            for (int r = 0; r + 1 < narrow.chromaHeight(); ++r) {
                // Chroma column 8 covers picture columns 16 and 17, and at this width 17 doesn't
                // exist. Reading on into the wide row's next pixel would mix in noise and miss the
                // flat colour.
                EXPECT_EQ(narrow.at(1, 8, r), oddColumn.at(1, 0, 0));
                EXPECT_EQ(narrow.at(2, 8, r), oddColumn.at(2, 0, 0));
            }
        }
        // The seventh row stands alone.
        for (int x = 0; x < width / 2; ++x) {
            // Chroma row 3 starts at picture row 6, the last one. Averaging it with row 5, or with
            // memory after the picture, would move the value away from the one-row reference.
            EXPECT_EQ(narrow.at(1, x, 3), lastRow.at(1, 0, 0));
            EXPECT_EQ(narrow.at(2, x, 3), lastRow.at(2, 0, 0));
        }
    }
}
