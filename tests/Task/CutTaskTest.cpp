// The cut render: a time range of a video into an MP4, checked with
// ffprobe, with frames compared against ffmpeg's decode of the source and
// the sound located in the source's by correlation; fill rules, rotation,
// failures with their messages, cancel.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "MediaChecks.h"
#include "TaskFixtures.h"
#include "Task/RenderCutTask.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;
using TestUtil::TempDir;

namespace {

TempDir& mediaDir() {
    static TempDir dir("orvanta-cut-media");
    return dir;
}

// Made once: "source.mp4" (10 s, 320x240, chirp), "turned.mp4" (its copy
// shown turned by 90 degrees), "tone.gif" (1 s GIF).
const std::string& media(const std::string& name) {
    return TestUtil::madeOnce(mediaDir(), name, [](const std::string& which, const std::string& path) {
        if (which == "source.mp4") {
            MediaChecks::makeCutSource(path);
        } else if (which == "turned.mp4") {
            TestUtil::ffmpeg({"-i", media("source.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=90", path});
        } else {
            TestUtil::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", path});
        }
    });
}

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

void expectNoTemporaryFiles(const RenderCutTask& task) {
    EXPECT_FALSE(exists(task.tempVideoFile()));
    EXPECT_FALSE(exists(task.tempAudioFile()));
}

}  // namespace

TEST(CutTaskSettings, SettersStoreWhatTheyAreGiven) {
    RenderCutTask task("in.mp4", "out.mp4", RenderCutTaskTypeVideo);
    EXPECT_TRUE(task.isValidType());
    EXPECT_TRUE(task.retainAudioOfVideo());
    EXPECT_FLOAT_EQ(task.bitrateControl(), 0.25f);
    EXPECT_FALSE(task.fillTypeSet());
    task.setAnchor(10, 20);
    task.setPosition(30, 40);
    task.setScale(1.5f);
    task.setRotation(90);
    EXPECT_FLOAT_EQ(task.anchor().x, 10);
    EXPECT_FLOAT_EQ(task.anchor().y, 20);
    EXPECT_FLOAT_EQ(task.anchor().z, 0);
    EXPECT_FLOAT_EQ(task.position().x, 30);
    EXPECT_FLOAT_EQ(task.position().y, 40);
    EXPECT_FLOAT_EQ(task.scale().x, 1.5f);
    EXPECT_FLOAT_EQ(task.scale().y, 1.5f);
    EXPECT_FLOAT_EQ(task.scale().z, 1);
    EXPECT_FLOAT_EQ(task.rotation().z, 90);
    EXPECT_FLOAT_EQ(task.rotation().x, 0);
    const std::pair<float, float> durations[] = {{-2, 0}, {0, 0}, {3.5f, 3.5f}};
    for (const auto& d : durations) {
        task.setDuration(d.first);
        EXPECT_FLOAT_EQ(task.duration(), d.second);
    }
    const std::pair<float, float> bitrates[] = {{0, 0.01f}, {0.01f, 0.01f}, {-1, 0.01f}, {0.5f, 0.5f}};
    for (const auto& b : bitrates) {
        task.setBitrateControl(b.first);
        EXPECT_FLOAT_EQ(task.bitrateControl(), b.second);
    }
    task.setFillType(RenderCutFillContain);
    EXPECT_TRUE(task.fillTypeSet());
    task.setBackgroundColor("#FF00FF00");
    EXPECT_EQ(task.backgroundColor(), "#FF00FF00");
    EXPECT_EQ(task.sourceFile(), "in.mp4");
    // The temporary files are made by a start.
    EXPECT_EQ(task.tempVideoFile(), "");
    EXPECT_EQ(task.tempAudioFile(), "");
    EXPECT_TRUE(RenderCutTask("a", "b", RenderCutTaskTypeGif).isValidType());
    EXPECT_FALSE(RenderCutTask("a", "b", static_cast<RenderCutTaskType>(3)).isValidType());
}

TEST(CutTaskRender, TheCutBeginsWithTheSourceAtItsStartTime) {
    TempDir out("orvanta-cut");
    // The extension is compared in lower case.
    const std::string output = out.file("cut.MP4");
    RenderCutTask task(media("source.mp4"), output, RenderCutTaskTypeVideo);
    task.setStartTime(2);
    task.setDuration(3);
    ASSERT_TRUE(task.start());
    EXPECT_FALSE(task.isRendering());
    expectNoTemporaryFiles(task);

    const MediaChecks::Probe video = MediaChecks::probe(output, "v");
    EXPECT_EQ(video.codec, "h264");
    EXPECT_EQ(video.width, 320);
    EXPECT_EQ(video.height, 240);
    EXPECT_EQ(MediaChecks::probe(output, "a").codec, "aac");
    EXPECT_NEAR(MediaChecks::formatDuration(output), 3.0, 0.05);

    // The first frame is the source's frame at 2 s, not its first one.
    const std::vector<uint8_t> first = MediaChecks::decodeRGBA(output, 320, 240);
    const double atStart = MediaChecks::psnr(first, MediaChecks::decodeRGBA(media("source.mp4"), 320, 240, 2.0));
    EXPECT_GE(atStart, 30);
    EXPECT_LT(MediaChecks::psnr(first, MediaChecks::decodeRGBA(media("source.mp4"), 320, 240, 0.0)), atStart - 5);
    // The last frame is the source's at 4.96 s.
    EXPECT_GE(MediaChecks::psnr(MediaChecks::decodeRGBA(output, 320, 240, 2.96),
                                MediaChecks::decodeRGBA(media("source.mp4"), 320, 240, 4.96)),
              30);

    // The cut's sound starts where the source's sound is at 2 s: its half
    // second from 0.1 s on lies 0.6 s into the source's from 1.5 s on.
    const std::vector<float> cut = MediaChecks::decodeAudio(output, 0.1, 0.5);
    const std::vector<float> source = MediaChecks::decodeAudio(media("source.mp4"), 1.5, 1.2);
    const long lag = MediaChecks::bestLag(source, cut, 44100 * 7 / 10);
    EXPECT_NEAR(lag / 44100.0, 0.6, 0.03) << lag;
}

TEST(CutTaskRender, TheCutLastsTheRequestedDurationOrTheRestOfTheSource) {
    // The 10 s source at 25 fps. Without a duration the cut is the rest of
    // the source; a requested one is kept past the source's end.
    struct Case {
        float start;
        float duration;
        bool retainAudio;
        double seconds;
        int frames;
        const char* audioCodec;
    };
    const Case cases[] = {{8.5f, 0, false, 1.5, 38, ""}, {8, 5, true, 5.0, 125, "aac"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " + " + std::to_string(c.duration));
        TempDir out("orvanta-cut");
        const std::string output = out.file("part.mp4");
        RenderCutTask task(media("source.mp4"), output, RenderCutTaskTypeVideo);
        task.setSize(160, 120);
        task.setScale(0.5f);
        task.setStartTime(c.start);
        task.setDuration(c.duration);
        task.setRetainAudioOfVideo(c.retainAudio);
        ASSERT_TRUE(task.start());
        EXPECT_NEAR(MediaChecks::formatDuration(output), c.seconds, 0.05);
        const TestUtil::ChildResult frames =
            TestUtil::runCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                  "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", output},
                                 120);
        EXPECT_EQ(std::atoi(frames.out.c_str()), c.frames) << frames.out;
        EXPECT_EQ(MediaChecks::probe(output, "a").codec, c.audioCodec);
        // The first frame is the source's at the start time.
        EXPECT_GE(MediaChecks::psnr(MediaChecks::decodeRGBA(output, 160, 120),
                                    MediaChecks::decodeRGBA(media("source.mp4"), 160, 120, c.start)),
                  28);
        // The task keeps the host's settings for another start.
        EXPECT_FLOAT_EQ(task.duration(), c.duration);
        EXPECT_FLOAT_EQ(task.startTime(), c.start);
    }
}

