/*
 * Exercises an H.264 writer and the encoder under it, from single encoder calls up to files that
 * are read back and decoded. Synthetic frames serve as input and as reference: a frame number
 * picks the picture, so output can be compared with a regenerated frame. A full writer run goes
 * through settings, addVideoInput, start, the frame calls and close, and the file is inspected
 * after the close. The texture read-back function is shared state outside the writers, so the
 * cases that replace it do so for a scope and put the previous one back.
 */
#include <gtest/gtest.h>

#include <sched.h>

#include <map>

#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLTextureReader.h"
#include "Media/NVMediaWriter.h"
#include "Media/NvPipeStandIn.h"
#include "MediaTestHelpers.h"
#include "support/GLTestFixture.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

namespace {

// Both sides are even because 4:2:0 chroma halves each of them; an encoder width of 161 is
// expected to be refused further down.
constexpr int kW = 160;
constexpr int kH = 120;
// At 25 frames per second this is two seconds, enough for a second key frame at frame 25.
constexpr int kFrames = 50;

// A read-back double: "texture" n is synthetic frame n.
bool syntheticTexture(uint32_t texture, uint32_t target, uint32_t width, uint32_t height, uint8_t* rgba) {
    // 0x0DE1 is GL_TEXTURE_2D. Texture 0 is refused because the numbering is shifted by one:
    // texture 1 is frame 0, and 0 would ask for frame -1.
    if (target != 0x0DE1 || texture == 0)
        return false;
    std::vector<uint8_t> frame = MediaTest::makeFrame(static_cast<int>(width), static_cast<int>(height),
                                                      static_cast<int>(texture - 1));
    // Copies the whole frame with no bound of its own, so the caller's buffer must hold width *
    // height * 4 bytes.
    std::copy(frame.begin(), frame.end(), rgba);
    return true;
}

// Installs a texture reader for the life of a block. Locals are destroyed in reverse order, so a
// scope declared before a writer still has its reader in place while that writer is torn down.
class ReaderScope {
public:
    // The setter hands back the reader it replaces, which is kept so that nested or later scopes
    // find the earlier state again.
    explicit ReaderScope(NvPipeTextureReader reader) : mPrevious(NvPipe_SetTextureReader(reader)) {}
    ~ReaderScope() { NvPipe_SetTextureReader(mPrevious); }

private:
    NvPipeTextureReader mPrevious;
};

// Offsets of NAL units (after their start codes) with their types.
std::vector<std::pair<size_t, int>> nalUnits(const std::string& data) {
    std::vector<std::pair<size_t, int>> units;
    // The bound leaves room for the byte after the start code, so a start code at the very end
    // yields no unit. Four-byte start codes match through their last three bytes: 0 0 0 1 0x67
    // matches at i = 1 and gives offset 4, type 7.
    for (size_t i = 0; i + 3 < data.size(); ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            // The low five bits of the first byte hold the unit type: 0x65 & 0x1F is 5, a slice of
            // a key frame.
            units.emplace_back(i + 3, static_cast<uint8_t>(data[i + 3]) & 0x1F);
            // Together with the loop's own step this moves three bytes on, to the byte after the
            // start code.
            i += 2;
        }
    }
    return units;
}

}  // namespace

