// The edit's mix against ffmpeg's sine (amplitude 1/8) decoded by the ffmpeg
// command: volume, fades, the track window, speed, a sub-composite's audio
// data, and the manager's rows (start, stop, lengths, ids, refusals).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Audio/AudioFixtures.h"
#include "Audio/AudioTrackManager.h"
#include "Edit/EditAudioFixtures.h"
#include "Edit/EditMediaFixtures.h"
#include "Edit/Model/QKCompositeImpl.h"
#include "Edit/Packages/QKMediaFilePackage.h"
#include "QKDNAudioTrack.h"

using namespace QKEdit;
using namespace EditFixtures;

namespace {

// Plays tracks through the edit's audio manager, pulls the mix as float channels and compares it
// with a reference decode of the same file, by sample, RMS or zero crossings. The helpers turn
// seconds into sample indices, cache the decodes and find the worst deviation under an expected
// gain and shift. A sound test sets a track up, starts the mix, pulls and then measures; since
// tracks add up, one is deleted before the next is measured alone. Later tests check positions,
// lengths, error codes and which tracks the manager, composites and mixer hold. The last one reads
// the log of a child process.
constexpr double kRate = 44100.0;
// RMS of a sine of amplitude 1/8.
constexpr double kSineRms = 0.125 / 1.4142135623730951;

// Rounds to the nearest sample instead of truncating, so a product that lands just below a whole
// number still gives the intended index: 0.25 s is 11025.
size_t at(double seconds) {
    return static_cast<size_t>(std::llround(seconds * kRate));
}

// Decodes each path once per process and keeps the result, since several tests share the same
// tone. Map entries do not move when others are added, so a returned reference stays valid while
// further files are decoded.
const AudioFixtures::Decoded& reference(const std::string& path) {
    static std::map<std::string, AudioFixtures::Decoded> decoded;
    auto it = decoded.find(path);
    if (it == decoded.end()) {
        it = decoded.emplace(path, AudioFixtures::decodeWithFfmpeg(path, 2)).first;
    }
    return it->second;
}

// Largest |mix[k] - gain(k) * ref[k - shift]| over [from, to).
double worstDifference(const std::vector<float>& mix, const AudioFixtures::Decoded& ref, size_t from, size_t to,
                       long shift, const std::function<double(size_t)>& gain) {
    // The caller must keep `to` within the mix, as there is no bounds check here. Where the
    // shifted index falls outside the reference the expected value is 0, so sound left over past
    // the source's end counts as a difference.
    double worst = 0;
    for (size_t k = from; k < to; ++k) {
        const long source = static_cast<long>(k) - shift;
        const double expected = source >= 0 && source < ref.frames() ? gain(k) * ref.at(source, 0) : 0.0;
        worst = std::max(worst, std::fabs(mix[k] - expected));
    }
    return worst;
}

// The same within one sample of the shift: the mixer seeks a source by
// seconds, which may land one sample early.
double worstShifted(const std::vector<float>& mix, const AudioFixtures::Decoded& ref, size_t from, size_t to,
                    long shift) {
    // Starts above any real difference, so the first shift tried replaces it. One shift has to fit
    // the whole range: the smallest of three worst cases is returned, not the best match for each
    // sample.
    double best = 1e9;
    for (long s = shift - 1; s <= shift + 1; ++s) {
        best = std::min(best, worstDifference(mix, ref, from, to, s, [](size_t) { return 1.0; }));
    }
    return best;
}

// Asks for exact zeros, not merely quiet samples. The range is cut at the end of the data, so a
// range lying wholly past the end counts as silent; callers must pull enough first.
bool silent(const std::vector<float>& data, size_t from, size_t to) {
    for (size_t k = from; k < to && k < data.size(); ++k) {
        if (data[k] != 0.0f) {
            return false;
        }
    }
    return true;
}

}  // namespace

class QKAudioMix : public AudioEditTest {};

