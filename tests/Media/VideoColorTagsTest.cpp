#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Media/FFMediaWriter.h"
#include "Media/FFTransparentVideoWriter.h"
#include "Media/NVMediaWriter.h"
#include "Media/NvPipeStandIn.h"
#include "MediaTestHelpers.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

namespace {

constexpr int kFrames = 5;

// Saturated colours over the whole frame: red across, green down, blue
// along the diagonal.
std::vector<uint8_t> colourFrame(int width, int height) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(x * 255 / (width - 1));
            p[1] = static_cast<uint8_t>(255 - y * 255 / (height - 1));
            p[2] = static_cast<uint8_t>((x + y) * 255 / (width + height - 2));
            p[3] = 255;
        }
    }
    return rgba;
}

// The read-back double of the encoder stand-in: every texture is colourFrame.
bool colourTexture(uint32_t, uint32_t, uint32_t width, uint32_t height, uint8_t* rgba) {
    std::vector<uint8_t> frame = colourFrame(static_cast<int>(width), static_cast<int>(height));
    std::copy(frame.begin(), frame.end(), rgba);
    return true;
}

// Writes kFrames colour frames through a writer; returns close()'s result.
int writeFrames(MediaWriter& writer, int width, int height) {
    int error = -1;
    EXPECT_TRUE(writer.addVideoInput(width, height, 25.0f, &error));
    EXPECT_TRUE(writer.start());
    std::vector<uint8_t> frame = colourFrame(width, height);
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_GE(writer.writeVideoFrameData(frame.data(), i, 25, &error), 0) << "frame " << i;
    }
    return writer.close();
}

int writeTextures(const std::string& path, int width, int height) {
    NvPipeTextureReader previous = NvPipe_SetTextureReader(colourTexture);
    NVMediaWriter writer(path.c_str());
    writer.setBitrateControl(1.0f);
    writer.setGPUIndex(0);
    writer.setEnableMux(true);
    int error = -1;
    EXPECT_TRUE(writer.addVideoInput(width, height, 25.0f, &error));
    EXPECT_TRUE(writer.start());
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_EQ(writer.writeVideoFrameData(1u, i, 25), 0) << "frame " << i;
    }
    const int result = writer.close();
    NvPipe_SetTextureReader(previous);
    return result;
}

// The numbers of the container's "colr" box: primaries, transfer, matrix
// and, for type nclx (MP4), the full-range flag; empty when there is none.
std::vector<int> colrBox(const std::string& path) {
    const std::string data = TestUtil::readFile(path);
    const size_t at = data.find("colrncl");
    if (at == std::string::npos || at + 15 > data.size()) {
        return {};
    }
    auto u16 = [&](size_t offset) {
        return (static_cast<uint8_t>(data[offset]) << 8) | static_cast<uint8_t>(data[offset + 1]);
    };
    const size_t base = at + 8;
    std::vector<int> values = {u16(base), u16(base + 2), u16(base + 4)};
    if (data[at + 7] == 'x') {
        values.push_back((static_cast<uint8_t>(data[base + 6]) >> 7) & 1);
    }
    return values;
}

struct WriterCase {
    const char* file;
    int width;
    int height;
    const char* matrix;  // ffprobe's color_space
    // The colr box (ISO/IEC 23091-2 numbers); empty: no box expected.
    std::vector<int> colr;
    std::function<int(const std::string&, int, int)> write;
};

int writeMedia(const std::string& path, int width, int height) {
    FFMediaWriter writer(path.c_str());
    return writeFrames(writer, width, height);
}

int writeTransparent(const std::string& path, int width, int height) {
    FFTransparentVideoWriter writer(path.c_str());
    return writeFrames(writer, width, height);
}

}  // namespace

// Every writer states BT.709 primaries and transfer, limited range, and the
// matrix it converted with: BT.601 below 720 lines, BT.709 from 720 up;
// WebM (VP8, whose pictures are BT.601) BT.601 at every size.
// Decoded as tagged, the output gives the frames written.
TEST(VideoColorTags, WritersStateWhatTheyWrite) {
    const WriterCase cases[] = {
        {"sd.mp4", 320, 240, "smpte170m", {1, 1, 6, 0}, writeMedia},
        {"hd.mp4", 1280, 720, "bt709", {1, 1, 1, 0}, writeMedia},
        {"hd.mov", 1280, 720, "bt709", {1, 1, 1}, writeTransparent},
        {"sd.webm", 320, 240, "smpte170m", {}, writeTransparent},
        {"hd.webm", 1280, 720, "smpte170m", {}, writeTransparent},
        {"hd.mp4.h264", 1280, 720, "bt709", {}, writeTextures},
    };
    TestUtil::TempDir dir;
    for (const WriterCase& row : cases) {
        SCOPED_TRACE(row.file);
        const std::string path = dir.file(row.file);
        ASSERT_EQ(row.write(path, row.width, row.height), 0);
        auto stream = MediaTest::probeStream(path, "v:0");
        EXPECT_EQ(stream["color_space"], row.matrix);
        EXPECT_EQ(stream["color_primaries"], "bt709");
        EXPECT_EQ(stream["color_transfer"], "bt709");
        EXPECT_EQ(stream["color_range"], "tv");
        if (!row.colr.empty()) {
            EXPECT_EQ(colrBox(path), row.colr);
        }

        const std::vector<uint8_t> input = colourFrame(row.width, row.height);
        const std::vector<uint8_t> decoded = MediaTest::decodeRgba(path);
        const size_t frameBytes = input.size();
        ASSERT_GE(decoded.size(), frameBytes);
        EXPECT_GT(MediaTest::psnrRgb(input.data(), decoded.data(), row.width, row.height), 38.0);
    }
}

// The HD picture really is BT.709: read as BT.601 it comes out shifted.
TEST(VideoColorTags, HdOutputIsBt709) {
    TestUtil::TempDir dir;
    const std::string path = dir.file("hd.mp4");
    ASSERT_EQ(writeMedia(path, 1280, 720), 0);
    const std::vector<uint8_t> input = colourFrame(1280, 720);
    TestUtil::TempDir out("orvanta-decode");
    const std::string raw = out.file("frame.rgba");
    MediaTest::run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-vf", "scale=in_color_matrix=bt601",
                    "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", raw});
    const std::string bytes = TestUtil::readFile(raw);
    ASSERT_EQ(bytes.size(), input.size());
    const double wrong = MediaTest::psnrRgb(input.data(), reinterpret_cast<const uint8_t*>(bytes.data()), 1280, 720);
    const std::vector<uint8_t> decoded = MediaTest::decodeRgba(path);
    const double right = MediaTest::psnrRgb(input.data(), decoded.data(), 1280, 720);
    EXPECT_GT(right, wrong + 6.0);
}
