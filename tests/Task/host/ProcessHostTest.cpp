// A host that reaches the library only through its exported symbols and
// renders templates in forked children through the process interface.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Task/RenderDelegate.h"
#include "Task/RenderProcess.h"
#include "Task/RenderTask.h"
#include "support/TestUtil.h"
#include "HostSupport.h"

namespace {

using HostSupport::childPids;
using HostSupport::QueueCheck;
using HostSupport::waitFor;
using TestUtil::TempDir;

// A template of one solid over the whole frame, small and quick to render.
std::string makeTemplate(const TempDir& dir, const std::string& name, int width, int height, int frames) {
    const std::string folder = dir.file(name);
    mkdir(folder.c_str(), 0755);
    mkdir((folder + "/assets").c_str(), 0755);
    mkdir((folder + "/datas").c_str(), 0755);
    std::ostringstream config;
    // The composition's duration and the layer's range both come from frames, so the solid covers
    // the whole video: 12 frames at 25 fps are 0.48 seconds.
    config << R"({"version": "1.5.0", "type": 1, "fps": 25, "main": "Main",)"
           << R"( "assets": [{"type": 4, "key": "solid", "name": "#FF3366CC", "size": [)" << width << ", "
           << height << "]}],"
           << R"( "comps": [{"name": "Main", "size": [)" << width << ", " << height << "], \"duration\": " << frames
           << R"(, "layers": [{"type": 1, "uuid": "bg", "source": "solid", "range": [0, )" << frames << "]}]}]}";
    EXPECT_TRUE(TestUtil::writeFile(folder + "/config.json", config.str()));
    // The files above are written through the path without a slash; callers get the form with a
    // trailing slash, ready to pass on as the template folder.
    return folder + "/";
}

// The defaults stand for a file that could not be probed: an empty codec and zero sizes, which
// fail the comparisons in the tests.
struct Probe {
    std::string codec;
    int width = 0;
    int height = 0;
    int frames = 0;
};

Probe probeVideo(const std::string& file) {
    // The frames are counted by decoding the stream, so the number does not rest on what the
    // container claims.
    TestUtil::ChildResult result = TestUtil::runCommand(
        {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
         "stream=codec_name,width,height,nb_read_frames", "-of", "default=noprint_wrappers=1", file},
        60);
    Probe probe;
    for (const std::string& line : TestUtil::splitLines(result.out)) {
        // Each line is a pair such as "nb_read_frames=12", so the order in which ffprobe prints
        // the fields does not matter.
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "codec_name") probe.codec = value;
        if (key == "width") probe.width = atoi(value.c_str());
        if (key == "height") probe.height = atoi(value.c_str());
        if (key == "nb_read_frames") probe.frames = atoi(value.c_str());
    }
    return probe;
}

// Callback messages per handle, in order.
std::mutex gEventsLock;
// The key is the address of the host's handle variable, not the number stored in it, so the
// messages can still be looked up after a release has set the number to zero.
std::vector<std::pair<unsigned long*, std::string>> gEvents;

// Renders on several threads share this callback, hence the lock. A null message is stored as a
// visible text, because a string cannot be built from a null pointer.
void recordEvent(unsigned long* handle, const char* message) {
    std::lock_guard<std::mutex> guard(gEventsLock);
    gEvents.emplace_back(handle, message ? message : "(null)");
}

// Returns a copy made under the lock, so a test can inspect it while other renders go on
// recording.
std::vector<std::string> eventsOf(unsigned long* handle) {
    std::lock_guard<std::mutex> guard(gEventsLock);
    std::vector<std::string> out;
    for (const auto& event : gEvents) {
        if (event.first == handle) out.push_back(event.second);
    }
    return out;
}

// The template render's start, bounded.
int startBounded(unsigned long* handle, dn_render_process_callback callback, double seconds = 120) {
    return HostSupport::startBounded([handle, callback] { return dn_render_process_start(handle, callback); }, seconds);
}

}  // namespace