TEST_F(QKAudioMix, VolumeScalesTheSine) {
    const AudioFixtures::Decoded& ref = reference(toneWav());
    ASSERT_EQ(ref.frames(), 44100);
    // Checks the reference itself before the mix is measured against it: within 1 % of 0.125 /
    // sqrt(2), about 0.0884.
    EXPECT_NEAR(rms(std::vector<float>(ref.samples.begin(), ref.samples.end()), 0, ref.samples.size()), kSineRms,
                kSineRms * 0.01);
    for (float volume : {1.0f, 0.5f, 0.25f, 2.0f}) {
        SCOPED_TRACE(volume);
        QKAudioTrackImpl* track = addTrack(toneWav());
        ASSERT_NE(track, nullptr);
        track->setVolume(volume);
        // The pull of the previous pass left the position at the end of the tone, so each volume
        // has to be played from the start again.
        mAudio->seek(0);
        mAudio->start(1024);
        const std::vector<std::vector<float>> mix = pull(1.0);
        for (const std::vector<float>& channel : mix) {
            // The RMS proves the level and the sample comparison proves phase and shape, which an
            // RMS alone would miss. Both leave out the first and last 0.1 s. At volume 2 the peak
            // is 0.25, well below full scale.
            EXPECT_NEAR(rms(channel, at(0.1), at(0.9)), kSineRms * volume, kSineRms * volume * 0.02);
            EXPECT_LT(worstDifference(channel, ref, at(0.1), at(0.9), 0, [&](size_t) { return volume; }), 1e-3);
        }
        // Without this the next volume would be measured on top of this track.
        mInternal->deleteTrack(track->trackId());
    }
    // Two tracks add up.
    addTrack(toneWav());
    addTrack(toneWav());
    // Both tracks play the same samples in phase, so their amplitudes add and the RMS doubles;
    // unrelated signals would grow by sqrt(2) instead.
    mAudio->seek(0);
    mAudio->start(1024);
    EXPECT_NEAR(rms(pull(1.0)[0], at(0.1), at(0.9)), 2 * kSineRms, 2 * kSineRms * 0.02);
}

TEST_F(QKAudioMix, FadesFollowTheLinearRamps) {
    const AudioFixtures::Decoded& ref = reference(toneWav());
    QKAudioTrackImpl* in = addTrack(toneWav());
    ASSERT_NE(in, nullptr);
    in->setFadeInDuration(1.0);
    // Small blocks of 128 samples let the gain be checked finely along the ramp.
    mAudio->start(128);
    std::vector<std::vector<float>> mix = pull(1.0, 128);
    const size_t fade = at(1.0);
    // The expected gain at sample k is k / 44100, for example 0.5 at sample 22050. The last 128
    // samples, one block's worth, are left out.
    EXPECT_LT(worstDifference(mix[0], ref, 0, at(1.0) - 128, 0,
                              [&](size_t k) { return static_cast<double>(k) / static_cast<double>(fade); }),
              1e-3);
    mInternal->deleteTrack(in->trackId());

    QKAudioTrackImpl* out = addTrack(toneWav());
    ASSERT_NE(out, nullptr);
    out->setFadeOutDuration(0.5);
    mAudio->seek(0);
    mAudio->start(128);
    mix = pull(1.0, 128);
    const size_t end = at(1.0);
    const size_t fadeOut = at(0.5);
    EXPECT_LT(worstDifference(mix[0], ref, 0, end - fadeOut, 0, [](size_t) { return 1.0; }), 1e-3);
    // The fade starts at sample 22050, which is inside a block (22050 / 128 is about 172.3), so
    // the comparison begins 128 samples later and stops 128 before the end. Half way, at sample
    // 33075, the gain is 11025 / 22050 = 0.5.
    EXPECT_LT(worstDifference(mix[0], ref, end - fadeOut + 128, end - 128, 0,
                              [&](size_t k) { return static_cast<double>(end - k) / fadeOut; }),
              1e-3);
}

