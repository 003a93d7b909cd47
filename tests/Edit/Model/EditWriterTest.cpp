// The edit's own export: streams, frame count and size that ffprobe reads,
// frames against a CPU composition of the clip, the sound from time 0, the
// callback's states and cancelling, and refused outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Edit/Model/QKAudioManagerImpl.h"
#include "Edit/Model/QKEditManagerInternal.h"
#include "Edit/EditMediaFixtures.h"
#include "Edit/EditTestTracks.h"
#include "QKDNAudioTrack.h"
#include "QKDNEditManager.h"
#include "QKDNMediaTrack.h"
#include "QKDNResource.h"
#include "QKDNTrackGroup.h"
#include "support/AVSync.h"
#include "support/FlashEdit.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"
#include "support/TestUtil.h"

using namespace QKEdit;

namespace {

constexpr int kW = 160;
constexpr int kH = 120;
constexpr int kFps = 30;

// The picture decoded by ffmpeg, scaled bilinearly (pixel centres, edges
// clamped) by k and centred on opaque black, top row first.
std::vector<uint8_t> composedReference(const std::vector<uint8_t>& picture, int pw, int ph) {
    // The smaller ratio keeps the whole picture visible: for 100 x 50 it is min(1.6, 2.4) = 1.6,
    // giving 160 x 80 with x0 = 0 and y0 = 20, so rows 0 to 19 and 100 to 119 stay black.
    const double k = std::min(double(kW) / pw, double(kH) / ph);
    const double x0 = (kW - pw * k) / 2;
    const double y0 = (kH - ph * k) / 2;
    std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 4, 0);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            uint8_t* o = &out[(static_cast<size_t>(y) * kW + x) * 4];
            o[3] = 255;
            const double px = x + 0.5 - x0;
            const double py = y + 0.5 - y0;
            if (px < 0 || py < 0 || px >= pw * k || py >= ph * k) {
                continue;
            }
            // Maps the pixel's centre back to the picture and takes half a pixel off, as whole
            // coordinates stand for pixel centres there. x = 1 gives 1.5 / 1.6 - 0.5 = 0.4375, a
            // mix of columns 0 and 1; x = 0 gives -0.1875, clamped to 0.
            const double u = std::clamp(px / k - 0.5, 0.0, pw - 1.0);
            const double v = std::clamp(py / k - 0.5, 0.0, ph - 1.0);
            const int u0 = int(u), v0 = int(v);
            const int u1 = std::min(u0 + 1, pw - 1), v1 = std::min(v0 + 1, ph - 1);
            const double fu = u - u0, fv = v - v0;
            for (int c = 0; c < 3; ++c) {
                auto at = [&](int xx, int yy) { return double(picture[(static_cast<size_t>(yy) * pw + xx) * 4 + c]); };
                const double value = (at(u0, v0) * (1 - fu) + at(u1, v0) * fu) * (1 - fv) +
                                     (at(u0, v1) * (1 - fu) + at(u1, v1) * fu) * fv;
                o[c] = static_cast<uint8_t>(std::lround(value));
            }
        }
    }
    return out;
}

// Interleaved float samples that ffmpeg decodes from the file's sound.
std::vector<float> decodedSound(const std::string& path) {
    auto result = TestUtil::runCommand(
        {"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-f", "f32le", "-acodec", "pcm_f32le", "-ac", "2", "-"}, 60);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The output arrives as plain bytes, so they are copied into floats and not read in place; a
    // rest shorter than one sample is dropped by this division.
    std::vector<float> samples(result.out.size() / sizeof(float));
    std::memcpy(samples.data(), result.out.data(), samples.size() * sizeof(float));
    return samples;
}

// from and to count sample pairs, and the left channel stands for both. A range past the end is
// cut short, and an empty one gives 0, the same as silence.
double channelRms(const std::vector<float>& interleaved, size_t from, size_t to) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < to && 2 * i < interleaved.size(); ++i, ++n) {
        sum += double(interleaved[2 * i]) * interleaved[2 * i];
    }
    return n ? std::sqrt(sum / n) : 0;
}

