/*
 * Makes and measures test media by running the ffmpeg and ffprobe commands. Decoded frames and
 * sound pass through a raw file in a temporary directory and come back as vectors, which psnr and
 * bestLag compare without running a command. The two quantisation table functions form a pair: one
 * reads a table out of JPEG bytes, the other computes the table expected for a quality, both in
 * zigzag order so that they compare entry by entry. The functions share no state. A failed check
 * is recorded in the running GoogleTest test and the function still returns a value.
 */
#include "MediaChecks.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "support/TestUtil.h"

namespace MediaChecks {

// ffprobe prints one key=value line per field, without section lines, and each known key fills its
// member. A field that is not printed keeps its default, so a file without such a stream gives an
// empty codec and zeros.
Probe probe(const std::string& path, const std::string& kind) {
    TestUtil::ChildResult result = TestUtil::runCommand(
        {"ffprobe", "-v", "error", "-select_streams", kind + ":0", "-show_entries",
         "stream=codec_name,width,height,duration", "-of", "default=noprint_wrappers=1", path},
        60);
    Probe found;
    for (const std::string& line : TestUtil::splitLines(result.out)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "codec_name") found.codec = value;
        if (key == "width") found.width = std::atoi(value.c_str());
        if (key == "height") found.height = std::atoi(value.c_str());
        // ffprobe writes N/A for a duration it does not know, which atof turns into 0.
        if (key == "duration") found.duration = std::atof(value.c_str());
    }
    return found;
}

// csv=p=0 leaves out the section name, so the output starts with the bare number that atof needs.
double formatDuration(const std::string& path) {
    TestUtil::ChildResult result = TestUtil::runCommand(
        {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path}, 60);
    return std::atof(result.out.c_str());
}

std::vector<uint8_t> decodeRGBA(const std::string& path, int width, int height, double seconds) {
    TestUtil::TempDir dir("orvanta-decode");
    const std::string raw = dir.file("frame.rgba");
    std::vector<std::string> args;
    // A seek, even to 0, drops the only frame of an image.
    if (seconds > 0) {
        args = {"-ss", std::to_string(seconds)};
    }
    // Any -ss must already be in args: ahead of -i it seeks in the input. The scaled size fixes
    // the byte count checked below, for example 160 * 90 * 4 = 57600.
    args.insert(args.end(), {"-i", path, "-frames:v", "1", "-s", std::to_string(width) + "x" + std::to_string(height),
                             "-f", "rawvideo", "-pix_fmt", "rgba", raw});
    TestUtil::ffmpeg(args);
    const std::string bytes = TestUtil::readFile(raw);
    EXPECT_EQ(bytes.size(), static_cast<size_t>(width) * height * 4) << path;
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Here -ss follows -i, so ffmpeg decodes from the start and discards the sound before the time.
// Half a second gives 22050 samples, fewer when the sound ends sooner.
std::vector<float> decodeAudio(const std::string& path, double fromSeconds, double seconds) {
    TestUtil::TempDir dir("orvanta-decode");
    const std::string raw = dir.file("audio.f32");
    TestUtil::ffmpeg({"-i", path, "-ss", std::to_string(fromSeconds), "-t", std::to_string(seconds), "-vn", "-ac",
                      "1", "-ar", "44100", "-f", "f32le", raw});
    const std::string bytes = TestUtil::readFile(raw);
    std::vector<float> samples(bytes.size() / sizeof(float));
    memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) {
        ADD_FAILURE() << "buffers of " << a.size() << " and " << b.size() << " bytes";
        return 0;
    }
    double sum = 0;
    size_t count = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // Alpha is left out, as equal opaque alpha would lower the mean error and flatter the
        // result.
        if (i % 4 == 3) continue;
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
        ++count;
    }
    const double mse = sum / static_cast<double>(count);
    // Equal buffers would divide by zero, so they get a fixed 99. A difference of 10 in each
    // colour byte gives an mse of 100 and about 28.1 dB.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Each step of pattern turns the hue by 90 degrees, so 0 to 3 differ and 4 looks like 0 again.
