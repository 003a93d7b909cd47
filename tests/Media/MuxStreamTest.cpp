// The mux that runs while its video is written gives the file the mux of the
// finished video gives, and falls back to that mux when the stream fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "Base/FileManager.h"
#include "Media/MediaUtil.h"
#include "Media/MuxStream.h"
#include "MediaTestHelpers.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Appends source to target in pieces, a few milliseconds apart, as a writer
// encoding frames does.
void writeGradually(const std::string& source, const std::string& target, int pieces) {
    const std::string data = TestUtil::readFile(source);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    const size_t piece = data.size() / static_cast<size_t>(pieces) + 1;
    for (size_t at = 0; at < data.size(); at += piece) {
        out.write(data.data() + at, static_cast<std::streamsize>(std::min(piece, data.size() - at)));
        out.flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
}

// The result of a mux run in a child (bounded): 0, 20010, or -1 when the
// child went wrong (a signal, a hang).
int inChild(const std::function<int()>& mux) {
    TestUtil::ChildResult child = TestUtil::runInChild(
        [&]() {
            const int result = mux();
            return result == 0 ? 0 : result == 20010 ? 10 : 20;
        },
        120);
    EXPECT_TRUE(child.exited) << child.err;
    if (!child.exited) {
        return -1;
    }
    return child.exitCode == 0 ? 0 : child.exitCode == 10 ? 20010 : -1;
}

// A raw H.264 stream of 6 s at 25 fps, tones of 20 s, 3 s and 6.05 s, and
// an MP4 sound.
class MuxStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sDir = new TestUtil::TempDir("orvanta-mux-stream");
        MediaTest::makeVideo(sDir->file("video.mp4"), 6.0, 25);
        MediaTest::run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", sDir->file("video.mp4"), "-c:v", "copy",
                        "-bsf:v", "h264_mp4toannexb", "-f", "h264", sDir->file("video.h264")});
        MediaTest::makeTone(sDir->file("long.mp3"), 20.0, {"-c:a", "libmp3lame"});
        MediaTest::makeTone(sDir->file("short.mp3"), 3.0, {"-c:a", "libmp3lame"});
        MediaTest::makeTone(sDir->file("mix.m4a"), 6.05, {"-c:a", "aac"});
    }
    static void TearDownTestSuite() {
        delete sDir;
        sDir = nullptr;
    }

    std::string copy(const std::string& name, const std::string& as) {
        const std::string target = mDir.file(as);
        EXPECT_TRUE(TestUtil::writeFile(target, TestUtil::readFile(sDir->file(name))));
        return target;
    }

    static TestUtil::TempDir* sDir;
    TestUtil::TempDir mDir{"orvanta-mux-stream-case"};
};

TestUtil::TempDir* MuxStreamTest::sDir = nullptr;

}  // namespace

TEST_F(MuxStreamTest, GivesTheFileOfTheMuxAfterTheVideo) {
    struct Case {
        const char* name;
        MediaMusicSettings music;
    };
    auto music = [](const std::string& path, bool loop, float volume, int fade) {
        MediaMusicSettings m;
        m.musicPath = path;
        m.loop = loop;
        m.volume = volume;
        m.fadeoutDuration = fade;
        m.videoDuration = 6.0f;
        return m;
    };
    const Case cases[] = {
        {"longer music, shortest", music(sDir->file("long.mp3"), false, 1.0f, 0)},
        {"shorter music", music(sDir->file("short.mp3"), false, 0.5f, 0)},
        {"looped music with a fade", music(sDir->file("short.mp3"), true, 0.8f, 2)},
        {"a mix slightly longer than the video", music(sDir->file("mix.m4a"), false, 1.0f, 0)},
        {"no music", music("", false, 1.0f, 0)},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string tag = std::to_string(index++);
        const std::string fileOutput = mDir.file("file" + tag + ".mp4");
        const std::string video = copy("video.h264", "file" + tag + ".h264");
        ASSERT_EQ(inChild([&] { return MediaUtils::muxVideoFileWithMusic(video, fileOutput, c.music); }), 0)
            << c.name;

        const std::string output = mDir.file("stream" + tag + ".mp4");
        const std::string written = mDir.file("stream" + tag + ".h264");
        ASSERT_TRUE(TestUtil::writeFile(written, ""));
        const std::string pipe = FileManager::createUniqueFifo(output + ".", ".h264");
        const std::string partial = MediaUtils::createPartialOutput(output);
        ASSERT_FALSE(pipe.empty());
        const int result = inChild([&] {
            MuxStream stream;
            if (!stream.start(MediaUtils::musicMuxCommand(written, output, c.music), pipe, partial, "")) {
                return 30;
            }
            writeGradually(sDir->file("video.h264"), written, 60);
            // The stream itself, not the mux of the file it falls back to.
            return stream.finish(0, nullptr) ? 0 : 20010;
        });
        ASSERT_EQ(result, 0) << c.name;
        EXPECT_EQ(TestUtil::readFile(output), TestUtil::readFile(fileOutput)) << c.name;
        EXPECT_FALSE(exists(partial)) << c.name;
        unlink(pipe.c_str());
    }
}