TEST(CutTaskRender, FillRulesFitTheSourceIntoTheOutput) {
    TempDir out("orvanta-cut");
    struct Case {
        const char* source;
        RenderCutFillType fill;
        int width;
        int height;
        bool bands;
    };
    // 4:3 into a square: contain leaves bands above and below, cover fills.
    const Case cases[] = {{"source.mp4", RenderCutFillContain, 120, 120, true},
                          {"source.mp4", RenderCutFillCover, 120, 120, false},
                          {"source.mp4", RenderCutFillWidth, 120, 120, true},
                          {"source.mp4", RenderCutFillHeight, 120, 120, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fill));
        const std::string output = out.file("fill" + std::to_string(static_cast<int>(c.fill)) + ".mp4");
        RenderCutTask task(media(c.source), output, RenderCutTaskTypeVideo);
        task.setSize(c.width, c.height);
        task.setDuration(0.2f);
        task.setBackgroundColor("#FF00FF00");
        task.setFillType(c.fill);
        task.setRetainAudioOfVideo(false);
        ASSERT_TRUE(task.start());
        const std::vector<uint8_t> frame = MediaChecks::decodeRGBA(output, c.width, c.height);
        // Row 5, middle column: green in a band.
        const uint8_t* pixel = &frame[(5 * c.width + c.width / 2) * 4];
        const bool green = pixel[0] < 40 && pixel[1] > 200 && pixel[2] < 40;
        EXPECT_EQ(green, c.bands) << int(pixel[0]) << "," << int(pixel[1]) << "," << int(pixel[2]);
    }
    // A source shown turned: its turned picture (240 x 320) fills 120 x 160,
    // as ffmpeg turns it.
    const std::string output = out.file("turned.mp4");
    RenderCutTask task(media("turned.mp4"), output, RenderCutTaskTypeVideo);
    task.setSize(120, 160);
    task.setDuration(0.2f);
    task.setFillType(RenderCutFillContain);
    task.setRetainAudioOfVideo(false);
    ASSERT_TRUE(task.start());
    EXPECT_GE(MediaChecks::psnr(MediaChecks::decodeRGBA(output, 120, 160),
                                MediaChecks::decodeRGBA(media("turned.mp4"), 120, 160)),
              25);
}

