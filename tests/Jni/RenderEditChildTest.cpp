// Edit exports with sound: in the child program a slow mux is not taken for
// a hung child, and a child killed during the mux takes the mux and its
// files along; a sound file that cannot be written fails the export; a child
// slow to start is waited for, within a bound; the program without its
// library says so.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Jni/RenderEditProcess.h"
#include "Jni/RenderEditTask.h"
#include "Media/MediaUtil.h"
#include "QKDNAudioTrack.h"
#include "QKDNEditManager.h"
#include "QKDNMediaTrack.h"
#include "QKDNOptions.h"
#include "QKDNResource.h"
#include "QKDNTrackGroup.h"
#include "support/GLTestFixture.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;
using namespace QKEdit;

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Waits up to seconds for done().
bool waitFor(const std::function<bool()>& done, double seconds) {
    // The steady clock is used because a change of the system time must not shorten or stretch the
    // wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look counts a condition that came true during the final sleep; with 0 seconds it is
    // the only look.
    return done();
}

// The fields of /proc/<pid>/stat after the program name: "S ppid ...".
std::string processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself contain spaces or a ")", so the last
    // one marks its end: "12 (a) b) S 7" gives "S 7".
    const size_t close = text.rfind(')');
    // A process that is gone has no stat file, so the text is empty, no ")" is found and the
    // result is empty.
    return close == std::string::npos || close + 2 >= text.size() ? std::string() : text.substr(close + 2);
}

// A live process, not a zombie.
bool running(pid_t pid) {
    const std::string state = processState(pid);
    // A killed process stays in /proc with state Z until its parent collects it; counting it as
    // live would make a wait for its end fail.
    return !state.empty() && state[0] != 'Z';
}

// The state letter and a space come first, so the parent's number starts at index 2: "S 4711 ..."
// gives 4711. It is 0 when the process is gone, and the caller must rule that out before it sends
// a signal.
pid_t parentOf(pid_t pid) {
    const std::string state = processState(pid);
    return state.size() > 2 ? static_cast<pid_t>(strtol(state.c_str() + 2, nullptr, 10)) : 0;
}