// Runs the raw-stream mode from end to end with the texture double, then checks the result three
// ways: by its NAL units, by what a probe reports and by decoded pixels.
TEST(NVMediaWriter, RawStreamFromTextures) {
    ReaderScope scope(syntheticTexture);
    TestUtil::TempDir dir;
    std::string path = dir.file("out.mp4.h264");
    {
        NVMediaWriter writer(path.c_str());
        EXPECT_EQ(writer.type(), NV_MEDIA_WRITER);
        writer.setBitrateControl(0.25f);
        writer.setGPUIndex(0);
        // With this flag set the writer puts out a bare H.264 stream; the cases that leave it
        // unset run in container mode.
        writer.setEnableMux(true);
        int error = -1;
        ASSERT_TRUE(writer.addVideoInput(kW, kH, 25.0f, &error));
        EXPECT_EQ(error, 0);
        // 160 * 120 pixels * 25 frames * 0.25 bits per pixel is 120000 bits per second, so the
        // factor has to be set before the input is added.
        EXPECT_EQ(writer.bitRate(), 120000u);
        ASSERT_TRUE(writer.start());
        for (int i = 0; i < kFrames; ++i) {
            // Texture i + 1 makes the double deliver frame i.
            ASSERT_EQ(writer.writeVideoFrameData(static_cast<unsigned>(i + 1), i, 25), 0) << "frame " << i;
        }
        // The stream description is read after this call, so close has to leave it in place until
        // the writer is destroyed.
        EXPECT_EQ(writer.close(), 0);

        // The stream description carries SPS and PPS as extradata.
        const std::vector<uint8_t>& params = writer.sequenceParams();
        ASSERT_GE(params.size(), 8u);
        std::string header(params.begin(), params.end());
        auto units = nalUnits(header);
        ASSERT_GE(units.size(), 2u);
        // Type 7 is the SPS and type 8 the PPS, which refers to an SPS and so comes after it.
        EXPECT_EQ(units[0].second, 7);
        EXPECT_EQ(units[1].second, 8);
        AVCodecParameters* par = writer.videoStream()->codecpar;
        EXPECT_EQ(par->extradata_size, static_cast<int>(params.size()));
        EXPECT_EQ(par->codec_id, AV_CODEC_ID_H264);
        // 66 is the plain Baseline number. The probe below names the profile Constrained Baseline,
        // which H.264 signals by a constraint flag beside the same number.
        EXPECT_EQ(par->profile, 66);
    }

    // The raw stream decodes on its own: parameter sets are in band.
    std::string data = TestUtil::readFile(path);
    auto units = nalUnits(data);
    int sps = 0;
    for (const auto& unit : units) {
        // The comparison binds tighter than +=, so each unit adds 0 or 1.
        sps += unit.second == 7;
    }
    EXPECT_EQ(sps, 2);  // one per key frame
    ASSERT_FALSE(units.empty());
    // A decoder starting at the first byte needs the SPS before any slice.
    EXPECT_EQ(units[0].second, 7);

    auto stream = MediaTest::probeStream(path, "v:0", true);
    EXPECT_EQ(stream["codec_name"], "h264");
    EXPECT_EQ(stream["profile"], "Constrained Baseline");
    EXPECT_EQ(stream["pix_fmt"], "yuv420p");
    EXPECT_EQ(stream["width"], std::to_string(kW));
    EXPECT_EQ(stream["height"], std::to_string(kH));
    // A raw stream stores no frame count, so this number comes from reading the frames.
    EXPECT_EQ(stream["nb_read_frames"], std::to_string(kFrames));
    std::vector<int> keys = MediaTest::keyFrames(path);
    ASSERT_EQ(keys.size(), static_cast<size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        // Of the 50 frames, 0 and 25 are key frames, which matches the two SPS counted above.
        EXPECT_EQ(keys[i], i % 25 == 0 ? 1 : 0) << "frame " << i;
    }
    std::vector<uint8_t> decoded = MediaTest::decodeRgba(path);
    size_t frameBytes = static_cast<size_t>(kW) * kH * 4;
    // Fatal on purpose: the loop below indexes by frame, and a short decode would take it past the
    // end. One frame is 160 * 120 * 4 = 76800 bytes.
    ASSERT_EQ(decoded.size(), frameBytes * kFrames);
    for (int i = 0; i < kFrames; ++i) {
        std::vector<uint8_t> input = MediaTest::makeFrame(kW, kH, i);
        // Lossy coding and halved chroma rule out equal bytes, so each frame has to come close
        // enough to its own input.
        EXPECT_GT(MediaTest::psnrRgb(input.data(), &decoded[frameBytes * i], kW, kH), 35.0) << "frame " << i;
    }
}

