/*
 * Builds synthetic frames and fixture files for the media tests and reads finished files back
 * through the ffprobe and ffmpeg commands. These commands go through run, which records a test
 * failure but still returns the output, so a failed command reaches the caller as empty or missing
 * values. The ffprobe queries turn that text into maps, flags or counts, while the decoders let
 * ffmpeg write a raw file into a temporary directory and load it from there.
 */
#include "MediaTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/TestUtil.h"

namespace MediaTest {

// Keeps the 16 x 16 marker inside the picture: x is at most width - 21, so the marker ends at
// width - 5. At width 160 and index 50, 150 % 136 is 14 and x becomes 18. Both dimensions must be
// above 24, since 24 would divide by zero.
void markerPosition(int width, int height, int index, int* x, int* y) {
    *x = 4 + (index * 3) % (width - 24);
    *y = 8 + (index * 2) % (height - 24);
}

std::vector<uint8_t> makeFrame(int width, int height, int index, bool transparentBand) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    int mx = 0, my = 0;
    markerPosition(width, height, index, &mx, &my);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            bool marker = x >= mx && x < mx + 16 && y >= my && y < my + 16;
            if (marker) {
                p[0] = 240;
                p[1] = 220;
                p[2] = 60;
                p[3] = 255;
            } else {
                p[0] = static_cast<uint8_t>(40 + x * 160 / width);
                p[1] = static_cast<uint8_t>(60 + y * 140 / height);
                p[2] = 120;
                // The marker is tested first, so its pixels stay opaque even inside the band.
                // Pixels with alpha 0 keep their gradient colour.
                p[3] = (transparentBand && x < width / 4) ? 0 : 255;
            }
        }
    }
    return rgba;
}

std::string run(const std::vector<std::string>& argv, double timeoutSeconds) {
    TestUtil::ChildResult result = TestUtil::runCommand(argv, timeoutSeconds);
    std::string text;
    for (const auto& a : argv)
        text += a + " ";
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. The
    // joined command line becomes the failure message.
    EXPECT_FALSE(result.timedOut) << text;
    EXPECT_TRUE(result.exited && result.exitCode == 0) << text << "\n" << result.err;
    return result.out;
}

namespace {

std::map<std::string, std::string> parseKeyValues(const std::string& text) {
    std::map<std::string, std::string> values;
    for (const auto& line : TestUtil::splitLines(text)) {
        // Splitting at the first '=' turns "a=b=c" into key a and value b=c. A line without one is
        // dropped, and a repeated key keeps its last value.
        size_t eq = line.find('=');
        if (eq != std::string::npos) {
            values[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return values;
}

}  // namespace

std::map<std::string, std::string> probeStream(const std::string& path, const std::string& stream,
                                               bool countFrames) {
    std::vector<std::string> argv = {"ffprobe", "-v", "error", "-select_streams", stream, "-show_streams"};
    if (countFrames) {
        // Counting makes ffprobe read and decode the whole stream, which takes longer but fills in
        // nb_read_frames and nb_read_packets.
        argv.push_back("-count_frames");
        argv.push_back("-count_packets");
    }
    argv.insert(argv.end(), {"-of", "default=nw=1", path});
    return parseKeyValues(run(argv));
}

std::map<std::string, std::string> probeFormat(const std::string& path) {
    return parseKeyValues(run({"ffprobe", "-v", "error", "-show_format", "-of", "default=nw=1", path}));
}

int streamCount(const std::string& path, const std::string& type) {
    std::string out =
        run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", path});
    int count = 0;
    for (const auto& line : TestUtil::splitLines(out)) {
        // With csv=p=0 ffprobe leaves out the section name, so a line is the bare type and can be
        // compared whole.
        if (line == type)
            ++count;
    }
    return count;
}

std::vector<int> keyFrames(const std::string& path) {
    std::string out = run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                           "frame=key_frame", "-of", "csv=p=0", path});
    std::vector<int> keys;
    for (const auto& line : TestUtil::splitLines(out)) {
        if (!line.empty())
            keys.push_back(std::atoi(line.c_str()));
    }
    return keys;
}

std::vector<uint8_t> decodeRgba(const std::string& path, const std::vector<std::string>& decoderArgs) {
    TestUtil::TempDir dir("orvanta-decode");
    std::string out = dir.file("frames.rgba");
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error"};
    argv.insert(argv.end(), decoderArgs.begin(), decoderArgs.end());
    // ffmpeg applies options to the file named after them, so decoderArgs reach the input and
    // these the output. Passthrough neither repeats nor drops frames, so frame n starts at byte n
    // * width * height * 4.
    argv.insert(argv.end(), {"-i", path, "-f", "rawvideo", "-pix_fmt", "rgba", "-vsync", "passthrough", out});
    run(argv);
    std::string data = TestUtil::readFile(out);
    return std::vector<uint8_t>(data.begin(), data.end());
}

std::vector<float> decodeF32(const std::string& path, int channels) {
    TestUtil::TempDir dir("orvanta-decode");
    std::string out = dir.file("samples.f32");
    run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "f32le", "-ac", std::to_string(channels),
         out});
    std::string data = TestUtil::readFile(out);
    // The bytes are f32le, so the plain copy relies on a little-endian host. With two channels,
    // sample i of channel c is at i * 2 + c.
    std::vector<float> samples(data.size() / sizeof(float));
    std::memcpy(samples.data(), data.data(), samples.size() * sizeof(float));
    return samples;
}