TEST_F(QKAudioMix, SilentOutsideTheTrack) {
    const AudioFixtures::Decoded& ref = reference(toneWav());
    QKAudioTrackImpl* track = addTrack(toneWav());
    ASSERT_NE(track, nullptr);
    // The offset picks the place in the source, the duration how much is played, and the move
    // where it appears in the edit. The three getters below check that the final move leaves the
    // other two values as they were.
    track->setOffsetTime(0.25);
    track->setDuration(0.5);
    track->moveToTime(0.5);
    // Source time 0.25 plays at 0.5; the track ends at 1.0.
    EXPECT_DOUBLE_EQ(track->trackStartTime(), 0.25);
    EXPECT_DOUBLE_EQ(track->trackDisplayTime(), 0.5);
    EXPECT_DOUBLE_EQ(track->trackDuration(), 0.5);
    mAudio->start(1024);
    // Pulls half a second past the out point, so the silence after the track is really measured.
    const std::vector<std::vector<float>> mix = pull(1.5);
    EXPECT_TRUE(silent(mix[0], 0, at(0.5)));
    EXPECT_TRUE(silent(mix[0], at(1.0), mix[0].size()));
    EXPECT_NEAR(rms(mix[0], at(0.55), at(0.95)), kSineRms, kSineRms * 0.02);
    // The shift is display time less source offset, 0.5 - 0.25 s or 11025 samples: mix sample
    // 24255 has to equal source sample 13230.
    EXPECT_LT(worstDifference(mix[0], ref, at(0.55), at(0.95), static_cast<long>(at(0.25)),
                              [](size_t) { return 1.0; }),
              1e-3);
}

TEST_F(QKAudioMix, ATrackSoundsFromItsInPointToItsOutPointToTheSample) {
    // The mix matches the source sample by sample over the whole window,
    // within one sample at each edge, whether an edge falls inside a block
    // or on a block edge; the stream's end lies inside the last block.
    struct Case {
        double offset;
        double display;
        double duration;
    };
    const Case cases[] = {
        {0.1, 0.25, 0.5},                     // in at sample 11,025, out at 33,075: both mid-block
        {0.0, 3072 / kRate, 20480 / kRate},   // in and out on block edges
        {0.3, 1000.5 / kRate, 5000 / kRate},  // in inside the first block
    };
    const AudioFixtures::Decoded& ref = reference(toneWav());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.display) + " + " + std::to_string(c.duration));
        QKAudioTrackImpl* track = addTrack(toneWav());
        ASSERT_NE(track, nullptr);
        track->setOffsetTime(c.offset);
        track->setDuration(c.duration);
        track->moveToTime(c.display);
        mAudio->seek(0);
        mAudio->start(1024);
        const std::vector<std::vector<float>> mix = pull(1.0);
        // Each case starts from a stopped mix, and the track is deleted at the end of the pass so
        // that the next window is heard alone.
        mAudio->stop();
        // Truncates where at() rounds. A product such as 3072 / kRate * kRate may come out a hair
        // low and lose one sample, which the margins of one sample below allow for.
        const size_t in = static_cast<size_t>(c.display * kRate);
        const size_t out = static_cast<size_t>((c.display + c.duration) * kRate);
        // In the first case this is 11025 - 4410 = 6615. In the third the source offset is the
        // larger, 1000 - 13230 = -12230, so mix sample 1001 is compared with source sample 13231.
        const long shift = static_cast<long>(in) - static_cast<long>(at(c.offset));
        EXPECT_TRUE(silent(mix[0], 0, in - 1));
        EXPECT_LT(worstShifted(mix[0], ref, in + 1, out - 1, shift), 1e-3);
        EXPECT_TRUE(silent(mix[0], out + 1, mix[0].size()));
        mInternal->deleteTrack(track->trackId());
    }
}