TEST(ProcessHost, NullHandles) {
    unsigned long zero = 0;
    // Both invalid forms are tried: no handle at all, and a handle holding zero, which is what a
    // release leaves behind. Each call must refuse both in the same way.
    for (unsigned long* handle : {static_cast<unsigned long*>(nullptr), &zero}) {
        std::string text = "x";
        std::vector<std::string> files;
        std::vector<int> frames;
        std::vector<Orvanta::Public::AudioTrackInfo> tracks;
        EXPECT_EQ(dn_render_process_set_asset_path(handle, text), -1);
        EXPECT_EQ(dn_render_process_set_replaceable_json(handle, text, false), -1);
        EXPECT_EQ(dn_render_process_set_replaceable_files(handle, files, false), -1);
        EXPECT_EQ(dn_render_process_set_music_path(handle, text, true), -1);
        EXPECT_EQ(dn_render_process_set_snapshot_frames(handle, frames), -1);
        EXPECT_EQ(dn_render_process_set_audio_tracks(handle, tracks), -1);
        EXPECT_EQ(dn_render_process_set_output_ratio(handle, 50), -1);
        EXPECT_EQ(dn_render_process_enable_source_manager(handle, 1 << 20), -1);
        EXPECT_EQ(dn_render_process_add_watermark(handle, {"a.png"}, 0, 0, 0, 1, 1, 1), -1);
        EXPECT_EQ(dn_render_process_set_watermarks(handle, {}), -1);
        EXPECT_EQ(dn_render_process_set_lua_data(handle, "{}"), -1);
        // These two setters answer an invalid handle with 1, where the others give -1.
        EXPECT_EQ(dn_render_process_set_dynamic_sub_texts(handle, text), 1);
        EXPECT_EQ(dn_render_process_set_dynamic_sub_files(handle, text), 1);
        EXPECT_EQ(dn_render_clip_process_set_params(handle, 64, 64, 25), -1);
        EXPECT_EQ(dn_render_process_start(handle, recordEvent), -1);
        EXPECT_FLOAT_EQ(dn_render_process_progress(handle), 0.0f);
        EXPECT_EQ(dn_render_process_status(handle), nullptr);
        EXPECT_EQ(dn_render_process_error(handle), -1);
        EXPECT_TRUE(dn_render_process_rendered_info(handle).empty());
        // These two return nothing to check; the point is that they come back without touching the
        // invalid handle.
        dn_render_process_cancel(handle, recordEvent);
        dn_render_process_release(handle);
    }
    // Neither the refused start nor the cancel sent a message for the null handle.
    EXPECT_TRUE(eventsOf(nullptr).empty());
    EXPECT_TRUE(dn_msg_key_compare("update", "update"));
    EXPECT_FALSE(dn_msg_key_compare("update", "updates"));
    // Null matches nothing, not even another null.
    EXPECT_FALSE(dn_msg_key_compare(nullptr, nullptr));
    EXPECT_FALSE(dn_msg_key_compare("end", nullptr));
}

TEST(ProcessHost, RenderEndsWithItsReport) {
    QueueCheck queues;
    TempDir dir("orvanta-host");
    const std::string folder = makeTemplate(dir, "solid", 64, 48, 12);
    const std::string output = dir.file("out.mp4");
    unsigned long handle = 0;
    ASSERT_EQ(dn_create_render_process(&handle, folder.c_str(), output.c_str()), 0);
    ASSERT_NE(handle, 0u);
    // A handle that was created but not started has its own status and no progress, error or
    // report.
    EXPECT_STREQ(dn_render_process_status(&handle), "init");
    EXPECT_FLOAT_EQ(dn_render_process_progress(&handle), 0.0f);
    EXPECT_EQ(dn_render_process_error(&handle), 0);
    EXPECT_TRUE(dn_render_process_rendered_info(&handle).empty());
    EXPECT_EQ(dn_render_process_set_use_hardware_encoder(&handle, false), 0);

    EXPECT_EQ(startBounded(&handle, recordEvent), 0);
    EXPECT_STREQ(dn_render_process_status(&handle), "end");
    EXPECT_FLOAT_EQ(dn_render_process_progress(&handle), 1.0f);
    EXPECT_EQ(dn_render_process_error(&handle), 0);
    auto info = dn_render_process_rendered_info(&handle);
    std::set<std::string> keys;
    // The keys go into a set because their order does not matter. Each value must be a decimal
    // text with exactly six places, such as "0.480000".
    for (const auto& entry : info) {
        keys.insert(entry.first);
        EXPECT_TRUE(TestUtil::matchesRegex(entry.second, "-?[0-9]+\\.[0-9]{6}")) << entry.first << "=" << entry.second;
    }
    EXPECT_EQ(keys, (std::set<std::string>{"duration", "renderTime", "encodeTime", "totalTime"}));
    // 12 frames at 25 fps last 0.48 seconds.
    EXPECT_NEAR(atof(info["duration"].c_str()), 12 / 25.0, 1e-4);

    // The events are filed under this address, which stays a usable key after the release.
    unsigned long* const id = &handle;
    dn_render_process_release(&handle);
    EXPECT_EQ(handle, 0u);
    dn_render_process_release(&handle);  // a second release does nothing

    const std::vector<std::string> events = eventsOf(id);
    // Stops the test here when messages are missing, since front and back need a non-empty list.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), "start");
    EXPECT_EQ(events.back(), "end");
    // Runs from the second message to the last but one, so the start and the end are left out.
    for (size_t i = 1; i + 1 < events.size(); ++i) EXPECT_EQ(events[i], "update") << i;
    // One update per frame and the final one.
    EXPECT_EQ(events.size(), 2u + 12u + 1u);

    const Probe probe = probeVideo(output);
    EXPECT_EQ(probe.codec, "h264");
    EXPECT_EQ(probe.width, 64);
    EXPECT_EQ(probe.height, 48);
    EXPECT_EQ(probe.frames, 12);
}