// Each block sets up one way to fail and checks at which call it surfaces. Error variables start
// at a value other than the expected one, so a call that leaves them untouched is noticed.
TEST(NVMediaWriter, Failures) {
    TestUtil::TempDir dir;
    {
        // No read-back installed: an honest per-frame failure.
        ReaderScope scope(nullptr);
        NVMediaWriter writer(dir.file("a.h264").c_str());
        writer.setEnableMux(true);
        int error = -1;
        ASSERT_TRUE(writer.addVideoInput(kW, kH, 25.0f, &error));
        // The input was added without trouble, so a missing reader shows up per frame, as this
        // call's return value.
        EXPECT_EQ(writer.writeVideoFrameData(1u, 0, 25), 20021);
        // 16 bytes are far short of a 160x120 frame, so the pixel overload has to refuse before it
        // reads a picture from them.
        unsigned char pixels[16] = {0};
        EXPECT_EQ(writer.writeVideoFrameData(pixels, 0, 25, &error), -1);
        // A second encoder is refused.
        error = 0;
        EXPECT_FALSE(writer.addVideoInput(kW, kH, 25.0f, &error));
        EXPECT_EQ(error, 20020);
    }
    {
        NVMediaWriter writer(dir.file("b.h264").c_str());
        // Index 1 is taken without complaint here; the refusal comes when the input is added and
        // the encoder is needed.
        writer.setGPUIndex(1);
        int error = 0;
        EXPECT_FALSE(writer.addVideoInput(kW, kH, 25.0f, &error));
        EXPECT_EQ(error, 20020);
        // No encoder came into being, so the reason for a failed creation is asked for with a null
        // handle.
        EXPECT_NE(std::string(NvPipe_GetError(nullptr)).find("GPU"), std::string::npos);
    }
    {
        // The raw file cannot be opened: frames and close report it.
        ReaderScope scope(syntheticTexture);
        // The directory does not exist in the fresh temporary one, yet adding the input still
        // succeeds, so callers learn of the bad path from the later calls.
        NVMediaWriter writer(dir.file("missing/c.h264").c_str());
        writer.setEnableMux(true);
        int error = -1;
        ASSERT_TRUE(writer.addVideoInput(kW, kH, 25.0f, &error));
        EXPECT_NE(writer.writeVideoFrameData(1u, 0, 25), 0);
        EXPECT_NE(writer.close(), 0);
    }
    {
        // Container mode has no header to write a trailer to.
        NVMediaWriter writer(dir.file("d.h264").c_str());
        int error = -1;
        ASSERT_TRUE(writer.addVideoInput(kW, kH, 25.0f, &error));
        // Starting reports success although no header has been written, which leaves close as the
        // call that tells the caller.
        EXPECT_TRUE(writer.start());
        EXPECT_NE(writer.close(), 0);
    }
}

TEST(NVMediaWriter, NaluTypes) {
    // The expected numbers are the writer's own classes, not H.264 unit types. 0x61, 0x41 and 0x01
    // all carry unit type 1 in their low five bits but give 1, -1 and 2, so the bits above the
    // type count as well.
    struct Case {
        std::vector<unsigned char> bytes;
        int type;
    } cases[] = {
        {{0, 0, 1, 0x65, 0x88}, 0},
        {{0, 0, 0, 1, 0x67, 0x42}, 3},
        {{0, 0, 1, 0x68, 0}, 3},
        {{0, 0, 0, 1, 0x61, 0}, 1},
        {{0, 0, 1, 0x01, 0}, 2},
        {{0, 0, 1, 0x41, 0}, -1},
        {{0, 0, 1}, -1},
        {{0, 0, 0, 1}, -1},
    };
    for (const auto& c : cases) {
        // The length passed in has to bound the search: a start code with nothing after it gives
        // -1 instead of a read past the end.
        EXPECT_EQ(NVMediaWriter::getNaluType(c.bytes.data(), static_cast<int>(c.bytes.size())), c.type);
    }
    EXPECT_EQ(NVMediaWriter::getNaluType(nullptr, 0), -1);
}

TEST(NvPipeStandIn, EncodePixelsAndErrors) {
    // Creation refuses a request for HEVC, and below it a width of 161, which cannot be halved for
    // chroma.
    EXPECT_EQ(NvPipe_CreateEncoder(NVPIPE_RGBA32, NVPIPE_HEVC, NVPIPE_LOSSY, 100000, 25000, kW, kH, 0),
              nullptr);
    EXPECT_EQ(NvPipe_CreateEncoder(NVPIPE_RGBA32, NVPIPE_H264, NVPIPE_LOSSY, 100000, 25000, 161, kH, 0),
              nullptr);
    EXPECT_STRNE(NvPipe_GetError(nullptr), "");

    NvPipe* nvp = NvPipe_CreateEncoder(NVPIPE_RGBA32, NVPIPE_H264, NVPIPE_LOSSY, 200000, 25000, kW, kH, 0);
    ASSERT_NE(nvp, nullptr);
    std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 4);
    TestUtil::TempDir dir;
    std::string raw;
    for (int i = 0; i < 10; ++i) {
        std::vector<uint8_t> frame = MediaTest::makeFrame(kW, kH, i);
        // Zero latency: every frame comes back at once, the first with SPS.
        uint64_t size =
            NvPipe_EncodePixels(nvp, frame.data(), kW * 4, out.data(), out.size(), kW, kH, i == 5);
        ASSERT_GT(size, 0u) << "frame " << i;
        // The output buffer is reused for every frame, so just the first size bytes belong to this
        // one.
        std::string bytes(out.begin(), out.begin() + static_cast<long>(size));
        auto units = nalUnits(bytes);
        bool key = false;
        for (const auto& u : units)
            key = key || u.second == 5;
        // Type 5 units are key frame slices. They are expected in the opening frame and where the
        // last argument forces one, at i == 5.
        EXPECT_EQ(key, i == 0 || i == 5) << "frame " << i;
        // Frames joined end to end form a valid raw stream, which is written out and counted at
        // the end of the test.
        raw += bytes;
    }
    // Too small an output buffer and a wrong size fail with a reason.
    std::vector<uint8_t> frame = MediaTest::makeFrame(kW, kH, 0);
    // Four bytes cannot hold even a start code and a unit header byte. The result is 0, and the
    // reason is kept with this encoder.
    EXPECT_EQ(NvPipe_EncodePixels(nvp, frame.data(), kW * 4, out.data(), 4, kW, kH, true), 0u);
    EXPECT_STRNE(NvPipe_GetError(nvp), "");
    EXPECT_EQ(NvPipe_EncodePixels(nvp, frame.data(), kW * 4, out.data(), out.size(), kW / 2, kH, false), 0u);
    NvPipe_Destroy(nvp);
    // Destroying a null handle has to be harmless.
    NvPipe_Destroy(nullptr);

    ASSERT_TRUE(TestUtil::writeFile(dir.file("pixels.h264"), raw));
    auto stream = MediaTest::probeStream(dir.file("pixels.h264"), "v:0", true);
    // The two failed calls were not appended to the data, so ten frames remain.
    EXPECT_EQ(stream["nb_read_frames"], "10");
}