TEST_F(QKAudioMix, SpeedTwoDoublesTheCrossingsOfAWindow) {
    const std::string path = twoToneWav();
    const AudioFixtures::Decoded& ref = reference(path);
    std::vector<float> left(static_cast<size_t>(ref.frames()));
    for (size_t k = 0; k < left.size(); ++k) {
        left[k] = ref.at(static_cast<int64_t>(k), 0);
    }
    // The source: 440 Hz up to 0.5 s, 880 Hz after.
    const int slow = risingCrossings(left, at(0.3), at(0.45));
    const int fast = risingCrossings(left, at(0.6), at(0.9));
    EXPECT_NEAR(slow, 66, 1);
    EXPECT_NEAR(fast, 264, 1);

    QKAudioTrackImpl* track = addTrack(path);
    ASSERT_NE(track, nullptr);
    mAudio->start(1024);
    std::vector<std::vector<float>> mix = pull(1.0);
    // At normal speed the mix must show the source's own count; this is the baseline for the speed
    // change below.
    EXPECT_NEAR(risingCrossings(mix[0], at(0.3), at(0.45)), slow, 2);

    track->setSpeed(2.0f);
    // One second of source at speed 2 fills half a second of the edit.
    EXPECT_DOUBLE_EQ(track->trackDuration(), 0.5);
    mAudio->seek(0);
    mAudio->start(1024);
    mix = pull(1.0);
    // Source 0.6 .. 0.9 plays at 0.3 .. 0.45: twice the crossings, each
    // tone keeping its pitch.
    const int doubled = risingCrossings(mix[0], at(0.3), at(0.45));
    // The expected count is 132 by either route, 2 * 66 or 264 / 2. The count alone would also fit
    // a slower tone raised in pitch, so the frequencies are measured separately.
    EXPECT_NEAR(doubled, 2 * slow, 3);
    EXPECT_NEAR(doubled, fast / 2, 3);
    EXPECT_NEAR(AudioFixtures::zeroCrossingFrequency(mix[0].data() + at(0.3), at(0.15), kRate), 880, 9);
    // This window plays source time 0.1 to 0.4, still in the 440 Hz part. Had the speed change
    // raised the pitch, it would measure 880 here and 1760 in the window above.
    EXPECT_NEAR(AudioFixtures::zeroCrossingFrequency(mix[0].data() + at(0.05), at(0.15), kRate), 440, 5);
    EXPECT_TRUE(silent(mix[0], at(0.5), mix[0].size()));
}

TEST_F(QKAudioMix, SubCompositeAudioDataShiftsAndClips) {
    const AudioFixtures::Decoded& ref = reference(toneWav());
    QKDN_ERROR_CODE error = 0;
    QKCompositeImpl* sub = mInternal->createComposite(64, 64, 300, &error);
    ASSERT_NE(sub, nullptr);
    // Until other data is set, the clip ends with the composite itself, so nothing of its length
    // is cut.
    EXPECT_DOUBLE_EQ(sub->audioExtraData().clipEnd, sub->duration());
    QKAudioTrackImpl* track = addTrack(toneWav(), sub);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->composite(), sub);

    // The mixer plays whole blocks: the window's ends lie on block starts.
    const double block = 1024 / kRate;
    QKCompositeImpl::QKAudioExtraData data;
    // In samples the offset is 20480, the clip start 30720 and the clip end 51200. The tone would
    // run on to 20480 + 44100 = 64580, so silence from 51200 comes from the clip and not from the
    // end of the file.
    data.timeOffset = 20 * block;
    data.clipStart = 30 * block;
    data.clipEnd = 50 * block;
    sub->setAudioExtraData(data);
    // New data on the composite marks the track inside it; the pull then hands the change to the
    // mixer and clears the mark.
    EXPECT_TRUE(track->isDirty());
    mAudio->start(1024);
    std::vector<std::vector<float>> mix = pull(1.6);
    EXPECT_FALSE(track->isDirty());
    EXPECT_TRUE(silent(mix[0], 0, 30 * 1024));
    EXPECT_FALSE(silent(mix[0], 30 * 1024, 31 * 1024));
    EXPECT_TRUE(silent(mix[0], 50 * 1024, mix[0].size()));
    // Composite time 0 plays at the offset. (The mixer leaves out a block
    // that ends exactly at the out point.)
    EXPECT_LT(worstShifted(mix[0], ref, 30 * 1024, 49 * 1024, 20 * 1024), 1e-3);
    EXPECT_NEAR(rms(mix[1], 30 * 1024, 49 * 1024), kSineRms, kSineRms * 0.02);

    // A composite whose audio is switched off is silent.
    data.enabled = false;
    sub->setAudioExtraData(data);
    mAudio->seek(0);
    mAudio->start(1024);
    mix = pull(1.6);
    EXPECT_TRUE(silent(mix[0], 0, mix[0].size()));

    // Equal data marks nothing.
    mAudio->updateTrackData();
    sub->setAudioExtraData(data);
    EXPECT_FALSE(track->isDirty());
    // A new length moves the clip end and marks the tracks.
    sub->setDurationInFrame(60);
    EXPECT_DOUBLE_EQ(sub->audioExtraData().clipEnd, 2.0);
    EXPECT_TRUE(track->isDirty());
}

