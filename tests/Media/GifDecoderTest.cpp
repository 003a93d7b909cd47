/*
 * Writes small GIFs, opens them with GifDecoder and compares the canvases it draws with ones laid
 * out by hand, with ffmpeg's decoding of the same file, or with both. Two helpers draw the frames:
 * one keeps a canvas and passes the previous frame's number, the other passes -1 with a new
 * canvas, and both must give the same pixels. Both start from junk values, so a pixel left
 * unwritten shows. Tests that count log lines run the decoder in a child process and read its
 * output.
 */
#include <gtest/gtest.h>

#include <gif_lib.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "GifFixtures.h"
#include "Log/corelog.h"
#include "Media/GifDecoder.h"
#include "MediaTestHelpers.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;
using namespace GifTest;

namespace {

// Copying bytes keeps RGBA order in memory. On a little-endian machine alpha is then the top byte,
// which the shifts by 24 in differences() count on: 1, 2, 3 with full alpha is 0xFF030201.
uint32_t px(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    const uint8_t bytes[4] = {r, g, b, a};
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

uint32_t px(const Rgb& c) {
    return px(c.r, c.g, c.b);
}

const uint32_t kRed = px(kPalette[R]);
const uint32_t kGreen = px(kPalette[G]);
const uint32_t kBlue = px(kPalette[B]);
const uint32_t kWhite = px(kPalette[W]);
// All four bytes are zero, not only alpha, so comparing whole words also finds colour left behind
// in a hole.
const uint32_t kClear = 0;

using Canvas = std::vector<uint32_t>;

// Canvas of every frame, each drawn from the one before.
std::vector<Canvas> drawInOrder(GifDecoder& decoder) {
    std::vector<Canvas> canvases;
    // Frame 0 is drawn with -1 as the previous frame, so it must overwrite all of this junk,
    // background included.
    Canvas canvas(static_cast<size_t>(decoder.screenWidth()) * decoder.screenHeight(), 0xDEADBEEF);
    for (int i = 0; i < decoder.imageCount(); ++i) {
        decoder.drawFrame(i, canvas.data(), i - 1);
        canvases.push_back(canvas);
    }
    return canvases;
}

// The same frames each composited afresh.
std::vector<Canvas> drawEachAfresh(GifDecoder& decoder) {
    std::vector<Canvas> canvases;
    for (int i = 0; i < decoder.imageCount(); ++i) {
        // With -1 the decoder can't build on the canvas and has to work out what frame i rests on.
        // The fill differs from drawInOrder's, so junk left by both would not compare equal.
        Canvas canvas(static_cast<size_t>(decoder.screenWidth()) * decoder.screenHeight(), 0x12345678);
        decoder.drawFrame(i, canvas.data(), -1);
        canvases.push_back(canvas);
    }
    return canvases;
}

// ffmpeg's canvases as RGBA words.
std::vector<Canvas> ffmpegCanvases(const std::string& path, int width, int height) {
    std::vector<uint8_t> bytes = MediaTest::decodeRgba(path);
    size_t pixels = static_cast<size_t>(width) * height;
    // The frame count comes from the byte count: 192 bytes at 4 x 4 are three canvases of 64.
    // Width and height must not be zero.
    std::vector<Canvas> canvases(bytes.size() / (pixels * 4), Canvas(pixels));
    for (size_t i = 0; i < canvases.size(); ++i) {
        std::memcpy(canvases[i].data(), bytes.data() + i * pixels * 4, pixels * 4);
    }
    return canvases;
}

// ffmpeg leaves transparent pixels as transparent white; compare colours
// only where the pixel is drawn.
size_t differences(const Canvas& ours, const Canvas& reference) {
    size_t count = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        uint8_t alpha = static_cast<uint8_t>(reference[i] >> 24);
        // Adds 0 or 1 per pixel: ffmpeg's 0x00FFFFFF matches our 0, while an opaque reference
        // pixel needs the same whole word. The reference must be at least as long as ours.
        count += alpha == 0 ? (ours[i] >> 24) != 0 : ours[i] != reference[i];
    }
    return count;
}

std::string writeGif(const TestUtil::TempDir& dir, const std::string& name, const GifSpec& spec) {
    std::string path = dir.file(name);
    // EXPECT, since gtest's ASSERT macros can't be used in a function that returns a value.
    EXPECT_TRUE(TestUtil::writeFile(path, buildGif(spec)));
    return path;
}

TestUtil::ChildResult inChild(const std::function<int()>& body) {
    return TestUtil::runInChild(
        [&] {
            setLoggerLevel(1);
            return body();
        },
        60);
}

int countLines(const std::string& out, const std::string& message) {
    int count = 0;
    for (const std::string& line : TestUtil::splitLines(out)) {
        // The message is spliced into the pattern, so regex characters in it would not be taken
        // literally.
        count += TestUtil::matchesRegex(line, ".*\\[ERROR\\].* : " + message + " *");
    }
    return count;
}

// Disposal cases on a 4 x 4 canvas with a red, green, blue, white palette.
struct DisposalCase {
    const char* name;
    GifSpec spec;
    // One canvas per frame, row by row from the top: entry 5 is x 1, y 1.
    std::vector<Canvas> expected;
    // ffmpeg composites these frames the same way.
    std::vector<int> ffmpegAgrees;
};

std::vector<DisposalCase> disposalCases() {
    std::vector<DisposalCase> cases;
    const uint32_t r = kRed, g = kGreen, b = kBlue, w = kWhite, o = kClear;
    {
        // Restore to background leaves a transparent hole, not the
        // background colour (ffmpeg paints the background colour there).
        DisposalCase c{"background", {}, {}, {0, 1}};
        // A frame is disposed of only when the next one is drawn, so the green square is still in
        // canvas 1 and turns clear in canvas 2, at entries 0, 1, 4 and 5.
        c.spec.frames = {frame(0, 0, 4, 4, R), frame(0, 0, 2, 2, G, 2), frame(2, 2, 2, 2, B)};
        c.expected = {Canvas(16, r),
                      {g, g, r, r, g, g, r, r, r, r, r, r, r, r, r, r},
                      {o, o, r, r, o, o, r, r, r, r, b, b, r, r, b, b}};
        cases.push_back(c);
    }
    {
        // Restore to previous brings back the canvas before the frame.
        DisposalCase c{"previous", {}, {}, {0, 1, 2, 3}};
        // Green covers entries 5, 6, 9 and 10; frame 2 first gets red back there, then sets entry
        // 0 to blue. Disposal 1 leaves that blue in place when frame 3 adds its white column.
        c.spec.frames = {frame(0, 0, 4, 4, R), frame(1, 1, 2, 2, G, 3), frame(0, 0, 1, 1, B, 1),
                         frame(3, 0, 1, 4, W, 1)};
        c.expected = {Canvas(16, r),
                      {r, r, r, r, r, g, g, r, r, g, g, r, r, r, r, r},
                      {b, r, r, r, r, r, r, r, r, r, r, r, r, r, r, r},
                      {b, r, r, w, r, r, r, w, r, r, r, w, r, r, r, w}};
        cases.push_back(c);
    }
    {
        // Transparent pixels of a later frame show the canvas below; a
        // transparent colour in frame 0 starts from a transparent canvas.
        DisposalCase c{"transparency", {}, {}, {0, 1, 2}};
        // Covers the two upper rows only, so entries 8 to 15 show the starting canvas, which is
        // clear and not the background colour because this frame has a transparent index.
        GifFrame first = frame(0, 0, 4, 2, G);
        first.transparent = W;
        first.indices = {G, W, G, W, W, G, W, G};
        GifFrame second = frame(0, 0, 4, 4, B);
        second.transparent = R;
        second.indices = {R, R, R, R, B, R, B, R, R, R, R, R, R, B, R, B};
        GifFrame third = frame(1, 1, 2, 2, R, 1);
        third.transparent = G;
        // Over entries 5, 6, 9 and 10 this turns just 6 and 9 red; 5 keeps its green and 10 stays
        // clear.
        third.indices = {G, R, R, G};
        c.spec.frames = {first, second, third};
        c.expected = {{g, o, g, o, o, g, o, g, o, o, o, o, o, o, o, o},
                      {g, o, g, o, b, g, b, g, o, o, o, o, o, b, o, b},
                      {g, o, g, o, b, g, r, g, o, r, o, o, o, b, o, b}};
        cases.push_back(c);
    }
    {
        // Restore to background under a later frame with transparency:
        // the hole shows through where that frame is transparent.
        DisposalCase c{"background under transparency", {}, {}, {0, 1, 2}};
        // No pixel here uses W, so the frame is drawn solid. With a transparent index set, ffmpeg
        // is compared on the frame after the hole too, unlike in the first case.
        GifFrame hole = frame(0, 0, 2, 4, G, 2);
        hole.transparent = W;
        GifFrame over = frame(0, 0, 4, 4, B);
        over.transparent = W;
        over.indices = {W, B, W, B, W, W, W, W, W, W, W, W, B, B, B, B};
        c.spec.frames = {frame(0, 0, 4, 4, R), hole, over};
        c.expected = {Canvas(16, r),
                      {g, g, r, r, g, g, r, r, g, g, r, r, g, g, r, r},
                      {o, b, r, b, o, o, r, r, o, o, r, r, b, b, b, b}};
        cases.push_back(c);
    }
    {
        // Restore to previous on frame 0 (nothing kept before it): the
        // background colour comes back; a frame covering it opaquely skips
        // the restore.
        DisposalCase c{"previous first", {}, {}, {0, 1}};
        // The 14 white entries in canvas 1 are the background colour, put back when frame 0 is
        // disposed of. Frame 2 hides whatever lay below it, so canvas 2 is plain blue.
        c.spec.frames = {frame(0, 0, 4, 4, R, 3), frame(0, 0, 2, 1, G), frame(0, 0, 4, 4, B),
                         frame(1, 1, 1, 1, G)};
        c.expected = {Canvas(16, r),
                      {g, g, w, w, w, w, w, w, w, w, w, w, w, w, w, w},
                      Canvas(16, b),
                      {b, b, b, b, b, g, b, b, b, b, b, b, b, b, b, b}};
        cases.push_back(c);
    }
    return cases;
}

}  // namespace