// The encoder cuts a frame into slices, one per thread: on two CPUs or
// fewer it keeps to one slice, with more it takes several.
TEST(NvPipeStandIn, SlicesFollowTheAllowedCpus) {
    // Process id 0 means the calling thread. Its mask is saved here because the loop narrows it
    // and must put it back.
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
    // The CPUs are collected by number since a restricted process may be allowed, say, 4 to 7 and
    // not 0.
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &before)) {
            cpus.push_back(cpu);
        }
    }
    constexpr uint32_t kWidth = 320;
    constexpr uint32_t kHeight = 240;  // 7 pairs of macroblock rows
    std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 4);
    const std::vector<uint8_t> frame = MediaTest::makeFrame(kWidth, kHeight, 3);
    for (const size_t allowed : {size_t{1}, size_t{2}, size_t{3}, size_t{6}}) {
        // A machine with fewer CPUs skips the larger cases instead of failing them.
        if (allowed > cpus.size()) {
            continue;
        }
        SCOPED_TRACE(std::to_string(allowed) + " CPUs");
        cpu_set_t some;
        CPU_ZERO(&some);
        for (size_t i = 0; i < allowed; ++i) {
            CPU_SET(cpus[i], &some);
        }
        // The mask is narrow just while the encoder is created, so the slice count has to be
        // settled at creation and not at the first frame.
        ASSERT_EQ(sched_setaffinity(0, sizeof(some), &some), 0);
        NvPipe* nvp =
            NvPipe_CreateEncoder(NVPIPE_RGBA32, NVPIPE_H264, NVPIPE_LOSSY, 400000, 25000, kWidth, kHeight, 0);
        // Restored before the encoder is checked: a fatal check returns from the test, and a mask
        // still narrowed would carry over into later tests on this thread.
        ASSERT_EQ(sched_setaffinity(0, sizeof(before), &before), 0);
        ASSERT_NE(nvp, nullptr);
        // A key frame is forced so that its slices have type 5, the type counted below.
        const uint64_t size =
            NvPipe_EncodePixels(nvp, frame.data(), kWidth * 4, out.data(), out.size(), kWidth, kHeight, true);
        NvPipe_Destroy(nvp);
        ASSERT_GT(size, 0u);
        int slices = 0;
        for (const auto& unit : nalUnits(std::string(out.begin(), out.begin() + static_cast<long>(size)))) {
            slices += unit.second == 5 ? 1 : 0;
        }
        if (allowed <= 2) {
            EXPECT_EQ(slices, 1);
        } else {
            // The exact number is left open; more than one slice is what matters from three CPUs
            // up.
            EXPECT_GT(slices, 1);
        }
    }
}