TEST_F(QKAudioMix, StartStopAndPosition) {
    addTrack(toneWav());
    // Before start: silence, the position stays.
    std::vector<float*> block = mAudio->getNextBlock(1024);
    ASSERT_EQ(block.size(), 2u);
    EXPECT_TRUE(silent(std::vector<float>(block[0], block[0] + 1024), 0, 1024));
    // The channel buffers belong to the caller and are released with free, not delete.
    for (float* channel : block) {
        std::free(channel);
    }
    EXPECT_EQ(mAudio->currentSamplePosition(), 0);

    // A refused start changes nothing.
    mAudio->start(0);
    mAudio->start(-5);
    EXPECT_TRUE(silent(pull(1024 / kRate)[0], 0, 1024));
    EXPECT_EQ(mAudio->currentSamplePosition(), 0);

    mAudio->start(1024);
    EXPECT_FALSE(silent(pull(1024 / kRate)[0], 0, 1024));
    EXPECT_EQ(mAudio->currentSamplePosition(), 1024);
    EXPECT_DOUBLE_EQ(mAudio->currentTime(), 1024 / kRate);
    // Nobody pulls while stop waits, so it gives up after its bounded wait;
    // the next block is the one in which playing stops.
    mAudio->stop();
    const AudioFixtures::Decoded& ref = reference(toneWav());
    std::vector<float> faded = pull(1024 / kRate)[0];
    // Playing stops with a linear fade over 256 samples, not with a cut. One block of 1024 has
    // been heard, so sample i continues at source 1024 + i; at i = 64 the gain is 0.75.
    for (size_t i = 0; i < 256; ++i) {
        const double gain = 1.0 - static_cast<double>(i) / 256.0;
        EXPECT_NEAR(faded[i], gain * ref.at(static_cast<int64_t>(1024 + i), 0), 1e-3) << i;
    }
    EXPECT_TRUE(silent(faded, 256, 1024));
    // The fading block still counts in full, 1024 + 1024. After it the mix is stopped, and further
    // pulls give silence without moving the position.
    EXPECT_EQ(mAudio->currentSamplePosition(), 2048);
    EXPECT_TRUE(silent(pull(4096 / kRate)[0], 0, 4096));
    EXPECT_EQ(mAudio->currentSamplePosition(), 2048);
    // Stopping a stopped mix returns at once.
    mAudio->stop();

    mAudio->seek(0.5);
    EXPECT_EQ(mAudio->currentSamplePosition(), 22050);
    EXPECT_FALSE(mAudio->isStreamFinished());
    // A seek past the end of the one-second tone marks the stream finished at once, with no pull
    // needed; a new start clears the mark.
    mAudio->seek(2.0);
    EXPECT_TRUE(mAudio->isStreamFinished());
    mAudio->start(1024);
    EXPECT_FALSE(mAudio->isStreamFinished());
    EXPECT_DOUBLE_EQ(mAudio->outputSampleRate(), 44100.0);
    EXPECT_EQ(mAudio->outputChannelCount(), 2);
}

