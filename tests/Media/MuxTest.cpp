/*
 * Checks the muxing functions at two levels: first the ffmpeg argument lists they build, compared
 * as plain vectors, then real runs on short generated files. A run case copies its video from the
 * shared fixtures, muxes it in a child process, and judges the result by the return code and by
 * probing the output's streams, durations and loudness. It also checks what is left on disk, since
 * a successful mux takes its video away and a failed one must keep it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "Media/MediaUtil.h"
#include "Template/Config.h"
#include "MediaTestHelpers.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

namespace {

// Follows symbolic links, so a link whose target is gone counts as missing.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Runs a mux in a child process so that the wait is bounded; returns the
// mux result (0 or 20010), or -1 when the child went wrong.
int muxInChild(const std::function<int()>& mux) {
    // The mux works in another process, so the tests learn of its effects through the exit code
    // and the files it leaves, not through variables it changes.
    TestUtil::ChildResult child = TestUtil::runInChild(
        [&]() {
            int result = mux();
            // An exit status carries 8 bits, and 20010 would arrive as 42. It therefore travels as
            // 10 and is turned back below; an unexpected result travels as 20 and ends up as -1.
            return result == 0 ? 0 : result == 20010 ? 10 : 20;
        },
        120);
    EXPECT_TRUE(child.exited) << child.err;
    if (!child.exited)
        return -1;
    return child.exitCode == 0 ? 0 : child.exitCode == 10 ? 20010 : -1;
}

// Loudest sample (dB) of the output's audio between start and start + length.
double maxVolume(const std::string& path, double start, double length) {
    // volumedetect reports on standard error at ffmpeg's info level, so the log level is not
    // lowered here and the text is searched in r.err. With -ss and -t before -i, just that stretch
    // of the input is read.
    TestUtil::ChildResult r = TestUtil::runCommand({"ffmpeg", "-nostdin", "-hide_banner", "-ss",
                                                    std::to_string(start), "-t", std::to_string(length), "-i",
                                                    path, "-vn", "-af", "volumedetect", "-f", "null", "-"});
    EXPECT_TRUE(r.exited && r.exitCode == 0) << r.err;
    const std::string key = "max_volume: ";
    size_t at = r.err.find(key);
    // A file without audio has no such line. The failure is recorded here, because the 0 returned
    // would otherwise look like a full-scale level.
    if (at == std::string::npos) {
        ADD_FAILURE() << r.err;
        return 0;
    }
    // Takes the text up to the next space: "max_volume: -18.1 dB" gives "-18.1".
    std::string value = r.err.substr(at + key.size(), r.err.find(' ', at + key.size()) - at - key.size());
    // Digital silence becomes a finite, very low level, so that the callers' sums and tolerances
    // still work with it.
    return value == "-inf" ? -200.0 : std::atof(value.c_str());
}

// Length of the whole container, which can exceed that of its audio: a 4 s tone under a 10 s video
// gives 10 here and 4 from audioDuration.
double formatDuration(const std::string& path) {
    return MediaTest::toDouble(MediaTest::probeFormat(path)["duration"]);
}

double audioDuration(const std::string& path) {
    return MediaTest::toDouble(MediaTest::probeStream(path, "a:0")["duration"]);
}

// Fixtures shared by the run cases: a 10 s video and tones of 60 s and 4 s.
class Mux : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the encoding is paid for once. Tests must
    // not hand these files to a mux as its video, which it would remove; music may be passed
    // directly, because the music form leaves it in place.
    static void SetUpTestSuite() {
        sDir = new TestUtil::TempDir("orvanta-mux");
        MediaTest::makeVideo(sDir->file("video10.mp4"), 10.0);
        MediaTest::makeTone(sDir->file("music60.mp3"), 60.0, {"-c:a", "libmp3lame"});
        MediaTest::makeTone(sDir->file("music4.mp3"), 4.0, {"-c:a", "libmp3lame"});
        MediaTest::makeTone(sDir->file("audio3.aac"), 3.0, {"-c:a", "aac"});
    }
    static void TearDownTestSuite() {
        delete sDir;
        sDir = nullptr;
    }
    // A fresh copy of a fixture, since a successful mux removes its inputs.
    std::string copy(const std::string& name, const std::string& as) {
        std::string target = mDir.file(as);
        EXPECT_TRUE(TestUtil::writeFile(target, TestUtil::readFile(sDir->file(name))));
        return target;
    }

    // Shared by the tests of the suite, and valid between SetUpTestSuite and TearDownTestSuite.
    static TestUtil::TempDir* sDir;
    // GoogleTest builds a new fixture object for each test, so names such as final.mp4 do not
    // clash between tests.
    TestUtil::TempDir mDir{"orvanta-mux-case"};
};

TestUtil::TempDir* Mux::sDir = nullptr;

}  // namespace

// Pins the exact argument order without starting ffmpeg. Order matters, because an option belongs
// to the file that follows it: -stream_loop has to stand before the music's -i, and the codec
// options after both inputs.
TEST(MuxArguments, Lists) {
    using V = std::vector<std::string>;
    const V tail = {"-metadata", "artist=DN engine", "-movflags", "faststart"};
    // Takes head by value, so the joined list is a new one and tail can be reused for each case.
    auto with = [](V head, const V& rest) {
        head.insert(head.end(), rest.begin(), rest.end());
        return head;
    };
    struct Case {
        const char* name;
        MediaUtils::MuxCommand command;
        V expected;
    };
    // Builds a command for a 10 s video. The whole flag decides how the fade length is printed,
    // "d=3" or "d=2.500000", and the encode flag whether -acodec aac appears when there is no
    // audio.
    auto command = [](bool audio, float audioSeconds, bool loop, float volume, float fade, bool whole,
                      bool encode) {
        MediaUtils::MuxCommand c;
        c.videoPath = "v.mp4";
        c.outputPath = "out.mp4";
        c.audioPath = "m.mp3";
        c.audioPresent = audio;
        c.audioDuration = audioSeconds;
        c.loop = loop;
        c.volume = volume;
        c.videoDuration = 10;
        c.fadeoutDuration = fade;
        c.fadeInWholeSeconds = whole;
        c.encodeAudio = encode;
        return c;
    };
    // The fade starts at the video length minus the fade length: 10 - 3 gives st=7.000000, and 10
    // - 12 is held at 0. -shortest appears where the audio is looped or outlasts the video (60 s
    // against 10 s), but not for 4 s of music, which would cut the video short. Full volume with a
    // fade of 0.2 s yields no filter at all, and without audio the loop, volume and fade settings
    // have no effect.
    std::vector<Case> cases = {
        {"fade ends with the video", command(true, 60, false, 0.5f, 3, true, true),
         with({"ffmpeg", "-y", "-loglevel", "error", "-i", "m.mp3", "-filter_complex",
               "[0:a]volume=0.500000[a1];[a1]afade=t=out:st=7.000000:d=3", "-i", "v.mp4", "-vcodec", "copy",
               "-acodec", "aac", "-shortest"},
              with(tail, {"out.mp4"}))},
        {"loop", command(true, 4, true, 1.0f, 3, true, true),
         with({"ffmpeg", "-y", "-loglevel", "error", "-stream_loop", "-1", "-i", "m.mp3", "-filter_complex",
               "[0:a]volume=1.000000[a1];[a1]afade=t=out:st=7.000000:d=3", "-i", "v.mp4", "-vcodec", "copy",
               "-acodec", "aac", "-shortest"},
              with(tail, {"out.mp4"}))},
        {"volume without fade", command(true, 4, false, 0.5f, 0, true, true),
         with({"ffmpeg", "-y", "-loglevel", "error", "-i", "m.mp3", "-filter_complex", "[0:a]volume=0.500000",
               "-i", "v.mp4", "-vcodec", "copy", "-acodec", "aac"},
              with(tail, {"out.mp4"}))},
        {"plain music, longer video", command(true, 4, false, 1.0f, 0.2f, false, true),
         with({"ffmpeg", "-y", "-loglevel", "error", "-i", "m.mp3", "-i", "v.mp4", "-vcodec", "copy",
               "-acodec", "aac"},
              with(tail, {"out.mp4"}))},
        {"edit export fade", command(true, 60, false, 1.0f, 2.5f, false, true),
         with({"ffmpeg", "-y", "-loglevel", "error", "-i", "m.mp3", "-filter_complex",
               "[0:a]volume=1.000000[a1];[a1]afade=t=out:st=7.500000:d=2.500000", "-i", "v.mp4", "-vcodec",
               "copy", "-acodec", "aac", "-shortest"},
              with(tail, {"out.mp4"}))},
        {"fade longer than the video starts at 0", command(true, 60, false, 1.0f, 12, true, true),
         with({"ffmpeg", "-y", "-loglevel", "error", "-i", "m.mp3", "-filter_complex",
               "[0:a]volume=1.000000[a1];[a1]afade=t=out:st=0.000000:d=12", "-i", "v.mp4", "-vcodec", "copy",
               "-acodec", "aac", "-shortest"},
              with(tail, {"out.mp4"}))},
        {"no audio, template form still asks for aac", command(false, 0, true, 0.5f, 3, true, true),
         with({"ffmpeg", "-y", "-loglevel", "error", "-i", "v.mp4", "-vcodec", "copy", "-acodec", "aac"},
              with(tail, {"out.mp4"}))},
        {"no audio, edit export", command(false, 0, false, 1.0f, 0, false, false),
         with({"ffmpeg", "-y", "-loglevel", "error", "-i", "v.mp4", "-vcodec", "copy"},
              with(tail, {"out.mp4"}))},
    };
    // A leading "-" would make ffmpeg take an output name for an option. The expected "./" names
    // the same file and removes the ambiguity.
    MediaUtils::MuxCommand dashed = command(true, 60, false, 1.0f, 0, false, true);
    dashed.audioPath = "-m.mp3";
    dashed.videoPath = "-v.mp4";
    dashed.outputPath = "-out.mp4";
    cases.push_back({"paths that look like options", dashed,
                     with({"ffmpeg", "-y", "-loglevel", "error", "-i", "./-m.mp3", "-i", "./-v.mp4",
                           "-vcodec", "copy", "-acodec", "aac", "-shortest"},
                          with(tail, {"./-out.mp4"}))});
    for (const auto& c : cases) {
        EXPECT_EQ(MediaUtils::muxArguments(c.command), c.expected) << c.name;
    }
}

// The remaining length is divided by 1000: (10000000 - 500000) / 1000 is 9500. A negative start
// counts as 0 and does not lengthen the result, while a negative duration or a start past the end
// gives 0.
TEST(MuxArguments, FixedDuration) {
    struct Case {
        long start, duration, expected;
    } cases[] = {{0, 10000000, 10000},
                 {500000, 10000000, 9500},
                 {-500000, 10000000, 10000},
                 {0, -1, 0},
                 {20000000, 10000000, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(MediaUtils::getFixedDuration(c.start, c.duration), c.expected)
            << c.start << " " << c.duration;
    }
}

TEST_F(Mux, MusicWithFadeAndVolume) {
    std::string video = copy("video10.mp4", "render.mp4");
    std::string output = mDir.file("final.mp4");
    // Unrelated files whose names extend the output's name. They must survive the mux, which is
    // checked at the end.
    ASSERT_TRUE(TestUtil::writeFile(output + ".aac", "x"));
    ASSERT_TRUE(TestUtil::writeFile(output + ".mp3", "x"));
    MediaMusicSettings music;
    music.musicPath = sDir->file("music60.mp3");
    music.volume = 0.5f;
    music.fadeoutDuration = 3;
    music.videoDuration = 10.0f;
    ASSERT_EQ(muxInChild([&]() { return MediaUtils::muxVideoFileWithMusic(video, output, music); }), 0);

    EXPECT_EQ(MediaTest::streamCount(output, "video"), 1);
    EXPECT_EQ(MediaTest::streamCount(output, "audio"), 1);
    EXPECT_EQ(MediaTest::probeStream(output, "a:0")["codec_name"], "aac");
    EXPECT_EQ(MediaTest::probeStream(output, "v:0")["codec_name"], "h264");
    auto format = MediaTest::probeFormat(output);
    EXPECT_EQ(format["TAG:artist"], "DN engine");
    // Shortest rule: the music is longer, the output stops with the video.
    EXPECT_NEAR(MediaTest::toDouble(format["duration"]), 10.0, 0.2);
    EXPECT_NEAR(audioDuration(output), 10.0, 0.2);
    // Index in front.
    std::vector<std::string> boxes = MediaTest::topLevelBoxes(output);
    // The faststart flag moves the index before the media data. If moov were missing, find would
    // return end and the comparison would fail.
    EXPECT_LT(std::find(boxes.begin(), boxes.end(), "moov"), std::find(boxes.begin(), boxes.end(), "mdat"));
    // Volume 0.5 before the fade, and the fade is complete when the video ends.
    double level = maxVolume(music.musicPath, 2.0, 1.0);
    // Halving the amplitude lowers the level by 20 * log10(2), about 6 dB. The window from 2 s to
    // 3 s lies before the fade, which starts at 10 - 3 = 7 s.
    EXPECT_NEAR(maxVolume(output, 2.0, 1.0), level - 6.0, 1.0);
    // At 9.75 s a linear fade of 3 s has 0.25 / 3 of the amplitude left, about -21.6 dB. With the
    // 6 dB of the volume this is well under the limit.
    EXPECT_LT(maxVolume(output, 9.75, 0.25), level - 20.0);
    // The rendered video is gone; the music and files beside the output
    // that the mux did not make stay as they were.
    EXPECT_FALSE(exists(video));
    EXPECT_EQ(TestUtil::readFile(output + ".aac"), "x");
    EXPECT_EQ(TestUtil::readFile(output + ".mp3"), "x");
    EXPECT_TRUE(exists(music.musicPath));
}

// The template form reads music, loop, volume, fade-out and the video
// duration (frames / rate) from the configuration.
TEST_F(Mux, TemplateConfigurationForm) {
    std::string video = copy("video10.mp4", "render.mp4");
    std::string output = mDir.file("final.mp4");
    // 250 frames at 25 per second make the 10 s that place the fade.
    Config config(320, 240, 25.0, 250, "Main", kTemplateTypeContext);
    config.setMusicPath(sDir->file("music60.mp3"));
    config.setMusicVolume(0.5f);
    config.setMusicFadeoutDuration(3);
    ASSERT_EQ(config.musicFile(), sDir->file("music60.mp3"));
    ASSERT_EQ(muxInChild([&]() { return MediaUtils::muxVideoFile(video, output, &config); }), 0);
    EXPECT_EQ(MediaTest::streamCount(output, "audio"), 1);
    EXPECT_NEAR(formatDuration(output), 10.0, 0.2);
    double level = maxVolume(sDir->file("music60.mp3"), 2.0, 1.0);
    EXPECT_NEAR(maxVolume(output, 2.0, 1.0), level - 6.0, 1.0);
    EXPECT_LT(maxVolume(output, 9.75, 0.25), level - 20.0);

    // A null configuration is reported with the mux's ordinary error code.
    EXPECT_EQ(MediaUtils::muxVideoFile(video, output, nullptr), 20010);
}

TEST_F(Mux, LoopShortMusic) {
    std::string video = copy("video10.mp4", "render.mp4");
    std::string output = mDir.file("final.mp4");
    MediaMusicSettings music;
    music.musicPath = sDir->file("music4.mp3");
    // The 4 s tone repeats without end, so it is the video that stops the output at 10 s. The
    // window from 6 s to 7 s falls in the second pass, and because the tone is steady it can be
    // compared with another second of the original.
    music.loop = true;
    music.videoDuration = 10.0f;
    ASSERT_EQ(muxInChild([&]() { return MediaUtils::muxVideoFileWithMusic(video, output, music); }), 0);
    EXPECT_NEAR(formatDuration(output), 10.0, 0.2);
    EXPECT_NEAR(audioDuration(output), 10.0, 0.2);
    // Still playing after the music's own end.
    EXPECT_NEAR(maxVolume(output, 6.0, 1.0), maxVolume(music.musicPath, 1.0, 1.0), 1.0);
}

TEST_F(Mux, ShortMusicWithoutLoopAndVolumeWithoutFade) {
    std::string video = copy("video10.mp4", "render.mp4");
    std::string output = mDir.file("final.mp4");
    MediaMusicSettings music;
    music.musicPath = sDir->file("music4.mp3");
    music.volume = 0.5f;
    music.videoDuration = 10.0f;
    ASSERT_EQ(muxInChild([&]() { return MediaUtils::muxVideoFileWithMusic(video, output, music); }), 0);
    // No shortest rule: the output lasts as long as the longer input.
    EXPECT_NEAR(formatDuration(output), 10.0, 0.2);
    EXPECT_NEAR(audioDuration(output), 4.0, 0.2);
    // The volume applies without a fade.
    EXPECT_NEAR(maxVolume(output, 1.0, 1.0), maxVolume(music.musicPath, 1.0, 1.0) - 6.0, 1.0);
}

TEST_F(Mux, EditExport) {
    {
        // No audio tracks: only the video, and the log is removed.
        std::string video = copy("video10.mp4", "edit.mp4.mp4");
        // audioPath stays unset, which selects the form with the video alone.
        MediaMuxData data;
        data.videoDuration = 10;
        data.videoPath = video;
        data.outputPath = mDir.file("edit.mp4");
        ASSERT_EQ(muxInChild([&]() { return MediaUtils::muxVideoFile(&data); }), 0);
        EXPECT_EQ(MediaTest::streamCount(data.outputPath, "video"), 1);
        EXPECT_EQ(MediaTest::streamCount(data.outputPath, "audio"), 0);
        EXPECT_EQ(MediaTest::probeFormat(data.outputPath)["TAG:artist"], "DN engine");
        // This form keeps ffmpeg's log beside the output while it runs; after a success nothing of
        // it may remain.
        EXPECT_FALSE(exists(data.outputPath + ".ffmpeg.log"));
        EXPECT_FALSE(exists(video));
    }
    {
        // Raw AAC of the mix, faded out over 1.5 s.
        MediaMuxData data;
        data.videoDuration = 10;
        data.fadeoutDuration = 1.5f;
        data.videoPath = copy("video10.mp4", "mix.mp4.mp4");
        data.outputPath = mDir.file("mix.mp4");
        // The sound lasts 3 s and the fade would start at 10 - 1.5 = 8.5 s, after its end. The
        // output must still run the full 10 s of the video.
        data.audioPath = copy("audio3.aac", "mix.mp4.aac");
        ASSERT_EQ(muxInChild([&]() { return MediaUtils::muxVideoFile(&data); }), 0);
        EXPECT_EQ(MediaTest::streamCount(data.outputPath, "audio"), 1);
        EXPECT_NEAR(formatDuration(data.outputPath), 10.0, 0.2);
        // Unlike the music file of the music form, the sound given to this form is removed
        // together with the video.
        EXPECT_FALSE(exists(data.audioPath));
        EXPECT_FALSE(exists(data.videoPath));
    }
}

// Paths must reach ffmpeg as single arguments, with no shell in between. The names hold quotes,
// spaces, a command substitution, a pipe and a leading dash, which a shell or ffmpeg's option
// parser would act on.
TEST_F(Mux, ShellCharactersAndLeadingDash) {
    std::string folder = mDir.file("it's a \"dir\" $(touch pwned); `x` &");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::string video = folder + "/-render's $HOME.mp4";
    ASSERT_TRUE(TestUtil::writeFile(video, TestUtil::readFile(sDir->file("video10.mp4"))));
    std::string music = folder + "/-music;rm -rf x.mp3";
    ASSERT_TRUE(TestUtil::writeFile(music, TestUtil::readFile(sDir->file("music4.mp3"))));
    // Relative names that begin with "-", resolved in the folder.
    int result = muxInChild([&]() {
        // The directory changes in the child alone, so the test process keeps its own. A failure
        // returns 99, which muxInChild reports as -1.
        if (chdir(folder.c_str()) != 0)
            return 99;
        MediaMusicSettings settings;
        settings.musicPath = "-music;rm -rf x.mp3";
        settings.videoDuration = 10.0f;
        return MediaUtils::muxVideoFileWithMusic("-render's $HOME.mp4", "-final | out.mp4", settings);
    });
    ASSERT_EQ(result, 0);
    std::string output = folder + "/-final | out.mp4";
    EXPECT_EQ(MediaTest::streamCount(output, "audio"), 1);
    // The command inside the folder's name would create this file if a shell expanded it.
    EXPECT_FALSE(exists(folder + "/pwned"));
    EXPECT_FALSE(exists(mDir.file("pwned")));
}

TEST_F(Mux, FailedMuxKeepsTheVideo) {
    {
        std::string video = copy("video10.mp4", "render.mp4");
        // ffmpeg picks the container by the extension, so an unknown one makes it fail although
        // both inputs are good.
        std::string output = mDir.file("final.unknown-format");
        MediaMusicSettings music;
        music.musicPath = sDir->file("music4.mp3");
        music.videoDuration = 10.0f;
        EXPECT_EQ(muxInChild([&]() { return MediaUtils::muxVideoFileWithMusic(video, output, music); }),
                  20010);
        EXPECT_TRUE(exists(video));
        // Nothing at the output path, and no partial file beside it.
        for (const std::string& name : TestUtil::filesIn(mDir.path())) {
            // rfind with position 0 tests for a prefix, so this catches the output itself as well
            // as a temporary name built from it.
            EXPECT_NE(name.rfind("final.", 0), 0u) << name;
        }
    }
    {
        MediaMuxData data;
        data.videoDuration = 10;
        data.videoPath = copy("video10.mp4", "edit.mp4");
        // The folder does not exist, so the output cannot be created. The video must survive this
        // failure too.
        data.outputPath = mDir.file("missing-folder/edit.mp4");
        EXPECT_EQ(muxInChild([&]() { return MediaUtils::muxVideoFile(&data); }), 20010);
        EXPECT_TRUE(exists(data.videoPath));
    }
    {
        MediaMuxData data;
        data.videoDuration = 10;
        data.videoPath = copy("video10.mp4", "edit2.mp4");
        data.outputPath = mDir.file("edit2.unknown-format");
        EXPECT_EQ(muxInChild([&]() { return MediaUtils::muxVideoFile(&data); }), 20010);
        EXPECT_TRUE(exists(data.videoPath));
        // ffmpeg's own account of the failure stays beside the output.
        EXPECT_FALSE(TestUtil::readFile(data.outputPath + ".ffmpeg.log").empty());
    }
    MediaMuxData none;
    // The form that takes a data pointer answers null with the same error code.
    EXPECT_EQ(MediaUtils::muxVideoFile(nullptr), 20010);
    (void)none;
}

TEST_F(Mux, FileHasAudio) {
    double ms = -1;
    EXPECT_TRUE(MediaUtils::isFileHasAudio(sDir->file("music4.mp3").c_str(), ms));
    // The result is in milliseconds. The tolerance leaves room for MP3 padding, as a frame of 1152
    // samples at 44100 Hz lasts about 26 ms.
    EXPECT_NEAR(ms, 4000, 60);
    // A readable file without an audio stream and a path that does not exist both give false.
    EXPECT_FALSE(MediaUtils::isFileHasAudio(sDir->file("video10.mp4").c_str(), ms));
    EXPECT_FALSE(MediaUtils::isFileHasAudio(mDir.file("nothing.mp3").c_str(), ms));
}