TEST(GifDecoder, DisposalModesComposite) {
    TestUtil::TempDir dir;
    for (const DisposalCase& c : disposalCases()) {
        SCOPED_TRACE(c.name);
        std::string path = writeGif(dir, "disposal.gif", c.spec);
        GifDecoder decoder(path.c_str(), true);
        ASSERT_NE(decoder.gif(), nullptr);
        // The loops below index the drawn canvases by the expected count, so a mismatch has to
        // stop the test here.
        ASSERT_EQ(decoder.imageCount(), static_cast<int>(c.expected.size()));
        std::vector<Canvas> inOrder = drawInOrder(decoder);
        std::vector<Canvas> afresh = drawEachAfresh(decoder);
        std::vector<Canvas> reference = ffmpegCanvases(path, 4, 4);
        ASSERT_EQ(reference.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(inOrder[i], c.expected[i]);
            EXPECT_EQ(afresh[i], c.expected[i]);
        }
        for (int i : c.ffmpegAgrees) {
            EXPECT_EQ(differences(inOrder[i], reference[i]), 0u) << "frame " << i;
        }
    }
}

TEST(GifDecoder, RestoreToPreviousUsesThePreserveBuffer) {
    TestUtil::TempDir dir;
    GifSpec spec;
    // Kept frames 0 and 2; frames 1 and 3 restore to them.
    spec.frames = {frame(0, 0, 4, 4, R), frame(0, 0, 2, 2, G, 3), frame(2, 2, 2, 2, B),
                   frame(0, 0, 4, 1, W, 3), frame(3, 3, 1, 1, G)};
    std::string path = writeGif(dir, "preserve.gif", spec);
    GifDecoder decoder(path.c_str(), true);
    ASSERT_EQ(decoder.imageCount(), 5);
    // The flag is on the frame whose canvas is kept, while restoreFrom holds the same link on the
    // frame that goes back: 1 to 0 and 3 to 2, with -1 for the others.
    EXPECT_EQ(decoder.preserveFlags(), (std::vector<bool>{true, false, true, false, false}));
    EXPECT_EQ(decoder.restoreFrom(), (std::vector<int32_t>{-1, 0, -1, 2, -1}));
    EXPECT_EQ(decoder.preservedFrame(), -1);
    std::vector<Canvas> inOrder = drawInOrder(decoder);
    // One number for the canvas saved last: frame 2 has taken the place of frame 0.
    EXPECT_EQ(decoder.preservedFrame(), 2);
    EXPECT_EQ(inOrder, drawEachAfresh(decoder));
    std::vector<Canvas> reference = ffmpegCanvases(path, 4, 4);
    ASSERT_EQ(reference.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(differences(inOrder[i], reference[i]), 0u) << i;
    }
    // An earlier frame composites again from frame 0; a later "previous"
    // than the target draws nothing.
    Canvas canvas = inOrder[4];
    decoder.drawFrame(1, canvas.data(), -1);
    EXPECT_EQ(canvas, inOrder[1]);
    decoder.drawFrame(0, canvas.data(), 3);
    EXPECT_EQ(canvas, inOrder[1]);
    // Going from 1 to 4 takes in the frames between: the green square is undone, frame 2's blue
    // added, frame 3's white row undone. That leaves blue at 10, 11 and 14, green at 15 and red
    // elsewhere.
    decoder.drawFrame(4, canvas.data(), 1);
    EXPECT_EQ(canvas, inOrder[4]);
}

