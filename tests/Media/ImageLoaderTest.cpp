/*
 * Checks the image loader by writing known pixel patterns with ffmpeg, loading them through the
 * loader from a file and from memory, and comparing the result with ffmpeg's decode or the source
 * bytes. Loader output is BGRA with the bottom row first, so the helpers turn it into a Picture,
 * RGBA with the top row first, before anything is compared. Tests that look at log output or limit
 * memory run in a child process, which keeps their effects away from the rest. The remaining tests
 * cover type detection, size limits, PNG saving and the defaults of the media records.
 */
#include <gtest/gtest.h>


#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Media/AVFileType.h"
#include "Media/ColorFormat.h"
#include "Media/ImageLoader.h"
#include "Media/QKPixelData.h"
#include "support/ImageFixtures.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;
using TestUtil::readFile;
using TestUtil::runCommand;
using TestUtil::runInChild;
using TestUtil::TempDir;
using TestUtil::writeFile;

namespace {

// Common form for both decoders, so that they can be compared byte by byte. A default Picture, 0 x
// 0 without pixels, stands for a failed load.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // top row first
};

// A pattern with distinct, smoothly varying channels.
std::string makePattern(int width, int height, int channels) {
    // Width and height must be at least 2, since the steps divide by width - 1 and height - 1. At
    // width 13 the red channel goes 0, 21, 42 up to 255 across a row. Red follows x and green
    // follows y, so a mirrored, turned or channel-swapped picture no longer matches.
    std::string data;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            data.push_back(static_cast<char>(x * 255 / (width - 1)));
            data.push_back(static_cast<char>(y * 255 / (height - 1)));
            // Blue, and alpha below, stay within a byte at the sizes used here. At 48 x 32 blue
            // runs from 66 to 222; at 13 x 7 alpha runs from 40 to 94, so four-channel patterns
            // are translucent throughout.
            data.push_back(static_cast<char>(128 + (x - y) * 2));
            if (channels == 4)
                data.push_back(static_cast<char>(40 + (x + y) * 3));
        }
    }
    return data;
}

// Encodes raw pixels into an image file with ffmpeg.
void encode(const TempDir& dir, const std::string& raw, const char* pixFmt, int width, int height,
            const std::string& out, std::vector<std::string> extra = {}) {
    // The raw input file has a fixed name and is overwritten by the next call with the same
    // folder. A failed ASSERT leaves only this helper, and the calling test continues without the
    // image.
    std::string in = dir.file("in.raw");
    ASSERT_TRUE(writeFile(in, raw));
    std::vector<std::string> argv = {
        "ffmpeg",   "-v",       "error",     "-y", "-f",
        "rawvideo", "-pix_fmt", pixFmt,      "-s", std::to_string(width) + "x" + std::to_string(height),
        "-i",       in,         "-frames:v", "1"};
    // The extra arguments go after the input and before the output name, so ffmpeg applies them to
    // the output. A second -pix_fmt there sets the layout inside the image, while the first
    // describes the raw bytes.
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(out);
    auto result = runCommand(argv);
    ASSERT_TRUE(result.exited && result.exitCode == 0) << result.err;
}

// Decodes an image file with ffmpeg into RGBA, top row first.
Picture ffmpegDecode(const TempDir& dir, const std::string& file, std::vector<std::string> filters = {}) {
    Picture picture;
    // Raw output has no header, so the size has to be asked for separately. If that fails, the
    // empty Picture is returned and does not match a decoded image.
    auto probe = runCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                             "stream=width,height", "-of", "csv=p=0", file});
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    if (sscanf(probe.out.c_str(), "%d,%d", &picture.width, &picture.height) != 2)
        return picture;
    std::string out = dir.file("decoded.rgba");
    // Without -noautorotate ffmpeg would apply the EXIF orientation by itself, and a transpose
    // filter given by the caller would then turn the picture a second time.
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-noautorotate", "-i", file};
    argv.insert(argv.end(), filters.begin(), filters.end());
    for (const char* a : {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba"})
        argv.push_back(a);
    argv.push_back(out);
    auto result = runCommand(argv);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::string data = readFile(out);
    picture.rgba.assign(data.begin(), data.end());
    // The size was read from the file, before filtering. Any filter is taken to be a quarter turn,
    // so 40 x 24 becomes 24 x 40; a filter that keeps the sides would need this changed.
    if (!filters.empty())
        std::swap(picture.width, picture.height);
    return picture;
}

// The loader's output (bottom row first, BGRA) as RGBA top row first.
Picture fromLoader(const unsigned char* pixels, int width, int height) {
    Picture picture{width, height, {}};
    picture.rgba.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        // Row 0 of the result is the last row in memory: with 7 rows, y = 0 reads row 6 and y = 6
        // reads row 0. Below, bytes 0 and 2 change places, while green and alpha stay where they
        // are.
        const unsigned char* row = pixels + static_cast<size_t>(height - 1 - y) * width * 4;
        for (int x = 0; x < width; ++x) {
            uint8_t* dst = &picture.rgba[(static_cast<size_t>(y) * width + x) * 4];
            dst[0] = row[x * 4 + 2];
            dst[1] = row[x * 4 + 1];
            dst[2] = row[x * 4 + 0];
            dst[3] = row[x * 4 + 3];
        }
    }
    return picture;
}

