// The parent's reading of the child's messages, the setters of the process
// interface and the monitor of a child that never starts.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>

#include "Task/RenderProcess.h"
#include "Task/RenderProcessData.h"
#include "Task/RenderTask.h"
#include "Template/Config.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

// One record takes all the rows in order, so later rows also test what earlier ones left behind: a
// malformed update or error must not disturb the value already stored. Moving a row can change the
// totals checked after the loop.
TEST(ProcessRecord, ChildTexts) {
    RenderProcessData data(7, nullptr, false);
    struct Case {
        const char* text;
        const char* forHost;  // null: no callback
        bool finished;
    };
    const Case cases[] = {
        {"started", nullptr, false},   // no colon, not a whole text
        {"nothing", nullptr, false},
        {"update:0.500000", "update", false},
        {"update:abc", nullptr, false},  // not a number: ignored
        {"error:20001", nullptr, false},
        {"error:12x", nullptr, false},
        {"renderTime:1.250000", nullptr, false},
        {"renderTime:9.000000", nullptr, false},  // first value kept
        {"duration:0.480000", nullptr, false},
        {"start", "start", false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of what the rows expect, so the check fails if the handler leaves
        // the flag unwritten.
        bool finished = true;
        const char* forHost = data.handleChildText(c.text, finished);
        if (c.forHost) {
            ASSERT_NE(forHost, nullptr) << c.text;
            EXPECT_STREQ(forHost, c.forHost) << c.text;
        } else {
            EXPECT_EQ(forHost, nullptr) << c.text;
        }
        EXPECT_EQ(finished, c.finished) << c.text;
    }
    // Still the 0.5 of the valid update, untouched by "update:abc"; likewise the error stays 20001
    // after "error:12x".
    EXPECT_FLOAT_EQ(data.mProgress.load(), 0.5f);
    EXPECT_EQ(data.mError.load(), 20001);
    EXPECT_STREQ(data.mStatus.load(), "start");
    EXPECT_TRUE(data.mStarted.load());
    auto info = data.infoCopy();
    EXPECT_EQ(info.size(), 2u);
    EXPECT_EQ(info["renderTime"], "1.250000");
    EXPECT_EQ(info["duration"], "0.480000");

    // Each closing word gets a fresh record, so neither the status nor the started flag can carry
    // over from the word before.
    for (const char* last : {"end", "fail", "cancel", "crash"}) {
        RenderProcessData ending(8, nullptr, false);
        bool finished = false;
        const char* forHost = ending.handleChildText(last, finished);
        ASSERT_NE(forHost, nullptr);
        EXPECT_STREQ(forHost, last);
        EXPECT_STREQ(ending.mStatus.load(), last);
        EXPECT_TRUE(finished) << last;
        // Of these four words only "end" marks the child as started, even though no "start" came
        // before it.
        EXPECT_EQ(ending.mStarted.load(), strcmp(last, "end") == 0) << last;
    }
}

// Drives the setters through the handle and reads the result from the task behind it. No render is
// started, so the template folder need not exist. Several steps build on the one before, so their
// order matters.
TEST(ProcessRecord, SettersReachTheTask) {
    unsigned long handle = 0;
    ASSERT_EQ(dn_create_render_process(&handle, "/nonexistent/template/", "/tmp/never.mp4"), 0);
    // The handle is the record's address held as an integer, which lets the test look inside it.
    auto* data = reinterpret_cast<RenderProcessData*>(handle);
    ASSERT_NE(data->mTask, nullptr);
    EXPECT_TRUE(data->mOwnsTask);
    EXPECT_GE(data->mDataKey, 1);
    EXPECT_LE(data->mDataKey, 255);
    Config* config = data->mTask->renderConfig();
    ASSERT_NE(config, nullptr);

    TestUtil::TempDir dir("orvanta-record");
    std::string music = dir.file("song.mp3");  // only its existence matters here
    ASSERT_TRUE(TestUtil::writeFile(music, "x"));
    EXPECT_EQ(dn_render_process_set_music_path(&handle, music, true), 0);
    EXPECT_EQ(config->musicFile(), music);
    EXPECT_TRUE(config->musicLoop());
    // Enabling keeps the path that was set; disabling, below, empties it.
    EXPECT_EQ(dn_render_process_set_music_enable(&handle, true), 0);
    EXPECT_EQ(config->musicFile(), music);
    EXPECT_EQ(dn_render_process_set_music_enable(&handle, false), 0);
    EXPECT_EQ(config->musicFile(), "");

    std::vector<Orvanta::Public::AudioTrackInfo> one(1);
    one[0].path = "/tmp/a.wav";
    EXPECT_EQ(dn_render_process_set_audio_tracks(&handle, one), 0);
    one[0].path = "/tmp/b.wav";
    EXPECT_EQ(dn_render_process_set_audio_tracks(&handle, one), 0);
    // Two calls with one track each leave two tracks: the setter appends and does not replace.
    EXPECT_EQ(config->audioTracks().size(), 2u);

    std::string inkveld = "/opt/tool/";
    // The mode 7 reads back as 1. Setting the path afterwards switches the mode to 0, which shows
    // only because it was not 0 before.
    EXPECT_EQ(dn_render_process_set_draw_text_mode(&handle, 7), 0);
    EXPECT_EQ(data->mTask->drawTextMode(), 1);
    EXPECT_EQ(dn_render_process_set_inkveld_path(&handle, inkveld), 0);
    EXPECT_EQ(data->mTask->drawTextMode(), 0);
    std::vector<int> frames = {0, 5};
    EXPECT_EQ(dn_render_process_set_snapshot_frames(&handle, frames), 0);
    EXPECT_EQ(data->mTask->snapFrames(), frames);
    EXPECT_EQ(dn_render_process_set_lua_data(&handle, "{\"a\": 1}"), 0);
    EXPECT_EQ(data->mTask->luaData(), "{\"a\": 1}");
    EXPECT_EQ(dn_render_process_add_watermark(&handle, {"w.png"}, 1, 2, 0.5f, 3, 1, 1), 0);
    Watermark second;
    second.files = {"x.png", "y.png"};
    // This setter appends too: the watermark added above stays at index 0 and this one follows at
    // index 1.
    EXPECT_EQ(dn_render_process_set_watermarks(&handle, {second}), 0);
    ASSERT_EQ(data->mTask->watermarks().size(), 2u);
    EXPECT_EQ(data->mTask->watermarks()[0].first.files, std::vector<std::string>{"w.png"});
    EXPECT_FLOAT_EQ(data->mTask->watermarks()[0].first.time.y, 3.0f);
    EXPECT_EQ(data->mTask->watermarks()[1].first.files.size(), 2u);

    // A template record takes no clip parameters.
    EXPECT_EQ(dn_render_clip_process_set_params(&handle, 64, 64, 25), -1);
    // The same pointer as at the start shows that the refused call did not replace the
    // configuration.
    EXPECT_EQ(data->mTask->renderConfig(), config);
    // Release takes the handle's address so that it can set it to 0. The checks through data and
    // config have to come before it.
    dn_render_process_release(&handle);
    EXPECT_EQ(handle, 0u);
}

// A clip record starts without a configuration and gets one from its parameters. The key given at
// creation is kept, and the queue path is the output file's folder both before and after the
// configuration exists.
TEST(ProcessRecord, ClipRecordTakesItsParameters) {
    unsigned long handle = 0;
    ASSERT_EQ(dn_create_render_clip_process(&handle, "/tmp/clip.mp4", 77), 0);
    auto* data = reinterpret_cast<RenderProcessData*>(handle);
    EXPECT_EQ(data->mDataKey, 77);
    EXPECT_EQ(data->mTask->renderConfig(), nullptr);
    // Without a configuration the music setters change nothing.
    std::string music = "/tmp/song.mp3";
    EXPECT_EQ(dn_render_process_set_music_path(&handle, music, false), 0);
    EXPECT_EQ(data->queuePath(), "/tmp");
    EXPECT_EQ(dn_render_clip_process_set_params(&handle, 96, 64, 30), 0);
    Config* config = data->mTask->renderConfig();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->outputWidth(), 96);
    EXPECT_EQ(config->outputHeight(), 64);
    EXPECT_EQ(config->mainCompName(), "context");
    EXPECT_EQ(data->queuePath(), "/tmp");
    EXPECT_EQ(dn_render_clip_process_set_params(&handle, 32, 32, 25), 0);
    // The configuration is fetched from the task again, so the check holds whether the second call
    // changes the object or puts a new one in its place.
    EXPECT_EQ(data->mTask->renderConfig()->outputWidth(), 32);
    dn_render_process_release(&handle);
}