// An output folder that takes no file ends the render before its first
// frame, with the output error.
TEST(ProcessHost, AnOutputThatCannotBeWrittenFailsBeforeTheFirstFrame) {
    QueueCheck queues;
    TempDir dir("orvanta-host");
    const std::string folder = makeTemplate(dir, "solid", 64, 48, 12);
    unsigned long handle = 0;
    // Creating the process succeeds although the folder "missing" does not exist; the error
    // appears when the render runs.
    ASSERT_EQ(dn_create_render_process(&handle, folder.c_str(), dir.file("missing/out.mp4").c_str()), 0);
    // Start returns 0 for a render that failed in an orderly way: the failure is told by the
    // status and the error code. Other values mean that the render was cut off, -1 for a killed
    // child and -2 for a cancel.
    EXPECT_EQ(startBounded(&handle, recordEvent), 0);
    EXPECT_STREQ(dn_render_process_status(&handle), "fail");
    EXPECT_EQ(dn_render_process_error(&handle), 20020);
    unsigned long* const id = &handle;
    dn_render_process_release(&handle);
    // The final update only.
    EXPECT_EQ(eventsOf(id), (std::vector<std::string>{"start", "update", "fail"}));
}

namespace {

// One render of folder into output, cancelled or killed that long after
// its last frame's update; start's result.
int renderInterrupted(const std::string& folder, const std::string& output, bool kill,
                      std::chrono::microseconds delay) {
    unsigned long handle = 0;
    EXPECT_EQ(dn_create_render_process(&handle, folder.c_str(), output.c_str()), 0);
    dn_render_process_set_use_hardware_encoder(&handle, false);
    std::atomic<bool> returned{false};
    // The interrupter must be running before start is called, because start blocks until the
    // render is over. It gives up waiting when start returns without the progress ever reaching 1.
    std::thread interrupter([&] {
        waitFor([&] { return returned.load() || dn_render_process_progress(&handle) >= 1.0f; }, 120);
        std::this_thread::sleep_for(delay);
        // Once start has returned there is nothing left to interrupt.
        if (returned.load()) return;
        if (kill) {
            // The global scope is needed because the parameter named kill hides the function.
            for (pid_t pid : childPids()) ::kill(pid, SIGKILL);
        } else {
            dn_render_process_cancel(&handle, nullptr);
        }
    });
    const int result = startBounded(&handle, nullptr);
    // Set before the join, or the interrupter could wait out its 120 seconds. The release comes
    // after the join, because the interrupter still reads the handle.
    returned = true;
    interrupter.join();
    dn_render_process_release(&handle);
    return result;
}

}  // namespace

