// The sound of media clips in the edit's mix: only inside the clip's
// window, twice as fast at speed 2, silent while frozen or outside a group,
// the clip audio's own settings; and the file notices of a video sequence.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Edit/Tracks/QKAudioTrackImpl.h"
#include "Edit/Tracks/QKMediaAudio.h"
#include "Edit/Tracks/QKMediaTrackImpl.h"
#include "Edit/EditAudioFixtures.h"
#include "Edit/EditMediaFixtures.h"
#include "QKDNAudio.h"
#include "QKDNMediaTrack.h"
#include "QKDNResource.h"
#include "QKDNTrackGroup.h"
#include "QKDNVideoSequenceDelegate.h"

using namespace QKEdit;
using EditFixtures::risingCrossings;
using EditFixtures::rms;

namespace {

constexpr double kRate = 44100;
// The RMS of a sine is its amplitude divided by the square root of 2: 0.125 gives about 0.0884.
// The loudness checks compare with this value within a few per cent.
const double kSineRms = 0.125 / std::sqrt(2.0);

// Index of the sample at a time, rounded down: 0.5 s is sample 22050. It counts samples of one
// channel, which suits the single channel that mixFromStart returns.
size_t at(double seconds) {
    return static_cast<size_t>(seconds * kRate);
}

class MediaAudioTest : public EditFixtures::AudioEditTest {
protected:
    // Creates a clip and, unless told otherwise, puts it in one group that is made on first use
    // and shared by the test's clips. The clip is added at its current display time, so grouping
    // does not move it. The result is null when the creation failed, so callers check it.
    QKMediaTrackImpl* addClip(const QKDNResource& resource, bool grouped = true) {
        QKDNMediaTrack* track = mEdit->createMediaTrack(resource, nullptr);
        if (track && grouped) {
            if (!mGroup) {
                mGroup = mEdit->addGroupAtIndex(0);
            }
            mGroup->addTrack(track, track->trackDisplayTime());
        }
        return dynamic_cast<QKMediaTrackImpl*>(track);
    }
    // Plays the mix from 0 and returns its first channel. The duration is set before the seek and
    // start, and the mix is stopped again, so a test can change settings and call this repeatedly,
    // each time hearing the same stretch from the beginning.
    std::vector<float> mixFromStart(double seconds) {
        mAudio->setDuration(seconds);
        mAudio->seek(0);
        mAudio->start(1024);
        std::vector<std::vector<float>> mix = pull(seconds);
        mAudio->stop();
        return mix[0];
    }
    QKDNTrackGroup* mGroup = nullptr;
};

// Keeps the notices in order of arrival, with the path and time of each use, so a test can check
// them after drawing.
class RecordingDelegate : public QKDNVideoSequenceDelegate {
public:
    bool fileUsed(const std::string& path, double time) override {
        used.emplace_back(path, time);
        return true;
    }
    void fileUnused(const std::string& path) override { unused.push_back(path); }
    void unusedAll() override { ++all; }
    std::vector<std::pair<std::string, double>> used;
    std::vector<std::string> unused;
    int all = 0;
};

}  // namespace

TEST_F(MediaAudioTest, SoundOnlyInsideTheClipWindow) {
    QKMediaTrackImpl* clip = addClip(QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::soundClip()));
    ASSERT_NE(clip, nullptr);
    ASSERT_NE(clip->mediaAudio(), nullptr);
    clip->setOffsetTime(0.5);
    clip->setDuration(1.0);
    // Moving comes last, so the window is 1.0 to 2.0 s whatever the offset did to the in point
    // before.
    clip->moveToTime(1.0);
    const std::vector<float> mix = mixFromStart(3.0);
    // The measured ranges stop 0.05 s short of the window's edges, so a small ramp or block
    // boundary there does not decide the result.
    EXPECT_LT(rms(mix, 0, at(0.95)), 1e-3);
    EXPECT_NEAR(rms(mix, at(1.05), at(1.95)), kSineRms, kSineRms * 0.05);
    EXPECT_LT(rms(mix, at(2.05), at(3.0)), 1e-3);
    // 440 Hz inside.
    EXPECT_NEAR(risingCrossings(mix, at(1.1), at(1.6)), 220, 3);
}

TEST_F(MediaAudioTest, SpeedFreezeGroupAndSettings) {
    struct Row {
        const char* name;
        double speed;
        bool freeze;
        bool grouped;
        bool enabled;
        bool audible;
        // At speed 1 the 0.3 s hold 440 * 0.3 = 132 crossings. At speed 2 they play the source
        // from 1.2 to 1.8 s, and 880 * 0.3 = 264 shows that the speed does not raise the pitch:
        // plain faster playback would sound at 1760 Hz and give 528.
        int crossings;  // rising, from 0.6 to 0.9 s
    } rows[] = {
        // At speed 2 the window shows the source's 880 Hz second.
        {"speed 1", 1, false, true, true, true, 132},
        {"speed 2", 2, false, true, true, true, 264},
        {"frozen", 1, true, true, true, false, 0},
        {"outside any group", 1, false, false, true, false, 0},
        {"clip disabled", 1, false, true, false, false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QKMediaTrackImpl* clip =
            addClip(QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::twoToneClip()), r.grouped);
        ASSERT_NE(clip, nullptr);
        // The concrete type is needed to reach audioTrack(), which the public interface is not
        // used for here.
        auto* audio = static_cast<QKMediaAudio*>(clip->mediaAudio());
        ASSERT_NE(audio, nullptr);
        clip->setSpeed(r.speed);
        // The clip's speed must be passed on to its audio track at once, before any mixing or
        // drawing.
        EXPECT_FLOAT_EQ(audio->audioTrack()->speed(), static_cast<float>(r.speed));
        if (r.freeze) {
            clip->setFreezeTime(0.5);
        }
        clip->setEnable(r.enabled);
        const std::vector<float> mix = mixFromStart(1.0);
        if (r.audible) {
            // This range lies in the first tone in both audible rows: at speed 2 it plays the
            // source from 0.2 to 0.9 s.
            EXPECT_NEAR(rms(mix, at(0.1), at(0.45)), kSineRms, kSineRms * 0.1);
            EXPECT_NEAR(risingCrossings(mix, at(0.6), at(0.9)), r.crossings, 3);
        } else {
            EXPECT_LT(rms(mix, 0, at(1.0)), 1e-3);
        }
        if (r.freeze) {
            // Cancelling the freeze brings the sound back.
            clip->cancelFreeze();
            const std::vector<float> back = mixFromStart(1.0);
            EXPECT_NEAR(rms(back, at(0.1), at(0.45)), kSineRms, kSineRms * 0.1);
        }
        // The clips of the rows share a group and the mix, so each row removes its own; otherwise
        // the next row would hear both.
        mEdit->deleteTrack(clip->trackId());
        mEdit->draw();
    }
}