// Converting one frame ahead of encoding, into picture buffers at any
// address, gives the bytes of the one-step call; chroma rows of 101 and 17
// bytes are not a multiple of any SIMD width.
TEST(NvPipeStandIn, ConvertThenEncodeEqualsEncodePixels) {
    struct Size {
        uint32_t width;
        uint32_t height;
    };
    // Half of 202 is 101 and half of 34 is 17, which gives the odd chroma rows.
    for (const Size size : {Size{kW, kH}, Size{202, 118}, Size{34, 66}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const int w = static_cast<int>(size.width);
        const int h = static_cast<int>(size.height);
        // Two encoders with equal settings, because each frame depends on those before it; one
        // shared encoder would mix the histories of the two paths.
        NvPipe* once = NvPipe_CreateEncoder(NVPIPE_RGBA32, NVPIPE_H264, NVPIPE_LOSSY, 300000, 25000,
                                            size.width, size.height, 0);
        NvPipe* split = NvPipe_CreateEncoder(NVPIPE_RGBA32, NVPIPE_H264, NVPIPE_LOSSY, 300000, 25000,
                                             size.width, size.height, 0);
        ASSERT_NE(once, nullptr);
        ASSERT_NE(split, nullptr);
        const uint64_t pictureBytes = NvPipe_PictureBytes(split);
        // One full luma plane and two quarter-size chroma planes: 160 * 120 * 3 / 2 = 28800 bytes.
        // The encoder may ask for more than that.
        ASSERT_GE(pictureBytes, static_cast<uint64_t>(w) * h * 3 / 2);
        std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4 + 4096);
        constexpr int kFrames = 8;
        // Two pictures in flight, their buffers starting 0 to 3 bytes past an
        // allocation.
        std::vector<std::vector<uint8_t>> pictures(2, std::vector<uint8_t>(pictureBytes + 3));
        // The same i gives the same address for converting and encoding. Buffer 0 is used at
        // offsets 0 and 2, buffer 1 at 1 and 3: frame 5 sits in buffer 1, one byte in.
        auto picture = [&](int i) { return pictures[static_cast<size_t>(i % 2)].data() + i % 4; };
        // Returns a temporary, which lives until the end of the full expression and so through the
        // call that reads its data.
        auto pixels = [&](int i) { return MediaTest::makeFrame(w, h, i * 7); };
        // Frame 0 is converted ahead of the loop, so that each pass finds picture i ready and
        // converts i + 1 into the other buffer.
        ASSERT_TRUE(NvPipe_ConvertPixels(split, pixels(0).data(), size.width * 4, picture(0), size.width,
                                         size.height));
        for (int i = 0; i < kFrames; ++i) {
            if (i + 1 < kFrames) {
                ASSERT_TRUE(NvPipe_ConvertPixels(split, pixels(i + 1).data(), size.width * 4, picture(i + 1),
                                                 size.width, size.height));
            }
            const uint64_t expected = NvPipe_EncodePixels(once, pixels(i).data(), size.width * 4, out.data(),
                                                          out.size(), size.width, size.height, i == 3);
            ASSERT_GT(expected, 0u) << "frame " << i;
            // Copied out now because the second encoder writes into the same buffer.
            const std::string oneStep(out.begin(), out.begin() + static_cast<long>(expected));
            const uint64_t got = NvPipe_EncodePicture(split, picture(i), out.data(), out.size(), size.width,
                                                      size.height, i == 3);
            ASSERT_EQ(got, expected) << "frame " << i;
            // Compared as a plain condition, so that a mismatch does not print two binary strings.
            EXPECT_TRUE(std::string(out.begin(), out.begin() + static_cast<long>(got)) == oneStep)
                << "frame " << i;
        }
        NvPipe_Destroy(once);
        NvPipe_Destroy(split);
    }
}

// Every converter gives the picture of the first, and a picture copied to a
// buffer at another address encodes to the same frame.
TEST(NvPipeStandIn, ConvertersAndCopiedPicturesEqualTheFirstConverter) {
    constexpr uint32_t w = 202;
    constexpr uint32_t h = 118;
    // The picture as the first frame of a fresh encoder.
    auto encoded = [](const uint8_t* picture) {
        // A new encoder for each picture leaves no earlier frame to influence the bytes, so equal
        // pictures must give equal output.
        NvPipe* nvp = NvPipe_CreateEncoder(NVPIPE_RGBA32, NVPIPE_H264, NVPIPE_LOSSY, 300000, 25000, w, h, 0);
        std::vector<uint8_t> out(w * h * 4 + 4096);
        const uint64_t size = NvPipe_EncodePicture(nvp, picture, out.data(), out.size(), w, h, true);
        NvPipe_Destroy(nvp);
        // A failed encode has size 0 and gives an empty string, which the check on the first
        // picture rules out as a reference.
        return std::string(out.begin(), out.begin() + static_cast<long>(size));
    };
    NvPipe* nvp = NvPipe_CreateEncoder(NVPIPE_RGBA32, NVPIPE_H264, NVPIPE_LOSSY, 300000, 25000, w, h, 0);
    ASSERT_NE(nvp, nullptr);
    EXPECT_FALSE(NvPipe_SetConverters(nvp, 0));
    // Three converters make 0, 1 and 2 the valid numbers; 3 and -1 are refused at the end of the
    // test.
    ASSERT_TRUE(NvPipe_SetConverters(nvp, 3));
    const size_t bytes = NvPipe_PictureBytes(nvp);
    const std::vector<uint8_t> frame = MediaTest::makeFrame(w, h, 5);
    std::vector<uint8_t> first(bytes);
    ASSERT_TRUE(NvPipe_ConvertPixels(nvp, frame.data(), w * 4, first.data(), w, h));
    const std::string expected = encoded(first.data());
    ASSERT_FALSE(expected.empty());
    for (int converter : {1, 2}) {
        SCOPED_TRACE(converter);
        // Seven spare bytes cover the offsets used: 3 for the converted picture, and 2 or 4 for
        // the copy. Source and copy thus start at different offsets.
        std::vector<uint8_t> picture(bytes + 7);
        std::vector<uint8_t> copied(bytes + 7);
        ASSERT_TRUE(NvPipe_ConvertPixelsWith(nvp, converter, frame.data(), w * 4, picture.data() + 3, w, h));
        ASSERT_TRUE(NvPipe_CopyPicture(nvp, picture.data() + 3, copied.data() + converter * 2));
        // Encodes the copy, so one comparison covers both the converter and the copying.
        EXPECT_TRUE(encoded(copied.data() + converter * 2) == expected);
    }
    EXPECT_FALSE(NvPipe_ConvertPixelsWith(nvp, 3, frame.data(), w * 4, first.data(), w, h));
    EXPECT_FALSE(NvPipe_ConvertPixelsWith(nvp, -1, frame.data(), w * 4, first.data(), w, h));
    EXPECT_FALSE(NvPipe_CopyPicture(nvp, nullptr, first.data()));
    NvPipe_Destroy(nvp);
}