// Largest per-channel difference; -1 when the sizes differ.
int maxDifference(const Picture& a, const Picture& b) {
    // A result of -1 also passes a check for "at most the tolerance", so such a check needs the
    // sizes or a lower bound of 0 tested beside it. Two empty pictures count as equal and give 0,
    // which is why tests also assert the expected size.
    if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size())
        return -1;
    int most = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i)
        most = std::max(most, std::abs(a.rgba[i] - b.rgba[i]));
    return most;
}

// Loads through the file overload and returns an empty Picture when the loader gives null. The
// loader reports kColorFormatRGBA although the bytes are in BGRA order; fromLoader relies on the
// byte order, not on the reported format. The pixels are malloc'd and belong to the caller.
Picture loadFile(const std::string& path) {
    int width = -1, height = -1;
    ColorFormat format = kColorFormatNone;
    bool flag = false;
    unsigned char* pixels = ImageLoader::instance()->load(path, width, height, format, flag);
    Picture picture;
    if (!pixels)
        return picture;
    EXPECT_EQ(format, kColorFormatRGBA);
    EXPECT_TRUE(flag);
    picture = fromLoader(pixels, width, height);
    free(pixels);
    return picture;
}

Picture loadMemory(const std::string& bytes) {
    int width = -1, height = -1;
    ColorFormat format = kColorFormatNone;
    bool flag = false;
    // The loader works on a private copy, so the caller's string stays as it was and can be
    // compared or loaded again.
    std::vector<unsigned char> copy(bytes.begin(), bytes.end());
    unsigned char* pixels = ImageLoader::instance()->load(copy.data(), static_cast<unsigned>(copy.size()),
                                                          width, height, format, flag);
    Picture picture;
    if (!pixels)
        return picture;
    EXPECT_EQ(format, kColorFormatRGBA);
    EXPECT_TRUE(flag);
    picture = fromLoader(pixels, width, height);
    free(pixels);
    return picture;
}

// Output lines of body run in a child process, where the logger starts fresh.
std::vector<std::string> childLog(const std::function<void()>& body) {
    // Variables changed by the body stay in the child process, so the body has to print whatever
    // the test wants to know. Log lines and printed lines come back together, in the order they
    // were written.
    auto result = runInChild([&] {
        body();
        return 0;
    });
    EXPECT_TRUE(result.exited);
    return TestUtil::splitLines(result.out);
}

// Log lines start with a prefix that varies, so only their tail is compared. The size test comes
// first because the subtraction would wrap around for a text shorter than the tail.
bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

TEST(ImageLoader, OneInstance) {
    ImageLoader* loader = ImageLoader::instance();
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(ImageLoader::instance(), loader);
}