// A cancel or a kill at spread times around the final mux never leaves a
// finished output with a failed result, nor any other file.
TEST(ProcessHost, CancelOrKillAroundTheMuxAgreesWithTheOutput) {
    QueueCheck queues;
    TempDir dir("orvanta-host");
    constexpr int kFrames = 6;
    const std::string folder = makeTemplate(dir, "short", 32, 32, kFrames);
    // The output gets a folder of its own, so that a listing of it shows what the render left and
    // nothing of the template.
    TempDir out("orvanta-host-out");
    const std::string output = out.file("out.mp4");
    // How long an uninterrupted render runs on from its last frame's update
    // (the writer's close and the mux).
    std::atomic<bool> ended{false};
    // The watcher writes this and the test reads it after joining the watcher, so it needs no
    // lock.
    std::chrono::steady_clock::time_point lastFrame;
    {
        unsigned long handle = 0;
        ASSERT_EQ(dn_create_render_process(&handle, folder.c_str(), output.c_str()), 0);
        dn_render_process_set_use_hardware_encoder(&handle, false);
        std::thread watcher([&] {
            waitFor([&] { return ended.load() || dn_render_process_progress(&handle) >= 1.0f; }, 120);
            lastFrame = std::chrono::steady_clock::now();
        });
        // This first render is the measurement: it must succeed, since the delays of all the
        // trials are derived from its timing.
        const int result = startBounded(&handle, nullptr);
        const auto end = std::chrono::steady_clock::now();
        ended = true;
        watcher.join();
        dn_render_process_release(&handle);
        ASSERT_EQ(result, 0);
        ASSERT_EQ(probeVideo(output).frames, kFrames);
        // Cleared so that the first trial starts with an empty output folder.
        std::remove(output.c_str());
        const auto tail = std::chrono::duration_cast<std::chrono::microseconds>(end - lastFrame);
        // From the last frame to a little past the end.
        const std::chrono::microseconds span = tail + tail / 3 + std::chrono::milliseconds(10);
        // With a tail of 30 ms the span is 30 + 10 + 10 = 50 ms, and 100 trials step through it by
        // 0.5 ms, from 0 to 49.5 ms. The last ones should therefore come after the render's end.
        constexpr int kTrials = 100;
        int failures = 0;
        int successes = 0;
        for (bool kill : {false, true}) {
            for (int i = 0; i < kTrials; ++i) {
                SCOPED_TRACE(std::string(kill ? "kill" : "cancel") + " trial " + std::to_string(i));
                const std::chrono::microseconds delay = span * i / kTrials;
                const int result = renderInterrupted(folder, output, kill, delay);
                // Either result is acceptable in a single trial, as the timing decides it. What
                // must hold is that the result and the files agree: success with a complete video,
                // or failure with nothing.
                if (result == 0) {
                    ++successes;
                    EXPECT_EQ(probeVideo(output).frames, kFrames);
                } else {
                    ++failures;
                    // A killed child gives -1 and a cancelled render -2, so the code also shows
                    // that the intended interruption was the one that ended it.
                    EXPECT_EQ(result, kill ? -1 : -2);
                }
                const std::vector<std::string> left = TestUtil::filesIn(out.path());
                // The whole folder is compared, so a leftover intermediate file fails the trial
                // even when the output is right.
                EXPECT_EQ(left, result == 0 ? std::vector<std::string>{"out.mp4"} : std::vector<std::string>{});
                // An output kept from one trial would be mistaken for the result of the next.
                std::remove(output.c_str());
            }
        }
        std::printf("around the mux (%lld us after the last frame): %d failed without output, %d succeeded\n",
                    static_cast<long long>(tail.count()), failures, successes);
        // The spread reached both sides of the end.
        EXPECT_GT(failures, 0);
        EXPECT_GT(successes, 0);
    }
}

TEST(ProcessHost, InvalidTemplateFails) {
    QueueCheck queues;
    TempDir dir("orvanta-host");
    const std::string output = dir.file("out.mp4");
    unsigned long handle = 0;
    // The folder is not looked at yet: creation succeeds for a path that does not exist, and the
    // render reports the template error.
    ASSERT_EQ(dn_create_render_process(&handle, (dir.path() + "/nothing/").c_str(), output.c_str()), 0);
    EXPECT_EQ(startBounded(&handle, recordEvent), 0);
    EXPECT_STREQ(dn_render_process_status(&handle), "fail");
    EXPECT_EQ(dn_render_process_error(&handle), 20001);
    unsigned long* const id = &handle;
    dn_render_process_release(&handle);
    const std::vector<std::string> events = eventsOf(id);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "start");
    EXPECT_EQ(events.back(), "fail");
    struct stat st;
    // Stat fails when there is no such file, so a non-zero result is the good case.
    EXPECT_NE(stat(output.c_str(), &st), 0) << "no output for an invalid template";
}