TEST(GifDecoder, RestoreWithoutSavedCanvasLogsOnlyWhenUsed) {
    TestUtil::TempDir dir;
    GifSpec covered;
    // Both files ask for the canvas before frame 0, which doesn't exist. An opaque 4 x 4 frame
    // hides that and logs nothing; a 2 x 2 one leaves 12 pixels to restore and logs once.
    covered.frames = {frame(0, 0, 4, 4, R, 3), frame(0, 0, 4, 4, B)};
    GifSpec uncovered;
    uncovered.frames = {frame(0, 0, 4, 4, R, 3), frame(0, 0, 2, 2, B)};
    struct Case {
        std::string path;
        int logged;
    };
    const Case cases[] = {{writeGif(dir, "covered.gif", covered), 0},
                          {writeGif(dir, "uncovered.gif", uncovered), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TestUtil::ChildResult child = inChild([&] {
            GifDecoder decoder(c.path.c_str(), true);
            Canvas canvas(16);
            decoder.drawFrame(1, canvas.data(), -1);
            return 0;
        });
        EXPECT_EQ(child.exitCode, 0);
        EXPECT_EQ(countLines(child.out, "Preserve buffer not allocated! ah!"), c.logged) << child.out;
    }
}

TEST(GifDecoder, BackgroundColour) {
    TestUtil::TempDir dir;
    struct Case {
        const char* name;
        bool globalMap;
        int background;
        int firstTransparent;
        uint32_t expected;
    };
    // Index 9 lies past the four-colour map. In the third case the transparent index names another
    // colour than the background, and the background is clear all the same.
    const Case cases[] = {{"global map", true, G, -1, kGreen},
                          {"index past the map", true, 9, -1, kClear},
                          {"transparent first frame", true, G, R, kClear},
                          {"no global map", false, G, -1, kClear}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifSpec spec;
        spec.background = c.background;
        GifFrame small = frame(1, 1, 1, 1, B);
        small.transparent = c.firstTransparent;
        if (!c.globalMap) {
            spec.globalPalette.clear();
            small.localPalette = kPalette;
        }
        spec.frames = {small};
        std::string path = writeGif(dir, "background.gif", spec);
        GifDecoder decoder(path.c_str(), true);
        ASSERT_EQ(decoder.imageCount(), 1);
        EXPECT_EQ(decoder.backgroundColor(), c.expected);
        Canvas canvas(16, 0xDEADBEEF);
        decoder.drawFrame(0, canvas.data(), -1);
        Canvas expected(16, c.expected);
        // Entry 5 is the frame's one pixel at (1, 1); the other 15 must have been filled with the
        // background.
        expected[5] = kBlue;
        EXPECT_EQ(canvas, expected);
    }
}

TEST(GifDecoder, DelaysAndLoopCount) {
    TestUtil::TempDir dir;
    GifSpec spec;
    // 258 is 0x0102, two different bytes, so reading them in the wrong order would give 513.
    spec.loop = 258;
    spec.frames = {frame(0, 0, 4, 4, R), frame(0, 0, 1, 1, G), frame(0, 0, 1, 1, B), frame(1, 0, 1, 1, W)};
    spec.frames[0].delayCs = 5;
    spec.frames[1].delayCs = 0;
    spec.frames[2].delayCs = 25;
    spec.frames[3].controlBlock = false;
    std::string path = writeGif(dir, "delays.gif", spec);
    GifDecoder decoder(path.c_str(), true);
    EXPECT_EQ(decoder.loopCount(), 258);
    // Zero and missing delays stay 0 here.
    EXPECT_EQ(decoder.delays(), (std::vector<int32_t>{50, 0, 250, 0}));
    Canvas canvas(16);
    // Each draw returns the delay of the frame before it; frame 0 the last one's.
    EXPECT_EQ(decoder.drawFrame(0, canvas.data(), -1), 0);
    EXPECT_EQ(decoder.drawFrame(1, canvas.data(), 0), 50);
    EXPECT_EQ(decoder.drawFrame(2, canvas.data(), 1), 0);
    EXPECT_EQ(decoder.drawFrame(3, canvas.data(), 2), 250);
}

// GIFs written by ffmpeg: frame-difference rectangles with transparency.
TEST(GifDecoder, FFmpegGifsMatchFFmpegDecoding) {
    TestUtil::TempDir dir;
    struct Case {
        const char* loopArg;
        int loopCount;
        const char* size;
        const char* rate;
    };
    // For -1 ffmpeg writes no loop block, and the decoder reports 0 as it does for endless
    // looping. At 7 frames a second a frame lasts 14.29 hundredths, which no whole delay can hold,
    // so expected delays are read from the file and not computed.
    const Case cases[] = {{"3", 3, "64x48", "10"}, {"0", 0, "37x23", "25"}, {"-1", 0, "50x40", "7"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loopArg);
        std::string path = dir.file(std::string("ffmpeg") + c.loopArg + ".gif");
        // The pictures are split because palettegen needs the whole clip to make the palette that
        // paletteuse then applies to it.
        MediaTest::run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        std::string("testsrc=size=") + c.size + ":rate=" + c.rate + ":duration=1", "-vf",
                        "split[a][b];[a]palettegen=max_colors=32[p];[b][p]paletteuse", "-loop", c.loopArg,
                        path});
        auto stream = MediaTest::probeStream(path, "v:0", true);
        int width = std::atoi(stream["width"].c_str());
        int height = std::atoi(stream["height"].c_str());
        GifDecoder decoder(path.c_str(), true);
        ASSERT_NE(decoder.gif(), nullptr);
        EXPECT_EQ(decoder.screenWidth(), width);
        EXPECT_EQ(decoder.screenHeight(), height);
        EXPECT_EQ(decoder.imageCount(), std::atoi(stream["nb_read_frames"].c_str()));
        EXPECT_EQ(decoder.loopCount(), c.loopCount);
        // Packet durations as ffprobe reads them from the control blocks.
        std::string out = MediaTest::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                          "packet=duration_time", "-of", "csv=p=0", path});
        std::vector<int32_t> durations;
        for (const std::string& line : TestUtil::splitLines(out)) {
            if (!line.empty()) {
                // Rounded, since a decimal such as 0.14 has no exact double and the product could
                // fall just below 140.
                durations.push_back(static_cast<int32_t>(std::lround(MediaTest::toDouble(line) * 1000)));
            }
        }
        EXPECT_EQ(decoder.delays(), durations);
        std::vector<Canvas> ours = drawInOrder(decoder);
        EXPECT_EQ(ours, drawEachAfresh(decoder));
        std::vector<Canvas> reference = ffmpegCanvases(path, width, height);
        ASSERT_EQ(reference.size(), ours.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            EXPECT_EQ(differences(ours[i], reference[i]), 0u) << i;
        }
    }
}