TEST(ImageLoader, PngDepthsDecodeTo32Bits) {
    TempDir dir;
    // 16-bit channels are cut to their high byte rather than rounded.
    struct Case {
        // The source layout only feeds ffmpeg; what is tested is the layout inside the PNG,
        // including gray, palette and 16-bit images. The tolerance of 1 covers the 16-bit cases: a
        // channel of 0x12FF is cut to 0x12 but may be rounded to 0x13 by the reference.
        const char* source;  // raw layout written
        int channels;
        const char* pngFormat;  // layout inside the PNG
        int tolerance;
    } cases[] = {
        {"rgb24", 3, "rgb24", 0}, {"rgba", 4, "rgba", 0},     {"rgb24", 3, "gray", 0},
        {"rgb24", 3, "pal8", 0},  {"rgba", 4, "rgba64be", 1}, {"rgb24", 3, "rgb48be", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pngFormat);
        std::string png = dir.file(std::string("image-") + c.pngFormat + ".png");
        encode(dir, makePattern(13, 7, c.channels), c.source, 13, 7, png, {"-pix_fmt", c.pngFormat});
        Picture reference = ffmpegDecode(dir, png);
        Picture decoded = loadFile(png);
        ASSERT_EQ(decoded.width, 13);
        ASSERT_EQ(decoded.height, 7);
        EXPECT_LE(maxDifference(decoded, reference), c.tolerance);
        // Excludes -1, which would slip through the upper bound when the sizes differ.
        EXPECT_GE(maxDifference(decoded, reference), 0);
        // Images without an alpha channel must come out opaque. Alpha is the fourth byte, hence
        // the start at 3 and the step of 4.
        if (c.channels == 3) {
            for (size_t i = 3; i < decoded.rgba.size(); i += 4)
                ASSERT_EQ(decoded.rgba[i], 255) << i;
        }
        // File and memory loading must agree exactly, with no tolerance even for 16-bit images,
        // since the same bytes are decoded.
        EXPECT_EQ(maxDifference(loadMemory(readFile(png)), decoded), 0);
    }
}

// Compares with the bytes that were encoded instead of a second decode, so a swapped channel or
// flipped row cannot be hidden by both sides sharing it. Source pixels take 3 bytes and decoded
// ones 4, hence the two strides.
TEST(ImageLoader, TwentyFourBitPngMatchesSourcePixels) {
    TempDir dir;
    std::string raw = makePattern(9, 5, 3);
    std::string png = dir.file("rgb.png");
    encode(dir, raw, "rgb24", 9, 5, png);
    Picture decoded = loadFile(png);
    ASSERT_EQ(decoded.rgba.size(), 9u * 5 * 4);
    for (int i = 0; i < 9 * 5; ++i) {
        // The cast matters where char is signed: a byte of 200 would otherwise read as -56 and not
        // equal the decoded value.
        ASSERT_EQ(decoded.rgba[i * 4 + 0], static_cast<uint8_t>(raw[i * 3 + 0])) << i;
        ASSERT_EQ(decoded.rgba[i * 4 + 1], static_cast<uint8_t>(raw[i * 3 + 1])) << i;
        ASSERT_EQ(decoded.rgba[i * 4 + 2], static_cast<uint8_t>(raw[i * 3 + 2])) << i;
        ASSERT_EQ(decoded.rgba[i * 4 + 3], 255) << i;
    }
}

TEST(ImageLoader, JpegMatchesIndependentDecoder) {
    TempDir dir;
    std::string jpg = dir.file("image.jpg");
    encode(dir, makePattern(48, 32, 3), "rgb24", 48, 32, jpg, {"-q:v", "2"});
    Picture reference = ffmpegDecode(dir, jpg);
    Picture decoded = loadFile(jpg);
    // The sizes are asserted before the tolerance check below, which a size mismatch would
    // otherwise pass with -1.
    ASSERT_EQ(decoded.width, 48);
    ASSERT_EQ(decoded.height, 32);
    // Two JPEG decoders differ by a few levels in IDCT and chroma upsampling.
    EXPECT_LE(maxDifference(decoded, reference), 4);
    EXPECT_EQ(maxDifference(loadMemory(readFile(jpg)), decoded), 0);
    for (size_t i = 3; i < decoded.rgba.size(); i += 4)
        ASSERT_EQ(decoded.rgba[i], 255);
    int width = 0, height = 0;
    EXPECT_TRUE(ImageLoader::instance()->getImageInfo(jpg, width, height));
    EXPECT_EQ(width, 48);
    EXPECT_EQ(height, 32);
}