// Every frame against the fitted picture on black, right way up.
void expectComposedFrames(const std::string& path) {
    const std::vector<uint8_t> picture = TestUtil::decodeRGBA(EditFixtures::redTopPng());
    ASSERT_EQ(picture.size(), 100u * 50 * 4);
    const std::vector<uint8_t> reference = composedReference(picture, 100, 50);
    const std::vector<uint8_t> frames = TestUtil::decodeRGBA(path);
    const size_t frameBytes = static_cast<size_t>(kW) * kH * 4;
    // 2 s at 30 frames per second; the exact count also guards the frame offsets used in the loop.
    ASSERT_EQ(frames.size(), 60 * frameBytes);
    // Looks at frames 0, 29 and 58, near the start, the middle and the end.
    for (size_t f = 0; f < 60; f += 29) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        const uint8_t* frame = frames.data() + f * frameBytes;
        // The encoding is lossy, so the frames are held to a signal-to-noise ratio and not to
        // equal bytes.
        EXPECT_GE(TestUtil::psnrRgb(frame, reference.data(), kW, kH), 30.0);
        // Right way up: red above blue.
        const uint8_t* upper = frame + (static_cast<size_t>(30) * kW + 120) * 4;
        // The fitted picture covers rows 20 to 99 with its middle at 60, so row 30 is well inside
        // the red half and row 90 inside the blue.
        const uint8_t* lower = frame + (static_cast<size_t>(90) * kW + 120) * 4;
        EXPECT_GT(upper[0], 200);
        EXPECT_LT(upper[2], 60);
        EXPECT_GT(lower[2], 200);
        EXPECT_LT(lower[0], 60);
    }
}

// An empty file counts as missing.
bool fileExists(const std::string& path) {
    return !TestUtil::readFile(path).empty();
}

class EditExportTest : public TestUtil::GLTestFixture {
protected:
    void SetUp() override { GLTestFixture::SetUp(); }
    void TearDown() override {
        // The edit has to go before the base fixture is torn down; left to the fixture's
        // destructor it would outlive that teardown.
        mEdit.reset();
        GLTestFixture::TearDown();
    }

    // An edit of kW x kH at kFps showing the red-top picture fitted, 2 s.
    void makeEdit(QKDNPreviewScale scale = QKDNPreviewScaleFull, bool withSound = false, bool orientation = true) {
        QKDNOptions options(kW, kH, kFps);
        options.setPreviewScale(scale);
        mEdit = std::make_unique<QKDNEditManager>(options, orientation, 0, -1);
        QKDNTrackGroup* group = mEdit->addGroupAtIndex(0);
        QKDN_ERROR_CODE error = 1;
        QKDNMediaTrack* clip =
            mEdit->createMediaTrack(QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::redTopPng()), 2.0, &error);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(error, 0);
        clip->fitToComposite(false, 0);
        group->addTrack(clip, 0);
        if (withSound) {
            QKDNAudioTrack* sound = mEdit->createAudioTrack(
                QKDNResource(QKDNResourceTypeAudioFile, EditFixtures::toneWav()), &error);
            ASSERT_NE(sound, nullptr);
            mEdit->addGroupAtIndex(1)->addTrack(sound, 0);
        }
        mEdit->setDuration(2.0);
    }

    std::string output(const std::string& name) { return mDir.file(name); }

    TestUtil::TempDir mDir{"orvanta-edit-export"};
    std::unique_ptr<QKDNEditManager> mEdit;
};

}  // namespace