void makeImage(const std::string& path, int width, int height, int pattern) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=25", "-vf",
                                     "hue=h=" + std::to_string(pattern * 90), "-frames:v", "1"};
    const std::string lower = [&] {
        std::string text = path;
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }();
    // More than 4 characters means at least 5, so size() - 5 cannot wrap below zero.
    if (lower.size() > 4 && (lower.compare(lower.size() - 4, 4, ".jpg") == 0 ||
                             lower.compare(lower.size() - 5, 5, ".jpeg") == 0)) {
        args.insert(args.end(), {"-q:v", "2", "-f", "mjpeg"});
    } else if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".png") == 0) {
        args.insert(args.end(), {"-f", "image2", "-c:v", "png"});
    } else {
        args.insert(args.end(), {"-f", "image2"});
    }
    args.push_back(path);
    TestUtil::ffmpeg(args);
}

// mkdir makes one level at a time, so the parent of folder must exist. The colour goes into the
// JSON unescaped.
std::string writeFilterTemplate(const std::string& folder, int width, int height, const std::string& color) {
    mkdir(folder.c_str(), 0755);
    mkdir((folder + "/assets").c_str(), 0755);
    const std::string size = "[" + std::to_string(width) + ", " + std::to_string(height) + "]";
    const std::string text = R"({"version": "2.0.0", "type": 4, "fps": 25, "main": "Filter",
      "assets": [{"type": 4, "key": "tint", "name": ")" + color + R"(", "size": )" + size + R"(}],
      "comps": [{"name": "Filter", "size": )" + size + R"(, "duration": 50,
                 "layers": [{"type": 1, "uuid": "tint", "source": "tint", "range": [0, 50]}]}]})";
    EXPECT_TRUE(TestUtil::writeFile(folder + "/config.json", text));
    return folder + "/";
}

// The phase 200t + 40t^2 gives a pitch of 200 + 80t Hz, from 200 Hz at the start to 1000 Hz at 10
// s. A keyframe comes at least every 25 frames, that is every second.
void makeCutSource(const std::string& path) {
    TestUtil::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=10", "-f", "lavfi", "-i",
                      "aevalsrc=0.5*sin(2*PI*(200*t+40*t*t)):s=44100:d=10", "-c:v", "libx264", "-pix_fmt",
                      "yuv420p", "-g", "25", "-c:a", "aac", "-shortest", path});
}

// Returns -1 when b is longer than a, as no lag fits. The score is divided by both energies, so a
// change of volume does not move the result.
long bestLag(const std::vector<float>& a, const std::vector<float>& b, long maxLag) {
    long best = -1;
    double bestScore = -2;
    const size_t n = b.size();
    for (long lag = 0; lag <= maxLag; ++lag) {
        if (static_cast<size_t>(lag) + n > a.size()) break;
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i < n; ++i) {
            const double x = a[static_cast<size_t>(lag) + i];
            const double y = b[i];
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        const double score = (aa > 0 && bb > 0) ? ab / std::sqrt(aa * bb) : -1;
        // The strict comparison keeps the smallest lag among equals. Silence scores -1, still
        // above the initial -2.
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

// The first quantisation table of a JPEG file, in the file's (zigzag) order.
std::vector<int> firstQuantTable(const std::string& bytes) {
    // The bound is written as a sum, so short input ends the loop at once instead of wrapping.
    for (size_t i = 0; i + 4 + 65 < bytes.size(); ++i) {
        if (static_cast<uint8_t>(bytes[i]) == 0xFF && static_cast<uint8_t>(bytes[i + 1]) == 0xDB) {
            std::vector<int> table;
            // The values start 5 bytes in: two of marker, two of length, one of precision and
            // table number. They are read as 8-bit entries.
            for (size_t k = 0; k < 64; ++k) table.push_back(static_cast<uint8_t>(bytes[i + 5 + k]));
            return table;
        }
    }
    return {};
}

// The luminance table of the JPEG standard (Annex K.1) scaled for a quality
// as the Independent JPEG Group's library does, in zigzag order.
std::vector<int> ijgLuminanceTable(int quality) {
    static const int kAnnexK[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    static const int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    // Quality must not be 0, which would divide by zero. Quality 50 gives 100 and leaves the table
    // as it is; 90 gives 20, turning 16 into (320 + 50) / 100 = 3.
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    std::vector<int> table;
    for (int k = 0; k < 64; ++k) {
        // The clamp keeps entries in a byte and above zero: at quality 100 the scale is 0 and each
        // entry becomes 1.
        table.push_back(std::min(255, std::max(1, (kAnnexK[kZigzag[k]] * scale + 50) / 100)));
    }
    return table;
}

}  // namespace MediaChecks