// A data file nested 200,000 levels deep is unusable, not fatal: the effect
// keeps its defaults, the text draws nothing, and the render ends.
TEST(ProcessHost, DeeplyNestedDataFilesEndCleanly) {
    // The brackets are balanced, so the text is well-formed JSON and its depth is the one unusual
    // thing about it.
    const std::string deep = "{\"x\": " + std::string(200000, '[') + std::string(200000, ']') + "}";
    struct Row {
        const char* name;
        std::string gamma;
        std::string text;
    };
    // Each row makes one of the two data files deep and keeps the other ordinary, so a failure
    // points at the reader of that file.
    const std::vector<Row> rows = {
        {"effect data file", "[" + deep + "]", R"({"text_property": {"default": "Hi", "size": 12}})"},
        {"text file", "[1.0]", deep},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Created anew for each row, so a queue left behind is reported under the row that caused
        // it.
        QueueCheck queues;
        TempDir dir("orvanta-host");
        const std::string folder = dir.file("deep") + "/";
        mkdir(folder.c_str(), 0755);
        mkdir((folder + "datas").c_str(), 0755);
        ASSERT_TRUE(TestUtil::writeFile(folder + "config.json", R"({"version": "2.0.0", "type": 1, "fps": 25,
          "main": "Main", "assets": [{"type": 4, "key": "bg", "name": "#FF336699", "size": [32, 24]},
                                     {"type": 6, "key": "title", "text_anim": "title.json"}],
          "comps": [{"name": "Main", "size": [32, 24], "duration": 3, "layers": [
            {"type": 1, "uuid": "bg", "source": "bg", "range": [0, 3],
             "transform": {"a": [16, 12, 0], "p": [16, 12, 0]},
             "effects": [{"name": "DN_Gamma", "data": "gamma.json"}]},
            {"type": 1, "uuid": "title", "source": "title", "range": [0, 3]}]}]})"));
        ASSERT_TRUE(TestUtil::writeFile(folder + "datas/gamma.json", row.gamma));
        ASSERT_TRUE(TestUtil::writeFile(folder + "datas/title.json", row.text));
        const std::string output = dir.file("out.mp4");
        unsigned long handle = 0;
        ASSERT_EQ(dn_create_render_process(&handle, folder.c_str(), output.c_str()), 0);
        dn_render_process_set_use_hardware_encoder(&handle, false);
        EXPECT_EQ(startBounded(&handle, recordEvent), 0);
        // A child brought down by the nesting would show up as "crash" instead.
        EXPECT_STREQ(dn_render_process_status(&handle), "end");
        EXPECT_EQ(dn_render_process_error(&handle), 0);
        dn_render_process_release(&handle);
        // The output has the full duration of 3 frames, so the bad data did not cut the render
        // short.
        EXPECT_EQ(probeVideo(output).frames, 3);
    }
}

TEST(ProcessHost, CancelFromAnotherThread) {
    QueueCheck queues;
    TempDir dir("orvanta-host");
    // 1500 frames, a minute of video, give the cancel ample time to arrive while frames are still
    // being rendered.
    const std::string folder = makeTemplate(dir, "long", 64, 48, 25 * 60);
    unsigned long handle = 0;
    ASSERT_EQ(dn_create_render_process(&handle, folder.c_str(), dir.file("out.mp4").c_str()), 0);
    dn_render_process_set_use_hardware_encoder(&handle, false);
    std::thread canceller([&handle] {
        // Waiting for some progress makes sure that the child is up and rendering, unlike in
        // CancelBeforeStartSendsNothing.
        waitFor([&handle] { return dn_render_process_progress(&handle) > 0.01f; }, 60);
        dn_render_process_cancel(&handle, recordEvent);
    });
    // The cancel comes from the other thread while this one is blocked in start, which then
    // returns -2.
    EXPECT_EQ(startBounded(&handle, recordEvent), -2);
    canceller.join();
    EXPECT_STREQ(dn_render_process_status(&handle), "cancel");
    EXPECT_EQ(dn_render_process_error(&handle), -2);
    // Confirms that the render was stopped on the way and had not finished before the cancel.
    EXPECT_LT(dn_render_process_progress(&handle), 1.0f);
    unsigned long* const id = &handle;
    dn_render_process_release(&handle);
    std::vector<std::string> events = eventsOf(id);
    int cancels = 0;
    for (const auto& e : events) cancels += e == "cancel";
    EXPECT_EQ(cancels, 2);  // from cancel itself and from the receiver
    ASSERT_FALSE(events.empty());
    // The last message is "crash" even though the status and the error code keep the cancel: the
    // child's end is reported after both "cancel" messages.
    EXPECT_EQ(events.back(), "crash");
    EXPECT_EQ(events.front(), "start");
}