TEST(GifDecoder, StridedCanvasKeepsPadding) {
    TestUtil::TempDir dir;
    GifSpec spec;
    spec.frames = {frame(0, 0, 4, 4, R), frame(2, 0, 2, 4, G, 2), frame(0, 0, 1, 4, B)};
    std::string path = writeGif(dir, "stride.gif", spec);
    GifDecoder decoder(path.c_str(), true);
    std::vector<Canvas> packed = drawInOrder(decoder);
    const int stride = 7;
    // Rows start 7 pixels apart, the last 3 being padding: x 3, y 2 is entry 11 in the packed
    // canvas and 17 here. Frame 1's disposal clears with this stride too.
    Canvas canvas(static_cast<size_t>(stride) * 4, 0xABCDEF01);
    for (int i = 0; i < 3; ++i) {
        decoder.drawFrame(i, canvas.data(), stride, i - 1);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < stride; ++x) {
                uint32_t want = x < 4 ? packed[i][y * 4 + x] : 0xABCDEF01;
                EXPECT_EQ(canvas[y * stride + x], want) << i << " " << x << "," << y;
            }
        }
    }
    // A stride below the screen width is refused.
    Canvas small(12, 7);
    EXPECT_EQ(decoder.drawFrame(1, small.data(), 3, -1), 0);
    EXPECT_EQ(small, Canvas(12, 7));
}