TEST_F(QKAudioMix, LengthsAndRemainingSamples) {
    // No tracks: no length, and the first pull ends the stream.
    EXPECT_DOUBLE_EQ(mAudio->duration(), 0.0);
    EXPECT_DOUBLE_EQ(mAudio->maxTrackOutPoint(), 0.0);
    // A negative count stands for no fixed length, in contrast to 0 samples left. It comes back
    // below once the fixed length is removed.
    EXPECT_LT(mAudio->remainSamples(), 0);
    mAudio->start(1024);
    pull(1024 / kRate);
    EXPECT_TRUE(mAudio->isStreamFinished());

    QKAudioTrackImpl* track = addTrack(toneWav());
    ASSERT_NE(track, nullptr);
    track->moveToTime(0.25);
    // The out point is display time plus length, 0.25 + 1.0. Without a fixed length the duration
    // follows it.
    EXPECT_NEAR(mAudio->maxTrackOutPoint(), 1.25, 1e-6);
    EXPECT_NEAR(mAudio->duration(), 1.25, 1e-6);
    mAudio->setDuration(3.0);
    EXPECT_NEAR(mAudio->duration(), 3.0, 1e-6);
    mAudio->seek(0);
    // The count runs to the fixed length of 3 s, 132300 samples, and not to the last track's end.
    // After two blocks it is 130252.
    EXPECT_EQ(mAudio->remainSamples(), 3 * 44100);
    mAudio->start(1024);
    pull(2048 / kRate);
    EXPECT_EQ(mAudio->remainSamples(), 3 * 44100 - 2048);
    // Length 0 removes the fixed length.
    mAudio->setDuration(0);
    EXPECT_NEAR(mAudio->duration(), 1.25, 1e-6);
    EXPECT_LT(mAudio->remainSamples(), 0);
    // The export's loop: blocks until the stream is finished.
    mAudio->setDuration(0.5);
    mAudio->seek(0);
    mAudio->start(1024);
    int blocks = 0;
    // The cap of 100 blocks keeps the loop from running forever if the stream is never reported
    // finished.
    while (!mAudio->isStreamFinished() && blocks < 100) {
        for (float* channel : mAudio->getNextBlock(1024)) {
            std::free(channel);
        }
        ++blocks;
    }
    // 22050 / 1024 is about 21.5, so 21 whole blocks fit and the 22nd crosses the end and finishes
    // the stream.
    EXPECT_EQ(blocks, static_cast<int>(22050 / 1024) + 1);
}

TEST_F(QKAudioMix, ChangesAreHeardFromTheNextSync) {
    QKAudioTrackImpl* track = addTrack(toneWav());
    ASSERT_NE(track, nullptr);
    mAudio->start(4096);
    // This first block is dropped; the full level is taken from the second. The six blocks pulled
    // in this test come to 24576 samples, inside the 44100 of the tone, so the silence checked
    // later is not the end of the track.
    pull(4096 / kRate, 4096);
    const double full = rms(pull(4096 / kRate, 4096)[0], 0, 4096);
    track->setVolume(0.5f);
    EXPECT_TRUE(track->isDirty());
    // The next block ramps from the old gain to the new one, linearly: its
    // RMS is sqrt((1 + 1/2 + 1/4) / 3) of the full one.
    const double ramp = rms(pull(4096 / kRate, 4096)[0], 0, 4096);
    EXPECT_FALSE(track->isDirty());
    // The mean of the squared gain along a line from 1 to 1/2 is 7/12, which gives a ratio of
    // about 0.764. A jump straight to the new volume would give 0.5.
    EXPECT_NEAR(ramp / full, std::sqrt(7.0 / 12.0), 0.01);
    const double half = rms(pull(4096 / kRate, 4096)[0], 0, 4096);
    EXPECT_NEAR(half / full, 0.5, 0.01);
    // A track that leaves its group falls silent, the user's switch kept.
    track->removeFromGroup();
    EXPECT_TRUE(track->enabled());
    // The whole next block has to be zero: leaving the group cuts the sound at once, without the
    // ramp that a change of volume gets.
    EXPECT_TRUE(silent(pull(4096 / kRate, 4096)[0], 0, 4096));
    // Back in a group the track could sound again, so the silence that follows is due to the
    // switch alone.
    track->addToGroup("g");
    track->setEnable(false);
    EXPECT_TRUE(silent(pull(4096 / kRate, 4096)[0], 0, 4096));
}

TEST_F(QKAudioMix, BlockSizesOutsideTheLimitsAreRefused) {
    addTrack(toneWav());
    mAudio->start(1024);
    EXPECT_TRUE(mAudio->getNextBlock(0).empty());
    EXPECT_TRUE(mAudio->getNextBlock(QKAudioManagerImpl::kMaxBlockSamples + 1).empty());
    // A refused block returns no channels and must not move the position, or the sound would skip
    // ahead.
    EXPECT_EQ(mAudio->currentSamplePosition(), 0);
    // The limit itself is allowed. This block is longer than the one-second tone, yet the position
    // advances by its full size.
    std::vector<float*> largest = mAudio->getNextBlock(QKAudioManagerImpl::kMaxBlockSamples);
    ASSERT_EQ(largest.size(), 2u);
    for (float* channel : largest) {
        std::free(channel);
    }
    EXPECT_EQ(mAudio->currentSamplePosition(), static_cast<int64_t>(QKAudioManagerImpl::kMaxBlockSamples));
}