// Feeds each step one bad argument at a time, then shows that the same encoder still works.
TEST(NvPipeStandIn, ConvertAndEncodePictureErrors) {
    NvPipe* nvp = NvPipe_CreateEncoder(NVPIPE_RGBA32, NVPIPE_H264, NVPIPE_LOSSY, 200000, 25000, kW, kH, 0);
    ASSERT_NE(nvp, nullptr);
    std::vector<uint8_t> frame = MediaTest::makeFrame(kW, kH, 0);
    std::vector<uint8_t> picture(NvPipe_PictureBytes(nvp));
    std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 4);
    // The conversion leaves the error text alone: the encoding step may be
    // using it on another thread.
    EXPECT_FALSE(NvPipe_ConvertPixels(nvp, frame.data(), kW * 4, picture.data(), kW / 2, kH));
    // A stride of 320 bytes is shorter than a row of 160 pixels at 4 bytes, which is 640.
    EXPECT_FALSE(NvPipe_ConvertPixels(nvp, frame.data(), kW * 2, picture.data(), kW, kH));
    EXPECT_FALSE(NvPipe_ConvertPixels(nvp, nullptr, kW * 4, picture.data(), kW, kH));
    EXPECT_FALSE(NvPipe_ConvertPixels(nvp, frame.data(), kW * 4, nullptr, kW, kH));
    EXPECT_FALSE(NvPipe_ConvertPixels(nullptr, frame.data(), kW * 4, picture.data(), kW, kH));
    // This holds only ahead of the failing encodes below, which do set the text.
    EXPECT_STREQ(NvPipe_GetError(nvp), "");
    EXPECT_EQ(NvPipe_PictureBytes(nullptr), 0u);

    ASSERT_TRUE(NvPipe_ConvertPixels(nvp, frame.data(), kW * 4, picture.data(), kW, kH));
    EXPECT_EQ(NvPipe_EncodePicture(nvp, picture.data(), out.data(), out.size(), kW, kH * 2, false), 0u);
    EXPECT_STRNE(NvPipe_GetError(nvp), "");
    EXPECT_EQ(NvPipe_EncodePicture(nvp, nullptr, out.data(), out.size(), kW, kH, false), 0u);
    EXPECT_EQ(NvPipe_EncodePicture(nvp, picture.data(), out.data(), 4, kW, kH, true), 0u);
    EXPECT_EQ(NvPipe_EncodePicture(nullptr, picture.data(), out.data(), out.size(), kW, kH, false), 0u);
    // After the failures the encoder still encodes.
    EXPECT_GT(NvPipe_EncodePicture(nvp, picture.data(), out.data(), out.size(), kW, kH, true), 0u);
    NvPipe_Destroy(nvp);
}