// Frames reaching past the canvas, colour indices past the map: only the
// canvas is written and unknown indices leave the pixel below.
TEST(GifDecoder, CraftedFramesStayInsideTheCanvas) {
    TestUtil::TempDir dir;
    GifSpec spec;
    // Only x 2 to 3 and y 1 to 3 lie on the 4 x 4 screen: entries 6, 7, 10, 11, 14 and 15.
    GifFrame wide = frame(2, 1, 40, 30, G);
    GifFrame outside = frame(9, 9, 3, 3, B);
    GifFrame badIndices = frame(0, 0, 4, 4, R);
    // The map has four colours, so indices from 4 up name none and the upper three rows stay as
    // they were. The blue bottom row shows that the frame was drawn at all.
    badIndices.indices = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, B, B, B, B};
    GifFrame clippedHole = frame(3, 3, 20, 20, R, 2);
    spec.frames = {frame(0, 0, 4, 4, W), wide, outside, badIndices, clippedHole, frame(0, 0, 1, 1, B)};
    std::string path = writeGif(dir, "crafted.gif", spec);
    GifDecoder decoder(path.c_str(), true);
    ASSERT_EQ(decoder.imageCount(), 6);
    const uint32_t w = kWhite, g = kGreen, b = kBlue, r = kRed, o = kClear;
    std::vector<Canvas> expected = {Canvas(16, w),
                                    {w, w, w, w, w, w, g, g, w, w, g, g, w, w, g, g},
                                    {w, w, w, w, w, w, g, g, w, w, g, g, w, w, g, g},
                                    {w, w, w, w, w, w, g, g, w, w, g, g, b, b, b, b},
                                    {w, w, w, w, w, w, g, g, w, w, g, g, b, b, b, r},
                                    {b, w, w, w, w, w, g, g, w, w, g, g, b, b, b, o}};
    EXPECT_EQ(drawInOrder(decoder), expected);
    EXPECT_EQ(drawEachAfresh(decoder), expected);
    std::vector<Canvas> reference = ffmpegCanvases(path, 4, 4);
    // ffmpeg clips the oversized frame the same way (and drops the one
    // entirely outside).
    ASSERT_GE(reference.size(), 2u);
    // Only frame 1 is compared: once ffmpeg drops a frame, its numbering no longer lines up with
    // ours.
    EXPECT_EQ(differences(expected[1], reference[1]), 0u);
    // Out-of-range frame numbers draw nothing.
    Canvas canvas(16, 5);
    // Six frames make 0 to 5 valid, so 6 is the first number past the end. A null canvas gets the
    // same 0.
    EXPECT_EQ(decoder.drawFrame(6, canvas.data(), -1), 0);
    EXPECT_EQ(decoder.drawFrame(-1, canvas.data(), -1), 0);
    EXPECT_EQ(decoder.drawFrame(0, nullptr, -1), 0);
    EXPECT_EQ(canvas, Canvas(16, 5));
}