TEST_F(EditExportTest, WritesH264AndAacThatMatchTheComposition) {
    makeEdit(QKDNPreviewScaleFull, true);
    // A preview moves the mixer away from the start.
    QKAudioManagerImpl* audio = mEdit->internal()->audioManager();
    ASSERT_NE(audio, nullptr);
    audio->seek(0.7);
    audio->start(1024);
    for (int i = 0; i < 4; ++i) {
        for (float* plane : audio->getNextBlock(1024)) {
            // The caller owns the sample planes that getNextBlock returns and releases each with
            // free.
            free(plane);
        }
    }
    audio->stop();
    // Leaves the edit at 1.3 s, so the export has to begin at 0 by itself for the frame count and
    // the sound below to match.
    mEdit->setCurrentTime(1.3);
    mEdit->draw();

    std::vector<std::pair<float, int>> calls;
    mEdit->setExportVideoCallback([&](float progress, QKDNExportVideoState state) {
        calls.emplace_back(progress, state);
        return false;
    });
    const std::string path = output("edit.mp4");
    ASSERT_TRUE(mEdit->exportVideo(path, 0.25f));

    EXPECT_EQ(EditFixtures::ffprobe(path, "v:0", "stream=codec_name"), "h264");
    EXPECT_EQ(EditFixtures::ffprobe(path, "v:0", "stream=width"), std::to_string(kW));
    EXPECT_EQ(EditFixtures::ffprobe(path, "v:0", "stream=height"), std::to_string(kH));
    EXPECT_EQ(EditFixtures::ffprobe(path, "v:0", "stream=nb_frames"), "60");
    EXPECT_EQ(EditFixtures::ffprobe(path, "a:0", "stream=codec_name"), "aac");
    EXPECT_EQ(EditFixtures::ffprobe(path, "a:0", "stream=sample_rate"), "44100");
    EXPECT_EQ(EditFixtures::ffprobe(path, "a:0", "stream=channels"), "2");

    // One call at the start with state 0, one for each of the 60 frames with state 1 and one at
    // the end with state 2. The progress is the share of frames done, so the first frame reports
    // 100 / 60, about 1.67.
    ASSERT_EQ(calls.size(), 62u);
    EXPECT_EQ(calls.front(), std::make_pair(0.0f, 0));
    EXPECT_EQ(calls[1].second, 1);
    EXPECT_NEAR(calls[1].first, 100.0 / 60, 1e-3);
    EXPECT_EQ(calls.back(), std::make_pair(100.0f, 2));

    expectComposedFrames(path);

    // The 1 s sine (amplitude 1/8) sounds from time 0, then silence.
    const std::vector<float> sound = decodedSound(path);
    // A sine's root mean square is its amplitude over the root of 2, here about 0.088.
    const double sine = 0.125 / std::sqrt(2.0);
    // The windows are in samples at 44100 a second. The first 0.1 s shows that the sound starts
    // without a delay, 0.1 to 0.9 s is held closer, and 1.1 to 1.9 s keeps clear of the tone's end
    // at 1 s.
    EXPECT_NEAR(channelRms(sound, 0, 4410), sine, sine * 0.1);
    EXPECT_NEAR(channelRms(sound, 4410, 39690), sine, sine * 0.05);
    EXPECT_LT(channelRms(sound, 48510, 83790), 0.002);
}

TEST_F(EditExportTest, FlashAndClickMeetInTheExport) {
    // The picture turns white and the sound clicks at 1.000 s.
    mEdit = FlashEdit::make(mDir.path());
    const std::string path = output("sync.mp4");
    ASSERT_TRUE(mEdit->exportVideo(path, 0.25f));
    const double flash = AVSync::flashTime(path);
    const double click = AVSync::clickTime(path);
    // One frame lasts about 33 ms, so a flash a single frame early or late fails. The gap between
    // the two is checked as well, since each could be within its own limit on opposite sides.
    EXPECT_NEAR(flash, 1.0, 0.001);
    EXPECT_NEAR(click, 1.0, 0.005);
    EXPECT_NEAR(click - flash, 0.0, 0.005) << "flash " << flash << " click " << click;
}

TEST_F(EditExportTest, FullSizeAtHalfPreviewScaleAndNoSoundWithoutTracks) {
    // The preview scale must not reach the file: the export still has the edit's full 160 x 120.
    makeEdit(QKDNPreviewScaleHalf, false);
    const std::string path = output("half.mp4");
    ASSERT_TRUE(mEdit->exportVideo(path, 0.25f));
    EXPECT_EQ(EditFixtures::ffprobe(path, "v:0", "stream=width"), std::to_string(kW));
    EXPECT_EQ(EditFixtures::ffprobe(path, "v:0", "stream=height"), std::to_string(kH));
    EXPECT_EQ(EditFixtures::ffprobe(path, "v:0", "stream=nb_frames"), "60");
    EXPECT_EQ(EditFixtures::ffprobe(path, "a:0", "stream=codec_name"), "");
    EXPECT_EQ(EditFixtures::ffprobeAll(path, "", "stream=codec_type"), std::vector<std::string>{"video"});
}