// Orientations 5 to 8 involve a quarter turn and swap the sides, so 40 x 24 is reported as 24 x
// 40; 1 and 3 keep them. The size query and the decoded picture must agree on this, from a file as
// well as from memory.
TEST(ImageLoader, ExifOrientationTurnsSizeAndPixels) {
    TempDir dir;
    std::string plain = dir.file("plain.jpg");
    encode(dir, makePattern(40, 24, 3), "rgb24", 40, 24, plain, {"-q:v", "2"});
    struct Case {
        uint16_t orientation;
        bool turned;
    } cases[] = {{1, false}, {3, false}, {5, true}, {6, true}, {7, true}, {8, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        // The tag is put into a copy of the same JPEG, so the cases differ in orientation and not
        // in their compressed pixels.
        std::string bytes = TestUtil::jpegWithOrientation(readFile(plain), c.orientation);
        std::string jpg = dir.file("turned" + std::to_string(c.orientation) + ".jpg");
        ASSERT_TRUE(writeFile(jpg, bytes));
        // ffprobe reads the tag we wrote.
        auto probe = runCommand({"ffprobe", "-v", "error", "-show_entries", "frame_tags=Orientation", "-of",
                                 "default=nw=1:nk=1", jpg});
        EXPECT_EQ(atoi(probe.out.c_str()), c.orientation) << probe.out;

        int width = 0, height = 0;
        EXPECT_TRUE(ImageLoader::instance()->getImageInfo(jpg, width, height));
        EXPECT_EQ(width, c.turned ? 24 : 40);
        EXPECT_EQ(height, c.turned ? 40 : 24);
        // Cleared so that the memory overload has to write the size itself and cannot pass on
        // values left by the file overload.
        width = height = 0;
        EXPECT_TRUE(ImageLoader::instance()->getImageInfo(bytes.data(), bytes.size(), width, height));
        EXPECT_EQ(width, c.turned ? 24 : 40);

        Picture decoded = loadFile(jpg);
        EXPECT_EQ(decoded.width, c.turned ? 24 : 40);
        EXPECT_EQ(decoded.height, c.turned ? 40 : 24);
        EXPECT_EQ(maxDifference(loadMemory(bytes), decoded), 0);
    }
    // Orientation 6 shows the picture turned a quarter clockwise.
    std::string jpg = dir.file("turned6.jpg");
    // Reads the file that the loop wrote for orientation 6. ffmpeg is told to ignore the tag and
    // to turn the stored pixels itself, which makes the reference independent of how the loader
    // reads the tag.
    Picture reference = ffmpegDecode(dir, jpg, {"-vf", "transpose=clock"});
    ASSERT_EQ(reference.width, 24);
    Picture decoded = loadFile(jpg);
    EXPECT_LE(maxDifference(decoded, reference), 4);
}

TEST(ImageLoader, ImageTypesByContentThenName) {
    TempDir dir;
    std::string raw = makePattern(8, 8, 3);
    // The numeric type codes are part of what is checked: 1 for JPEG, 3 for BMP, 4 for GIF, 5 for
    // PNG and 6 for TIFF. Further down, 2 stands for a .jp2 name and 0 for an unknown type.
    struct Case {
        const char* name;
        int type;
    } cases[] = {{"a.jpg", 1}, {"a.png", 5}, {"a.bmp", 3}, {"a.gif", 4}, {"a.tiff", 6}};
    for (const auto& c : cases) {
        std::string file = dir.file(c.name);
        encode(dir, raw, "rgb24", 8, 8, file);
        EXPECT_EQ(ImageLoader::instance()->getImageType(file), c.type) << c.name;
    }
    // Content decides before the name.
    std::string misnamed = dir.file("jpeg-inside.png");
    // JPEG bytes under a .png name must give 1, not the 5 that the name suggests.
    ASSERT_TRUE(writeFile(misnamed, readFile(dir.file("a.jpg"))));
    EXPECT_EQ(ImageLoader::instance()->getImageType(misnamed), 1);
    // Unknown content: the name decides.
    std::string text = "just some text\n";
    // The same text is stored under three names, so differences between the results can only come
    // from the extension: 0, 5 and 2. A missing file without an extension gives 0 as well.
    ASSERT_TRUE(writeFile(dir.file("notes.txt"), text));
    ASSERT_TRUE(writeFile(dir.file("notes.png"), text));
    ASSERT_TRUE(writeFile(dir.file("notes.jp2"), text));
    EXPECT_EQ(ImageLoader::instance()->getImageType(dir.file("notes.txt")), 0);
    EXPECT_EQ(ImageLoader::instance()->getImageType(dir.file("notes.png")), 5);
    EXPECT_EQ(ImageLoader::instance()->getImageType(dir.file("notes.jp2")), 2);
    EXPECT_EQ(ImageLoader::instance()->getImageType(dir.file("missing")), 0);
}

TEST(ImageLoader, NotAnImageFailsWithoutMessage) {
    TempDir dir;
    std::string path = dir.file("notes.txt");
    ASSERT_TRUE(writeFile(path, "just some text\n"));
    auto lines = childLog([&] {
        int width = 0, height = 0;
        ColorFormat format = kColorFormatNone;
        bool flag = false;
        ImageLoader* loader = ImageLoader::instance();
        std::string bytes = readFile(path);
        std::vector<unsigned char> copy(bytes.begin(), bytes.end());
        // The chain stops at the first call that succeeds, so the one printed line tells whether
        // every call failed, including the one with a null pointer and zero length.
        bool failedAll =
            loader->getImageType(path) == 0 && !loader->getImageInfo(path, width, height) &&
            !loader->load(path, width, height, format, flag) &&
            !loader->getImageInfo(bytes.data(), bytes.size(), width, height) &&
            !loader->load(copy.data(), static_cast<unsigned>(copy.size()), width, height, format, flag) &&
            !loader->load(nullptr, 0, width, height, format, flag);
        printf("%s\n", failedAll ? "all failed" : "something loaded");
    });
    // Exactly one line means that the logger wrote nothing at all: a file that is neither an image
    // by content nor by name is refused silently.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "all failed");
}

TEST(ImageLoader, UnreadableAndEmptyFilesLogAndReturnNull) {
    TempDir dir;
    std::string broken = dir.file("broken.png");
    // A correct PNG signature followed by filler: the file is recognised as a PNG, but there is
    // nothing valid to decode. The empty and the missing file have image extensions instead.
    // Unlike plain text, all three are expected to log an error.
    ASSERT_TRUE(writeFile(broken, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'x')));
    std::string empty = dir.file("empty.jpg");
    ASSERT_TRUE(writeFile(empty, ""));
    std::string missing = dir.file("missing.png");
    auto lines = childLog([&] {
        ImageLoader* loader = ImageLoader::instance();
        int width = 0, height = 0;
        ColorFormat format = kColorFormatNone;
        bool flag = false;
        for (const std::string& path : {broken, empty, missing}) {
            printf("load %s\n", loader->load(path, width, height, format, flag) ? "pixels" : "null");
            printf("info %s\n", loader->getImageInfo(path, width, height) ? "true" : "false");
        }
        std::string bytes = readFile(broken);
        std::vector<unsigned char> copy(bytes.begin(), bytes.end());
        printf("memory %s\n",
               loader->load(copy.data(), static_cast<unsigned>(copy.size()), width, height, format, flag)
                   ? "pixels"
                   : "null");
        printf("memory info %s\n",
               loader->getImageInfo(bytes.data(), bytes.size(), width, height) ? "true" : "false");
    });
    // Built in the order in which the child writes: the loader logs before it returns, so each
    // message comes ahead of the printed result. That makes four lines for each of the three paths
    // and four for the memory calls, 16 in all. The messages end in a space, which the tail
    // comparison needs, and the size query from memory has its own wording.
    std::vector<std::string> want;
    for (const std::string& path : {broken, empty, missing}) {
        want.push_back("image(" + path + ") load failed! ");
        want.push_back("load null");
        want.push_back("image(" + path + ") load failed! ");
        want.push_back("info false");
    }
    want.push_back("image load failed! ");
    want.push_back("memory null");
    want.push_back("image data load failed! ");
    want.push_back("memory info false");
    // The logger's own start line comes first unless an earlier test in
    // this process already configured the logger.
    if (!lines.empty() && lines[0].find("Logger init") != std::string::npos) {
        lines.erase(lines.begin());
    }
    ASSERT_EQ(lines.size(), want.size()) << ::testing::PrintToString(lines);
    for (size_t i = 0; i < want.size(); ++i) {
        const std::string& line = lines[i];
        EXPECT_TRUE(endsWith(line, want[i])) << line << " / " << want[i];
        // Lines printed by the test itself carry no level, so the error tag is looked for only in
        // the loader's messages.
        if (want[i].find("failed!") != std::string::npos) {
            EXPECT_NE(line.find("[ERROR]"), std::string::npos) << line;
        }
    }
}

