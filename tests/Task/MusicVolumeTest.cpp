// The music volume scales the template's music once, and only the music:
// levels of the rendered sound are measured with ffmpeg's volumedetect.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "Task/RenderTask.h"
#include "TaskFixtures.h"
#include "Template/AudioTrackInfo.h"
#include "Template/Config.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

namespace {

// Mean (or peak) level (dB) of the file's sound, as ffmpeg's volumedetect
// reads it.
double meanVolume(const std::string& path, const std::string& key = "mean_volume: ") {
    TestUtil::ChildResult r = TestUtil::runCommand(
        {"ffmpeg", "-nostdin", "-hide_banner", "-i", path, "-vn", "-af", "volumedetect", "-f", "null", "-"});
    EXPECT_TRUE(r.exited && r.exitCode == 0) << r.err;
    const size_t at = r.err.find(key);
    if (at == std::string::npos) {
        ADD_FAILURE() << r.err;
        return 0;
    }
    return std::atof(r.err.c_str() + at + key.size());
}

// Renders the example template with the music volume, and with an extra
// track when one is given; the output path.
std::string render(const std::string& example, float musicVolume, const std::string& track) {
    const std::string output = TaskTest::scratchDir() + "volume.mp4";
    RenderTask task(TaskTest::exampleTemplate(example).c_str(), output.c_str(), nullptr);
    task.setUseHardwareEncoder(false);
    task.renderConfig()->setMusicVolume(musicVolume);
    if (!track.empty()) {
        Orvanta::Public::AudioTrackInfo info;
        info.path = track;
        info.volume = 1.0f;
        EXPECT_TRUE(task.addAudioTrack(info));
    }
    EXPECT_TRUE(task.start());
    EXPECT_EQ(task.error(), 0);
    return output;
}

}  // namespace

TEST(MusicVolume, TheMusicIsScaledOnce) {
    // The basic example has music ("music.aac", a sine).
    const double full = meanVolume(render("basic", 1.0f, ""));
    struct Row {
        float volume;
    };
    for (const Row& row : {Row{0.5f}, Row{0.25f}}) {
        SCOPED_TRACE(row.volume);
        const double level = meanVolume(render("basic", row.volume, ""));
        EXPECT_NEAR(level - full, 20 * std::log10(row.volume), 0.5);
    }
}

TEST(MusicVolume, OtherTracksKeepTheirLevel) {
    // The still example has no music: the music volume leaves an extra
    // track alone.
    TestUtil::TempDir dir("orvanta-task-volume");
    const std::string tone = dir.file("tone.wav");
    TestUtil::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=660:sample_rate=44100:duration=1", tone});
    const double reference = meanVolume(render("still", 1.0f, tone));
    EXPECT_NEAR(meanVolume(render("still", 0.5f, tone)), reference, 0.5);
}

TEST(MusicVolume, VolumesAreClampedToASaneGain) {
    struct Row {
        float volume;
        float kept;
    };
    const Row rows[] = {{1.0f, 1.0f},         {0.5f, 0.5f},
                        {0.0f, 0.0f},         {-3.0f, 0.0f},
                        {Config::kMaxVolume, Config::kMaxVolume},
                        {2147483647.0f, Config::kMaxVolume},
                        {INFINITY, Config::kMaxVolume},
                        {NAN, 1.0f}};
    for (const Row& row : rows) {
        EXPECT_EQ(Config::clampVolume(row.volume), row.kept) << row.volume;
    }
}

// A huge music volume still gives a render that ends, and its sound stays
// within full scale.
TEST(MusicVolume, HugeVolumeEndsWithinFullScale) {
    const std::string output = render("basic", 2147483647.0f, "");
    EXPECT_LE(meanVolume(output, "max_volume: "), 0.5);
}