TEST(GifDecoder, HeaderOnlyProbe) {
    TestUtil::TempDir dir;
    GifSpec spec;
    spec.width = 5;
    spec.height = 3;
    spec.frames = {frame(0, 0, 5, 3, G)};
    std::string path = writeGif(dir, "probe.gif", spec);
    // Passing false reads the screen size but no images, so the handle is set while the frame
    // count is 0 and a draw leaves the canvas alone.
    GifDecoder decoder(path.c_str(), false);
    ASSERT_NE(decoder.gif(), nullptr);
    EXPECT_EQ(decoder.screenWidth(), 5);
    EXPECT_EQ(decoder.screenHeight(), 3);
    EXPECT_EQ(decoder.imageCount(), 0);
    Canvas canvas(15, 9);
    EXPECT_EQ(decoder.drawFrame(0, canvas.data(), -1), 0);
    EXPECT_EQ(canvas, Canvas(15, 9));
}

TEST(GifDecoder, UnreadableFilesLogAndHaveNoHandle) {
    TestUtil::TempDir dir;
    GifSpec good;
    good.frames = {frame(0, 0, 4, 4, R), frame(0, 0, 2, 2, G)};
    std::string bytes = buildGif(good);
    std::string truncated = dir.file("truncated.gif");
    // The 9 bytes cut off are the trailer, the 7 of the second frame's image data and the last of
    // its descriptor. The header is whole, so the file opens and fails only when its images are
    // read.
    ASSERT_TRUE(TestUtil::writeFile(truncated, bytes.substr(0, bytes.size() - 9)));
    std::string random = dir.file("random.gif");
    std::mt19937 rng(7);
    std::string noise(4096, '\0');
    for (char& c : noise) {
        c = static_cast<char>(rng() & 0xFF);
    }
    ASSERT_TRUE(TestUtil::writeFile(random, noise));
    // A GIF header on noise.
    std::string noisy = dir.file("noisy.gif");
    // Keeps 6 bytes of signature, 7 of screen fields and 12 of colour map (four colours of 3
    // bytes), so the noise begins where the first block should.
    ASSERT_TRUE(TestUtil::writeFile(noisy, bytes.substr(0, 13 + 12) + noise));
    GifSpec empty = good;
    empty.width = 0;
    GifSpec huge = good;
    // Over four thousand million pixels. This case runs with decodeAll false, so the size must be
    // refused at load, before images are read.
    huge.width = 65535;
    huge.height = 65535;
    std::string video = dir.file("video.mp4");
    MediaTest::makeVideo(video, 0.2);
    // Opening a FIFO without a writer would block.
    std::string fifo = dir.file("fifo.gif");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* message;
        bool decodeAll;
    };
    const Case cases[] = {{dir.file("missing.gif"), "Gif load failed", true},
                          {random, "Gif load failed", true},
                          {video, "Gif load failed", false},
                          {fifo, "Gif load failed", true},
                          {dir.path(), "Gif load failed", false},
                          {writeGif(dir, "empty.gif", empty), "Gif load failed", true},
                          {writeGif(dir, "huge.gif", huge), "Gif load failed", false},
                          {truncated, "Gif slurp failed", true},
                          {noisy, "Gif slurp failed", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TestUtil::ChildResult child = inChild([&] {
            GifDecoder decoder(c.path.c_str(), c.decodeAll);
            Canvas canvas(16, 3);
            // Without a handle the preserve calls must leave the canvas alone as well, so its
            // entries are still 3 at the end.
            decoder.savePreserveBuffer(canvas.data(), 4, 0);
            decoder.restorePreserveBuffer(canvas.data(), 4);
            bool ok = decoder.gif() == nullptr && decoder.imageCount() == 0 && decoder.screenWidth() == 0 &&
                      decoder.drawFrame(0, canvas.data(), -1) == 0 &&
                      decoder.drawFrame(0, canvas.data(), 4, -1) == 0 && canvas == Canvas(16, 3);
            return ok ? 0 : 1;
        });
        EXPECT_TRUE(child.exited) << child.err;
        EXPECT_EQ(child.exitCode, 0);
        // Exactly one line, so the calls after the failed constructor must not log the message
        // again.
        EXPECT_EQ(countLines(child.out, c.message), 1) << child.out;
    }
}

