/*
 * Renders small templates from end to end through RenderTask and checks what each run leaves
 * behind: the result of start(), the error code, the order of the delegate's reports, the streams
 * and the files on disk. A test typically builds a task on a template folder and an output path,
 * sets its options, calls start() and then probes the result; the options have to be in place
 * before start(). expectedReports gives the report sequence of a render that reaches its end
 * report, while renderFrames and expectSameFrames compare the raw pixels of two renders. The
 * hardware failure test works through two globals and a replaced read-back function, which it must
 * put back after the render.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include "GL/Driver.h"
#include "Media/NvPipeStandIn.h"
#include "Task/RenderTask.h"
#include "Task/RenderTaskDelegate.h"
#include "TaskFixtures.h"
#include "Template/Config.h"
#include "support/GLTestFixture.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;
using TaskTest::RecordingDelegate;

namespace {

// The basic example: 320 x 180, 20 frames at 25 fps, with music.
constexpr int kBasicWidth = 320;
constexpr int kBasicHeight = 180;
constexpr int kBasicFrames = 20;

// Builds the whole report sequence from the number of drawn frames. The extra update is the final
// one, so 20 frames give "started", 21 updates, "info", "error 0" and "end 1", 25 events in all.
// With updates at 0 a render that failed before its first frame still has one update. A cancelled
// render does not fit this sequence, since it sends no info, error or end.
std::vector<std::string> expectedReports(size_t updates, int code, bool success) {
    std::vector<std::string> events = {"started"};
    events.insert(events.end(), updates + 1, "update");
    events.insert(events.end(), {"info", "error " + std::to_string(code), success ? "end 1" : "end 0"});
    return events;
}

}  // namespace

TEST(RenderTaskRender, SoftwareRenderWritesVideoAudioAndSnapshots) {
    const std::string out = TaskTest::scratchDir();
    const std::string output = out + "example.mp4";
    RecordingDelegate delegate;
    RenderTask task(TaskTest::exampleTemplate("basic").c_str(), output.c_str(), &delegate);
    task.setUseHardwareEncoder(false);
    task.setSnapShotDir(out);
    // Snapshots are named by frame index, so this gives 0.png and 5.png in the snapshot folder
    // and, as checked last, no 1.png.
    task.setSnapFrames({0, 5});
    ASSERT_TRUE(task.start());
    EXPECT_EQ(task.error(), 0);

    EXPECT_EQ(delegate.events, expectedReports(kBasicFrames, 0, true));
    // One value per frame and the final one, 21 here. It is an ASSERT because the loop below
    // indexes the vector.
    ASSERT_EQ(delegate.progress.size(), static_cast<size_t>(kBasicFrames + 1));
    for (int f = 0; f < kBasicFrames; ++f) {
        // Progress counts the finished frames: f = 0 gives 1/20 = 0.05 and f = 19 gives 20/20 =
        // 1.0, so the last frame and the final update both report 1.0.
        EXPECT_FLOAT_EQ(delegate.progress[f], static_cast<float>((f + 1) / static_cast<double>(kBasicFrames)));
    }
    EXPECT_FLOAT_EQ(delegate.progress.back(), 1.0f);
    // 20 frames at 25 fps last 0.8 s.
    EXPECT_NEAR(task.renderTaskInfo()->duration, 0.8f, 1e-5);

    const std::vector<TaskTest::Stream> streams = TaskTest::probeStreams(output);
    // The checks below rely on the order of the streams, video first and audio second, and must
    // not index a shorter list.
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].codec, "h264");
    EXPECT_EQ(streams[0].width, kBasicWidth);
    EXPECT_EQ(streams[0].height, kBasicHeight);
    EXPECT_EQ(streams[0].frames, kBasicFrames);
    EXPECT_EQ(streams[1].codec, "aac");
    // The writers' files are gone after the mux.
    for (const char* suffix : {".mp4", ".aac", ".m4a"}) {
        // The suffix is added to the whole output path, as in example.mp4.mp4, so the finished
        // output itself is not matched.
        EXPECT_FALSE(TaskTest::fileExists(output + suffix)) << suffix;
    }
    for (const char* snap : {"0.png", "5.png"}) {
        const std::vector<TaskTest::Stream> image = TaskTest::probeStreams(out + snap);
        ASSERT_EQ(image.size(), 1u) << snap;
        EXPECT_EQ(image[0].width, kBasicWidth);
        EXPECT_EQ(image[0].height, kBasicHeight);
    }
    EXPECT_FALSE(TaskTest::fileExists(out + "1.png"));
}

// No encoder is set here, and an output path ending in .mov gives ProRes. The still example is 160
// x 90 with 10 frames, and its output has a single stream, without audio.
TEST(RenderTaskRender, MovOutputIsProResWithAlpha) {
    const std::string out = TaskTest::scratchDir();
    const std::string output = out + "still.mov";
    RenderTask task(TaskTest::exampleTemplate("still").c_str(), output.c_str(), nullptr);
    ASSERT_TRUE(task.start());
    const std::vector<TaskTest::Stream> streams = TaskTest::probeStreams(output);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].codec, "prores");
    // With a start position of 0, rfind can match only at the beginning, so this is a "starts
    // with" test: yuva444p10le and yuva444p12le both pass, and the message shows what was found.
    EXPECT_EQ(streams[0].pixelFormat.rfind("yuva444", 0), 0u) << streams[0].pixelFormat;
    EXPECT_EQ(streams[0].width, 160);
    EXPECT_EQ(streams[0].height, 90);
    EXPECT_EQ(streams[0].frames, 10);
    EXPECT_FALSE(TaskTest::fileExists(output + ".mov"));
}

// The third update is the last report: after the cancel there is neither a final update nor an
// info or error report. The cancel is visible only in the false result and the code -2.
TEST(RenderTaskRender, CancelAfterAFewFramesEndsUnsuccessfully) {
    const std::string out = TaskTest::scratchDir();
    const std::string output = out + "cancelled.mp4";
    RecordingDelegate delegate;
    RenderTask task(TaskTest::exampleTemplate("basic").c_str(), output.c_str(), &delegate);
    task.setUseHardwareEncoder(false);
    // The task takes the delegate in its constructor, so the pointer back to the task can be set
    // only once the task exists, and it must be set before start().
    delegate.cancelTask = &task;
    delegate.cancelAfter = 3;
    EXPECT_FALSE(task.start());
    EXPECT_EQ(task.error(), -2);
    // No end report after a cancel in the frame loop.
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"started", "update", "update", "update"}));
    // The empty suffix stands for the output path itself; the others would be names next to it.
    for (const char* suffix : {"", ".mp4", ".aac", ".m4a", ".mp3"}) {
        EXPECT_FALSE(TaskTest::fileExists(output + suffix)) << suffix;
    }
}

namespace {

// The GL read-back of the hardware writer, failing from a given read on.
NvPipeTextureReader gRealReader = nullptr;
// Number of reads that may still succeed. It is atomic so that the count stays right even if the
// reads come from another thread than the test's.
std::atomic<int> gReadsLeft{0};

// Passes reads on to the real reader until the count is used up. fetch_sub returns the value from
// before the subtraction: starting at 3, the first three calls see 3, 2 and 1 and succeed, and the
// fourth sees 0 and fails. The count then goes on below zero, so later reads fail too.
bool failingReader(uint32_t texture, uint32_t target, uint32_t width, uint32_t height, uint8_t* rgba) {
    if (gReadsLeft.fetch_sub(1) <= 0) {
        return false;
    }
    return gRealReader(texture, target, width, height, rgba);
}

}  // namespace

// A frame the hardware writer cannot take ends the render with the writer's
// code and leaves no output, the audio included.
TEST(RenderTaskRender, HardwareFrameFailureFailsTheRender) {
    const std::string out = TaskTest::scratchDir();
    const std::string output = out + "failed.mp4";
    RecordingDelegate delegate;
    RenderTask task(TaskTest::exampleTemplate("basic").c_str(), output.c_str(), &delegate);
    task.setUseHardwareEncoder(true);
    constexpr int kGoodFrames = 3;
    // The count must be set before the render makes its first read. The setter on the next line
    // returns the reader it replaces, which failingReader calls and which is put back after the
    // render.
    gReadsLeft = kGoodFrames;
    gRealReader = NvPipe_SetTextureReader(failingReader);
    ASSERT_NE(gRealReader, nullptr);
    const bool ok = task.start();
    // Put back before the results are checked: the replaced reader outlives this test and would
    // otherwise fail the hardware renders of later tests.
    NvPipe_SetTextureReader(gRealReader);
    EXPECT_FALSE(ok);
    EXPECT_EQ(task.error(), 20021);
    // A failure part-way still ends in the full sequence: three updates for the good frames, the
    // final update, info, the error and "end 0".
    EXPECT_EQ(delegate.events, expectedReports(kGoodFrames, 20021, false));
    for (const char* suffix : {"", ".h264", ".aac", ".mp3"}) {
        EXPECT_FALSE(TaskTest::fileExists(output + suffix)) << suffix;
    }
}

// Renders the 10 frames of the still example into memory only. A buffer for 10 frames succeeds,
// while room for 4 or for none ends the render with -3.
TEST(RenderTaskRender, VideoBufferReceivesEveryFrameWithinItsSize) {
    const std::string folder = TaskTest::exampleTemplate("still");
    // 160 x 90 pixels of 4 bytes make 57600 bytes a frame.
    const size_t frameBytes = 160 * 90 * 4;
    struct Case {
        size_t frames;
        bool success;
    };
    for (const Case& c : std::vector<Case>{{10, true}, {4, false}, {0, false}}) {
        SCOPED_TRACE(c.frames);
        // The 16 extra bytes are a guard that the task is not told about: the size passed below
        // leaves them out. They also keep the vector non-empty in the case of 0 frames, so data()
        // still points at real storage.
        std::vector<unsigned char> buffer(c.frames * frameBytes + 16, 0xAB);
        RenderTask task(folder.c_str(), (TaskTest::scratchDir() + "unused.mp4").c_str(), nullptr);
        task.setEnableOutputFile(false);
        task.setEnableVideoBuffer(true);
        task.setVideoBuffer(buffer.data(), c.frames * frameBytes);
        EXPECT_EQ(task.start(), c.success);
        EXPECT_EQ(task.error(), c.success ? 0 : -3);
        // Nothing past the size given.
        for (size_t i = c.frames * frameBytes; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], 0xAB) << i;
        }
    }
}

TEST(RenderTaskRender, FailuresBeforeTheGLContext) {
    TestUtil::TempDir empty("orvanta-task-empty");
    // The width of 65 is odd and the height of 48 is even, so the width alone leads to the
    // software encoder's refusal with 20022.
    const std::string oddConfig = R"({"version": "2.0.0", "type": 1, "fps": 25, "main": "Main",
      "assets": [{"type": 4, "key": "bg", "name": "#FF000000", "size": [65, 48]}],
      "comps": [{"name": "Main", "size": [65, 48], "duration": 5,
                 "layers": [{"type": 1, "uuid": "bg", "source": "bg"}]}]})";
    const std::string odd = TaskTest::writeTemplate("odd", oddConfig);
    const std::string out = TaskTest::scratchDir();
    struct Case {
        std::string name;
        std::string folder;
        bool hardware;
        int code;
    };
    const std::vector<Case> cases = {
        {"odd width, software encoder", odd, false, 20022},
        {"folder without config.json", empty.path() + "/", false, 20001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh thread: no GL driver or context exists before the render.
        TestUtil::ChildResult result = TestUtil::runInChild(
            [&]() {
                // Becomes the child's exit code and names the check that failed: 1 for a wrong
                // result or error code, 2 for wrong reports, 3 for a GL driver that exists after
                // the odd size was refused, 4 for an output file left behind. The first failing
                // check wins.
                int status = 0;
                std::thread render([&]() {
                    RecordingDelegate delegate;
                    RenderTask task(c.folder.c_str(), (out + "fail.mp4").c_str(), &delegate);
                    task.setUseHardwareEncoder(c.hardware);
                    const bool ok = task.start();
                    if (ok || task.error() != c.code) {
                        status = 1;
                    } else if (delegate.events != expectedReports(0, c.code, false)) {
                        // Even a render that draws nothing reports "started", one update, info,
                        // the error and "end 0".
                        status = 2;
                    } else if (c.code == 20022 && TestUtil::threadDriver() != nullptr) {
                        // The odd size is refused before any GL call.
                        status = 3;
                    } else if (TaskTest::fileExists(out + "fail.mp4")) {
                        status = 4;
                    }
                });
                // The thread writes status through a reference, so it must have ended before
                // status is read and goes out of scope.
                render.join();
                return status;
            },
            60);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    }
}

// Uses the delegate in both of its forms: first it makes a task of its own from a folder and an
// output path, then it wraps a task that the test owns.
TEST(RenderTaskRender, InProcessDelegateRecordsTheRender) {
    const std::string out = TaskTest::scratchDir();
    {
        RenderTaskDelegate host(TaskTest::exampleTemplate("still").c_str(), (out + "still.mp4").c_str());
        host.task()->setUseHardwareEncoder(false);
        // The status is empty before the render and becomes "end" after a success or "crash" after
        // a failure.
        EXPECT_EQ(host.status(), "");
        ASSERT_TRUE(host.start());
        EXPECT_EQ(host.status(), "end");
        EXPECT_FLOAT_EQ(host.progress(), 1.0f);
        EXPECT_EQ(host.error(), 0);
        const std::map<std::string, std::string> info = host.renderedInfo();
        // Four entries, together with the four keys found below, mean that there are no other
        // keys.
        ASSERT_EQ(info.size(), 4u);
        for (const char* key : {"duration", "renderTime", "encodeTime", "totalTime"}) {
            ASSERT_EQ(info.count(key), 1u) << key;
            EXPECT_TRUE(TestUtil::matchesRegex(info.at(key), "[0-9]+\\.[0-9]{6}")) << info.at(key);
        }
        // 10 frames at 25 fps last 0.4 s, written as text with six decimals.
        EXPECT_EQ(info.at("duration"), "0.400000");
    }
    TestUtil::TempDir empty("orvanta-task-empty");
    auto task = std::make_unique<RenderTask>((empty.path() + "/").c_str(), (out + "none.mp4").c_str(), nullptr);
    RenderTaskDelegate wrapper(task.get());
    // Wrapping a task makes the wrapper its delegate, in place of the null given to the
    // constructor.
    EXPECT_EQ(task->renderDelegate(), &wrapper);
    EXPECT_FALSE(wrapper.start());
    EXPECT_EQ(wrapper.status(), "crash");
    EXPECT_EQ(wrapper.error(), 20001);
    // The wrapped task reports to its delegate until it is deleted.
    task.reset();
    // Read after the task is gone, so the wrapper must not go through the task for it. The failed
    // render still brought the final update, which leaves the progress at 1.0.
    EXPECT_FLOAT_EQ(wrapper.progress(), 1.0f);
}

namespace {

// The frames of a template, 4 bytes a pixel, with or without the decoded
// frame cache.
std::vector<unsigned char> renderFrames(const std::string& folder, size_t frameBytes, int frames, bool cache) {
    // Holds exactly the frames asked for. Bytes the render does not write stay 0, which
    // expectSameFrames counts to notice an empty picture.
    std::vector<unsigned char> buffer(static_cast<size_t>(frames) * frameBytes, 0);
    RenderTask task(folder.c_str(), (TaskTest::scratchDir() + "unused.mp4").c_str(), nullptr);
    if (cache) {
        // The cache is the one setting in which two compared renders differ, so a differing pixel
        // points to it.
        task.enableSourceManager(64LL << 20);
    }
    // Frames go to the buffer alone; the output path is only there because the constructor takes
    // one.
    task.setEnableOutputFile(false);
    task.setEnableVideoBuffer(true);
    task.setVideoBuffer(buffer.data(), buffer.size());
    // An EXPECT, since the ASSERT macros return without a value and cannot be used in a function
    // that has a result.
    EXPECT_TRUE(task.start()) << "cache " << cache;
    return buffer;
}

// Counts the differing bytes of each frame, so a failure gives one message per frame with its
// number and not one per byte. The size check also protects the indexing of the second buffer. The
// size must be a whole number of frames, or the inner loop would run past the end.
void expectSameFrames(const std::vector<unsigned char>& direct, const std::vector<unsigned char>& cached,
                      size_t frameBytes) {
    ASSERT_EQ(direct.size(), cached.size());
    for (size_t frame = 0; frame * frameBytes < direct.size(); ++frame) {
        size_t differing = 0;
        for (size_t i = frame * frameBytes; i < (frame + 1) * frameBytes; ++i) {
            differing += direct[i] != cached[i];
        }
        EXPECT_EQ(differing, 0u) << "frame " << frame;
    }
    // Something was drawn at all.
    size_t nonZero = 0;
    for (unsigned char byte : direct) nonZero += byte != 0;
    // Two blank renders would be equal as well. Opaque black has one non-zero byte in four, its
    // alpha, so asking for more than half means that colour was drawn too.
    EXPECT_GT(nonZero, direct.size() / 2);
}

}  // namespace

// The decoded-frame cache changes where frames come from, never what is drawn.
TEST(RenderTaskRender, SourceCacheGivesTheSameFrames) {
    const std::string folder = TaskTest::exampleTemplate("basic");
    const size_t frameBytes = kBasicWidth * kBasicHeight * 4;
    // The two renders may run in either order, as C++ leaves the order of arguments open; each has
    // its own task and buffer.
    expectSameFrames(renderFrames(folder, frameBytes, kBasicFrames, false),
                     renderFrames(folder, frameBytes, kBasicFrames, true), frameBytes);
}

// Without the cache the render copies a frame's videos in while the frame
// before is still drawn; the frames stay those the cache gives, where a
// video has fewer frames than the composition, ends before it, or appears
// part-way.
TEST(RenderTaskRender, VideosBroughtInAheadShowTheirFramesInTime) {
    const std::string config = R"({
  "version": "2.0.0", "type": 1, "fps": 25, "main": "Main",
  "assets": [
    {"type": 1, "key": "slow", "name": "slow.mp4"},
    {"type": 1, "key": "short", "name": "short.mp4"},
    {"type": 1, "key": "late", "name": "late.mp4"}
  ],
  "comps": [{"name": "Main", "size": [96, 64], "duration": 30, "layers": [
    {"type": 1, "uuid": "slow", "source": "slow", "range": [0, 30],
     "transform": {"a": [48, 32, 0], "p": [48, 32, 0]}},
    {"type": 1, "uuid": "short", "source": "short", "range": [0, 30],
     "transform": {"a": [24, 16, 0], "p": [24, 16, 0]}},
    {"type": 1, "uuid": "late", "source": "late", "range": [7, 30],
     "transform": {"a": [24, 16, 0], "p": [72, 48, 0]}}
  ]}]
})";
    const std::string folder = TaskTest::writeTemplate("ahead-videos", config);
    // Writes a clip into the template's assets folder, so it can be called only once writeTemplate
    // has made the template. The picture of testsrc2 changes from frame to frame, which makes a
    // frame shown at the wrong time differ in the comparison.
    const auto clip = [&folder](const std::string& name, const std::string& size, int rate, double seconds) {
        TestUtil::ffmpeg({"-f", "lavfi", "-i",
                          "testsrc2=size=" + size + ":rate=" + std::to_string(rate) + ":duration=" +
                              std::to_string(seconds),
                          "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "10",
                          folder + "assets/" + name});
    };
    // The composition has 30 frames at 25 fps, 1.2 s. At 10 fps each frame of this clip covers 2.5
    // composition frames, so frames must be repeated.
    clip("slow.mp4", "96x64", 10, 1.6);
    // 0.4 s at 25 fps are 10 frames, so the video ends while its layer still has 20 frames to go.
    clip("short.mp4", "48x32", 25, 0.4);
    // The layer begins at frame 7, so just 23 of the clip's 30 frames fall within the composition.
    clip("late.mp4", "48x32", 25, 1.2);
    const size_t frameBytes = 96 * 64 * 4;
    expectSameFrames(renderFrames(folder, frameBytes, 30, false), renderFrames(folder, frameBytes, 30, true),
                     frameBytes);
}

// An output that cannot be written ends the render before anything is
// loaded or drawn.
TEST(RenderTaskRender, AnOutputThatCannotBeWrittenFailsBeforeTheFirstFrame) {
    const std::string out = TaskTest::scratchDir();
    ASSERT_TRUE(TestUtil::writeFile(out + "file", "x"));
    // Three kinds of unwritable path: a folder that does not exist, a path that goes through a
    // regular file, and /proc, where no file can be created even by root.
    for (const std::string& output : {out + "missing/out.mp4", out + "file/out.mp4", std::string("/proc/out.mp4")}) {
        SCOPED_TRACE(output);
        RecordingDelegate delegate;
        RenderTask task(TaskTest::exampleTemplate("basic").c_str(), output.c_str(), &delegate);
        task.setUseHardwareEncoder(false);
        EXPECT_FALSE(task.start());
        EXPECT_EQ(task.error(), 20020);
        // No frame's update, only the final one.
        EXPECT_EQ(delegate.events, expectedReports(0, 20020, false));
    }
    // Checked after all three renders: the missing folder was not created and no partly written
    // file stayed behind.
    EXPECT_EQ(TestUtil::filesIn(out), std::vector<std::string>{"file"});
}

// The writers' files have names of their own: a user's files named like
// the output with a suffix stay as they were, whether the render ends or
// is cancelled, and nothing else is left.
TEST(RenderTaskRender, FilesNamedLikeTheWritersFilesSurvive) {
    const std::vector<std::string> suffixes = {".mp4", ".h264", ".aac", ".m4a", ".mp3", ".ffmpeg.log"};
    for (bool hardware : {false, true}) {
        for (bool cancel : {false, true}) {
            SCOPED_TRACE(std::string(hardware ? "hardware" : "software") + (cancel ? ", cancelled" : ""));
            const std::string out = TaskTest::scratchDir();
            const std::string output = out + "mine.mp4";
            std::vector<std::string> expected;
            for (const std::string& suffix : suffixes) {
                // Each file's content holds its own suffix, so an overwritten file and one
                // exchanged for another are both noticed.
                ASSERT_TRUE(TestUtil::writeFile(output + suffix, "mine" + suffix));
                expected.push_back("mine.mp4" + suffix);
            }
            RecordingDelegate delegate;
            RenderTask task(TaskTest::exampleTemplate("basic").c_str(), output.c_str(), &delegate);
            task.setUseHardwareEncoder(hardware);
            if (cancel) {
                delegate.cancelTask = &task;
                delegate.cancelAfter = 3;
            }
            EXPECT_EQ(task.start(), !cancel);
            for (const std::string& suffix : suffixes) {
                EXPECT_EQ(TestUtil::readFile(output + suffix), "mine" + suffix);
            }
            if (!cancel) {
                expected.push_back("mine.mp4");
                const std::vector<TaskTest::Stream> streams = TaskTest::probeStreams(output);
                ASSERT_EQ(streams.size(), 2u);
                EXPECT_EQ(streams[0].frames, kBasicFrames);
            }
            // The files are compared as an ordered list. mine.mp4 was added last but sorts before
            // mine.mp4.aac.
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(TestUtil::filesIn(out), expected);
        }
    }
}

// A mux that fails, having written part of its file, leaves nothing at the
// output path; the rendered video is kept under its own name.
TEST(RenderTaskRender, AFailedMuxLeavesNoOutputAndKeepsTheVideo) {
    const std::string out = TaskTest::scratchDir();
    const std::string output = out + "muxed.mp4";
    const std::string folder = TaskTest::exampleTemplate("still");
    RecordingDelegate delegate;
    {
        // Lives only for this block, around the whole render; the probing below runs after it is
        // gone.
        TaskTest::FailingMux mux;
        RenderTask task(folder.c_str(), output.c_str(), &delegate);
        task.setUseHardwareEncoder(false);
        EXPECT_FALSE(task.start());
        EXPECT_EQ(task.error(), 20010);
        // All 10 frames were drawn and reported before the mux failed, so the sequence has 11
        // updates.
        EXPECT_EQ(delegate.events, expectedReports(10, 20010, false));
    }
    EXPECT_FALSE(TaskTest::fileExists(output));
    const std::vector<std::string> names = TestUtil::filesIn(out);
    ASSERT_EQ(names.size(), 1u);
    // The kept file is named after the output with six letters or digits and the suffix added, for
    // example muxed.mp4.a1B2c3.mp4.
    EXPECT_TRUE(TestUtil::matchesRegex(names[0], "muxed\\.mp4\\.[A-Za-z0-9]{6}\\.mp4")) << names[0];
    const std::vector<TaskTest::Stream> streams = TaskTest::probeStreams(out + names[0]);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].frames, 10);
}