namespace {

// Reaches the container mode's packet cache, which no caller fills.
class CachingWriter : public NVMediaWriter {
public:
    explicit CachingWriter(const std::string& path) : NVMediaWriter(path.c_str()), mPath(path) {}
    // Opens the output and writes the header, then records the outcome in the base class's flag.
    // Without a header, closing in container mode reports an error.
    bool writeHeader() {
        if (avio_open(&mFormatCtx->pb, mPath.c_str(), AVIO_FLAG_WRITE) < 0)
            return false;
        mHeaderWritten = avformat_write_header(mFormatCtx, nullptr) >= 0;
        return mHeaderWritten;
    }
    // Wraps the bytes in a packet and queues it as a raw pointer. Nothing here frees it, so it is
    // left to the writer that owns the cache.
    void cache(const std::string& bytes, int64_t pts) {
        AVPacket* packet = av_packet_alloc();
        av_new_packet(packet, static_cast<int>(bytes.size()));
        std::copy(bytes.begin(), bytes.end(), packet->data);
        // Both times are equal because the frames are stored in the order they are shown.
        packet->pts = packet->dts = pts;
        packet->stream_index = videoStream()->index;
        mPacketCache.push_back(packet);
        // The count is kept apart from the container, so the two have to change together.
        ++mCachedPacketCount;
    }

private:
    std::string mPath;
};

// Asks ffprobe for the presentation time of each video packet in file order; the csv option p=0
// drops the section name, leaving one number per line.
std::vector<double> packetTimes(const std::string& path) {
    std::string out = MediaTest::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                      "packet=pts_time", "-of", "csv=p=0", path});
    std::vector<double> times;
    for (const auto& line : TestUtil::splitLines(out))
        times.push_back(MediaTest::toDouble(line));
    return times;
}

}  // namespace

// Encodes three real frames, puts them into the cache by hand and lets close write them, then
// reads the packet times back from the file.
TEST(NVMediaWriter, FlushFrameCacheShiftsTheFirstPacket) {
    NvPipe* nvp = NvPipe_CreateEncoder(NVPIPE_RGBA32, NVPIPE_H264, NVPIPE_LOSSY, 120000, 25000, kW, kH, 0);
    ASSERT_NE(nvp, nullptr);
    std::vector<std::string> encoded;
    std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 4);
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> frame = MediaTest::makeFrame(kW, kH, i);
        uint64_t size = NvPipe_EncodePixels(nvp, frame.data(), kW * 4, out.data(), out.size(), kW, kH, false);
        encoded.emplace_back(out.begin(), out.begin() + static_cast<long>(size));
    }
    NvPipe_Destroy(nvp);

    // Three packets go in at 0, 0.04 and 0.08 s. The first is expected at 0.120, three frame times
    // of 0.04, while the others keep their times; a lone packet stays at 0.
    struct Case {
        int packets;
        double firstTime;
    } cases[] = {{3, 0.120}, {1, 0.0}};
    for (const auto& c : cases) {
        TestUtil::TempDir dir;
        std::string path = dir.file("cache.mkv");
        {
            CachingWriter writer(path);
            int error = -1;
            ASSERT_TRUE(writer.addVideoInput(kW, kH, 25.0f, &error));
            // The header has to come before the time base is read, since a muxer may replace the
            // stream's time base while writing it.
            ASSERT_TRUE(writer.writeHeader());
            // Packets in the stream's time base, one frame apart.
            AVRational tb = writer.videoStream()->time_base;
            // One frame lasts 1000/25000 s, or 0.04 s; in a time base of 1/1000 that is 40 ticks.
            int64_t tick = av_rescale_q(1, AVRational{1000, 25000}, tb);
            for (int i = 0; i < c.packets; ++i)
                writer.cache(encoded[i], i * tick);
            // Closing is what writes the cached packets, so the file can be probed only
            // afterwards.
            EXPECT_EQ(writer.close(), 0);
        }
        std::vector<double> times = packetTimes(path);
        ASSERT_EQ(times.size(), static_cast<size_t>(c.packets));
        EXPECT_NEAR(times[0], c.firstTime, 1e-6) << c.packets;
        for (int i = 1; i < c.packets; ++i)
            EXPECT_NEAR(times[i], i * 0.04, 1e-6);
    }
}