TEST_F(QKAudioMix, RegistrationRows) {
    struct Row {
        QKDNResource resource;
        QKDN_ERROR_CODE error;
    };
    const Row rows[] = {
        {QKDNResource(QKDNResourceTypeMediaFile, stillPng()), -202},
        {QKDNResource(QKDNResourceTypeMediaFile, clip()), -202},
        {QKDNResource(QKDNResourceTypeAudioFile, dir().file("missing.wav")), -201},
        {QKDNResource(QKDNResourceTypeAudioFile, clip()), -201},
        {QKDNResource(), -201},
        {QKDNResource(5u, 4, 4, true), -202},
    };
    for (const Row& row : rows) {
        // Reset for each row, so a code left by the row before cannot pass for this one.
        QKDN_ERROR_CODE error = 0;
        EXPECT_EQ(mInternal->createAudioTrack(row.resource, &error), nullptr);
        EXPECT_EQ(error, row.error);
    }
    EXPECT_TRUE(mAudio->tracks().empty());
    EXPECT_TRUE(mInternal->tracks().empty());

    // Ids in ascending order, whatever the order of creation.
    std::set<std::string> ids;
    for (int i = 0; i < 5; ++i) {
        QKAudioTrackImpl* track = addTrack(toneWav());
        ASSERT_NE(track, nullptr);
        ids.insert(track->trackId());
        EXPECT_EQ(mAudio->track(track->trackId()), track);
        EXPECT_EQ(mInternal->track(track->trackId()), track);
    }
    std::vector<std::string> listed;
    for (QKDNAudioTrack* track : mAudio->tracks()) {
        listed.push_back(track->trackId());
    }
    EXPECT_EQ(listed, std::vector<std::string>(ids.begin(), ids.end()));
    EXPECT_EQ(mAudio->mixer()->allTracks().size(), 5u);

    // A document track under a registered id is refused, and the mixer
    // keeps one track per id.
    const std::string taken = *ids.begin();
    rapidjson::Document json;
    json.Parse(("{\"type\":3,\"id\":\"" + taken + "\",\"start\":0,\"dur\":1}").c_str());
    QKDN_ERROR_CODE error = 0;
    EXPECT_EQ(mAudio->addTrackFromJson(mInternal, json, &error), nullptr);
    EXPECT_EQ(error, -1);
    EXPECT_EQ(mAudio->mixer()->allTracks().size(), 5u);
    // Without a resolvable "pack" the mixer has no file to read.
    json.Parse("{\"type\":3,\"id\":\"lonely\",\"pack\":\"nowhere\",\"dur\":1}");
    EXPECT_EQ(mAudio->addTrackFromJson(mInternal, json, &error), nullptr);
    EXPECT_EQ(error, -1);

    // Removal: an unknown id changes nothing; a known one leaves the map
    // and the mixer, and deleting the track does both.
    mAudio->removeTrack("unknown");
    EXPECT_EQ(mAudio->tracks().size(), 5u);
    mInternal->deleteTrack(taken);
    EXPECT_EQ(mAudio->tracks().size(), 4u);
    EXPECT_EQ(mAudio->track(taken), nullptr);
    EXPECT_EQ(mInternal->track(taken), nullptr);
    EXPECT_EQ(mAudio->mixer()->allTracks().size(), 4u);

    // Clones are registered, in no group.
    const std::string second = *std::next(ids.begin());
    QKDNTrack* copy = mInternal->cloneTrack(second);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->trackId(), second);
    EXPECT_EQ(copy->groupId(), "");
    EXPECT_EQ(mAudio->tracks().size(), 5u);
    QKCompositeImpl* sub = mInternal->createComposite(64, 64, 30, &error);
    ASSERT_NE(sub, nullptr);
    // Given a track instead of an id, a composite clones one that belongs to another composite.
    // The copy is owned by the receiver and counts as a sixth track in the shared manager.
    QKDNTrack* moved = sub->cloneTrack(copy);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->composite(), sub);
    EXPECT_EQ(sub->track(moved->trackId()), moved);
    EXPECT_EQ(mAudio->tracks().size(), 6u);
    EXPECT_EQ(mInternal->cloneTrack("unknown"), nullptr);
    // A deleted composite takes its tracks out of the mix.
    mInternal->deleteComposite(sub->uuid());
    mInternal->forceClearContextSafeTasks();
    // Six tracks less the one in the deleted composite leave five, in the manager and in the mixer
    // alike.
    EXPECT_EQ(mAudio->tracks().size(), 5u);
    EXPECT_EQ(mAudio->mixer()->allTracks().size(), 5u);
}