TEST_F(EditExportTest, RightWayUpWhateverThePreviewOrientation) {
    makeEdit(QKDNPreviewScaleFull, false, false);
    const std::string path = output("orientation.mp4");
    ASSERT_TRUE(mEdit->exportVideo(path, 0.25f));
    expectComposedFrames(path);
}

// Call 0 is the start, calls 1 to 60 follow the frames and call 61 is the end. Cancelling at 0
// leaves no file and at 30 a file remains; at 60 there is nothing left to stop, so the export
// succeeds and the end is still reported.
TEST_F(EditExportTest, CallbackCancelsOrFinishes) {
    struct Row {
        const char* name;
        // Cancel at the call with this index (0 is the start call).
        int cancelAt;
        bool result;
        bool file;
    } rows[] = {
        {"cancel at the start", 0, false, false},
        {"cancel mid-way", 30, false, true},
        {"cancel on the last frame", 60, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        makeEdit();
        std::vector<std::pair<float, int>> calls;
        mEdit->setExportVideoCallback([&](float progress, QKDNExportVideoState state) {
            calls.emplace_back(progress, state);
            return static_cast<int>(calls.size()) - 1 == r.cancelAt;
        });
        const std::string path = output(std::string(r.name) + ".mp4");
        EXPECT_EQ(mEdit->exportVideo(path, 0.25f), r.result);
        EXPECT_EQ(fileExists(path), r.file);
        ASSERT_FALSE(calls.empty());
        if (r.result) {
            EXPECT_EQ(calls.back(), std::make_pair(100.0f, 2));
            EXPECT_EQ(calls.size(), 62u);
        } else {
            EXPECT_EQ(static_cast<int>(calls.size()), r.cancelAt + 1);
        }
        // Destroys this edit before the next makeEdit, which would otherwise build the new one
        // while the old still exists, and before the calls list that its callback refers to goes
        // away.
        mEdit.reset();
    }
}

TEST_F(EditExportTest, EmptyEditReportsFullProgress) {
    mEdit = std::make_unique<QKDNEditManager>(QKDNOptions(kW, kH, kFps), true, 0, -1);
    std::vector<std::pair<float, int>> calls;
    mEdit->setExportVideoCallback([&](float progress, QKDNExportVideoState state) {
        calls.emplace_back(progress, state);
        return false;
    });
    const std::string path = output("empty.mp4");
    EXPECT_TRUE(mEdit->exportVideo(path, 0.25f));
    // With nothing to show the edit still writes one frame, so the calls are the start, that frame
    // at 100 and the end.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1], std::make_pair(100.0f, 1));
    EXPECT_EQ(EditFixtures::ffprobe(path, "v:0", "stream=nb_frames"), "1");
}

// Runs in a child process whose log output is then searched. The callback's count is checked in
// the child, and the outcome comes back as the exit code: 3 when the export was accepted, 4 when
// the callback was called.
TEST(EditExportChild, EmptyPathIsRefusedAndLogged) {
    int calls = 0;
    auto result = EditFixtures::inChildWithContext([&] {
        QKDNEditManager edit(QKDNOptions(kW, kH, kFps), true, 0, -1);
        edit.setExportVideoCallback([&](float, QKDNExportVideoState) {
            ++calls;
            return false;
        });
        if (edit.exportVideo("", 0.25f)) {
            return 3;
        }
        return calls == 0 ? 0 : 4;
    });
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_TRUE(EditFixtures::contains(EditFixtures::logged(result.out, "ERROR"), "Invalid output file path"))
        << result.out;
}

TEST_F(EditExportTest, UnwritableOutputFails) {
    makeEdit();
    std::vector<int> states;
    mEdit->setExportVideoCallback([&](float, QKDNExportVideoState state) {
        states.push_back(state);
        return false;
    });
    // The folder is never created, so the file cannot be opened.
    const std::string path = output("missing-folder/edit.mp4");
    EXPECT_FALSE(mEdit->exportVideo(path, 0.25f));
    EXPECT_FALSE(fileExists(path));
    // Only the start was reported.
    EXPECT_EQ(states, std::vector<int>{0});
}