// The edit export's form: its log beside the output, removed on success;
// the sound removed whatever the outcome.
TEST_F(MuxStreamTest, EditFormWithItsLog) {
    for (const bool sound : {true, false}) {
        const std::string fileOutput = mDir.file(sound ? "file-edit.mp4" : "file-silent.mp4");
        MediaMuxData data;
        data.videoDuration = 6;
        data.videoPath = copy("video.h264", "file-edit.h264");
        data.audioPath = sound ? copy("mix.m4a", "file-edit.m4a") : "";
        data.outputPath = fileOutput;
        ASSERT_EQ(inChild([&] { return MediaUtils::muxVideoFile(&data); }), 0);

        MediaMuxData streamed = data;
        streamed.outputPath = mDir.file(sound ? "edit.mp4" : "silent.mp4");
        streamed.videoPath = mDir.file("edit.h264");
        streamed.audioPath = sound ? copy("mix.m4a", "edit.m4a") : "";
        streamed.logPath = mDir.file("edit.ffmpeg.log");
        ASSERT_TRUE(TestUtil::writeFile(streamed.videoPath, ""));
        const std::string pipe = FileManager::createUniqueFifo(streamed.outputPath + ".", ".h264");
        streamed.partialPath = MediaUtils::createPartialOutput(streamed.outputPath);
        // The stream alone: ffmpeg's log where the mux puts it, the keep-alive
        // called while its end is waited for.
        auto startAndWrite = [&](MuxStream& stream) {
            if (!stream.start(MediaUtils::dataMuxCommand(streamed), pipe, streamed.partialPath,
                              MediaUtils::muxLogPath(streamed))) {
                return false;
            }
            writeGradually(sDir->file("video.h264"), streamed.videoPath, 40);
            return true;
        };
        int ticks = 0;
        const std::string alone = mDir.file("alone.mp4");
        const int result = inChild([&] {
            MuxStream stream;
            if (!startAndWrite(stream)) {
                return 30;
            }
            if (!stream.finish(60000, [&ticks] { ++ticks; }) || ticks == 0 || !exists(streamed.logPath)) {
                return 40;
            }
            return std::rename(streamed.outputPath.c_str(), alone.c_str()) == 0 ? 0 : 50;
        });
        ASSERT_EQ(result, 0) << sound;
        EXPECT_EQ(TestUtil::readFile(alone), TestUtil::readFile(fileOutput)) << sound;

        // Through the mux, which removes what it took once the stream is done.
        const int muxed = inChild([&] {
            MuxStream stream;
            if (!startAndWrite(stream)) {
                return 30;
            }
            return MediaUtils::muxVideoFile(&streamed, &stream);
        });
        ASSERT_EQ(muxed, 0) << sound;
        EXPECT_EQ(TestUtil::readFile(streamed.outputPath), TestUtil::readFile(fileOutput)) << sound;
        for (const std::string& gone : {streamed.videoPath, streamed.audioPath, streamed.logPath,
                                        streamed.partialPath}) {
            if (!gone.empty()) {
                EXPECT_FALSE(exists(gone)) << gone;
            }
        }
        unlink(pipe.c_str());
    }
}