class RenderEditChildTest : public TestUtil::GLTestFixture {
protected:
    void SetUp() override {
        GLTestFixture::SetUp();
        // Copied into a string, since a later setenv may invalidate what getenv returned.
        mPath = getenv("PATH") ? getenv("PATH") : "";
        auto which = TestUtil::runCommand({"sh", "-c", "command -v ffmpeg"}, 30);
        mFfmpeg = which.out.substr(0, which.out.find('\n'));
        ASSERT_FALSE(mFfmpeg.empty());
        mPicture = mDir.file("picture.png");
        mTone = mDir.file("tone.wav");
        TestUtil::ffmpeg({"-f", "lavfi", "-i", "color=c=0x3080C0:size=64x64", "-frames:v", "1", mPicture});
        TestUtil::ffmpeg(
            {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1", "-ac", "2", mTone});
        QKDNOptions options(64, 64, 30);
        mEdit = std::make_unique<QKDNEditManager>(options, true, 0, -1);
        QKDN_ERROR_CODE error = 1;
        QKDNMediaTrack* clip =
            mEdit->createMediaTrack(QKDNResource(QKDNResourceTypeMediaFile, mPicture), 1.0, &error);
        ASSERT_NE(clip, nullptr);
        mEdit->addGroupAtIndex(0)->addTrack(clip, 0);
        QKDNAudioTrack* sound =
            mEdit->createAudioTrack(QKDNResource(QKDNResourceTypeAudioFile, mTone), &error);
        ASSERT_NE(sound, nullptr);
        mEdit->addGroupAtIndex(1)->addTrack(sound, 0);
        // The edit ends halfway through its one-second sources, which makes 15 frames at 30 fps.
        mEdit->setDuration(0.5);
    }

    void TearDown() override {
        setenv("PATH", mPath.c_str(), 1);
        RenderEditProcess::setSilenceLimit(60000);
        // The edit was made after the GL fixture was set up, so it goes before that is taken down.
        mEdit.reset();
        GLTestFixture::TearDown();
    }

    // The mux finds this ffmpeg first: script runs before the real one.
    void standInMux(const std::string& script) {
        const std::string folder = mDir.file("bin");
        mkdir(folder.c_str(), 0700);
        const std::string program = folder + "/ffmpeg";
        // exec turns the shell into the real ffmpeg under the same process id, and "$@" hands
        // every argument on unchanged. A script that itself ends in exec never reaches that line.
        ASSERT_TRUE(
            TestUtil::writeFile(program, "#!/bin/sh\n" + script + "\nexec '" + mFfmpeg + "' \"$@\"\n"));
        chmod(program.c_str(), 0700);
        setenv("PATH", (folder + ":" + mPath).c_str(), 1);
    }

    // Runs the export in the child program on another thread.
    std::future<int> exportInChild(RenderEditTask& task) {
        // The task is held by reference and must outlive the future. Callers declare the future
        // after the task, so it is destroyed first, and the future of std::async waits for its
        // thread when destroyed, even after a failed ASSERT.
        return std::async(std::launch::async, [&task] {
            auto* process = new RenderEditProcess(&task);
            const int result = dn_render_edit_process_start(process);
            // Deleting the process object gives the task its former render delegate back, so it
            // has to happen while the task still exists.
            delete process;
            return result;
        });
    }

    TestUtil::TempDir mDir{"orvanta-edit-child"};
    std::string mPath;
    std::string mFfmpeg;
    std::string mPicture;
    std::string mTone;
    std::unique_ptr<QKDNEditManager> mEdit;
};

}  // namespace

TEST_F(RenderEditChildTest, MuxSlowerThanTheSilenceLimitSucceeds) {
    RenderEditProcess::setSilenceLimit(4000);
    // The mux stays silent for 9 s against a limit of 4 s, so the export succeeds only if waiting
    // for the mux does not count as silence.
    standInMux("sleep 9");
    const std::string output = mDir.file("slow.mp4");
    RenderEditTask task(mEdit.get(), false);
    task.setOutputFile(output);
    auto result = exportInChild(task);
    ASSERT_EQ(result.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_EQ(result.get(), 0);
    auto probe = TestUtil::runCommand({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of",
                                       "default=noprint_wrappers=1:nokey=1", output},
                                      60);
    // ffprobe prints one codec name a line in stream order, so the exact match also rules out a
    // missing, extra or swapped stream.
    EXPECT_EQ(probe.out, "h264\naac\n");
    EXPECT_TRUE(TestUtil::filesBeside(output).empty());
}

TEST_F(RenderEditChildTest, ChildKilledDuringTheMuxTakesTheMuxAndItsFiles) {
    const std::string pidFile = mDir.file("mux.pid");
    // $$ is the shell's process id, and exec lets sleep take it over. Without exec the sleep would
    // be a process of its own, and the recorded id would say nothing about it.
    standInMux("echo $$ > '" + pidFile + "'; exec sleep 600");
    const std::string output = mDir.file("killed.mp4");
    RenderEditTask task(mEdit.get(), false);
    task.setOutputFile(output);
    auto result = exportInChild(task);
    // The shell creates the file before echo fills it, so the wait is for content, not for
    // existence.
    ASSERT_TRUE(waitFor([&] { return !TestUtil::readFile(pidFile).empty(); }, 60));
    const pid_t mux = static_cast<pid_t>(std::stol(TestUtil::readFile(pidFile)));
    ASSERT_TRUE(running(mux));
    // The test knows only the mux's id, so the export child is found as its parent. This must be
    // read before the kill, because an orphan is given another parent.
    const pid_t child = parentOf(mux);
    // kill with 0 would signal the test's own process group and 1 is the system's first process;
    // the next check rules out a mux started by the test itself.
    ASSERT_GT(child, 1);
    ASSERT_NE(child, getpid());
    // Shows that there are files to clean up at this moment; otherwise the empty listing at the
    // end would prove nothing.
    ASSERT_FALSE(TestUtil::filesBeside(output).empty()) << "the export's own files";
    kill(child, SIGKILL);
    ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(result.get(), -1);
    // The mux may end a little after its parent, hence the wait. Its sleep of 600 s is far longer,
    // so it cannot have ended on its own.
    EXPECT_TRUE(waitFor([&] { return !running(mux); }, 10)) << "the mux outlived its child";
    EXPECT_FALSE(exists(output));
    EXPECT_TRUE(TestUtil::filesBeside(output).empty());
}

// The environment variable set for the scope; the old value after.
class ScopedEnv {
public:
    // Only the pointer to the name is kept, so the name must outlive the object, as a string
    // literal does.
    ScopedEnv(const char* name, const std::string& value) : mName(name) {
        const char* old = getenv(name);
        // Remembers whether the variable existed at all, since an empty value and no variable are
        // different states to restore.
        mHad = old != nullptr;
        mOld = old ? old : "";
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (mHad) {
            setenv(mName, mOld.c_str(), 1);
        } else {
            unsetenv(mName);
        }
    }
    // A copy would restore the old value a second time, possibly over a newer one.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* mName;
    bool mHad = false;
    std::string mOld;
};

TEST_F(RenderEditChildTest, AChildSlowToLoadExportsAndOneThatNeverSpeaksIsEnded) {
    struct Case {
        int delay;  // seconds before the child's main
        int result;
        double within;  // seconds an attempt may take
        int attempts;   // a very busy machine adds its own load time
    };
    const char* options = getenv("ASAN_OPTIONS");
    // The first child starts 3 s late and must still export, with up to three tries. The second
    // would need 60 s to reach its main, so a -1 in under 30 s shows that the parent stopped
    // waiting first.
    for (const Case& c : {Case{3, 0, 60, 3}, Case{60, -1, 30, 1}}) {
        SCOPED_TRACE(c.delay);
        // The loader reads LD_PRELOAD when a program starts, so this affects the programs started
        // from here on and not the running test.
        ScopedEnv preload("LD_PRELOAD", ORVANTA_SLOW_START_MODULE);
        ScopedEnv slow("ORVANTA_SLOW_START", std::to_string(c.delay));
        // The preloaded module comes before a sanitizer's runtime.
        ScopedEnv order("ASAN_OPTIONS", std::string(options ? options : "") + ":verify_asan_link_order=0");
        // The delay is part of the name, so the file of the first case, slow3.mp4, cannot be taken
        // for output of the second.
        const std::string output = mDir.file("slow" + std::to_string(c.delay) + ".mp4");
        // Starts at a value that neither case expects, so the loop makes at least one attempt.
        int result = 1;
        double took = 0;
        // Tries again only while the result is wrong; the time checked afterwards is that of the
        // last attempt.
        for (int attempt = 1; attempt <= c.attempts && result != c.result; ++attempt) {
            RenderEditTask task(mEdit.get(), false);
            task.setOutputFile(output);
            const auto begin = std::chrono::steady_clock::now();
            auto running = exportInChild(task);
            ASSERT_EQ(running.wait_for(std::chrono::seconds(120)), std::future_status::ready);
            took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            result = running.get();
        }
        EXPECT_EQ(result, c.result);
        EXPECT_LT(took, c.within);
        EXPECT_EQ(exists(output), c.result == 0);
        EXPECT_TRUE(TestUtil::filesBeside(output).empty());
    }
}

TEST_F(RenderEditChildTest, SoundThatCannotBeWrittenFailsTheExport) {
    const std::string output = mDir.file("mute.mp4");
    // The sound's file is a folder.
    RenderEditTask::TemporaryFiles files;
    files.video = mDir.file("mute.h264");
    files.sound = mDir.file("sound.m4a");
    files.partial = mDir.file("partial.mp4");
    files.log = mDir.file("mux.log");
    // A folder cannot be opened for writing even by root, whom permission bits alone would not
    // stop.
    ASSERT_EQ(mkdir(files.sound.c_str(), 0700), 0);
    RenderEditTask task(mEdit.get(), false);
    task.setOutputFile(output);
    task.setTemporaryFiles(files);
    EXPECT_EQ(task.saveVideo(), -1);
    EXPECT_EQ(task.error(), RenderEditTask::kErrorWriterSetup);
    EXPECT_FALSE(exists(output));
    // In a child the same.
    RenderEditTask inChild(mEdit.get(), false);
    inChild.setOutputFile(output);
    inChild.setTemporaryFiles(files);
    auto result = exportInChild(inChild);
    ASSERT_EQ(result.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_EQ(result.get(), -1);
    EXPECT_FALSE(exists(output));
}

TEST_F(RenderEditChildTest, UsersFilesBesideTheOutputSurviveAndAFolderWithoutRoomFailsAtOnce) {
    const std::string output = mDir.file("mine.mp4");
    // Listed in the order in which filesBeside returns them, because the two lists are compared
    // element by element.
    const std::vector<std::string> own = {".ffmpeg.log", ".h264", ".m4a", ".mp4"};
    for (const std::string& suffix : own) {
        ASSERT_TRUE(TestUtil::writeFile(output + suffix, "mine"));
    }
    for (bool child : {false, true}) {
        SCOPED_TRACE(child ? "in a child" : "in process");
        RenderEditTask task(mEdit.get(), false);
        task.setOutputFile(output);
        const int result = child ? exportInChild(task).get() : task.saveVideo();
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(exists(output));
        std::vector<std::string> expected;
        for (const std::string& suffix : own) {
            EXPECT_EQ(TestUtil::readFile(output + suffix), "mine") << suffix;
            // filesBeside gives bare names and leaves out the output itself, which exists at this
            // point and is not expected in the list.
            expected.push_back("mine.mp4" + suffix);
        }
        EXPECT_EQ(TestUtil::filesBeside(output), expected);
        // Removed so that the second round has to write the file itself to pass.
        std::remove(output.c_str());
    }
    // No file can be made in a missing folder: the writer's setup fails
    // before any frame.
    const std::string nowhere = mDir.file("missing/out.mp4");
    for (bool child : {false, true}) {
        SCOPED_TRACE(child ? "in a child" : "in process");
        RenderEditTask task(mEdit.get(), false);
        task.setOutputFile(nowhere);
        EXPECT_EQ(child ? exportInChild(task).get() : task.saveVideo(), -1);
        if (!child) {
            EXPECT_EQ(task.error(), RenderEditTask::kErrorWriterSetup);
        }
        // A failed export must not create the missing folder either.
        EXPECT_FALSE(exists(mDir.file("missing")));
    }
}

TEST_F(RenderEditChildTest, ExportsStartedTogetherSaveTheEditOneAtATime) {
    // Each export in a child saves the edit first; several may start at once.
    const std::string expected = mEdit->toJson();
    // Four threads save the same edit 50 times each, and every text must equal the one taken
    // before they started.
    std::vector<std::future<bool>> saves;
    for (int t = 0; t < 4; ++t) {
        saves.push_back(std::async(std::launch::async, [this, &expected] {
            bool same = true;
            for (int i = 0; i < 50; ++i) {
                // The save stands on the left of && so that it still runs after a mismatch; the
                // other way round, a thread that had failed once would stop competing with the
                // rest.
                same = mEdit->toJson() == expected && same;
            }
            return same;
        }));
    }
    for (auto& save : saves) {
        ASSERT_EQ(save.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_TRUE(save.get());
    }
}

TEST(RenderEditChildProgram, WithoutTheLibraryBesideItSaysSoAndEnds) {
    char self[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    const std::string here(self, static_cast<size_t>(n));
    // The program is looked for in a folder beside the test's own binary: "/b/tests" leads to
    // "/b/orvanta-core/orvanta-edit-export".
    const std::string program = here.substr(0, here.rfind('/')) + "/orvanta-core/orvanta-edit-export";
    TestUtil::TempDir dir("orvanta-edit-child-alone");
    const std::string folder = dir.file("orvanta-core");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string alone = folder + "/orvanta-edit-export";
    const std::string bytes = TestUtil::readFile(program);
    // Stops here if the program was not found, before an empty file is written and run in its
    // place.
    ASSERT_FALSE(bytes.empty()) << program;
    ASSERT_TRUE(TestUtil::writeFile(alone, bytes));
    ASSERT_EQ(chmod(alone.c_str(), 0700), 0);
    // No library search path but the program's own.
    const TestUtil::ChildResult result = TestUtil::runCommand({"/usr/bin/env", "-i", alone}, 30);
    ASSERT_TRUE(result.exited) << result.err;
    // env also returns 127 when it cannot find a program, so the message checked next is what
    // shows that the copy itself ran.
    EXPECT_EQ(result.exitCode, 127);
    EXPECT_NE(result.err.find("orvanta-edit-export: cannot open the library: libOrvantaCore.so"),
              std::string::npos)
        << result.err;
}
