/*
 * Makes test media by running ffmpeg and gives tests a reference to compare with. A name passed to
 * fixture() becomes a file in a temporary directory, and decoded() runs ffprobe and ffmpeg over
 * that file to get frame times and raw RGBA pixels. Both keep their results in function-local
 * statics, so later requests in the process run no command. readTexture() brings GL output into
 * the same byte layout, and maxDifference() reduces two such buffers to one number a test can
 * bound.
 */
#include "ProviderFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>

#include "GL/Driver.h"
#include "MediaTestHelpers.h"
#include "support/GLTestFixture.h"
#include "support/TestUtil.h"

using Orvanta::Core::Driver;

namespace ProviderTest {

namespace {

const std::vector<std::string> kFFmpeg = {"ffmpeg", "-nostdin", "-v", "error", "-y"};

TestUtil::TempDir& fixtureDir() {
    static TestUtil::TempDir dir("orvanta-providers");
    return dir;
}

std::vector<std::string> testsrc(const std::string& size, int rate, double seconds) {
    return {
        "-f", "lavfi", "-i",
        "testsrc=size=" + size + ":rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds)};
}

// The argument order matters: ffmpeg applies options to the next file named, so inputs come first,
// codec options follow and the output path is appended last.
void make(const std::string& name, const std::string& file) {
    std::vector<std::string> argv = kFFmpeg;
    auto add = [&](const std::vector<std::string>& more) {
        argv.insert(argv.end(), more.begin(), more.end());
    };
    // B-frames and a short GOP, so that reads both decode on and seek.
    const std::vector<std::string> x264 = {"-c:v", "libx264", "-preset", "ultrafast", "-bf",
                                           "2",    "-g",      "12",      "-pix_fmt",  "yuv420p"};
    if (name == "a.mp4") {
        add(testsrc("160x120", 10, 2));
        add(x264);
    } else if (name == "b.mp4") {
        add(testsrc("160x120", 25, 3));
        add(x264);
    } else if (name == "c.mp4") {
        add(testsrc("160x120", 15, 4));
        add(x264);
    } else if (name == "odd.mp4") {
        add(testsrc("150x90", 25, 1));
        add(x264);
    } else if (name == "r90.mp4") {
        // Calls back into fixture(), which makes a.mp4 first if no test has asked for it. Stream
        // copy leaves the coded frames at 160x120; the rotation is metadata.
        add({"-i", fixture("a.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=90"});
    } else if (name == "tone.wav") {
        add({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1.5", "-ac", "2", "-c:a",
             "pcm_s16le"});
    } else if (name == "tone.m4a") {
        add({"-f", "lavfi", "-i", "sine=frequency=660:sample_rate=48000:duration=1", "-ac", "1", "-c:a",
             "aac"});
    } else {
        ADD_FAILURE() << "unknown fixture " << name;
        return;
    }
    argv.push_back(file);
    MediaTest::run(argv);
}

}  // namespace

const std::string& fixture(const std::string& name) {
    static std::map<std::string, std::string> made;
    auto found = made.find(name);
    if (found != made.end()) {
        return found->second;
    }
    std::string file = fixtureDir().file(name);
    make(name, file);
    // Recorded after make() returns, since make() may itself add a.mp4 to the map. Map nodes do
    // not move, so references handed out earlier stay valid.
    return made[name] = file;
}

// An index past the last whole frame gives an empty vector. For a.mp4 a frame is 160 x 120 x 4 =
// 76800 bytes, so frame 5 starts at byte 384000.
std::vector<uint8_t> DecodedFrames::frame(size_t index) const {
    if ((index + 1) * frameBytes() > pixels.size()) {
        return {};
    }
    const char* start = pixels.data() + index * frameBytes();
    return std::vector<uint8_t>(start, start + frameBytes());
}

size_t DecodedFrames::showing(double t) const {
    size_t index = 0;
    for (size_t i = 0; i < times.size(); ++i) {
        // The tolerance absorbs rounding in times parsed from text. At 10 fps, t = 0.55 gives
        // index 5 (0.5 s); a t before the first frame gives 0.
        if (times[i] <= t + 1e-9) {
            index = i;
        }
    }
    return index;
}

const DecodedFrames& decoded(const std::string& name) {
    static std::map<std::string, std::unique_ptr<DecodedFrames>> cache;
    auto found = cache.find(name);
    if (found != cache.end()) {
        return *found->second;
    }
    const std::string& path = fixture(name);
    auto frames = std::make_unique<DecodedFrames>();
    auto stream = MediaTest::probeStream(path, "v:0");
    frames->width = std::atoi(stream["width"].c_str());
    frames->height = std::atoi(stream["height"].c_str());
    std::string out = MediaTest::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                      "frame=best_effort_timestamp_time", "-of", "csv=p=0", path});
    for (const std::string& line : TestUtil::splitLines(out)) {
        if (!line.empty()) {
            frames->times.push_back(MediaTest::toDouble(line));
        }
    }
    TestUtil::TempDir dir("orvanta-frames");
    std::string raw = dir.file("frames.rgba");
    // 150x90 takes the accurate path, as 150 % 8 is 6; 160x120 does not.
    const bool accurate = frames->width % 8 != 0 || frames->height % 8 != 0;
    std::vector<std::string> argv = kFFmpeg;
    // Without autorotation the output keeps the probed width and height, and passthrough neither
    // repeats nor drops frames, so pixels and times line up by index.
    argv.insert(argv.end(), {"-noautorotate", "-i", path, "-sws_flags",
                             accurate ? "bicubic+accurate_rnd" : "bicubic", "-f", "rawvideo",
                             "-pix_fmt", "rgba", "-vsync", "passthrough", raw});
    MediaTest::run(argv);
    frames->pixels = TestUtil::readFile(raw);
    EXPECT_EQ(frames->pixels.size(), frames->frameBytes() * frames->times.size()) << name;
    return *(cache[name] = std::move(frames));
}

std::vector<uint8_t> readTexture(unsigned int texture, int width, int height) {
    auto* gl = Driver::GL();
    GLint previous = 0;
    gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint framebuffer = 0;
    gl->glGenFramebuffers(1, &framebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    std::vector<uint8_t> pixels;
    if (gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        pixels = TestUtil::readPixelsRGBA(0, 0, width, height);
    } else {
        ADD_FAILURE() << "texture " << texture << " cannot be read back";
    }
    // Restored before the delete, so the caller's binding survives.
    gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    gl->glDeleteFramebuffers(1, &framebuffer);
    return pixels;
}

int maxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) {
        // One more than two bytes can differ by, so it exceeds any real tolerance.
        return 256;
    }
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        worst = std::max(worst, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
    }
    return worst;
}

}  // namespace ProviderTest