// A stream that cannot deliver leaves the output to the mux of the finished
// file; a stream ffmpeg stops reading does not end the process; one given up
// leaves no output.
TEST_F(MuxStreamTest, FailuresFallBackOrLeaveNothing) {
    MediaMusicSettings music;
    music.musicPath = sDir->file("long.mp3");
    music.videoDuration = 6.0f;
    const std::string reference = mDir.file("reference.mp4");
    const std::string referenceVideo = copy("video.h264", "reference.h264");
    ASSERT_EQ(inChild([&] { return MediaUtils::muxVideoFileWithMusic(referenceVideo, reference, music); }), 0);
    // The stream of the music mux of written into output, through pipe.
    auto start = [&music](MuxStream& stream, const std::string& written, const std::string& output,
                          const std::string& pipe, const std::string& partial) {
        return stream.start(MediaUtils::musicMuxCommand(written, output, music), pipe, partial, "");
    };

    {
        // The pipe is gone before ffmpeg opens it: the finished file is muxed.
        const std::string output = mDir.file("no-pipe.mp4");
        const std::string written = mDir.file("no-pipe.h264");
        ASSERT_TRUE(TestUtil::writeFile(written, ""));
        const std::string partial = MediaUtils::createPartialOutput(output);
        const int result = inChild([&] {
            MuxStream stream;
            if (!start(stream, written, output, mDir.file("missing.h264"), partial)) {
                return 30;
            }
            writeGradually(sDir->file("video.h264"), written, 10);
            return MediaUtils::muxVideoFileWithMusic(written, output, music, partial, &stream);
        });
        ASSERT_EQ(result, 0);
        EXPECT_EQ(TestUtil::readFile(output), TestUtil::readFile(reference));
    }
    {
        // Not a video: ffmpeg gives up while the copy still writes, and the
        // mux of the file fails too. The video is kept, nothing else left.
        const std::string output = mDir.file("garbage.mp4");
        const std::string written = mDir.file("garbage.h264");
        const std::string garbage = mDir.file("garbage-source");
        ASSERT_TRUE(TestUtil::writeFile(garbage, std::string(4 << 20, 'x')));
        ASSERT_TRUE(TestUtil::writeFile(written, ""));
        const std::string pipe = FileManager::createUniqueFifo(output + ".", ".h264");
        const std::string partial = MediaUtils::createPartialOutput(output);
        const int result = inChild([&] {
            MuxStream stream;
            if (!start(stream, written, output, pipe, partial)) {
                return 30;
            }
            writeGradually(garbage, written, 50);
            return MediaUtils::muxVideoFileWithMusic(written, output, music, partial, &stream);
        });
        EXPECT_EQ(result, 20010);
        EXPECT_TRUE(exists(written));
        EXPECT_FALSE(exists(output));
        EXPECT_FALSE(exists(partial));
        unlink(pipe.c_str());
    }
    {
        // No video file to copy: ffmpeg reads an empty pipe and ends instead
        // of waiting for a writer; the mux fails and leaves nothing.
        const std::string output = mDir.file("no-video.mp4");
        const std::string written = mDir.file("no-video.h264");
        const std::string pipe = FileManager::createUniqueFifo(output + ".", ".h264");
        const std::string partial = MediaUtils::createPartialOutput(output);
        const auto began = std::chrono::steady_clock::now();
        const int result = inChild([&] {
            MuxStream stream;
            if (!start(stream, written, output, pipe, partial)) {
                return 30;
            }
            return MediaUtils::muxVideoFileWithMusic(written, output, music, partial, &stream);
        });
        EXPECT_EQ(result, 20010);
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
        EXPECT_FALSE(exists(output));
        EXPECT_FALSE(exists(partial));
        unlink(pipe.c_str());
    }
    {
        // Given up half-way (a cancel): ffmpeg ends at once, no output.
        const std::string output = mDir.file("cancelled.mp4");
        const std::string written = mDir.file("cancelled.h264");
        ASSERT_TRUE(TestUtil::writeFile(written, TestUtil::readFile(sDir->file("video.h264")).substr(0, 20000)));
        const std::string pipe = FileManager::createUniqueFifo(output + ".", ".h264");
        const std::string partial = MediaUtils::createPartialOutput(output);
        const auto began = std::chrono::steady_clock::now();
        const int result = inChild([&] {
            MuxStream stream;
            if (!start(stream, written, output, pipe, partial)) {
                return 30;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stream.abort();
            return stream.started() ? 30 : 0;
        });
        EXPECT_EQ(result, 0);
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
        EXPECT_FALSE(exists(output));
        EXPECT_FALSE(exists(partial));
        unlink(pipe.c_str());
    }
}

TEST(UniqueFifo, IsANewPipeBesideThePrefix) {
    TestUtil::TempDir dir("orvanta-fifo");
    const std::string a = FileManager::createUniqueFifo(dir.file("out.mp4."), ".h264");
    const std::string b = FileManager::createUniqueFifo(dir.file("out.mp4."), ".h264");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    struct stat st;
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(a.rfind(dir.file("out.mp4."), 0), 0u);
    EXPECT_TRUE(FileManager::createUniqueFifo(dir.file("missing/out."), ".h264").empty());
}