namespace {

class NVMediaWriterGL : public TestUtil::GLTestFixture {};

// Uploads synthetic frame n into the texture.
void fillTexture(unsigned int texture, int n) {
    std::vector<uint8_t> frame = MediaTest::makeFrame(kW, kH, n);
    OpenGLSuite* gl = Driver::GL();
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Replaces the contents only: the texture must already have storage of kW by kH.
    gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace

// Textures handed over are read back behind on the writer's own context
// and encoded in order, also where a frame read on the caller's thread
// comes between them; without a read context nothing is taken.
TEST_F(NVMediaWriterGL, TexturesHandedOverAreEncodedInOrder) {
    TestUtil::TempDir dir;
    const std::string path = dir.file("handed.mp4.h264");
    OpenGLSuite* gl = Driver::GL();
    {
        // This writer gets no read context, which sets it apart from the one further down.
        NVMediaWriter plain(dir.file("plain.mp4.h264").c_str());
        plain.setEnableMux(true);
        plain.setEncodeBehind(2);
        ASSERT_TRUE(plain.addVideoInput(kW, kH, 25.0f, nullptr));
        ASSERT_TRUE(plain.start());
        unsigned int texture = CreateTexture(kW, kH, true, nullptr);
        int error = -1;
        // A result of 0 with error 0 means the texture was not taken. It still belongs to the
        // caller, who can send the same frame through the ordinary call, as the next step does.
        EXPECT_EQ(plain.exchangeVideoTexture(texture, false, 0, 25, &error), 0u);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(plain.writeVideoFrameData(texture, 0, 25), 0);
        EXPECT_EQ(plain.close(), 0);
        gl->glDeleteTextures(1, &texture);
    }
    // Top row first, as the writer encodes: the texture holds the rows in GL
    // order, so they are read in reverse where the context can.
    const bool reverse = GLReadsRowsInReverse();
    {
        NVMediaWriter writer(path.c_str());
        writer.setEnableMux(true);
        writer.setEncodeBehind(2);
        writer.setConvertThreads(2);
        writer.setReadContext(context());
        ASSERT_TRUE(writer.addVideoInput(kW, kH, 25.0f, nullptr));
        ASSERT_TRUE(writer.start());
        unsigned int texture = CreateTexture(kW, kH, true, nullptr);
        for (int i = 0; i < kFrames; ++i) {
            // Rows uploaded bottom first where they are read in reverse.
            std::vector<uint8_t> frame = MediaTest::makeFrame(kW, kH, i);
            // Row y moves to kH - 1 - y, so row 0 lands in row 119; reading in reverse then gives
            // the upright picture.
            if (reverse) {
                std::vector<uint8_t> flipped(frame.size());
                const size_t row = static_cast<size_t>(kW) * 4;
                for (int y = 0; y < kH; ++y) {
                    std::copy(frame.begin() + y * row, frame.begin() + (y + 1) * row,
                              flipped.begin() + (kH - 1 - y) * row);
                }
                frame.swap(flipped);
            }
            gl->glBindTexture(GL_TEXTURE_2D, texture);
            gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
            gl->glBindTexture(GL_TEXTURE_2D, 0);
            if (i == kFrames / 2) {
                // Read here, after the frames handed over before it.
                unsigned int own = CreateTexture(kW, kH, true, nullptr);
                // Uploaded without flipping even if the context can read in reverse, because this
                // call has no argument for the row order.
                fillTexture(own, i);
                ASSERT_EQ(writer.writeVideoFrameData(own, i, 25), 0);
                gl->glDeleteTextures(1, &own);
                // No exchange took place, so the same texture is filled again for the next frame.
                continue;
            }
            int error = -1;
            // The writer keeps the texture handed over and returns another for the caller to fill.
            // The old name must not be touched afterwards, as its contents may still be waiting to
            // be read.
            const unsigned int next = writer.exchangeVideoTexture(texture, reverse, i, 25, &error);
            ASSERT_NE(next, 0u) << "frame " << i;
            EXPECT_EQ(error, 0);
            texture = next;
        }
        // Has to wait for the frames still being read and encoded behind; the decode below expects
        // all 50.
        EXPECT_EQ(writer.close(), 0);
        int error = 0;
        // After closing, 0 comes with an error set, which tells it apart from the case of a
        // missing read context.
        EXPECT_EQ(writer.exchangeVideoTexture(texture, false, kFrames, 25, &error), 0u);
        EXPECT_NE(error, 0) << "closed";
        // A refused texture stays alive and in the caller's hands, so it is deleted here.
        EXPECT_TRUE(gl->glIsTexture(texture));
        gl->glDeleteTextures(1, &texture);
    }
    std::vector<uint8_t> decoded = MediaTest::decodeRgba(path);
    const size_t frameBytes = static_cast<size_t>(kW) * kH * 4;
    ASSERT_EQ(decoded.size(), frameBytes * kFrames);
    for (int i = 0; i < kFrames; ++i) {
        std::vector<uint8_t> input = MediaTest::makeFrame(kW, kH, i);
        // The reference is the unflipped frame i, so this covers row order as well as frame order,
        // including frame 25, which took the other path.
        EXPECT_GT(MediaTest::psnrRgb(input.data(), &decoded[frameBytes * i], kW, kH), 35.0) << "frame " << i;
    }
}
