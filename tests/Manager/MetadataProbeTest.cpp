/*
 * Compares the records RenderSettings makes for video and GIF files with what ffprobe reports, and
 * checks how those records are cached by path. The fixture encodes one clip and one GIF for the
 * whole suite, and a test that deletes a file works on its own copy. Deleting the file is how a
 * lookup is told from a new probe: only a cached record can still be valid once the file is gone.
 * Both ffmpeg and ffprobe have to be runnable.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "Manager/RenderSettings.h"
#include "Media/ColorFormat.h"
#include "support/TestUtil.h"

using Orvanta::Core::RenderSettings;
using Orvanta::Core::VideoSourceMetadata;
using TestUtil::TempDir;

namespace {

// ffprobe's view of the first video stream: "key" -> value.
std::map<std::string, std::string> probe(const std::string& path) {
    // With -count_frames ffprobe reads the stream through, so nb_read_frames is a counted number
    // and not one taken from the file header. The nw=1 option drops the section wrappers and
    // leaves bare key=value lines for the loop below.
    auto result = TestUtil::runCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames",
                                        "-show_entries", "stream=width,height,r_frame_rate,nb_read_frames",
                                        "-show_entries", "format=duration", "-of", "default=nw=1", path},
                                       120);
    std::map<std::string, std::string> values;
    for (const std::string& line : TestUtil::splitLines(result.out)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) {
            // The split is at the first equals sign, so "width=64" is stored as "64" under
            // "width". Lines without the sign are ignored, and a probe that prints nothing gives
            // an empty map.
            values[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return values;
}

// ffprobe gives rates as fractions: "10/1" is cut at the slash and becomes 10 / 1 = 10.0. Text
// without a slash is parsed whole.
double rate(const std::string& fraction) {
    size_t slash = fraction.find('/');
    return slash == std::string::npos
               ? std::stod(fraction)
               : std::stod(fraction.substr(0, slash)) / std::stod(fraction.substr(slash + 1));
}

class MetadataProbe : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sDir = new TempDir("orvanta-probe");
        auto video = TestUtil::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                           "testsrc=size=64x48:rate=10", "-t", "1.5", "-c:v", "libx264",
                                           "-pix_fmt", "yuv420p", sDir->file("clip.mp4")});
        ASSERT_EQ(video.exitCode, 0) << video.err;
        // One second at 10 fps gives the 10 frames that the GIF test expects by number.
        auto gif = TestUtil::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                         "testsrc=size=32x24:rate=10", "-t", "1", sDir->file("anim.gif")});
        ASSERT_EQ(gif.exitCode, 0) << gif.err;
    }
    static void TearDownTestSuite() {
        delete sDir;
        sDir = nullptr;
    }
    static TempDir* sDir;
};

TempDir* MetadataProbe::sDir = nullptr;

// The probe's record against ffprobe's.
void expectLikeFfprobe(const VideoSourceMetadata& metadata, const std::string& path) {
    auto want = probe(path);
    // An empty map means that ffprobe reported nothing, and there is then nothing to compare with.
    // The ASSERT ends only this helper, not the test that called it.
    ASSERT_FALSE(want.empty()) << path;
    EXPECT_TRUE(metadata.valid) << path;
    // A key that ffprobe left out would read as an empty string here, and std::stoi throws on that
    // instead of comparing with zero.
    EXPECT_EQ(metadata.width, std::stoi(want["width"])) << path;
    EXPECT_EQ(metadata.height, std::stoi(want["height"])) << path;
    EXPECT_NEAR(metadata.frameRate, rate(want["r_frame_rate"]), 1e-6) << path;
    EXPECT_EQ(metadata.frameCount, std::stoll(want["nb_read_frames"])) << path;
    // The duration arrives as rounded decimal text, so it is compared to within a millisecond.
    EXPECT_NEAR(metadata.duration, std::stod(want["duration"]), 1e-3) << path;
}

}  // namespace

TEST_F(MetadataProbe, VideoIsProbedOnceAndCached) {
    // A copy, so that removing it later does not disturb other tests.
    std::string path = sDir->file("video-once.mp4");
    ASSERT_TRUE(TestUtil::writeFile(path, TestUtil::readFile(sDir->file("clip.mp4"))));
    RenderSettings settings;
    // The lookup by name does not probe: the file exists at this point, and still there is no
    // record until findVideoMetaData makes one.
    EXPECT_EQ(settings.findMetadataByName(path), nullptr);
    VideoSourceMetadata* first = settings.findVideoMetaData(path);
    ASSERT_NE(first, nullptr);
    expectLikeFfprobe(*first, path);
    EXPECT_EQ(first->rotation, 0.0);
    EXPECT_EQ(settings.findMetadataByName(path), first);

    // Later requests are lookups: the file is not read again.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    // 12.5 differs from the clip's 10 fps, so reading it back below shows that the record was not
    // rebuilt.
    first->frameRate = 12.5;  // callers may correct the record
    EXPECT_EQ(settings.findVideoMetaData(path), first);
    EXPECT_EQ(settings.findVideoMetaData(path)->frameRate, 12.5);
    EXPECT_TRUE(first->valid);

    // The pointer survives other entries coming and going.
    for (int i = 0; i < 64; ++i) {
        // If the records lay in storage that moves as it grows, 64 insertions would be likely to
        // change the address held in first.
        settings.addVideoSourceMetadata("/other/" + std::to_string(i), VideoSourceMetadata());
    }
    settings.removeVideoSourceMetadata("/other/7");
    EXPECT_EQ(settings.findVideoMetaData(path), first);
    EXPECT_EQ(first->width, 64);

    // After removal the next request probes again (and finds nothing now).
    settings.removeVideoSourceMetadata(path);
    VideoSourceMetadata* again = settings.findVideoMetaData(path);
    ASSERT_NE(again, nullptr);
    // A failed probe is told by the valid flag of a record, not by a null pointer, so callers have
    // to test the flag.
    EXPECT_FALSE(again->valid);
}

TEST_F(MetadataProbe, GifIsProbedWithItsFramesAndCached) {
    std::string path = sDir->file("gif-once.gif");
    ASSERT_TRUE(TestUtil::writeFile(path, TestUtil::readFile(sDir->file("anim.gif"))));
    RenderSettings settings;
    VideoSourceMetadata* first = settings.findGifMetaData(path);
    ASSERT_NE(first, nullptr);
    expectLikeFfprobe(*first, path);
    EXPECT_EQ(first->colorFormat, Orvanta::Core::kColorFormatRGBA);
    EXPECT_EQ(settings.findMetadataByName(path), first);
    ASSERT_EQ(std::remove(path.c_str()), 0);
    EXPECT_EQ(settings.findGifMetaData(path), first);
    EXPECT_TRUE(first->valid);
    EXPECT_EQ(first->frameCount, 10);
}

TEST_F(MetadataProbe, UnreadableFilesAreCachedAsReported) {
    TempDir dir;
    std::string missing = dir.file("missing.mp4");
    std::string notGif = dir.file("text.gif");
    ASSERT_TRUE(TestUtil::writeFile(notGif, "GIF? no\n"));
    RenderSettings settings;
    VideoSourceMetadata* video = settings.findVideoMetaData(missing);
    ASSERT_NE(video, nullptr);
    EXPECT_FALSE(video->valid);
    EXPECT_EQ(video->width, 0);
    VideoSourceMetadata* gif = settings.findGifMetaData(notGif);
    ASSERT_NE(gif, nullptr);
    EXPECT_FALSE(gif->valid);
    EXPECT_FALSE(gif->altValid);
    // Both failures leave an entry, one for the missing path and one for the text file.
    EXPECT_EQ(settings.videoSourceMetadata().size(), 2u);

    // A file that appears later still gets the cached record.
    ASSERT_TRUE(TestUtil::writeFile(missing, TestUtil::readFile(sDir->file("clip.mp4"))));
    EXPECT_EQ(settings.findVideoMetaData(missing), video);
    EXPECT_FALSE(video->valid);
}

TEST_F(MetadataProbe, OneCacheForBothKindsAndCopiesAreIndependent) {
    std::string path = sDir->file("clip.mp4");
    RenderSettings settings;
    VideoSourceMetadata* video = settings.findVideoMetaData(path);
    ASSERT_TRUE(video->valid);
    // The cache is by path: a GIF request for the same path is a lookup.
    EXPECT_EQ(settings.findGifMetaData(path), video);

    // A copy has to carry its own records. If it shared them, the pointer from the copy would
    // equal the original one, and a rate corrected in one set of settings would change the other.
    RenderSettings copy(settings);
    VideoSourceMetadata* copied = copy.findVideoMetaData(path);
    ASSERT_NE(copied, video);
    EXPECT_EQ(copied->frameCount, video->frameCount);
    // The clip runs at 10 fps, so a 1 showing up in the original could only come from this write.
    copied->frameRate = 1;
    EXPECT_NE(video->frameRate, 1);
}