// Uses the plain GL fixture, since the test builds its own edit with audio switched off.
class QKAudioEdit : public TestUtil::GLTestFixture {};

TEST_F(QKAudioEdit, NoAudioManagerMeansNoAudioTracks) {
    QKDNOptions options(64, 64, 30);
    options.setEnableAudio(false);
    QKDNEditManager edit(options, true, 0, -1);
    // With no manager to register with, creating a track from a valid file has to fail with its
    // own code, -500, and not with a resource error.
    EXPECT_EQ(edit.audioManager(), nullptr);
    QKDN_ERROR_CODE error = 0;
    EXPECT_EQ(edit.createAudioTrack(QKDNResource(QKDNResourceTypeAudioFile, toneWav()), &error), nullptr);
    EXPECT_EQ(error, -500);
}

TEST(QKAudioRefusals, AreLogged) {
    const std::string tone = toneWav();
    TestUtil::ChildResult child = TestUtil::runInChild([&] {
        // Failed checks are counted and returned as the exit code, so 0 means that each one held.
        int failures = 0;
        QKAudioManagerImpl manager(nullptr);
        failures += !manager.getNextBlock(0).empty();
        failures += !manager.getNextBlock(65537).empty();
        manager.start(0);
        QKDN_ERROR_CODE error = 0;
        // No composite owns this track, so the pointer does. It is declared after the manager and
        // therefore destroyed before it.
        std::unique_ptr<QKAudioTrackImpl> track(
            manager.addAudioTrack(nullptr, QKDNResource(QKDNResourceTypeAudioFile, tone), 0, &error));
        failures += !track || error != 0;
        if (track) {
            rapidjson::Document json;
            // Reuses the id of the registered track to bring about the duplicate refusal. In the
            // check below, error is read after the call has set it, since || works from left to
            // right.
            json.Parse(("{\"id\":\"" + track->trackId() + "\",\"dur\":1}").c_str());
            failures += manager.addTrackFromJson(nullptr, json, &error) != nullptr || error != -1;
            track->setSpeed(0.0f);
            manager.removeTrack(track->trackId());
        }
        QKMediaFilePackage refused("{\"width\":8,\"height\":8,\"fps\":25,\"list\":[{\"path\":\"pipe:0\"}]}");
        failures += refused.isValid();
        // Pushes buffered output out before the child ends, so the messages are there to be
        // matched.
        fflush(stdout);
        return failures;
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.exitCode, 0) << child.out;
    const std::vector<std::string> messages = TestUtil::logMessages(child.out);
    auto logged = [&](const std::string& message) {
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    };
    EXPECT_TRUE(logged("ERROR QKAudioManagerImpl: block of 0 samples refused (1 to 65536)")) << child.out;
    EXPECT_TRUE(logged("ERROR QKAudioManagerImpl: block of 65537 samples refused (1 to 65536)"));
    EXPECT_TRUE(logged("ERROR QKAudioManagerImpl: block size 0 refused"));
    EXPECT_TRUE(logged("ERROR QKAudioTrackImpl: speed 0.000000 refused, it must be positive"));
    EXPECT_TRUE(logged("ERROR QKMediaFilePackage: sequence segment \"pipe:0\" names a protocol, not a file"));
    bool duplicate = false;
    for (const std::string& message : messages) {
        // The id is made at run time, so this message is matched by its beginning and a later part
        // instead of as a whole.
        duplicate |= message.find("ERROR QKAudioManagerImpl: an audio track with id ") == 0 &&
                     message.find(" is registered already") != std::string::npos;
    }
    EXPECT_TRUE(duplicate);
}