TEST(CutTaskRender, AGifIsCutWithoutSound) {
    TempDir out("orvanta-cut");
    const std::string output = out.file("gif.mp4");
    RenderCutTask task(media("tone.gif"), output, RenderCutTaskTypeGif);
    ASSERT_TRUE(task.start());
    EXPECT_EQ(MediaChecks::probe(output, "v").width, 64);
    EXPECT_EQ(MediaChecks::probe(output, "a").codec, "");
    EXPECT_NEAR(MediaChecks::formatDuration(output), 1.0, 0.05);
}

TEST(CutTaskRender, FailuresLeaveNoOutputAndSayWhy) {
    TempDir out("orvanta-cut");
    TestUtil::writeFile(out.file("notes.txt"), "not a video");
    struct Case {
        std::string source;
        std::string output;
        int type;
        float start;
        std::string message;
    };
    const std::vector<Case> cases = {
        {media("source.mp4"), out.file("cut.mov"), 2, 0, "ERROR Invalid outputFile extension, must with .mp4"},
        {media("source.mp4"), out.file("three.mp4"), 3, 0, "ERROR Invalid render cut task type"},
        {"", out.file("empty.mp4"), 2, 0, "ERROR Empty input sources files"},
        {out.file("notes.txt"), out.file("notes.mp4"), 2, 0, "ERROR Invalid source file, no video / gif stream found"},
        {media("source.mp4"), out.file("late.mp4"), 2, 12,
         "ERROR Invalid startTime or duration, actual startTime 10.000000, actual duration 0.000000, totalDuration "
         "10.000000, will exit"},
        {media("source.mp4"), out.file("missing/cut.mp4"), 2, 0,
         "ERROR The output " + out.file("missing/cut.mp4") + " cannot be written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TestUtil::ChildResult child = TestUtil::runInChild([&] {
            RenderCutTask task(c.source, c.output, static_cast<RenderCutTaskType>(c.type));
            task.setStartTime(c.start);
            return task.start() ? 1 : 0;
        }, 120);
        EXPECT_EQ(child.exitCode, 0);
        const std::vector<std::string> messages = TestUtil::logMessages(child.out);
        EXPECT_NE(std::find(messages.begin(), messages.end(), c.message), messages.end()) << child.out;
        EXPECT_FALSE(exists(c.output));
        EXPECT_FALSE(exists(c.output + ".h264"));
        EXPECT_FALSE(exists(c.output + ".aac"));
    }
    EXPECT_EQ(TestUtil::filesIn(out.path()), std::vector<std::string>{"notes.txt"});
}

// The cut's files have names of their own: a user's files named like the
// output with a suffix stay as they were.
TEST(CutTaskRender, FilesNamedLikeTheCutsFilesSurvive) {
    TempDir out("orvanta-cut");
    const std::string output = out.file("mine.mp4");
    const std::vector<std::string> suffixes = {".h264", ".aac", ".mp4"};
    std::vector<std::string> expected = {"mine.mp4"};
    for (const std::string& suffix : suffixes) {
        ASSERT_TRUE(TestUtil::writeFile(output + suffix, "mine" + suffix));
        expected.push_back("mine.mp4" + suffix);
    }
    RenderCutTask task(media("source.mp4"), output, RenderCutTaskTypeVideo);
    task.setDuration(1);
    ASSERT_TRUE(task.start());
    for (const std::string& suffix : suffixes) {
        EXPECT_EQ(TestUtil::readFile(output + suffix), "mine" + suffix);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(TestUtil::filesIn(out.path()), expected);
    EXPECT_EQ(MediaChecks::probe(output, "v").codec, "h264");
}

// A mux that fails, having written part of its file, leaves no output and
// no temporary file.
TEST(CutTaskRender, AFailedMuxLeavesNothing) {
    TempDir out("orvanta-cut");
    const std::string output = out.file("muxed.mp4");
    RenderCutTask task(media("source.mp4"), output, RenderCutTaskTypeVideo);
    task.setDuration(1);
    {
        TaskTest::FailingMux mux;
        EXPECT_FALSE(task.start());
    }
    EXPECT_TRUE(TestUtil::filesIn(out.path()).empty());
}

TEST(CutTaskRender, ACancelBeforeStartGivesNoOutputAndTheNextStartCuts) {
    TempDir out("orvanta-cut");
    const std::string output = out.file("cancelled.mp4");
    RenderCutTask task(media("source.mp4"), output, RenderCutTaskTypeVideo);
    task.setDuration(1);
    task.cancel();
    EXPECT_FALSE(task.start());
    EXPECT_FALSE(exists(output));
    expectNoTemporaryFiles(task);
    // The cancel was that start's: the task cuts when started again.
    EXPECT_TRUE(task.start());
    EXPECT_TRUE(exists(output));
    expectNoTemporaryFiles(task);
}