// Sizes come from the header: a PNG of a few hundred bytes that claims
// 65535 x 65535 pixels (16 GiB decoded) is refused before its pixels are
// decoded, within a 1 GB address space; the largest allowed side passes
// the size check.
TEST(ImageLoader, ImagesLargerThanTheTemplateLimitAreNotDecoded) {
    TempDir dir;
    struct Case {
        uint32_t width;
        uint32_t height;
        bool fits;
    };
    // The limit is 16384 for each side on its own. One pixel more in either direction is refused
    // even when the other side is 1, so a check of the total pixel count would not be enough. The
    // last row sits exactly on the limit and must pass.
    const Case cases[] = {{65535, 65535, false}, {16385, 1, false}, {1, 16385, false}, {16384, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const std::string bytes = TestUtil::pngWithSize(c.width, c.height);
        EXPECT_LT(bytes.size(), 300u);
        const std::string path = dir.file("big.png");
        ASSERT_TRUE(writeFile(path, bytes));
        auto result = runInChild([&] {
            // The limit is 1,024,000,000 bytes, far below the 16 GiB the largest case would need.
            // It applies to the child, so the test process keeps its own address space. Exit code
            // 10 means that the limit could not be set and lies outside the 0 to 7 used for the
            // checks.
            if (!TestUtil::limitAddressSpace(1000000ull * 1024)) {
                return 10;
            }
            ImageLoader* loader = ImageLoader::instance();
            int width = 0, height = 0;
            ColorFormat format = kColorFormatNone;
            bool flag = false;
            // Each check has its own bit: 1 for the size from the file, 2 for the size from
            // memory, 4 for pixels returned despite the limit. An exit code of 3 thus means that
            // both size queries went wrong.
            int code = 0;
            if (loader->getImageInfo(path, width, height) != c.fits)
                code |= 1;
            if (loader->getImageInfo(bytes.data(), bytes.size(), width, height) != c.fits)
                code |= 2;
            // Loading is tried only for refused sizes; for the one that fits, the size query alone
            // shows that the limit lets it through.
            if (!c.fits) {
                std::vector<unsigned char> copy(bytes.begin(), bytes.end());
                unsigned char* fromFile = loader->load(path, width, height, format, flag);
                unsigned char* fromMemory = loader->load(copy.data(), static_cast<unsigned>(copy.size()),
                                                         width, height, format, flag);
                if (fromFile || fromMemory)
                    code |= 4;
                free(fromFile);
                free(fromMemory);
            }
            // Flushed so that buffered output reaches the parent, which searches it for the
            // message about the limit.
            fflush(stdout);
            return code;
        });
        EXPECT_TRUE(result.exited) << "signal " << result.signal;
        EXPECT_EQ(result.exitCode, 0) << result.out;
        // The message must appear when the size is refused and must be absent when it fits; the
        // comparison covers both directions.
        EXPECT_EQ(result.out.find("larger than 16384 per side") != std::string::npos, !c.fits) << result.out;
    }
}

// Saving takes RGBA with the top row first, unlike loading, which returns BGRA with the bottom row
// first, so loader output cannot be passed on unchanged. Plain red reveals swapped channels but
// not a flipped picture; the pattern in the second half does that.
TEST(ImageLoader, SaveToPngReadsBackWithFfmpeg) {
    TempDir dir;
    // Opaque red.
    std::vector<unsigned char> red(8 * 4 * 4);
    for (size_t i = 0; i < red.size(); i += 4) {
        red[i] = 255;
        red[i + 1] = 0;
        red[i + 2] = 0;
        red[i + 3] = 255;
    }
    std::string redFile = dir.file("red.png");
    ASSERT_TRUE(ImageLoader::instance()->saveToPng(red.data(), 8, 4, 8 * 4, redFile));
    Picture readBack = ffmpegDecode(dir, redFile);
    ASSERT_EQ(readBack.width, 8);
    ASSERT_EQ(readBack.height, 4);
    EXPECT_EQ(readBack.rgba, std::vector<uint8_t>(red.begin(), red.end()));

    // A translucent pattern in rows with padding; the first row is the top.
    const int width = 11, height = 6, pitch = width * 4 + 12;
    std::string pattern = makePattern(width, height, 4);
    // The padding is filled with a value that would show up in the picture if the pitch were
    // ignored: rows start every 56 bytes, not every 44, so the second row would begin 12 bytes too
    // early.
    std::vector<unsigned char> padded(static_cast<size_t>(pitch) * height, 0xEE);
    for (int y = 0; y < height; ++y)
        memcpy(&padded[y * pitch], &pattern[y * width * 4], width * 4);
    std::string patternFile = dir.file("pattern.png");
    ASSERT_TRUE(ImageLoader::instance()->saveToPng(padded.data(), width, height, pitch, patternFile));
    readBack = ffmpegDecode(dir, patternFile);
    ASSERT_EQ(readBack.width, width);
    EXPECT_EQ(readBack.rgba, std::vector<uint8_t>(pattern.begin(), pattern.end()));
    // The caller's buffer is left as it was.
    EXPECT_EQ(memcmp(&padded[0], &pattern[0], width * 4), 0);
}

// One bad argument at a time, with the others valid. Four pixels need 16 bytes a row, so a pitch
// of 15 is one byte short. A missing target folder is not created; saving returns false.
TEST(ImageLoader, SaveToPngRefusesBadInput) {
    TempDir dir;
    std::vector<unsigned char> pixels(4 * 4 * 4, 0);
    ImageLoader* loader = ImageLoader::instance();
    EXPECT_FALSE(loader->saveToPng(nullptr, 4, 4, 16, dir.file("a.png")));
    EXPECT_FALSE(loader->saveToPng(pixels.data(), 0, 4, 16, dir.file("b.png")));
    EXPECT_FALSE(loader->saveToPng(pixels.data(), 4, -1, 16, dir.file("c.png")));
    EXPECT_FALSE(loader->saveToPng(pixels.data(), 4, 4, 15, dir.file("d.png")));
    EXPECT_FALSE(loader->saveToPng(pixels.data(), 4, 4, 16, dir.file("no-such-folder/e.png")));
}

TEST(ImageLoader, ConvertPixelCopiesFourBytesAPixel) {
    // The target has 4 bytes more than the 5 x 3 x 4 = 60 to be copied, filled with 0xAB, so that
    // a write up to the end of the buffer is noticed.
    std::vector<unsigned char> src(5 * 3 * 4), dst(5 * 3 * 4 + 4, 0xAB);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<unsigned char>(i * 7);
    // Steps of 7 give 60 different byte values even after wrapping at 256, so a shifted or
    // reordered copy cannot match. The last argument is 3 here, and still four bytes are copied
    // for each pixel.
    ImageLoader::instance()->convertPixel(dst.data(), src.data(), 5, 3, 3);
    EXPECT_TRUE(std::equal(src.begin(), src.end(), dst.begin()));
    EXPECT_EQ(dst.back(), 0xAB);
}

// Fixes the numeric values of the enumerators, so inserting or reordering one fails here. The
// second half checks that a fresh record owns no pixels and is neither loaded nor loading.
TEST(MediaRecords, CodesAndPixelRecordDefaults) {
    EXPECT_EQ(kColorFormatNone, 0);
    EXPECT_EQ(kColorFormatRGB, 1);
    EXPECT_EQ(kColorFormatRGBA, 2);
    EXPECT_EQ(kColorFormatYUV420P, 3);
    EXPECT_EQ(kAVFileTypeVideo, 1);
    EXPECT_EQ(kAVFileTypeImage, 2);
    EXPECT_EQ(kAVFileTypeImageSequence, 3);
    EXPECT_EQ(kAVFileTypeGif, 4);
    EXPECT_EQ(kAVFileTypeVideoSequence, 5);
    auto data = std::make_shared<QKPixelData>();
    EXPECT_EQ(data->pixels, nullptr);
    EXPECT_FALSE(data->loaded);
    EXPECT_FALSE(data->loading);
    EXPECT_EQ(data->width, 0);
    EXPECT_EQ(data->height, 0);
    EXPECT_EQ(data->byteSize, 0);
    EXPECT_EQ(data->format, kColorFormatNone);
    EXPECT_FALSE(data->bottomUp);
    EXPECT_EQ(data->time.seconds(), 0.0);
    EXPECT_EQ(data->time.fps(), 30.0);
    // The record frees its pixels (checked by the leak checker).
    data->pixels = static_cast<unsigned char*>(malloc(64));
    // Dropping the last reference destroys the record, which must then release the pixels. They
    // come from malloc, as the loader's own buffers do.
    data.reset();
}