TEST(ProcessHost, KilledChildIsACrash) {
    QueueCheck queues;
    TempDir dir("orvanta-host");
    const std::string folder = makeTemplate(dir, "long", 64, 48, 25 * 60);
    unsigned long handle = 0;
    ASSERT_EQ(dn_create_render_process(&handle, folder.c_str(), dir.file("out.mp4").c_str()), 0);
    dn_render_process_set_use_hardware_encoder(&handle, false);
    // The child is killed once it rendered a frame, and killed again until
    // start returns: however slow the machine, start ends with the kill.
    std::atomic<bool> returned{false};
    std::thread killer([&handle, &returned] {
        // Waits for the first progress, but leaves early if start returns before any frame is
        // done.
        waitFor([&] { return returned.load() || dn_render_process_progress(&handle) > 0.0f; }, 300);
        while (!returned.load()) {
            for (pid_t pid : childPids()) kill(pid, SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    // The limit is longer than the killer's own wait of 300 seconds, so a slow first frame does
    // not count as a hang.
    EXPECT_EQ(startBounded(&handle, recordEvent, 600), -1);
    // Ends the killing loop; without it the join below would never return.
    returned = true;
    killer.join();
    // Unlike after a cancel, the status, the error code and the last message all tell of the
    // crash.
    EXPECT_STREQ(dn_render_process_status(&handle), "crash");
    EXPECT_EQ(dn_render_process_error(&handle), -1);
    unsigned long* const id = &handle;
    dn_render_process_release(&handle);
    std::vector<std::string> events = eventsOf(id);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "crash");
}

TEST(ProcessHost, CancelBeforeStartSendsNothing) {
    QueueCheck queues;
    TempDir dir("orvanta-host");
    const std::string folder = makeTemplate(dir, "solid", 32, 32, 5);
    unsigned long handle = 0;
    ASSERT_EQ(dn_create_render_process(&handle, folder.c_str(), dir.file("out.mp4").c_str()), 0);
    dn_render_process_set_use_hardware_encoder(&handle, false);
    // The null callback is allowed here and in the start below; such a render is followed through
    // its status alone.
    dn_render_process_cancel(&handle, nullptr);
    // The earlier cancel had no queue to reach; the render runs normally.
    EXPECT_EQ(startBounded(&handle, nullptr), 0);
    EXPECT_STREQ(dn_render_process_status(&handle), "end");
    dn_render_process_release(&handle);
}

namespace {

// One whole render through the interface; an empty text when all is well.
std::string renderOnce(const std::string& folder, const std::string& output, int frames) {
    // Problems are returned as text instead of being asserted, because this also runs in forked
    // hosts, where a recorded test failure would stay in the child's memory.
    unsigned long handle = 0;
    dn_create_render_process(&handle, folder.c_str(), output.c_str());
    dn_render_process_set_use_hardware_encoder(&handle, false);
    // Called directly and not through startBounded, whose timeout kills all children of the
    // process and would take down the renders running alongside.
    const int result = dn_render_process_start(&handle, recordEvent);
    std::ostringstream problems;
    if (result != 0) problems << "start " << result << "; ";
    if (!dn_msg_key_compare(dn_render_process_status(&handle), "end"))
        problems << "status " << dn_render_process_status(&handle) << "; ";
    if (dn_render_process_error(&handle) != 0) problems << "error " << dn_render_process_error(&handle) << "; ";
    // The comparison is exact because the final update of a finished render reports 1 itself.
    if (dn_render_process_progress(&handle) != 1.0f) problems << "progress " << dn_render_process_progress(&handle) << "; ";
    // The four entries are duration, renderTime, encodeTime and totalTime.
    if (dn_render_process_rendered_info(&handle).size() != 4) problems << "info size; ";
    dn_render_process_release(&handle);
    const Probe probe = probeVideo(output);
    if (probe.frames != frames || probe.codec != "h264") problems << "file " << probe.codec << " " << probe.frames << "; ";
    return problems.str();
}

}  // namespace

TEST(ProcessHost, ConcurrentRendersInOneHost) {
#if defined(__SANITIZE_ADDRESS__)
    // This sanitizer's allocator keeps its locks across fork: a child forked
    // while another thread allocates can hang inside it.
    GTEST_SKIP() << "fork from a multi-threaded process under AddressSanitizer";
#endif
    QueueCheck queues;
    TempDir dir("orvanta-host");
    // All the renders read this one template folder at the same time and differ in their output
    // file alone.
    const std::string folder = makeTemplate(dir, "shared", 48, 32, 10);
    constexpr int kRenders = 8;
    // Sized before the threads start, so each one writes its own element without a lock.
    std::vector<std::string> problems(kRenders);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRenders; ++i) {
        // The index is captured by value, since the loop variable has moved on by the time the
        // thread uses it.
        threads.emplace_back([&, i] { problems[i] = renderOnce(folder, dir.file("out" + std::to_string(i) + ".mp4"), 10); });
    }
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < kRenders; ++i) EXPECT_EQ(problems[i], "") << "render " << i;
}

TEST(ProcessHost, ConcurrentRendersInFourHosts) {
    QueueCheck queues;
    TempDir dir("orvanta-host");
    const std::string folder = makeTemplate(dir, "shared", 48, 32, 10);
    constexpr int kHosts = 4;
    // Every host is an independent process that forks a render of its own. Once the hosts have
    // ended, QueueCheck no longer takes them for live foreign users, so a queue they left behind
    // is reported.
    std::vector<pid_t> hosts;
    for (int i = 0; i < kHosts; ++i) {
        const std::string output = dir.file("host" + std::to_string(i) + ".mp4");
        pid_t pid = fork();
        if (pid == 0) {
            const std::string problems = renderOnce(folder, output, 10);
            if (!problems.empty()) fprintf(stderr, "host %d: %s\n", i, problems.c_str());
            // Leaves without running destructors, so the child's copies of the queue check and the
            // folder do nothing while the parent still uses the originals. The exit code carries
            // the verdict.
            _exit(problems.empty() ? 0 : 1);
        }
        ASSERT_GT(pid, 0);
        hosts.push_back(pid);
    }
    for (pid_t pid : hosts) {
        int status = -1;
        // Polls without blocking, so that a hanging host can be given up after 240 seconds.
        const bool ended = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 240);
        if (!ended) {
            kill(pid, SIGKILL);
            // Collects the killed host so that it does not remain as a zombie; the status then
            // shows a signal and fails the exit check below.
            waitpid(pid, &status, 0);
        }
        EXPECT_TRUE(ended);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "host " << pid;
    }
}