// Random damage to a valid GIF: whatever giflib accepts composites inside
// the canvas (ASan watches the buffers).
TEST(GifDecoder, DamagedGifsNeverWriteOutside) {
    TestUtil::TempDir dir;
    GifSpec spec;
    spec.width = 6;
    spec.height = 5;
    spec.loop = 2;
    // The frames mix both kinds of restore, transparency and a local map, so that damage can reach
    // each of these paths.
    GifFrame a = frame(0, 0, 6, 5, R, 3);
    GifFrame b = frame(1, 1, 3, 3, G, 2);
    b.transparent = W;
    GifFrame c = frame(2, 0, 4, 5, B, 1);
    c.localPalette = {{1, 2, 3}, {4, 5, 6}};
    spec.frames = {a, b, c, frame(0, 0, 2, 2, W, 3)};
    std::string bytes = buildGif(spec);
    std::mt19937 rng(2024);
    int opened = 0;
    // Damaged files log their failures; keep the output short.
    setLoggerLevel(0);
    for (int round = 0; round < 200; ++round) {
        std::string damaged = bytes;
        int flips = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < flips; ++k) {
            // Spares the six signature bytes, without which the file would be turned down at once.
            // The new value may equal the old, so a round can change fewer bytes than flips.
            damaged[6 + rng() % (damaged.size() - 6)] = static_cast<char>(rng() & 0xFF);
        }
        std::string path = dir.file("damaged.gif");
        ASSERT_TRUE(TestUtil::writeFile(path, damaged));
        GifDecoder decoder(path.c_str(), true);
        if (!decoder.gif()) {
            continue;
        }
        ++opened;
        // A damaged size can reach 65535 x 65535, which overflows an int, hence the 64-bit
        // product. Screens over 1,048,576 pixels are opened but not drawn.
        if (static_cast<int64_t>(decoder.screenWidth()) * decoder.screenHeight() > (1 << 20)) {
            continue;
        }
        Canvas canvas(static_cast<size_t>(decoder.screenWidth()) * decoder.screenHeight());
        for (int i = 0; i < decoder.imageCount(); ++i) {
            decoder.drawFrame(i, canvas.data(), i - 1);
        }
        // Going backwards asks for frames while the saved canvas may belong to a later one, which
        // must not be used for them.
        for (int i = decoder.imageCount() - 1; i >= 0; --i) {
            decoder.drawFrame(i, canvas.data(), -1);
        }
    }
    // The level holds for the whole process, so it is put back for the tests that follow.
    setLoggerLevel(1);
    EXPECT_GT(opened, 0);
}