// Runs the monitor on this thread against a real child whose record never becomes started. The
// call returns only when the monitor is done, so the elapsed time measures its whole wait.
TEST(ProcessRecord, MonitorEndsAChildThatNeverStarts) {
    pid_t child = fork();
    // The child must not fall through into the rest of the test. pause returns after a handled
    // signal, hence the loop.
    if (child == 0) {
        // Ignores nothing: SIGTERM ends it.
        for (;;) pause();
    }
    ASSERT_GT(child, 0);
    RenderProcessData data(9, nullptr, false);
    data.mPid.store(child);
    std::atomic<int> countdown{5};
    std::atomic<bool> ended{false};
    const auto begin = std::chrono::steady_clock::now();
    runProcessMonitor(&data, &countdown, &ended);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    int status = 0;
    // The monitor must leave the reaping to its caller: had it already collected the child,
    // waitpid would fail here. The unreaped child also keeps its pid from being reused while
    // signals may still be sent.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    // SIGTERM as the cause shows that the gentler signal came first and was enough.
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    // Four waits of half a second, then two seconds before the SIGKILL; the
    // upper bound leaves room for a busy machine.
    EXPECT_GE(seconds, 3.9);
    EXPECT_LT(seconds, 30.0);
}

TEST(ProcessRecord, MonitorLeavesAStartedChild) {
    RenderProcessData data(10, nullptr, false);
    // kill with pid 0 signals the caller's whole process group, so a monitor that wrongly
    // signalled would hit the test run itself.
    data.mPid.store(0);  // never signalled: a started child is left alone
    data.mStarted.store(true);
    std::atomic<int> countdown{5};
    std::atomic<bool> ended{false};
    const auto begin = std::chrono::steady_clock::now();
    runProcessMonitor(&data, &countdown, &ended);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // Just under five waits of half a second, 5 * 0.5 = 2.5 s: the monitor runs its countdown out
    // even though the child has started.
    EXPECT_GE(seconds, 2.4);
    EXPECT_LT(seconds, 30.0);
}