namespace {

// A delegate of the host's own, recording what the task reports.
class RecordingDelegate : public Orvanta::Core::RenderDelegate {
public:
    void renderStarted() override { events.push_back("started"); }
    void renderUpdate(float progress) override { updates.push_back(progress); }
    void renderEnd(bool success) override { events.push_back(success ? "end(true)" : "end(false)"); }
    void renderCancelled() override { events.push_back("cancelled"); }
    void renderInfo() override { events.push_back("info"); }
    void renderError(int code) override { events.push_back("error(" + std::to_string(code) + ")"); }

    // Progress is kept apart from the other reports, so the expected event list does not depend on
    // the number of frames.
    std::vector<std::string> events;
    std::vector<float> updates;
};

}  // namespace

// The task classes are part of the library's interface: a host drives a
// task in its own process, and hands its own task to the process interface.
TEST(ProcessHost, HostDrivesItsOwnTask) {
    QueueCheck queues;
    TempDir dir("orvanta-host");
    const std::string folder = makeTemplate(dir, "solid", 32, 32, 6);
    {
        RecordingDelegate delegate;
        const std::string output = dir.file("in-process.mp4");
        Orvanta::Core::RenderTask task(folder.c_str(), output.c_str(), &delegate);
        task.setUseHardwareEncoder(false);
        // Forked, so this process keeps no GL state of the render.
        TestUtil::ChildResult child = TestUtil::runInChild([&] {
            // The delegate is filled in the child's memory and the parent never sees it, so the
            // checks are made here. The exit code tells which one failed: 1 for the start, 2 for
            // the events, 3 for the progress reports.
            if (!task.start()) return 1;
            const std::vector<std::string> expected = {"started", "info", "error(0)", "end(true)"};
            if (delegate.events != expected) return 2;
            // One report per frame, then the final one.
            if (delegate.updates.size() != 7 || delegate.updates.back() != 1.0f) return 3;
            return 0;
        }, 120);
        EXPECT_EQ(child.exitCode, 0) << child.err;
        EXPECT_EQ(probeVideo(output).frames, 6);
    }
    {
        RecordingDelegate delegate;
        Orvanta::Core::RenderTask task(folder.c_str(), dir.file("own.mp4").c_str(), &delegate);
        task.setUseHardwareEncoder(false);
        unsigned long handle = 0;
        // The handle refers to a task on this stack, so it is released before the block ends and
        // the task goes away.
        ASSERT_EQ(dn_create_render_process_from_task(&handle, &task), 0);
        EXPECT_EQ(startBounded(&handle, nullptr), 0);
        EXPECT_STREQ(dn_render_process_status(&handle), "end");
        dn_render_process_release(&handle);
        // The child ran the render with its own delegate; the host's task and
        // delegate are untouched and still the host's to delete.
        EXPECT_TRUE(delegate.events.empty());
        EXPECT_EQ(probeVideo(dir.file("own.mp4")).frames, 6);
    }
}

namespace {

// Every render is meant to give exactly one of these messages in EveryOutcomeReachesTheHost;
// outcomeProblems counts them to find a missing or doubled end.
bool isTerminal(const std::string& event) {
    return event == "end" || event == "fail" || event == "cancel" || event == "crash";
}

// What is wrong with one render's outcome; empty when it ended as expected:
// "start" first, "update"s, then exactly one terminal callback.
std::string outcomeProblems(int result, const char* status, int error, const std::vector<std::string>& events,
                            const char* terminal, int expectedError) {
    std::ostringstream problems;
    if (result != 0) problems << "start " << result << "; ";
    // The status is printed through a check for null, as streaming a null text is not allowed.
    if (!dn_msg_key_compare(status, terminal)) problems << "status " << (status ? status : "(null)") << "; ";
    if (error != expectedError) problems << "error " << error << "; ";
    int terminals = 0;
    for (const std::string& event : events) terminals += isTerminal(event);
    // The empty test comes first because front and back need an element. The count catches what
    // the order cannot: "start", "fail", "fail" begins and ends correctly but has two terminals.
    if (events.empty() || events.front() != "start" || events.back() != terminal || terminals != 1) {
        problems << "events";
        for (const std::string& event : events) problems << " " << event;
        problems << "; ";
    }
    return problems.str();
}

}  // namespace