TEST_F(MediaAudioTest, ClipAudioSettingsReachTheMix) {
    QKMediaTrackImpl* clip = addClip(QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::soundClip()));
    ASSERT_NE(clip, nullptr);
    QKDNAudio* audio = clip->mediaAudio();
    ASSERT_NE(audio, nullptr);
    audio->setVolume(0.5f);
    EXPECT_FLOAT_EQ(audio->volume(), 0.5f);
    audio->setFadeInDuration(0.25);
    EXPECT_DOUBLE_EQ(audio->fadeInDuration(), 0.25);
    // The fade is only read back, then set to 0 again: a ramp of 0.25 s would reach into the range
    // from 0.1 s and lower the RMS measured below.
    audio->setFadeInDuration(0);
    audio->setPitch(1.0f);
    EXPECT_TRUE(audio->enabled());
    std::vector<float> mix = mixFromStart(1.0);
    // Volume scales the amplitude, so 0.5 halves the RMS to about 0.044.
    EXPECT_NEAR(rms(mix, at(0.1), at(0.9)), kSineRms * 0.5, kSineRms * 0.05);
    // This is the sound's own switch; the clip itself stays enabled.
    audio->setEnable(false);
    EXPECT_FALSE(audio->enabled());
    mix = mixFromStart(1.0);
    EXPECT_LT(rms(mix, 0, at(1.0)), 1e-3);
    // Stills, composites and textures have no sound of their own.
    EXPECT_EQ(addClip(QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::patternPng()))->mediaAudio(), nullptr);
}

TEST_F(MediaAudioTest, SequenceClipTellsTheDelegate) {
    // The resource gets a pointer to this local object, so it is declared before the resource and
    // the clip is deleted before the test body ends.
    RecordingDelegate delegate;
    const std::string clipPath = EditFixtures::muteClip();
    // The same file is listed twice for 2 s each, which makes the clip 4 s long.
    const std::string description = "{\"width\":64,\"height\":48,\"fps\":30,\"list\":[{\"path\":\"" + clipPath +
                                    "\",\"duration\":2.0},{\"path\":\"" + clipPath + "\",\"duration\":2.0}]}";
    QKDNResource resource(description, &delegate);
    ASSERT_TRUE(resource.isValid());
    QKMediaTrackImpl* clip = addClip(resource);
    ASSERT_NE(clip, nullptr);
    EXPECT_NEAR(clip->trackDuration(), 4.0, 1e-6);
    mEdit->setDuration(4.0);
    // 0 and 0.5 s fall in the first entry, 2.5 s in the second.
    for (double t : {0.0, 0.5, 2.5}) {
        mEdit->setCurrentTime(t);
        mEdit->draw();
    }
    ASSERT_FALSE(delegate.used.empty());
    EXPECT_EQ(delegate.used.front().first, clipPath);
    mEdit->deleteTrack(clip->trackId());
    mEdit->draw();
}

// A composite shown by a clip has its sound shifted and cut to the clip's window through its extra
// audio data.
TEST_F(MediaAudioTest, SubCompositeClipMapsTheCompositesSound) {
    QKCompositeImpl* sub = mInternal->createComposite(64, 64, 90, nullptr);
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(addTrack(EditFixtures::toneWav(), sub), nullptr);
    QKMediaTrackImpl* clip = addClip(QKDNResource(sub));
    ASSERT_NE(clip, nullptr);
    clip->moveToTime(1.0);
    // The composite's time 0 is heard at 1.0 s. Its window runs to 1 + 3 = 4 s, so the silence
    // after 2 s further down comes from the 1 s tone ending, not from the clip.
    EXPECT_NEAR(sub->audioExtraData().timeOffset, 1.0, 1e-6);
    EXPECT_NEAR(sub->audioExtraData().clipStart, 1.0, 1e-6);
    EXPECT_NEAR(sub->audioExtraData().clipEnd, 4.0, 1e-6);
    std::vector<float> mix = mixFromStart(2.5);
    EXPECT_LT(rms(mix, 0, at(0.95)), 1e-3);
    EXPECT_NEAR(rms(mix, at(1.05), at(1.95)), kSineRms, kSineRms * 0.05);
    EXPECT_LT(rms(mix, at(2.05), at(2.5)), 1e-3);
    // A disabled clip silences the composite.
    clip->setEnable(false);
    EXPECT_FALSE(sub->audioExtraData().enabled);
    mix = mixFromStart(2.5);
    EXPECT_LT(rms(mix, 0, at(2.5)), 1e-3);
}