double psnrRgb(const uint8_t* a, const uint8_t* b, int width, int height) {
    double sum = 0;
    size_t n = 0;
    for (int i = 0; i < width * height; ++i) {
        for (int c = 0; c < 3; ++c) {
            double d = static_cast<double>(a[i * 4 + c]) - b[i * 4 + c];
            sum += d * d;
            ++n;
        }
    }
    double mse = sum / static_cast<double>(n);
    // Equal pictures would divide by zero below, so they get a fixed 100 dB. For comparison, a
    // difference of 1 in every channel gives an mse of 1 and about 48.1 dB.
    if (mse <= 0)
        return 100.0;
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::vector<std::string> topLevelBoxes(const std::string& path) {
    std::string data = TestUtil::readFile(path);
    std::vector<std::string> boxes;
    size_t offset = 0;
    while (offset + 8 <= data.size()) {
        auto byte = [&](size_t i) { return static_cast<uint64_t>(static_cast<uint8_t>(data[offset + i])); };
        uint64_t size = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
        boxes.push_back(data.substr(offset + 4, 4));
        // A 32-bit size of 1 means that the real size is the 64-bit big-endian number after the
        // type.
        if (size == 1 && offset + 16 <= data.size()) {
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = (size << 8) | byte(static_cast<size_t>(i));
        }
        // A size of 0 means that the box runs to the end of the file, and other sizes below 8
        // cannot cover the header. Stopping here also keeps the loop from standing still; the
        // box's type is already recorded.
        if (size < 8)
            break;
        offset += size;
    }
    return boxes;
}

void makeTone(const std::string& path, double seconds, const std::vector<std::string>& codecArgs,
              int frequency) {
    std::vector<std::string> argv = {"ffmpeg",
                                     "-nostdin",
                                     "-v",
                                     "error",
                                     "-y",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "sine=frequency=" + std::to_string(frequency) +
                                         ":sample_rate=44100:duration=" + std::to_string(seconds),
                                     "-ac",
                                     "2"};
    // Placed after the input and before the path, these act as output options. The path's
    // extension chooses the container.
    argv.insert(argv.end(), codecArgs.begin(), codecArgs.end());
    argv.push_back(path);
    run(argv);
}

void makeVideo(const std::string& path, double seconds, int fps) {
    run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
         "testsrc=size=160x120:rate=" + std::to_string(fps) + ":duration=" + std::to_string(seconds), "-c:v",
         "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path});
}

double toDouble(const std::string& text) {
    // Text without a number gives 0, so a key missing from a probe shows up as a failed comparison
    // and not as an exception.
    return std::atof(text.c_str());
}

}  // namespace MediaTest

extern "C" {
#include <libavutil/log.h>
}

namespace {
// Keeps the encoders' statistics out of the test output.
const int kQuietFFmpeg = (av_log_set_level(AV_LOG_ERROR), 0);
}  // namespace