// Renders that fail at once and quick good ones, several at a time: every
// one reaches its host with its terminal callback and its status.
TEST(ProcessHost, EveryOutcomeReachesTheHost) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "fork from a multi-threaded process under AddressSanitizer";
#endif
    QueueCheck queues;
    TempDir dir("orvanta-host");
    const std::string good = makeTemplate(dir, "tiny", 16, 16, 2);
    const std::string broken = dir.file("broken");
    mkdir(broken.c_str(), 0755);
    // A lone brace is unfinished JSON, so these renders fail on reading the template.
    ASSERT_TRUE(TestUtil::writeFile(broken + "/config.json", "{"));
    constexpr int kFailing = 500;
    constexpr int kGood = 200;
    constexpr int kRenders = kFailing + kGood;
    constexpr int kThreads = 6;
    // Every third render of the first 600 is a good one.
    std::vector<bool> isGood(kRenders, false);
    // Places the good renders at 0, 3, 6 and on to 597. The 400 between them and the last 100 are
    // the failing ones.
    for (int i = 0, placed = 0; i < kRenders && placed < kGood; i += 3, ++placed) isGood[i] = true;
    ASSERT_EQ(std::count(isGood.begin(), isGood.end(), true), kGood);
    // One handle each, so the callbacks of different renders never share one.
    std::vector<unsigned long> handles(kRenders, 0);
    std::vector<std::string> problems(kRenders);
    // The threads draw their work from this counter. Each increment hands out an index once, so no
    // render is done twice, and a thread stops when it draws 700 or more.
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = next++; i < kRenders; i = next++) {
                unsigned long* handle = &handles[i];
                const std::string output = dir.file("out" + std::to_string(i) + ".mp4");
                // The good folder already ends with a slash, while the broken one gets it here.
                dn_create_render_process(handle, (isGood[i] ? good : broken + "/").c_str(), output.c_str());
                dn_render_process_set_use_hardware_encoder(handle, false);
                const int result = dn_render_process_start(handle, recordEvent);
                const char* status = dn_render_process_status(handle);
                const int error = dn_render_process_error(handle);
                dn_render_process_release(handle);
                // The events are looked up after the release by the handle's address, which stays
                // fixed because the vector is never resized.
                problems[i] = outcomeProblems(result, status, error, eventsOf(handle), isGood[i] ? "end" : "fail",
                                              isGood[i] ? 0 : 20001);
                struct stat st;
                // An empty file counts as not written, so a good render has to leave some content.
                const bool written = stat(output.c_str(), &st) == 0 && st.st_size > 0;
                if (written != isGood[i]) problems[i] += written ? "output left; " : "no output; ";
                // Removes each output as soon as it is judged, so that hundreds of files do not
                // pile up.
                std::remove(output.c_str());
            }
        });
    }
    std::atomic<bool> joined{false};
    std::thread watchdog([&joined] {
        // One time limit covers all 700 renders. When it passes, killing the children lets blocked
        // starts return, so that the worker threads can still be joined.
        if (!waitFor([&joined] { return joined.load(); }, 600)) {
            for (pid_t pid : childPids()) kill(pid, SIGKILL);
            ADD_FAILURE() << "the renders did not end in time";
        }
    });
    for (auto& thread : threads) thread.join();
    // Set after the last worker is joined, so the watchdog cannot stand down while a render is
    // still running.
    joined = true;
    watchdog.join();
    int wrongFailing = 0;
    int wrongGood = 0;
    // All writers have been joined, so the texts can be read without a lock. Good and failing
    // renders are counted apart to show which kind went wrong.
    for (int i = 0; i < kRenders; ++i) {
        if (problems[i].empty()) continue;
        (isGood[i] ? wrongGood : wrongFailing) += 1;
        ADD_FAILURE() << (isGood[i] ? "good" : "failing") << " render " << i << ": " << problems[i];
    }
    printf("[ outcomes ] failing %d of %d wrong, good %d of %d wrong\n", wrongFailing, kFailing, wrongGood, kGood);
}
