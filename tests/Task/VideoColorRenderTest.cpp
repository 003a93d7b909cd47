/*
 * Checks the engine's colour conversion by rendering generated clips and comparing the pixels with
 * ffmpeg's decode of the same file. For each frame size and clip, the test writes a template
 * folder, encodes the clip into its assets, renders the template into memory and lets ffmpeg
 * decode the clip to raw RGB. Both sides end up as packed RGBA buffers of kFrames frames, which
 * are compared frame by frame by PSNR. The template has to come first, because the clip is written
 * into the folder it creates.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Task/RenderTask.h"
#include "MediaChecks.h"
#include "TaskFixtures.h"
#include "Template/Config.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

namespace {

// The template's duration, ffmpeg's frame limit and both buffer sizes use this number, so they
// change together. It must stay within the 25 frames that makeClip encodes.
constexpr int kFrames = 3;

struct ClipCase {
    const char* title;
    // Filter that turns the RGB test picture into YCbCr, and the tags.
    const char* encodeFilter;
    std::vector<std::string> tags;
    // How ffmpeg is told to read the clip; empty: as the file says.
    const char* decodeFilter;
};

// The bt709 and bt709full entries differ in range alone, so a range error shows up apart from a
// matrix error.
const ClipCase kClips[] = {
    {"bt601", "scale=out_color_matrix=bt601:out_range=tv",
     {"-colorspace", "smpte170m", "-color_primaries", "smpte170m", "-color_trc", "smpte170m", "-color_range",
      "tv"},
     ""},
    {"bt709", "scale=out_color_matrix=bt709:out_range=tv",
     {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv"},
     ""},
    {"bt709full", "scale=out_color_matrix=bt709:out_range=pc",
     {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "pc"},
     ""},
    {"bt2020", "scale=out_color_matrix=bt2020:out_range=tv",
     {"-colorspace", "bt2020nc", "-color_primaries", "bt2020", "-color_trc", "bt2020-10", "-color_range",
      "tv"},
     ""},
    // Untagged: BT.601 below 720 lines, BT.709 from 720 up. ffmpeg itself
    // reads every untagged clip as BT.601, so it is told the matrix.
    {"untagged", nullptr, {}, nullptr},
};

// makeClip and decodeFilter both ask here, so an untagged clip is encoded and reference-decoded
// with the same matrix: 240 lines give bt601, 720 give bt709.
std::string untaggedMatrix(int height) {
    return height >= 720 ? "bt709" : "bt601";
}

// The clip made from testsrc2 (saturated colours, sharp edges).
void makeClip(const std::string& path, const ClipCase& clip, int width, int height) {
    // A null encodeFilter marks the untagged clip. At 720 lines its filter becomes
    // "scale=out_color_matrix=bt709:out_range=tv".
    const std::string filter =
        clip.encodeFilter ? clip.encodeFilter
                          : "scale=out_color_matrix=" + untaggedMatrix(height) + ":out_range=tv";
    // One second at rate 25 gives 25 frames. The low quantiser keeps coding loss small, so that a
    // colour error dominates the later comparison.
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                                         ":rate=25:duration=1",
                                     "-vf", filter + ",format=yuv420p", "-c:v", "libx264", "-preset",
                                     "ultrafast", "-qp", "10"};
    // ffmpeg applies options to the output that follows them, so the tags must stand before the
    // path.
    args.insert(args.end(), clip.tags.begin(), clip.tags.end());
    args.push_back(path);
    TestUtil::ffmpeg(args);
}

// RGBA frames of the clip as ffmpeg decodes it through the filter (empty:
// as the file says).
std::vector<unsigned char> ffmpegFrames(const std::string& path, std::string filter) {
    TestUtil::TempDir dir("orvanta-colour");
    const std::string out = dir.file("frames.rgb");
    // The comma chains the two filters, as in
    // "scale=in_color_matrix=bt601:in_range=tv,format=rgb24"; with an empty filter a leading comma
    // would be invalid.
    filter += filter.empty() ? "format=rgb24" : ",format=rgb24";
    TestUtil::ffmpeg({"-i", path, "-vf", filter, "-frames:v", std::to_string(kFrames), "-f", "rawvideo", "-pix_fmt",
                      "rgb24", out});
    const std::string bytes = TestUtil::readFile(out);
    // Three bytes per pixel grow to four: a 320 x 240 frame goes from 230400 to 307200 bytes. The
    // fill value makes alpha opaque, and the loop below writes the colour bytes around it.
    std::vector<unsigned char> rgba(bytes.size() / 3 * 4, 255);
    for (size_t i = 0, j = 0; i + 2 < bytes.size(); i += 3, j += 4) {
        rgba[j] = static_cast<unsigned char>(bytes[i]);
        rgba[j + 1] = static_cast<unsigned char>(bytes[i + 1]);
        rgba[j + 2] = static_cast<unsigned char>(bytes[i + 2]);
    }
    return rgba;
}

// Null and empty differ here: an empty filter is returned as it is and lets the file's tags
// decide, while null names the matrix explicitly.
std::string decodeFilter(const ClipCase& clip, int height) {
    return clip.decodeFilter ? clip.decodeFilter
                             : "scale=in_color_matrix=" + untaggedMatrix(height) + ":in_range=tv";
}

// One layer showing the clip over the whole frame.
std::string clipTemplate(int width, int height) {
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    // Anchor and position both get the centre, 160,120 for 320 x 240, so the clip lies unshifted
    // over the frame.
    const std::string cx = std::to_string(width / 2);
    const std::string cy = std::to_string(height / 2);
    const std::string frames = std::to_string(kFrames);
    return R"({"version": "2.0.0", "type": 1, "fps": 25, "main": "Main",
  "assets": [{"type": 1, "key": "clip", "name": "colour.mp4"}],
  "comps": [{"name": "Main", "size": [)" +
           w + ", " + h + R"(], "duration": )" + frames + R"(, "layers": [
    {"type": 1, "uuid": "clip", "source": "clip", "range": [0, )" +
           frames + R"(], "transform": {"a": [)" + cx + ", " + cy + R"(, 0], "p": [)" + cx + ", " + cy +
           R"(, 0]}}]}]})";
}

// The frames the engine renders of a template folder holding the clip.
std::vector<unsigned char> render(const std::string& folder, int width, int height) {
    const size_t frameBytes = static_cast<size_t>(width) * height * 4;
    RenderTask task(folder.c_str(), (TaskTest::scratchDir() + "unused.mp4").c_str(), nullptr);
    // An unreadable template yields an empty vector, which then stops expectFramesAbove at its
    // size check.
    if (!task.renderConfig() || task.renderConfig()->outputWidth() != width) {
        ADD_FAILURE() << "template not read";
        return {};
    }
    std::vector<unsigned char> frames(frameBytes * kFrames);
    task.setEnableOutputFile(false);
    task.setEnableVideoBuffer(true);
    // The task gets a bare pointer, so the vector must not be resized before start has returned.
    task.setVideoBuffer(frames.data(), frames.size());
    EXPECT_TRUE(task.start());
    return frames;
}

void expectFramesAbove(const std::vector<unsigned char>& frames, const std::vector<unsigned char>& reference,
                       int width, int height, double decibels) {
    const size_t frameBytes = static_cast<size_t>(width) * height * 4;
    // The sizes are asserted before any slicing, because the iterators below would otherwise run
    // past the end of a short buffer.
    ASSERT_EQ(reference.size(), frameBytes * kFrames);
    ASSERT_EQ(frames.size(), reference.size());
    for (int i = 0; i < kFrames; ++i) {
        // Copies out frame i: at 320 x 240, frame 1 is bytes 307200 up to 614400.
        const auto at = [&](const std::vector<unsigned char>& all) {
            return std::vector<uint8_t>(all.begin() + static_cast<std::ptrdiff_t>(frameBytes * i),
                                        all.begin() + static_cast<std::ptrdiff_t>(frameBytes * (i + 1)));
        };
        EXPECT_GE(MediaChecks::psnr(at(frames), at(reference)), decibels) << "frame " << i;
    }
}

}  // namespace

// A full-frame clip renders as ffmpeg decodes it, whatever matrix and range
// it was written with.
TEST(VideoColorRender, ClipMatchesFfmpegDecode) {
    // One size on each side of the 720-line limit, so the untagged clip is tried with both
    // matrices.
    const int sizes[][2] = {{320, 240}, {1280, 720}};
    for (const auto& size : sizes) {
        const int width = size[0];
        const int height = size[1];
        for (const ClipCase& clip : kClips) {
            // The height keeps the folders of the two sizes apart, as in "bt601-240" and
            // "bt601-720".
            const std::string name = std::string(clip.title) + "-" + std::to_string(height);
            SCOPED_TRACE(name);
            const std::string folder = TaskTest::writeTemplate("colour-" + name, clipTemplate(width, height));
            const std::string path = folder + "assets/colour.mp4";
            makeClip(path, clip, width, height);
            expectFramesAbove(render(folder, width, height), ffmpegFrames(path, decodeFilter(clip, height)),
                              width, height, 38.0);
        }
    }
}
