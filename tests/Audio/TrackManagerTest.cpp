/*
 * Checks AudioTrackManager by adding tracks from generated WAV files or in-memory readers, pulling
 * blocks through getNextAudioBlock, and comparing samples, positions and track times with values
 * worked out by hand. The fixture holds the temp directory, the manager and one reusable block.
 * Most tests add their tracks, call play(), which prepares before it starts, and then pull(),
 * which moves the timeline on by one block. Constant files reveal gain, since the level is the
 * gain times a known value; ramp files reveal timing, since a sample's value tells its index in
 * the source.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cctype>
#include <ctime>
#include <string>
#include <vector>

#include "Audio/AudioSubsectionReader.h"
#include "Audio/AudioTrackManager.h"
#include "Audio/Unique.h"
#include "AudioFixtures.h"
#include "support/TestUtil.h"

using namespace Orvanta::Audio;
using AudioFixtures::MemoryReader;

namespace {

// What a 16-bit sample v comes back as after the speed stage.
float throughStage(int v) {
    // The result lies slightly above the nominal level: 0.5 is stored as 16384 and comes back as
    // about 0.500015. Checks against a plain 0.5 therefore need a tolerance.
    return static_cast<float>(v) / 32767;
}

// A reader that reports its deletion.
class TrackedReader : public MemoryReader {
public:
    // Both channels hold the same value at 44,100 Hz, so a length of 44100 lasts one second. The
    // counter belongs to the caller and must outlive the reader, whose destructor writes through
    // the pointer.
    TrackedReader(int* deleted, float value, int64_t length)
        : MemoryReader(
              std::vector<std::vector<float>>(2, std::vector<float>(static_cast<size_t>(length), value)),
              44100),
          mDeleted(deleted) {}
    ~TrackedReader() override { ++*mDeleted; }

private:
    int* mDeleted;
};

class TrackManagerTest : public testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running without its files. The ramp's 30,000
    // samples last about 0.68 s, which limits how far a test can read it.
    void SetUp() override {
        ASSERT_TRUE(AudioFixtures::makeConstant(dir.file("half.wav"), 0.5, 44100, 3.0, 2));
        ASSERT_TRUE(AudioFixtures::makeConstant(dir.file("quarter.wav"), 0.25, 44100, 3.0, 2));
        ASSERT_TRUE(AudioFixtures::makeConstant(dir.file("two.wav"), 0.5, 44100, 2.0, 2));
        ASSERT_TRUE(AudioFixtures::makeRamp(dir.file("ramp.wav"), 44100, 30000));
    }

    // Pulls one block of n samples.
    void pull(int n = 1024) {
        if (block.getNumSamples() != n) {
            block.setSize(2, n);
        }
        manager.getNextAudioBlock(AudioSourceChannelInfo(&block, 0, n));
    }
    float sample(int channel, int index) const { return block.getReadPointer(channel)[index]; }
    void play() {
        manager.prepareToPlay(1024, 44100);
        manager.start();
    }

    TestUtil::TempDir dir{"audio-tracks"};
    AudioTrackManager manager;
    AudioBuffer<float> block{2, 1024};
};

}  // namespace

TEST_F(TrackManagerTest, TrackSoundsFromItsInPointToItsOutPointToTheSample) {
    // The ramp's sample k is k / 32767 after the speed stage. Each case is
    // heard exactly on the samples [trunc(in x R), trunc(out x R)), with the
    // source sample (timeline sample - start) at each, whatever the block size.
    struct Case {
        float start;
        float inPoint;
        float outPoint;
        int block;
    };
    // At 44,100 Hz, 0.25 s is sample 11,025 and 0.5 s is 22,050. With blocks of 1,024 these lie
    // 785 and 546 samples into a block; with blocks of 441 they fall on edges (25 x 441 and 50 x
    // 441). In the last case the out point, 13,230, lies inside the fourth block of 4,096.
    const Case cases[] = {
        {0, 0.25f, 0.5f, 1024},                        // both mid-block
        {0.1f, 0.25f, 0.5f, 1024},                     // source offset 0.1 s
        {0, 1024.0f / 44100, 22528.0f / 44100, 1024},  // both on block edges
        {0, 0.25f, 0.5f, 441},
        {0, 0, 0.3f, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.inPoint) + ".." + std::to_string(c.outPoint) + " /" + std::to_string(c.block));
        AudioTrackManager mixer;
        AudioTrackInfo info;
        info.path = dir.file("ramp.wav");
        info.start = c.start;
        info.inPoint = c.inPoint;
        info.outPoint = c.outPoint;
        ASSERT_FALSE(mixer.addTrack(info).empty());
        // 0.6 s is 26,460 samples, past the latest out point. The stream is still running when the
        // track ends, so the silence right after it comes from the track's own range.
        mixer.setTotalLength(0.6f);
        mixer.prepareToPlay(c.block, 44100);
        mixer.start();
        std::vector<float> heard;
        AudioBuffer<float> part(2, c.block);
        while (heard.size() < 26000) {
            part.setNotClear();
            mixer.getNextAudioBlock(AudioSourceChannelInfo(&part, 0, c.block));
            const float* left = part.getReadPointer(0);
            heard.insert(heard.end(), left, left + c.block);
        }
        // The bounds start from the same float seconds the mixer gets, because a value such as
        // 1024.0f / 44100 need not convert back to exactly 1,024.
        const long in = static_cast<long>(static_cast<double>(c.inPoint) * 44100);
        const long out = static_cast<long>(static_cast<double>(c.outPoint) * 44100);
        const double offset = static_cast<double>(c.start) * 44100;
        for (long i = 0; i < static_cast<long>(heard.size()); ++i) {
            const bool sounds = i >= in && i < out;
            if (!sounds) {
                ASSERT_EQ(heard[static_cast<size_t>(i)], 0.0f) << "sample " << i;
            } else {
                // Silence is compared exactly, but a sounding sample may be one source sample off,
                // since the times pass through float seconds. With start 0.1 the offset is 4,410,
                // so timeline sample 11,025 should carry source sample 6,615.
                ASSERT_NEAR(heard[static_cast<size_t>(i)] * 32767, static_cast<double>(i) - offset, 1.01)
                    << "sample " << i;
            }
        }
    }
}

TEST_F(TrackManagerTest, StreamEndsAfterTheLongestTrack) {
    AudioTrackInfo info;
    info.path = dir.file("two.wav");
    info.speed = 2.0f;
    ASSERT_FALSE(manager.addTrack(info).empty());
    EXPECT_FLOAT_EQ(manager.getMaxOutPoint(), 1.0f);
    EXPECT_FLOAT_EQ(manager.getDuration(), 1.0f);
    play();
    int blocks = 0;
    while (!manager.isStreamFinished() && blocks < 100) {
        pull();
        ++blocks;
        // The position moves in whole blocks: 43 blocks give 44,032, still before the end at
        // 44,100, and the 44th gives 45,056 and sets the flag. The limit of 100 blocks stops the
        // loop if the flag stays unset.
        if (manager.getPosition() <= 44101) {
            EXPECT_FALSE(manager.isStreamFinished());
        }
    }
    EXPECT_EQ(manager.getPosition(), 45056);
    EXPECT_FALSE(manager.isPlaying());
    // After the end the output is silent and the position stays.
    pull();
    EXPECT_TRUE(block.hasBeenCleared());
    EXPECT_EQ(manager.getPosition(), 45056);
    // prepareToPlay and a position before the end clear the flag.
    manager.setPosition(0.5f);
    EXPECT_FALSE(manager.isStreamFinished());
    // 1.1 s is sample 48,510, past the end, so the seek alone sets the flag, with no block pulled.
    manager.setPosition(1.1f);
    EXPECT_TRUE(manager.isStreamFinished());
    manager.prepareToPlay(1024, 44100);
    EXPECT_FALSE(manager.isStreamFinished());

    // A total length overrides the tracks' ends.
    manager.setTotalLength(2.0f);
    EXPECT_EQ(manager.getTotalLength(), 88200);
    EXPECT_FLOAT_EQ(manager.getDuration(), 2.0f);
    manager.setTotalLength(0);
    EXPECT_FLOAT_EQ(manager.getDuration(), 1.0f);
}

TEST_F(TrackManagerTest, StopFadesTheNextBlock) {
    AudioTrackInfo info;
    info.path = dir.file("half.wav");
    ASSERT_FALSE(manager.addTrack(info).empty());
    play();
    pull();
    pull();
    EXPECT_FLOAT_EQ(sample(0, 500), throughStage(16384));
    // Nothing pulls: stop() gives up after 500 polls of 2 ms.
    const auto start = std::chrono::steady_clock::now();
    manager.stop();
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_GE(waited, 1000);
    // Only a bound against waiting for ever: sleeps overshoot on a loaded machine.
    EXPECT_LT(waited, 60000);
    // The first pull after stop() still plays one block, with a linear fade over its first 256
    // samples: full level at 0, half at 128, zero from 256 on. The position counts this block,
    // then holds until start().
    const int64_t position = manager.getPosition();
    pull();
    for (int i = 0; i < 1024; ++i) {
        const float expected = i < 256 ? throughStage(16384) * (1.0f - static_cast<float>(i) / 256) : 0.0f;
        ASSERT_NEAR(sample(0, i), expected, 1e-6) << i;
        ASSERT_NEAR(sample(1, i), expected, 1e-6) << i;
    }
    EXPECT_EQ(manager.getPosition(), position + 1024);
    pull();
    EXPECT_TRUE(block.hasBeenCleared());
    EXPECT_EQ(manager.getPosition(), position + 1024);
    // start() resumes.
    manager.start();
    pull();
    EXPECT_FLOAT_EQ(sample(0, 100), throughStage(16384));
}

TEST_F(TrackManagerTest, TracksSumWithVolumesRangesAndFades) {
    AudioTrackInfo half;
    half.path = dir.file("half.wav");
    half.volume = 0.5f;
    AudioTrackInfo quarter;
    quarter.path = dir.file("quarter.wav");
    const std::string halfId = manager.addTrack(half);
    const std::string quarterId = manager.addTrack(quarter);
    ASSERT_FALSE(halfId.empty());
    ASSERT_FALSE(quarterId.empty());
    play();
    pull();
    pull();
    EXPECT_NEAR(sample(0, 10), 0.25 + 0.25, 1e-4);

    // Two ranges over the same time: the later one wins.
    manager.setTrackVolumeRange(quarterId, 0.0f, 10.0f, 2.0f);
    manager.setTrackVolumeRange(quarterId, 0.0f, 10.0f, 0.0f);
    // Gain moves in a ramp across a block, as FadeInAndOut shows, so the first pull takes up the
    // change and the second is read at the settled level.
    pull();
    pull();
    // If the first range still ruled, the sum would be 0.25 + 0.5 = 0.75. The later one silences
    // quarter and leaves half's 0.25.
    EXPECT_NEAR(sample(0, 10), 0.25, 1e-4);
    manager.setTrackGain(halfId, 1.0f);
    EXPECT_FLOAT_EQ(manager.getTrackGain(halfId), 1.0f);
    pull();
    pull();
    EXPECT_NEAR(sample(1, 1000), 0.5, 1e-4);
}

TEST_F(TrackManagerTest, FadeInAndOut) {
    AudioTrackInfo info;
    info.path = dir.file("half.wav");
    info.inPoint = 0;
    // An out point at 2 s in a 3 s file ties the fade-out to the out point, not to the file's end:
    // it begins at 1.5 s, sample 66,150.
    info.outPoint = 2.0f;
    info.fadeIn = 0.5f;
    info.fadeOut = 0.5f;
    ASSERT_FALSE(manager.addTrack(info).empty());
    play();
    const float full = throughStage(16384);
    std::vector<float> gains;
    while (manager.getPosition() < 88200 && gains.size() < 200) {
        pull();
        gains.push_back(sample(0, 1023) / full);
    }
    // Block b ramps to min(1, (b + 1) x 1024 / 22050) during the fade-in
    // (the ramp inside a block stops one step short); the first block after
    // the start has its gain throughout.
    for (int b = 0; b < 20; ++b) {
        // The fade-in lasts about 21.5 blocks, so these 20 lie inside it. For b = 1 the ramp goes
        // from 0.04644 towards 0.09288 and the last sample has about 0.09283.
        const float target = std::min(1.0f, (b + 1) * 1024.0f / 22050);
        const float previous = b == 0 ? target : std::min(1.0f, b * 1024.0f / 22050);
        EXPECT_NEAR(gains[static_cast<size_t>(b)], previous + (target - previous) * 1023 / 1024, 1e-4) << b;
    }
    EXPECT_NEAR(gains[40], 1.0f, 1e-4);
    // In the fade-out the gain falls to 0 by the out point (88,200).
    const int lastAudible = (88200 - 1024) / 1024 - 1;  // last block with p + n < end
    const float endGain = static_cast<float>(88200 - lastAudible * 1024) / 22050;
    EXPECT_NEAR(gains[static_cast<size_t>(lastAudible)], endGain, 0.05);
    EXPECT_LT(gains[static_cast<size_t>(lastAudible)], 0.2f);
}

TEST_F(TrackManagerTest, SeeksFollowThePosition) {
    AudioTrackInfo info;
    info.path = dir.file("ramp.wav");
    ASSERT_FALSE(manager.addTrack(info).empty());
    play();
    pull();
    pull();
    EXPECT_FLOAT_EQ(sample(0, 5), throughStage(1024 + 5));
    // The target passes through float seconds and may come back a sample off. Neighbouring samples
    // must still differ by one source sample, and the position must end one block further on.
    manager.setPosition(10000.0f / 44100);
    pull();
    // The sample index comes back within one sample of the float seconds.
    EXPECT_NEAR(sample(0, 0) * 32767, 10000, 1.01);
    EXPECT_NEAR((sample(0, 1) - sample(0, 0)) * 32767, 1.0, 0.01);
    EXPECT_NEAR(static_cast<double>(manager.getPosition()), 11024, 1);
    EXPECT_DOUBLE_EQ(manager.getCurrentPosition(), static_cast<double>(manager.getPosition()) / 44100);
}

TEST_F(TrackManagerTest, SplitTracksContinueSeamlessly) {
    AudioTrackInfo info;
    info.path = dir.file("long-ramp.wav");
    ASSERT_TRUE(AudioFixtures::makeRamp(info.path, 44100, 70000));
    info.outPoint = 1.5f;
    const std::string id = manager.addTrack(info);
    // The split lands 68 samples into a block, so the second half takes over
    // with that block (a split more than half a block in leaves one block
    // that neither half plays).
    const std::string second = manager.splitTrack(id, 1.0f);
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, id);
    EXPECT_FLOAT_EQ(manager.getTrackInfo(id)->outPoint, 1.0f);
    EXPECT_FLOAT_EQ(manager.getTrackInfo(second)->inPoint, 1.0f);
    EXPECT_FLOAT_EQ(manager.getTrackInfo(second)->outPoint, 1.5f);
    // A split must fall strictly inside the track: 0 is its in point and 1.0 has just become its
    // out point, so both are refused.
    EXPECT_TRUE(manager.splitTrack(id, 0.0f).empty());
    EXPECT_TRUE(manager.splitTrack(id, 1.0f).empty());
    EXPECT_TRUE(manager.splitTrack("nope", 0.1f).empty());
    play();
    std::vector<float> all;
    for (int b = 0; b < 60; ++b) {
        pull();
        all.insert(all.end(), block.getReadPointer(0), block.getReadPointer(0) + 1024);
    }
    for (size_t i = 1; i < all.size(); ++i) {
        // The ramp restarts at 0 after 32,767, hence the modulo: sample 44,100, where the halves
        // meet, has the value 11,332. A tolerance of 0.01 of one step makes a repeated or dropped
        // sample at the join fail.
        ASSERT_NEAR(all[i] * 32767, static_cast<float>(i % 32768), 0.01) << i;
    }
    const std::string copy = manager.copyTrack(second);
    EXPECT_FALSE(copy.empty());
    EXPECT_NE(copy, second);
    EXPECT_TRUE(manager.copyTrack("nope").empty());
    EXPECT_EQ(manager.allTracks().size(), 3u);
}

TEST_F(TrackManagerTest, RefusalsAndOwnership) {
    // This counter is local, while the fixture's manager lives on after the body returns. The
    // readers must be gone by then, which removeAllTracks sees to below.
    int deleted = 0;
    AudioTrackInfo info;
    info.clipStart = 2.0f;
    info.clipEnd = 2.0f;
    // Even a refused addTrack takes over the reader: it deletes it and returns an empty id, so the
    // caller must not touch the reader again. The cases are an empty clip, a start after the in
    // point and a speed of zero.
    EXPECT_TRUE(manager.addTrack(info, new TrackedReader(&deleted, 0.5f, 44100)).empty());
    EXPECT_EQ(deleted, 1);
    AudioTrackInfo late;
    late.start = 1.0f;
    late.inPoint = 0.5f;
    EXPECT_TRUE(manager.addTrack(late, new TrackedReader(&deleted, 0.5f, 44100)).empty());
    EXPECT_EQ(deleted, 2);
    AudioTrackInfo still;
    still.speed = 0.0f;
    EXPECT_TRUE(manager.addTrack(still, new TrackedReader(&deleted, 0.5f, 44100)).empty());
    EXPECT_EQ(deleted, 3);
    AudioTrackInfo missing;
    missing.path = dir.file("missing.wav");
    EXPECT_TRUE(manager.addTrack(missing).empty());
    EXPECT_TRUE(manager.addTrack(dir.file("missing.wav"), 0.0f).empty());

    // A reader given is kept, with the clip range and a generated id.
    AudioTrackInfo clipped;
    clipped.clipStart = 0.25f;
    clipped.clipEnd = 0.75f;
    const std::string id = manager.addTrack(clipped, new TrackedReader(&deleted, 0.5f, 44100));
    EXPECT_TRUE(clipped.id.empty());
    // 15 alphanumerics, the time in seconds and the counter.
    ASSERT_GT(id.size(), 19u) << id;
    for (size_t i = 0; i < 15; ++i) {
        EXPECT_TRUE(isalnum(static_cast<unsigned char>(id[i]))) << id;
    }
    EXPECT_EQ(id[15], '-') << id;
    const size_t dash = id.find('-', 16);
    ASSERT_NE(dash, std::string::npos) << id;
    EXPECT_NEAR(std::stol(id.substr(16, dash - 16)), static_cast<long>(time(nullptr)), 5) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789", dash + 1), std::string::npos) << id;
    AudioTrack* track = manager.getTrackInfo(id);
    ASSERT_NE(track, nullptr);
    // The duration is that of the whole reader, while the out point follows the clip: 0.75 - 0.25
    // = 0.5 s.
    EXPECT_FLOAT_EQ(track->duration, 1.0f);
    EXPECT_FLOAT_EQ(manager.getMaxOutPoint(), 0.5f);
    const uint64_t counter = Unique::kUniqueCounter.load();
    const std::string other = manager.addTrack(clipped, new TrackedReader(&deleted, 0.5f, 44100));
    EXPECT_NE(other, id);
    EXPECT_EQ(Unique::kUniqueCounter.load(), counter + 1);
    AudioTrackInfo named;
    named.id = "music";
    EXPECT_EQ(manager.addTrack(named, new TrackedReader(&deleted, 0.5f, 44100)), "music");

    // Removal deletes the reader before it returns. An unknown id leaves the count at 3, id makes
    // it 4, and the two tracks left bring it to 6.
    manager.removeTrack("unknown");
    EXPECT_EQ(deleted, 3);
    manager.removeTrack(id);
    EXPECT_EQ(deleted, 4);
    EXPECT_EQ(manager.getTrackInfo(id), nullptr);
    manager.removeAllTracks();
    EXPECT_EQ(deleted, 6);
    EXPECT_TRUE(manager.allTracks().empty());

    // Getters on unknown ids give their defaults.
    EXPECT_EQ(manager.getTrackSpeed("x"), 0.0f);
    EXPECT_EQ(manager.getTrackPitch("x"), 1.0f);
    EXPECT_EQ(manager.getTrackGain("x"), 0.0f);
    EXPECT_EQ(manager.getTrackFadeInTime("x"), 0.0f);
    EXPECT_FALSE(manager.getTrackLoop("x"));
    EXPECT_EQ(manager.getMaxOutPoint(), 0.0f);
}

TEST_F(TrackManagerTest, UpdatesAndTiming) {
    const std::string id = manager.addTrack(dir.file("quarter.wav"), 0.5f);
    ASSERT_FALSE(id.empty());
    AudioTrack* track = manager.getTrackInfo(id);
    EXPECT_FLOAT_EQ(track->start, 0.5f);
    EXPECT_FLOAT_EQ(track->inPoint, 0.5f);
    EXPECT_FLOAT_EQ(track->outPoint, 3.5f);
    EXPECT_FLOAT_EQ(track->duration, 3.0f);
    float seconds = 0;
    EXPECT_TRUE(AudioTrackManager::isAudioValid(dir.file("quarter.wav"), &seconds));
    EXPECT_FLOAT_EQ(seconds, 3.0f);
    EXPECT_FALSE(AudioTrackManager::isAudioValid(dir.file("missing.wav"), &seconds));

    // A new path is stored but the old file keeps playing.
    AudioTrackInfo update = *track;
    update.path = dir.file("half.wav");
    update.start = 0;
    update.inPoint = 0;
    EXPECT_TRUE(manager.updateTrackInfo(id, update));
    EXPECT_EQ(manager.getTrackInfo(id)->path, dir.file("half.wav"));
    EXPECT_EQ(manager.getTrackInfo(id)->id, id);
    play();
    pull();
    pull();
    EXPECT_FLOAT_EQ(sample(0, 10), throughStage(8192));
    AudioTrackInfo refused = update;
    refused.start = 2.0f;
    EXPECT_FALSE(manager.updateTrackInfo(id, refused));
    EXPECT_FALSE(manager.updateTrackInfo("nope", update));

    // A speed change keeps the in point and the material between in and out.
    manager.setTrackInPoint(id, 1.0f);
    manager.setTrackStartTime(id, 0.5f);
    manager.setTrackOutPoint(id, 3.0f);
    // At double speed the 0.5 s before the in point shrinks to 0.25 s, so start moves from 0.5 to
    // 0.75. The 2 s between in and out shrink to 1 s, so the out point moves from 3.0 to 2.0.
    manager.setTrackSpeed(id, 2.0f);
    track = manager.getTrackInfo(id);
    EXPECT_FLOAT_EQ(track->start, 0.75f);
    EXPECT_FLOAT_EQ(track->inPoint, 1.0f);
    EXPECT_FLOAT_EQ(track->outPoint, 2.0f);
    EXPECT_FLOAT_EQ(manager.getTrackSpeed(id), 2.0f);
    manager.setTrackSpeed(id, 0.0f);  // refused
    EXPECT_FLOAT_EQ(manager.getTrackSpeed(id), 2.0f);
    // The target is the new in point; start and out point shift by the same 1 s. The pointer
    // fetched above shows the new times because the track is changed in place.
    manager.moveTrackTo(id, 2.0f);
    EXPECT_FLOAT_EQ(track->start, 1.75f);
    EXPECT_FLOAT_EQ(track->inPoint, 2.0f);
    EXPECT_FLOAT_EQ(track->outPoint, 3.0f);
    manager.setTrackPitch(id, 1.5f);
    EXPECT_FLOAT_EQ(manager.getTrackPitch(id), 1.5f);
    manager.setTrackFadeInTime(id, 0.1f);
    manager.setTrackFadeOutTime(id, 0.2f);
    EXPECT_FLOAT_EQ(manager.getTrackFadeInTime(id), 0.1f);
    EXPECT_FLOAT_EQ(manager.getTrackFadeOutTime(id), 0.2f);
    manager.setTrackLoop(id, true);
    EXPECT_TRUE(manager.getTrackLoop(id));
    manager.setWaitBufferReady(true);
    EXPECT_EQ(manager.getChannelCount(), AudioTrackManager::CHANNELCOUNT);
    EXPECT_EQ(manager.getSampleRate(), AudioTrackManager::SAMPLERATE);
}

TEST_F(TrackManagerTest, LoopingTrackRepeatsItsClip) {
    AudioTrackInfo info;
    info.path = dir.file("ramp.wav");
    info.clipStart = 0;
    info.clipEnd = 1000.0f / 44100;  // 999 or 1000 samples
    info.loop = true;
    info.outPoint = 1.0f;
    ASSERT_FALSE(manager.addTrack(info).empty());
    const int64_t clip = manager.getTrackInfo(manager.allTracks().front().id)->subsectionReader->length();
    play();
    std::vector<float> all;
    for (int b = 0; b < 8; ++b) {
        pull();
        all.insert(all.end(), block.getReadPointer(0), block.getReadPointer(0) + 1024);
    }
    for (size_t i = 0; i < all.size(); ++i) {
        // With a clip of 1,000 samples, output sample 1,024 must have the ramp value 24. The 8,192
        // samples cover about eight passes of the clip.
        ASSERT_NEAR(all[i] * 32767, static_cast<float>(static_cast<int64_t>(i) % clip), 0.01) << i;
    }
}
