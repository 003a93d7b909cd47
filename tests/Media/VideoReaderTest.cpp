/*
 * Checks a video reader against the ffmpeg and ffprobe command-line tools, which supply the
 * expected metadata, timestamps and pixels. Clips are generated on demand by a per-process fixture
 * store, and several are remuxed from one base clip so that they carry the same encoded video. A
 * typical test probes a clip, reads it at chosen times, turns each timestamp into a frame index,
 * and compares that frame byte for byte with ffmpeg's raw output at the same index. Tests on
 * broken files run the reader in a child process, which reports through its exit code and log
 * output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Log/corelog.h"
#include "Media/FFVideoReader.h"
#include "MediaTestHelpers.h"
#include "support/TestUtil.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

using namespace Orvanta::Core;

namespace {

// Common start of each ffmpeg command here. -nostdin keeps ffmpeg from reading the terminal, and
// -y overwrites without asking, so a command cannot stall on a prompt. Callers copy the list
// before adding to it.
const std::vector<std::string> kFFmpeg = {"ffmpeg", "-nostdin", "-v", "error", "-y"};

// Fixture files, generated on first use into one folder per test process.
class Fixtures {
public:
    // The function-local static is built on the first call and then shared by the tests of the
    // process, so a clip is encoded once however many tests use it.
    static Fixtures& get() {
        static Fixtures fixtures;
        return fixtures;
    }

    // Returns a reference into the map. std::map keeps its elements in place when others are
    // inserted, so a test may hold the reference while it asks for more fixtures.
    const std::string& path(const std::string& name) {
        auto found = mMade.find(name);
        if (found != mMade.end()) {
            return found->second;
        }
        std::string file = mDir.file(name);
        // make() may call path() again for the clip it derives from, which inserts into mMade. The
        // entry for this name is therefore added only after make() returns, and the iterator found
        // above is not used again.
        make(name, file);
        return mMade[name] = file;
    }

private:
    // Input arguments for ffmpeg's generated test picture. The duration goes through
    // std::to_string, so 2 becomes "2.000000".
    static std::vector<std::string> testsrc(const std::string& size, const std::string& rate,
                                            double seconds) {
        return {"-f", "lavfi", "-i",
                "testsrc=size=" + size + ":rate=" + rate + ":duration=" + std::to_string(seconds)};
    }

    // Builds one ffmpeg command from the fixture's name: the branch adds inputs and options, and
    // the output file goes last. It returns void because FAIL() leaves the function with a plain
    // return, which does not compile in a function with a result.
    void make(const std::string& name, const std::string& file) {
        std::vector<std::string> argv = kFFmpeg;
        auto add = [&](const std::vector<std::string>& more) {
            argv.insert(argv.end(), more.begin(), more.end());
        };
        // x264 with B-frames and a short GOP, so seeks land between key frames.
        const std::vector<std::string> x264 = {"-c:v", "libx264", "-preset", "ultrafast", "-bf",
                                               "2",    "-g",      "12",      "-pix_fmt",  "yuv420p"};
        if (name == "ntsc.mp4") {
            // Two seconds at 30000/1001 give 60 frames, numbered 0 to 59: frame 59 starts at 1.969
            // s, and frame 60 would start at 2.002 s. The seek tests rely on frame 59 being there.
            add(testsrc("160x120", "30000/1001", 2));
            add(x264);
        } else if (name == "odd.mp4") {
            // Neither side a multiple of 8.
            add(testsrc("150x90", "25", 1));
            // 150 % 8 is 6 and 90 % 8 is 2, so this clip takes the accurate_rnd branch in
            // ffmpegFrames, which the 160x120 clips do not.
            add(x264);
        } else if (name == "sar.mp4") {
            add(testsrc("160x120", "10", 1));
            add({"-vf", "setsar=2/1"});
            add(x264);
        } else if (name == "r90.mp4" || name == "r270.mp4") {
            // Stream copy keeps the encoded pictures as they are and changes only the rotation
            // data. The name gives the value handed to ffmpeg, not the clockwise angle the reader
            // reports: r90.mp4 is expected at 270 and r270.mp4 at 90.
            add({"-i", path("ntsc.mp4"), "-c", "copy", "-metadata:s:v:0",
                 std::string("rotate=") + (name == "r90.mp4" ? "90" : "270")});
        } else if (name == "ntsc.ts") {
            add({"-i", path("ntsc.mp4"), "-c", "copy"});
        } else if (name == "ntsc.mkv") {
            add({"-i", path("ntsc.mp4"), "-c", "copy"});
        } else if (name == "live.mkv") {
            // Written as a live stream: no duration, no frame count.
            add({"-i", path("ntsc.mp4"), "-c", "copy", "-live", "1"});
        } else if (name == "faststart.mp4") {
            // Moves the index to the front of the file, so that a copy with its end cut off can
            // still be opened. The damaged-data test depends on this.
            add({"-i", path("ntsc.mp4"), "-c", "copy", "-movflags", "+faststart"});
        } else if (name == "audio.m4a") {
            add({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac"});
        } else if (name.rfind("tag", 0) == 0) {
            // tag<value>.mkv: a plain stream tag; the CLI turns "rotate" into a
            // display matrix, the upper-case key stays a tag.
            std::string value = name.substr(3, name.size() - 3 - 4);
            // The value is the name without its 3-letter prefix and 4-letter ".mkv" ending:
            // "tag-90.mkv" has 10 characters, so 3 remain, "-90".
            add({"-i", path("ntsc.mp4"), "-c", "copy", "-metadata:s:v:0", "ROTATE=" + value});
        } else {
            FAIL() << "unknown fixture " << name;
        }
        argv.push_back(file);
        MediaTest::run(argv);
    }

    TestUtil::TempDir mDir{"orvanta-video"};
    std::map<std::string, std::string> mMade;
};

const std::string& fixture(const std::string& name) {
    return Fixtures::get().path(name);
}

// Reads ffprobe's fractions: "30000/1001" gives about 29.97, and text without a slash is read as a
// plain number.
double ratio(const std::string& text) {
    size_t slash = text.find('/');
    if (slash == std::string::npos) {
        return MediaTest::toDouble(text);
    }
    return MediaTest::toDouble(text.substr(0, slash)) / MediaTest::toDouble(text.substr(slash + 1));
}

// The video frames in output order as ffprobe sees them.
struct ProbedFrames {
    std::vector<int64_t> pts;  // time-base units
    double timeBase = 0;
    int64_t startPts = 0;

    // Time on the container's own clock, so it includes a stream start other than zero. showing()
    // takes its time from the stream start instead; the two agree only when startPts is 0.
    double time(size_t i) const { return static_cast<double>(pts[i]) * timeBase; }
    size_t size() const { return pts.size(); }
    // The frame showing t seconds after the stream start: the last one
    // whose timestamp is at or before the nearest tick.
    int showing(double t) const {
        // With a time base of 1/30000, a start of 0 and 1001 ticks per frame, 13.25 frames is tick
        // 13263.25, rounded to 13263. Frame 13 starts at 13013 and frame 14 at 14014, so the
        // result is 13.
        int64_t target = startPts + std::llround(t / timeBase);
        int index = 0;
        for (size_t i = 0; i < pts.size(); ++i) {
            if (pts[i] <= target) {
                index = static_cast<int>(i);
            }
        }
        // Stays 0 when the time lies before the first frame. An empty list gives 0 too, so callers
        // must know that there are frames before they use the index.
        return index;
    }
};

ProbedFrames probeFrames(const std::string& path) {
    ProbedFrames frames;
    auto stream = MediaTest::probeStream(path, "v:0");
    std::string tb = stream["time_base"];
    // ffprobe writes the time base as a fraction such as "1/30000"; the two halves are divided to
    // get seconds per tick.
    frames.timeBase =
        MediaTest::toDouble(tb.substr(0, tb.find('/'))) / MediaTest::toDouble(tb.substr(tb.find('/') + 1));
    // A stream without a start time is taken to start at tick 0.
    frames.startPts = stream["start_pts"] == "N/A" ? 0 : std::atoll(stream["start_pts"].c_str());
    // The csv writer with p=0 leaves out the section name, so each line starts with the timestamp
    // itself. atoll stops at the first character that is not part of the number, so a trailing
    // separator does no harm.
    std::string out = MediaTest::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                      "frame=pts", "-of", "csv=p=0", path});
    for (const auto& line : TestUtil::splitLines(out)) {
        if (!line.empty()) {
            frames.pts.push_back(std::atoll(line.c_str()));
        }
    }
    return frames;
}

// Every frame converted by the ffmpeg command with the scaler flags that
// the reader uses for this size.
std::string ffmpegFrames(const std::string& path, const std::string& pixelFormat, int width, int height,
                         bool autorotate = false) {
    // The folder belongs to this call, so the output must be read into the returned string before
    // the function ends.
    TestUtil::TempDir dir("orvanta-frames");
    std::string out = dir.file("frames.raw");
    // The tests compare exact bytes, and another rounding mode changes some of them. The flags
    // must therefore follow the reader's choice: 150x90 gets accurate_rnd, 160x120 does not.
    std::string flags = (width % 8 || height % 8) ? "bicubic+accurate_rnd" : "bicubic";
    std::vector<std::string> argv = kFFmpeg;
    // ffmpeg turns rotated clips upright by default, while the reader hands out the picture as
    // stored. The turn is left on only where a test wants the upright picture.
    if (!autorotate) {
        argv.push_back("-noautorotate");
    }
    // With passthrough, ffmpeg neither repeats nor drops frames to even out the rate. Frame i of
    // the clip therefore starts at byte i * frameBytes of the output, which is how the tests find
    // it.
    argv.insert(argv.end(), {"-i", path, "-sws_flags", flags, "-f", "rawvideo", "-pix_fmt", pixelFormat,
                             "-vsync", "passthrough", out});
    MediaTest::run(argv);
    return TestUtil::readFile(out);
}

// Packed rows of a converted frame.
std::string packedRows(const AVFrame* frame, int bytesPerPixel) {
    // A row in the frame may be longer than its pixels, so each row is found through linesize and
    // only width * bytesPerPixel bytes are kept. Only plane 0 is read, so this suits packed
    // formats such as RGBA, not planar YUV.
    std::string rows;
    for (int y = 0; y < frame->height; ++y) {
        rows.append(
            reinterpret_cast<const char*>(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0]),
            static_cast<size_t>(frame->width) * bytesPerPixel);
    }
    return rows;
}

// Number of differing bytes.
size_t countDifferences(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    // Bytes by which one string is longer count as differences, so strings of unequal length can
    // never compare as equal: "abcd" against "abX" gives 1 for the length and 1 for the third
    // byte, 2 in all.
    size_t count = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    for (size_t i = 0; i < n; ++i) {
        count += a[i] != b[i];
    }
    return count;
}

// Output lines of body run in a child process (fresh logger, crash-safe).
TestUtil::ChildResult inChild(const std::function<int()>& body) {
    return TestUtil::runInChild(
        [&] {
            // Set inside the child and before body runs, so that errors logged while a reader is
            // being constructed are covered as well.
            setLoggerLevel(1);
            return body();
        },
        120);
}

}  // namespace

TEST(FFVideoReader, ColorFormatTableBothWays) {
    struct Case {
        ColorFormat format;
        AVPixelFormat pixel;
    };
    const Case cases[] = {{kColorFormatRGB, AV_PIX_FMT_RGB24},
                          {kColorFormatRGBA, AV_PIX_FMT_RGBA},
                          {kColorFormatYUV420P, AV_PIX_FMT_YUV420P}};
    for (const Case& c : cases) {
        EXPECT_EQ(FFVideoReader::AVPixelFormatFromAVSourceColorFormat(c.format), c.pixel);
        EXPECT_EQ(FFVideoReader::AVSourceColorFormatFromAVPixelFormat(c.pixel), c.format);
    }
    // The literal numbers pin FFmpeg's enum values, so a change in them fails here even though the
    // comparisons by name above would still pass.
    EXPECT_EQ(static_cast<int>(AV_PIX_FMT_RGB24), 2);
    EXPECT_EQ(static_cast<int>(AV_PIX_FMT_RGBA), 26);
    EXPECT_EQ(static_cast<int>(AV_PIX_FMT_YUV420P), 0);
    EXPECT_EQ(FFVideoReader::AVPixelFormatFromAVSourceColorFormat(kColorFormatNone), AV_PIX_FMT_NONE);
    // Neither direction may guess: a value outside the table, and a real pixel format with no
    // counterpart such as BGRA, both map to the "none" value.
    EXPECT_EQ(FFVideoReader::AVPixelFormatFromAVSourceColorFormat(static_cast<ColorFormat>(7)),
              AV_PIX_FMT_NONE);
    EXPECT_EQ(FFVideoReader::AVSourceColorFormatFromAVPixelFormat(AV_PIX_FMT_BGRA), kColorFormatNone);
    EXPECT_EQ(FFVideoReader::AVSourceColorFormatFromAVPixelFormat(AV_PIX_FMT_NONE), kColorFormatNone);
}

TEST(FFVideoReader, MetadataMatchesFFprobe) {
    const char* names[] = {"ntsc.mp4", "r90.mp4", "r270.mp4", "odd.mp4",
                           "sar.mp4",  "ntsc.ts", "ntsc.mkv", "live.mkv"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string& path = fixture(name);
        auto stream = MediaTest::probeStream(path, "v:0", true);
        auto format = MediaTest::probeFormat(path);
        FFVideoReader reader(path, kColorFormatRGBA);
        ASSERT_TRUE(reader.validForDecode());
        EXPECT_EQ(reader.getFilePath(), path);
        const VideoSourceMetadata& meta = reader.getMetadata();
        EXPECT_TRUE(meta.valid);
        EXPECT_FALSE(meta.altValid);
        EXPECT_EQ(meta.colorFormat, kColorFormatRGBA);
        EXPECT_EQ(meta.width, std::atoi(stream["width"].c_str()));
        EXPECT_EQ(meta.height, std::atoi(stream["height"].c_str()));
        EXPECT_DOUBLE_EQ(meta.frameRate, ratio(stream["avg_frame_rate"]));
        // nb_read_frames is the number of frames ffprobe counted by reading the stream, so it is
        // there even for live.mkv, whose header holds no count.
        int64_t frames = std::atoll(stream["nb_read_frames"].c_str());
        EXPECT_EQ(meta.frameCount, frames);
        if (format["duration"] != "N/A") {
            EXPECT_NEAR(meta.duration, MediaTest::toDouble(format["duration"]), 1e-6);
        } else {
            // No duration in the container: counted frames over the rate.
            EXPECT_NEAR(meta.duration, frames / ratio(stream["avg_frame_rate"]), 1e-9);
        }
        int64_t bitRate = stream["bit_rate"] == "N/A" ? 0 : std::atoll(stream["bit_rate"].c_str());
        EXPECT_EQ(meta.bitRate, bitRate);
        std::string sar = stream["sample_aspect_ratio"];
        // ffprobe writes the aspect as "2:1", so the colon becomes a slash before ratio() reads
        // it, giving 2.0. Missing, "N/A" and "0:1" values mean unknown and are expected as square
        // pixels, 1.0. The replacement runs only in the last branch, where there is a colon to
        // find.
        EXPECT_FLOAT_EQ(meta.pixelAspectRatio,
                        sar.empty() || sar == "N/A" || sar == "0:1"
                            ? 1.0f
                            : static_cast<float>(ratio(sar.replace(sar.find(':'), 1, "/"))));
        // ffprobe gives the display matrix angle counter-clockwise.
        std::string probed = stream.count("rotation") ? stream["rotation"] : "0";
        // Turns the sense round and keeps the result in 0 to 360: a probed 90 becomes 270, -90
        // becomes 450 and then 90, and 0 becomes 360 and then 0.
        double clockwise = std::fmod(360.0 - MediaTest::toDouble(probed), 360.0);
        EXPECT_DOUBLE_EQ(meta.rotation, clockwise);
        if (std::string(name) == "sar.mp4") {
            EXPECT_FLOAT_EQ(meta.pixelAspectRatio, 2.0f);
        }
        EXPECT_EQ(meta.reserved, 0);
        EXPECT_TRUE(meta.reservedTime.isZero());
    }
}

TEST(FFVideoReader, RotationOfTaggedFiles) {
    EXPECT_DOUBLE_EQ(FFVideoReader(fixture("r90.mp4"), kColorFormatRGBA).getMetadata().rotation, 270);
    EXPECT_DOUBLE_EQ(FFVideoReader(fixture("r270.mp4"), kColorFormatRGBA).getMetadata().rotation, 90);
    // A "rotate" stream tag (kept as a tag by Matroska) wins over no matrix.
    struct Case {
        const char* value;
        double rotation;
    };
    // A negative angle or one beyond a full turn is brought into range, as -90 to 270 and 450 to
    // 90. Text after the number voids the whole tag, so "90abc" counts as no rotation rather than
    // 90.
    const Case cases[] = {{"90", 90}, {"-90", 270}, {"0", 0}, {"90abc", 0}, {"450", 90}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        FFVideoReader reader(fixture(std::string("tag") + c.value + ".mkv"), kColorFormatRGBA);
        ASSERT_TRUE(reader.validForDecode());
        EXPECT_DOUBLE_EQ(reader.getMetadata().rotation, c.rotation);
    }
}

TEST(FFVideoReader, RotationRulesOnStreams) {
    struct Case {
        const char* tag;     // null: no tag
        double matrixAngle;  // counter-clockwise, as av_display_rotation_get reads it; NAN: none
        double rotation;
    };
    // A tag that is wholly a number and not zero beats the matrix: "180" with a matrix of 90 gives
    // 180. An empty, zero or malformed tag falls back to the matrix, whose sign is reversed.
    // Angles just short of a full turn come out as small negative values, 359.5 as -0.5, while 358
    // stays 358.
    const Case cases[] = {
        {"90", NAN, 90},         {"-90", NAN, 270},  {"180", 90, 180},     {"0", 90, 270},
        {"", -90, 90},           {"90x", -90, 90},   {"90x", NAN, 0},      {nullptr, -180, 180},
        {nullptr, NAN, 0},       {"360", NAN, 0},    {"359.5", NAN, -0.5}, {"358", NAN, 358},
        {"-720.25", NAN, -0.25}, {nullptr, -45, 45}, {"-180", NAN, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag ? c.tag : "(none)") + " / " + std::to_string(c.matrixAngle));
        AVFormatContext* format = avformat_alloc_context();
        ASSERT_NE(format, nullptr);
        AVStream* stream = avformat_new_stream(format, nullptr);
        ASSERT_NE(stream, nullptr);
        if (c.tag) {
            av_dict_set(&stream->metadata, "rotate", c.tag, 0);
        }
        // NAN never compares equal to anything, itself included, so the "no matrix" mark has to be
        // tested with isnan.
        if (!std::isnan(c.matrixAngle)) {
            // A display matrix is nine 32-bit integers. The buffer belongs to the stream, so it is
            // released along with the context and must not be freed here.
            uint8_t* data = av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t));
            ASSERT_NE(data, nullptr);
            auto* matrix = reinterpret_cast<int32_t*>(data);
            // The setter takes the opposite sense of the getter.
            av_display_rotation_set(matrix, -c.matrixAngle);
            // Confirms the sign convention before the reader is judged, so that a mix-up in the
            // setup is not taken for a wrong rotation.
            ASSERT_NEAR(av_display_rotation_get(matrix), c.matrixAngle, 1e-6);
        }
        EXPECT_NEAR(FFVideoReader::getRotation(stream), c.rotation, 1e-9);
        avformat_free_context(format);
    }
}

TEST(FFVideoReader, RotatedFramesMatchFFmpegAutorotate) {
    for (const char* name : {"r90.mp4", "r270.mp4"}) {
        SCOPED_TRACE(name);
        FFVideoReader reader(fixture(name), kColorFormatRGBA);
        ASSERT_TRUE(reader.validForDecode());
        ASSERT_TRUE(reader.readFrame(TimeUnit(0.5, reader.getMetadata().frameRate)));
        const AVFrame* frame = reader.getColorConvertedFrame();
        ASSERT_NE(frame, nullptr);
        int w = frame->width, h = frame->height;
        std::string ours = packedRows(frame, 4);
        // Turn the picture clockwise by the reported angle.
        std::string turned(ours.size(), '\0');
        bool quarter = reader.getMetadata().rotation == 90;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Clockwise by 90 sends (x, y) to (h-1-y, x); by 270 it sends it to (y, w-1-x). In
                // a 160x120 picture the top left pixel goes to (119, 0), the top right corner, or
                // to (0, 159), the bottom left.
                int tx = quarter ? h - 1 - y : y;
                int ty = quarter ? x : w - 1 - x;
                // The turned picture is h pixels wide, so its row offset is ty * h, while the
                // source row uses w.
                std::memcpy(&turned[(static_cast<size_t>(ty) * h + tx) * 4],
                            &ours[(static_cast<size_t>(y) * w + x) * 4], 4);
            }
        }
        // 0.5 s is tick 15000; frame 14 starts at 14014 and frame 15 at 15015, so frame 14 is
        // expected.
        int index = probeFrames(fixture(name)).showing(0.5);
        std::string upright = ffmpegFrames(fixture(name), "rgba", w, h, true);
        size_t frameBytes = static_cast<size_t>(w) * h * 4;
        ASSERT_GE(upright.size(), (index + 1) * frameBytes);
        EXPECT_EQ(countDifferences(turned, upright.substr(index * frameBytes, frameBytes)), 0u);
    }
}

// Reads a path of times and checks that each lands on the frame ffprobe
// places there, with ffmpeg's pixels.
TEST(FFVideoReader, FramesAtTimesMatchFFmpeg) {
    const char* names[] = {"ntsc.mp4", "odd.mp4", "ntsc.ts", "ntsc.mkv", "live.mkv"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string& path = fixture(name);
        FFVideoReader reader(path, kColorFormatRGBA);
        ASSERT_TRUE(reader.validForDecode());
        const VideoSourceMetadata& meta = reader.getMetadata();
        ProbedFrames pts = probeFrames(path);
        // The checks on the counts and on the raw size come first because the loop uses the frame
        // index as an offset into the raw output; a dropped or extra frame would shift each
        // comparison after it.
        ASSERT_EQ(static_cast<int64_t>(pts.size()), meta.frameCount);
        std::string frames = ffmpegFrames(path, "rgba", meta.width, meta.height);
        size_t frameBytes = static_cast<size_t>(meta.width) * meta.height * 4;
        ASSERT_EQ(frames.size(), frameBytes * pts.size());
        double frame = 1.0 / meta.frameRate;
        double last = static_cast<double>(pts.size() - 1) * frame;
        // Forward steps, mid-frame times, jumps back and ahead, the end.
        const double times[] = {
            0,           frame * 0.5,   frame,        frame * 1.5,       frame * 3,  frame * 13.25,
            frame * 14,  frame * 2,     frame * 40.5, frame * 10,        frame * 27, last,
            frame * 7.9, meta.duration, frame * 0.2,  last - frame * 0.5};
        for (double t : times) {
            SCOPED_TRACE("t=" + std::to_string(t));
            // The result is ignored on purpose: it is false when the time falls in the frame
            // already held, as with half a frame right after 0. What counts is the frame that is
            // current afterwards.
            reader.readFrame(TimeUnit(t, meta.frameRate));
            const FFVideoReader::DecodeFrameContext* current = reader.getDecodeFrameContext();
            ASSERT_NE(current, nullptr);
            ASSERT_TRUE(current->hasFrame);
            int want = pts.showing(t);
            // The request counts from the stream start, but the context's time is on the
            // container's clock, so for a stream that starts late the two differ by the start
            // time.
            EXPECT_NEAR(current->time, pts.time(want), 1e-9);
            const AVFrame* converted = reader.getColorConvertedFrame();
            ASSERT_NE(converted, nullptr);
            EXPECT_EQ(converted->format, AV_PIX_FMT_RGBA);
            EXPECT_EQ(
                countDifferences(packedRows(converted, 4), frames.substr(want * frameBytes, frameBytes)), 0u);
        }
    }
}

TEST(FFVideoReader, ReadingTheSameFrameTwiceDoesNothing) {
    FFVideoReader reader(fixture("ntsc.mp4"), kColorFormatRGBA);
    double fps = reader.getMetadata().frameRate;
    EXPECT_TRUE(reader.readFrame(TimeUnit(5.2 / fps, fps)));
    // 5.2, 5.0 and 5.9 frames all fall within frame 5, so nothing new is decoded, even though 5.0
    // is earlier than the first request. 6.0 is the first time that belongs to the next frame,
    // whose timestamp is 6 * 1001 = 6006 ticks.
    EXPECT_FALSE(reader.readFrame(TimeUnit(5.2 / fps, fps)));
    EXPECT_FALSE(reader.readFrame(TimeUnit(5.0 / fps, fps)));
    EXPECT_FALSE(reader.readFrame(TimeUnit(5.9 / fps, fps)));
    EXPECT_TRUE(reader.readFrame(TimeUnit(6.0 / fps, fps)));
    EXPECT_EQ(reader.getDecodeFrameContext()->pts, 6 * 1001);
    // Earlier time: a seek.
    EXPECT_TRUE(reader.readFrame(TimeUnit(1.0 / fps, fps)));
    EXPECT_EQ(reader.getDecodeFrameContext()->pts, 1001);
}

TEST(FFVideoReader, NextFramesInOrderThenEndOfStream) {
    const std::string& path = fixture("ntsc.mp4");
    FFVideoReader reader(path, kColorFormatRGBA);
    ProbedFrames pts = probeFrames(path);
    std::vector<double> seen;
    // The bound lets one frame too many through: with 60 expected, the loop stops at 61. A reader
    // that never ends then fails the size check below instead of hanging.
    while (reader.readNextFrame() && seen.size() <= pts.size()) {
        seen.push_back(reader.getDecodeFrameContext()->time);
        // A newly decoded frame is marked for conversion, and the mark stays until the converted
        // picture is asked for.
        EXPECT_TRUE(reader.getDecodeFrameContext()->needsConversion);
    }
    ASSERT_EQ(seen.size(), pts.size());
    for (size_t i = 0; i < pts.size(); ++i) {
        EXPECT_NEAR(seen[i], pts.time(i), 1e-9) << i;
    }
    // The end must be lasting: repeated reads keep returning false and leave the last frame
    // current.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(reader.readNextFrame());
    }
    EXPECT_NEAR(reader.getDecodeFrameContext()->time, pts.time(pts.size() - 1), 1e-9);
    // Ahead within a group of pictures at the end: true, the last frame stays.
    double fps = reader.getMetadata().frameRate;
    // The result is true although the frame does not change, so true here does not prove that a
    // new frame was decoded.
    EXPECT_TRUE(reader.readFrame(TimeUnit(reader.getMetadata().duration + 1, fps)));
    EXPECT_NEAR(reader.getDecodeFrameContext()->time, pts.time(pts.size() - 1), 1e-9);
    // A seek back reads again.
    EXPECT_TRUE(reader.readFrame(TimeUnit(0.0, fps)));
    EXPECT_NEAR(reader.getDecodeFrameContext()->time, pts.time(0), 1e-9);
    // Sequential reading goes on from where the seek landed, so the frame after frame 0 is frame
    // 1.
    EXPECT_TRUE(reader.readNextFrame());
    EXPECT_NEAR(reader.getDecodeFrameContext()->time, pts.time(1), 1e-9);
}

TEST(FFVideoReader, OutputFormats) {
    const std::string& path = fixture("ntsc.mp4");
    struct Case {
        ColorFormat request;
        bool converts;
        ColorFormat reported;
        const char* ffmpegFormat;
        int bytesPerPixel;
    };
    // The clip is already YUV420P, so asking for that format or for none needs no conversion, and
    // the reader reports the clip's own format. The last two columns matter only to the rows that
    // convert.
    const Case cases[] = {{kColorFormatNone, false, kColorFormatYUV420P, nullptr, 0},
                          {kColorFormatYUV420P, false, kColorFormatYUV420P, nullptr, 0},
                          {kColorFormatRGB, true, kColorFormatRGB, "rgb24", 3},
                          {kColorFormatRGBA, true, kColorFormatRGBA, "rgba", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.request));
        FFVideoReader reader(path, c.request);
        ASSERT_TRUE(reader.validForDecode());
        EXPECT_EQ(reader.shouldDoColorConversion(), c.converts);
        EXPECT_EQ(reader.getMetadata().colorFormat, c.reported);
        // The whole number 4 counts frames, unlike the fractional values elsewhere, which are
        // seconds: the clip lasts only 2 s, and the picture is compared with the raw frame at
        // offset 4 * frameBytes.
        ASSERT_TRUE(reader.readFrame(TimeUnit(4, reader.getMetadata().frameRate)));
        AVFrame* converted = reader.getColorConvertedFrame();
        ASSERT_NE(converted, nullptr);
        if (!c.converts) {
            // Without conversion the decoded frame itself is handed back, so both getters give the
            // same pointer.
            EXPECT_EQ(converted, reader.getFrame());
            EXPECT_EQ(converted->format, AV_PIX_FMT_YUV420P);
            continue;
        }
        EXPECT_NE(converted, reader.getFrame());
        EXPECT_FALSE(reader.getDecodeFrameContext()->needsConversion);
        // Packed rows, converted once.
        EXPECT_EQ(converted->linesize[0], converted->width * c.bytesPerPixel);
        EXPECT_EQ(reader.getColorConvertedFrame(), converted);
        std::string frames = ffmpegFrames(path, c.ffmpegFormat, converted->width, converted->height);
        size_t frameBytes = static_cast<size_t>(converted->width) * converted->height * c.bytesPerPixel;
        EXPECT_EQ(countDifferences(packedRows(converted, c.bytesPerPixel),
                                   frames.substr(4 * frameBytes, frameBytes)),
                  0u);
    }
}

TEST(FFVideoReader, SeekToFrameAndRoughSeek) {
    for (const char* name : {"ntsc.ts", "ntsc.mp4"}) {
        SCOPED_TRACE(name);
        FFVideoReader reader(fixture(name), kColorFormatRGBA);
        ProbedFrames pts = probeFrames(fixture(name));
        // The order mixes jumps forward and back and includes the first and last frames. 17 and 18
        // are each reached after a jump, so neither can pass merely by decoding the next frame.
        for (int frame : {30, 3, 59, 17, 0, 18}) {
            SCOPED_TRACE(frame);
            EXPECT_TRUE(reader.seekToFrame(frame));
            EXPECT_NEAR(reader.getDecodeFrameContext()->time, pts.time(frame), 1e-9);
        }
    }
    const std::string& path = fixture("ntsc.mp4");
    FFVideoReader reader(path, kColorFormatRGBA);
    ProbedFrames pts = probeFrames(path);
    // A coarse seek lands on the key frame at or before the time.
    std::vector<int> keys = MediaTest::keyFrames(path);
    // The argument is in microseconds, whatever the method's name says: frame 40 starts at
    // 1.334667 s, which is passed as 1334666.
    EXPECT_TRUE(reader.roughSeekToMilliseconds(static_cast<int64_t>(pts.time(40) * 1000000)));
    // The coarse seek only moves the position; a frame has to be read before there is a time to
    // look at.
    ASSERT_TRUE(reader.readNextFrame());
    int landed = pts.showing(reader.getDecodeFrameContext()->time);
    EXPECT_EQ(keys[landed], 1);
    EXPECT_LE(landed, 40);
    // Key frames are at most 12 frames apart, so the one at or before frame 40 lies above frame
    // 27. A seek that simply went back to the start would fail here.
    EXPECT_GT(landed, 40 - 12 - 1);
}

TEST(FFVideoReader, UnreadableFilesGiveInvalidReaders) {
    TestUtil::TempDir dir;
    std::string random = dir.file("random.mp4");
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 rng(1234);
    std::string bytes(64 * 1024, '\0');
    for (char& b : bytes) {
        b = static_cast<char>(rng() & 0xFF);
    }
    ASSERT_TRUE(TestUtil::writeFile(random, bytes));
    std::string empty = dir.file("empty.mp4");
    ASSERT_TRUE(TestUtil::writeFile(empty, ""));
    // The index sits at the end of the file: cut off.
    std::string whole = TestUtil::readFile(fixture("ntsc.mp4"));
    std::string truncated = dir.file("truncated.mp4");
    ASSERT_TRUE(TestUtil::writeFile(truncated, whole.substr(0, whole.size() / 2)));
    struct Case {
        std::string path;
        std::string pattern;
    };
    const Case cases[] = {
        {dir.file("missing.mp4"),
         "Could not open source file " + dir.file("missing.mp4") + " error: -[0-9]+"},
        {random, "Could not open source file " + random + " error: -[0-9]+"},
        {empty, "Could not open source file " + empty + " error: -[0-9]+"},
        {truncated, "Could not open source file " + truncated + " error: -[0-9]+"},
        {fixture("audio.m4a"), "Could not open codec file " + fixture("audio.m4a") + " error: -[0-9]+"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TestUtil::ChildResult child = inChild([&] {
            FFVideoReader reader(c.path, kColorFormatRGBA);
            // An invalid reader must still take each of these calls and answer false or null. The
            // order matters little, since the first wrong answer makes the whole expression false
            // and the exit code 1.
            bool quiet = !reader.validForDecode() && !reader.getMetadata().valid &&
                         reader.getDecodeFrameContext() == nullptr && !reader.readNextFrame() &&
                         !reader.readFrame(TimeUnit(0.5, 30.0)) && !reader.seek(0) &&
                         !reader.seekToMicroseconds(0) && !reader.seekToFrame(3) &&
                         !reader.roughSeekToMilliseconds(0) && reader.getFrame() == nullptr &&
                         reader.getColorConvertedFrame() == nullptr && !reader.shouldDoColorConversion();
            return quiet ? 0 : 1;
        });
        EXPECT_TRUE(child.exited) << child.err;
        EXPECT_EQ(child.exitCode, 0);
        bool logged = false;
        for (const std::string& line : TestUtil::splitLines(child.out)) {
            // One matching line is enough, so other log output does not fail the test. The path
            // goes into the pattern unescaped; its dots match any character, themselves included.
            logged = logged || TestUtil::matchesRegex(line, ".*\\[ERROR\\].* : " + c.pattern + " *");
        }
        EXPECT_TRUE(logged) << child.out;
    }
}

// Files that open but whose data is damaged decode what they can.
TEST(FFVideoReader, DamagedDataNeverCrashes) {
    TestUtil::TempDir dir;
    std::string whole = TestUtil::readFile(fixture("faststart.mp4"));
    std::string cut = dir.file("cut.mp4");
    ASSERT_TRUE(TestUtil::writeFile(cut, whole.substr(0, whole.size() * 6 / 10)));
    std::string noisy = whole;
    std::mt19937 rng(99);
    // The first quarter is left alone and every 97th byte after it is replaced, which spreads the
    // damage over many frames instead of removing one stretch.
    for (size_t i = noisy.size() / 4; i < noisy.size(); i += 97) {
        noisy[i] = static_cast<char>(rng() & 0xFF);
    }
    std::string corrupt = dir.file("corrupt.mp4");
    ASSERT_TRUE(TestUtil::writeFile(corrupt, noisy));
    std::string ts = TestUtil::readFile(fixture("ntsc.ts"));
    std::string cutTs = dir.file("cut.ts");
    // Transport stream packets are 188 bytes long, so half the file is a multiple of 94 bytes. The
    // extra 77 puts the cut inside a packet rather than on a boundary.
    ASSERT_TRUE(TestUtil::writeFile(cutTs, ts.substr(0, ts.size() / 2 + 77)));
    for (const std::string& path : {cut, corrupt, cutTs}) {
        SCOPED_TRACE(path);
        TestUtil::ChildResult child = inChild([&] {
            FFVideoReader reader(path, kColorFormatRGBA);
            if (!reader.validForDecode()) {
                // Each exit code from 2 to 5 names the step that failed: opening, converting in
                // sequence, converting after a seek, or decoding no frame at all.
                return 2;
            }
            double fps = reader.getMetadata().frameRate;
            int frames = 0;
            // The limit is far above the 60 frames of the clip and ends the loop if damaged data
            // keeps the reader from reaching the end.
            while (reader.readNextFrame() && frames < 1000) {
                ++frames;
                if (!reader.getColorConvertedFrame()) {
                    return 3;
                }
            }
            // Jumps forward, back, to the start and past the end of the damaged file. The result
            // of readFrame is not checked, since a time may fall in a part that is lost.
            for (double t : {1.5, 0.1, 1.9, 0.0, 5.0, 0.7}) {
                reader.readFrame(TimeUnit(t, fps));
                // Having no frame after such a jump is accepted, but a frame that is reported must
                // also convert.
                if (reader.getDecodeFrameContext()->hasFrame && !reader.getColorConvertedFrame()) {
                    return 4;
                }
            }
            return frames > 0 ? 0 : 5;
        });
        EXPECT_TRUE(child.exited) << child.err;
        EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
    }
}
