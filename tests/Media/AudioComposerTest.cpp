// The audio composer against sox and ffmpeg: mixes of timed, faded and
// weighted tracks, the filter description, the frame stream handed to the
// delegate and an AAC file written from it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <locale>
#include <string>
#include <vector>

#include "Media/FFAudioComposer.h"
#include "Media/FFAudioReader.h"
#include "Media/FFAudioWriter.h"
#include "MediaTestHelpers.h"
#include "support/TestUtil.h"

extern "C" {
#include <libavutil/frame.h>
}

using namespace Orvanta::Core;

namespace {

// The composer's rate and frame size when a test sets no others. In points, sizes and timestamps
// below are counted in these units.
constexpr int kRate = 44100;
constexpr int kFrame = 1024;

// The directory is made on first use and lives until the process ends, so the tests of one run
// share its files.
TestUtil::TempDir& fixtureDir() {
    static TestUtil::TempDir dir("orvanta-composer");
    return dir;
}

// Makes one fixture at the given path, chosen by name. An unknown name records a failure and
// writes nothing.
void make(const std::string& name, const std::string& path) {
    using TestUtil::ffmpeg;
    if (name == "sine.wav") {
        // Stereo 16-bit: the demuxer hands out 1024-sample packets.
        ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.6*sin(2*PI*440*t)|0.4*sin(2*PI*660*t):s=44100:d=3", "-c:a",
                "pcm_s16le", path});
    } else if (name == "noise.wav") {
        // The fixed seed gives the same noise on each run, so the comparison with sox can be
        // repeated.
        ffmpeg({"-f", "lavfi", "-i", "anoisesrc=d=4:c=white:r=44100:a=0.5:seed=7", "-ac", "2", "-c:a",
                "pcm_s16le", path});
    } else if (name == "sine.mp3") {
        ffmpeg({"-f", "lavfi", "-i", "sine=frequency=330:sample_rate=44100:duration=2", "-c:a", "libmp3lame",
                "-b:a", "192k", path});
    } else if (name == "sine48.mp3") {
        ffmpeg({"-f", "lavfi", "-i", "sine=frequency=500:sample_rate=48000:duration=2", "-c:a", "libmp3lame",
                path});
    } else if (name == "ten.wav") {
        // Ten seconds make a round duration for the timing and description tests, and the low rate
        // keeps the file small.
        ffmpeg({"-f", "lavfi", "-i", "sine=frequency=200:sample_rate=8000:duration=10", "-c:a", "pcm_s16le", path});
    } else if (name == "stereo-then-mono.mp3") {
        // The decoder changes from two channels to one mid-stream.
        const std::string first = path + ".1.mp3", second = path + ".2.mp3";
        ffmpeg({"-f", "lavfi", "-i", "sine=frequency=330:sample_rate=44100:duration=1", "-ac", "2", "-c:a",
                "libmp3lame", first});
        ffmpeg({"-f", "lavfi", "-i", "sine=frequency=330:sample_rate=44100:duration=1", "-c:a", "libmp3lame",
                second});
        // An MP3 file is a run of frames that each carry their own header, so two files joined
        // byte by byte decode as one stream.
        TestUtil::writeFile(path, TestUtil::readFile(first) + TestUtil::readFile(second));
    } else if (name == "video.mp4") {
        ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x32:rate=5:duration=1", "-c:v", "libx264", "-pix_fmt",
                "yuv420p", path});
    } else {
        ADD_FAILURE() << "unknown fixture " << name;
    }
}

const std::string& fixture(const std::string& name) { return TestUtil::madeOnce(fixtureDir(), name, make); }

// Records every call of the composer; samples are kept interleaved.
class Recorder : public FFAudioComposerDelegate {
public:
    void prepareAudioEncoder() override { ++prepared; }
    // Stores one frame, or notes the closing call. The closing call may come without a frame, so
    // it returns before anything is read through the pointer.
    void addAudioNewFrame(AVFrame* frame, long position, bool last) override {
        if (last) {
            ++lastCalls;
            lastFrameWasNull = frame == nullptr;
            return;
        }
        EXPECT_EQ(lastCalls, 0) << "a frame after the last call";
        sizes.push_back(frame->nb_samples);
        pts.push_back(frame->pts);
        positions.push_back(position);
        const int channels = frame->ch_layout.nb_channels;
        // The frames are planar float, with one plane per channel. Sample s of channel c ends up
        // at s * channels + c, so in stereo the left channel is at the even indexes. Another
        // sample format would be misread here.
        for (int s = 0; s < frame->nb_samples; ++s) {
            for (int c = 0; c < channels; ++c) {
                samples.push_back(reinterpret_cast<const float*>(frame->extended_data[c])[s]);
            }
        }
        // The hook runs after the frame is stored, so a test that looks at sizes from inside it
        // already counts this frame.
        if (onFrame) {
            onFrame(frame);
        }
    }

    int prepared = 0;
    int lastCalls = 0;
    bool lastFrameWasNull = false;
    // The sizes, pts and positions run in parallel with one entry per frame, while samples joins
    // the audio of the frames into one run.
    std::vector<int> sizes;
    std::vector<int64_t> pts;
    std::vector<long> positions;
    std::vector<float> samples;
    std::function<void(AVFrame*)> onFrame;
};

// Length of whole frames in seconds, for example 130 frames are 133120 samples or about 3.019 s.
// In points made this way fall on frame boundaries, which lets the mix be compared with sox sample
// by sample.
float seconds(int frames) { return static_cast<float>(frames * kFrame) / kRate; }

// Reads raw floats in the machine's own byte order. Bytes at the end that do not fill a float are
// dropped.
std::vector<float> readFloats(const std::string& path) {
    const std::string data = TestUtil::readFile(path);
    std::vector<float> values(data.size() / sizeof(float));
    std::memcpy(values.data(), data.data(), values.size() * sizeof(float));
    return values;
}

// In point and duration are in frames of kFrame samples, the fades in seconds. A fade of zero or
// less means no fade.
struct SoxTrack {
    std::string file;
    int inFrames, durationFrames;
    float volume, fadeIn, fadeOut;
};

// The same tracks mixed by sox: each trimmed, faded, padded to its in point
// and to the end, weighted volume / N.
std::vector<float> soxMix(const std::vector<SoxTrack>& tracks, int endSamples, int channels) {
    TestUtil::TempDir dir("orvanta-sox");
    std::vector<std::string> mix = {"sox", "-D", "-m"};
    for (size_t i = 0; i < tracks.size(); ++i) {
        const SoxTrack& t = tracks[i];
        // The end must not lie before in + length, or the closing pad would be negative. With in
        // 20, duration 80 and end 130 frames, the part gets 20480 samples of silence in front and
        // 30720 behind. Each part then has the same length.
        const int in = t.inFrames * kFrame, length = t.durationFrames * kFrame;
        const std::string part = dir.file("part" + std::to_string(i) + ".wav");
        // The -D switch turns dithering off, which would add noise to the comparison. The fade
        // type t is a straight line, the same shape as the default curve of ffmpeg's afade.
        MediaTest::run({"sox", "-D", t.file, "-e", "floating-point", "-b", "32", part, "trim", "0",
                        std::to_string(length) + "s", "fade", "t", std::to_string(t.fadeIn > 0 ? t.fadeIn : 0),
                        std::to_string(length) + "s", std::to_string(t.fadeOut > 0 ? t.fadeOut : 0), "pad",
                        std::to_string(in) + "s", std::to_string(endSamples - in - length) + "s"});
        // Two tracks with volumes 1 and 0.5 are weighted 0.5 and 0.25. The weights hold for the
        // whole mix, even where one track has already ended.
        mix.insert(mix.end(), {"-v", std::to_string(t.volume / tracks.size()), part});
    }
    const std::string out = dir.file("mix.f32");
    mix.insert(mix.end(), {"-t", "raw", "-e", "floating-point", "-b", "32", "-c", std::to_string(channels), out});
    MediaTest::run(mix);
    return readFloats(out);
}

// An assertion that fails here leaves this helper but not the calling test. With no frames the
// loop passes, so callers check the amount of audio themselves.
void expectWholeFrames(const Recorder& recorder) {
    for (size_t i = 0; i < recorder.sizes.size(); ++i) {
        ASSERT_EQ(recorder.sizes[i], kFrame) << "frame " << i;
    }
    EXPECT_EQ(recorder.lastCalls, 1);
    EXPECT_TRUE(recorder.lastFrameWasNull);
}

}  // namespace

TEST(AudioComposer, MixOfTwoWavTracksEqualsSox) {
    // The out points are 20 + 80 = 100 and 10 + 120 = 130 frames. The second track therefore sets
    // the maximum duration, and the last 30 frames hold noise alone.
    const std::vector<SoxTrack> tracks = {{fixture("sine.wav"), 20, 80, 1.0f, 0.5f, -1},
                                          {fixture("noise.wav"), 10, 120, 0.5f, -1, 1.0f}};
    Recorder recorder;
    FFAudioComposer composer(&recorder);
    composer.setChannelCount(2);
    for (const SoxTrack& t : tracks) {
        FFAudioComposer::AudioTrack* track = composer.addAudioTrack(t.file);
        ASSERT_NE(track, nullptr);
        track->setInPoint(seconds(t.inFrames));
        track->setDuration(seconds(t.durationFrames));
        track->setVolume(t.volume);
        track->setFadeinDuration(t.fadeIn);
        track->setFadeoutDuration(t.fadeOut);
    }
    ASSERT_TRUE(composer.exportAudio());
    EXPECT_EQ(recorder.prepared, 1);
    expectWholeFrames(recorder);
    EXPECT_FLOAT_EQ(composer.getMaxDuration(), seconds(130));

    const int end = 130 * kFrame;
    const std::vector<float> expected = soxMix(tracks, end, 2);
    ASSERT_EQ(expected.size(), static_cast<size_t>(end) * 2);
    // The composer may hand out more than the mix needs, since it works in whole frames. The
    // surplus is checked for silence below.
    ASSERT_GE(recorder.samples.size(), expected.size());
    double worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const double d = std::fabs(static_cast<double>(recorder.samples[i]) - expected[i]);
        if (d > worst) {
            worst = d;
            worstAt = i;
        }
    }
    // The samples are interleaved stereo, so index / 2 gives the sample and index % 2 the channel.
    EXPECT_LT(worst, 1e-4) << "at sample " << worstAt / 2 << " channel " << worstAt % 2;
    for (size_t i = expected.size(); i < recorder.samples.size(); ++i) {
        ASSERT_EQ(recorder.samples[i], 0.0f) << "after the longest out point, sample " << i / 2;
    }
    // Positions and timestamps of the frames.
    for (size_t k = 0; k < recorder.pts.size(); ++k) {
        EXPECT_EQ(recorder.pts[k], static_cast<int64_t>(k) * kFrame);
        // The position is the frame's start in seconds times the frame size, cut to a whole
        // number. Frame 100 starts at about 2.322 s and gets 2377. The float arithmetic is kept so
        // that the rounding matches the composer's.
        EXPECT_EQ(recorder.positions[k], static_cast<long>(kFrame * (static_cast<float>(k * kFrame) / kRate)));
    }
}

TEST(AudioComposer, Mp3TrackIsPlacedAtWholeFramesAfterItsInPoint) {
    const std::string file = fixture("sine.mp3");
    const std::vector<float> decoded = MediaTest::decodeF32(file, 1);
    // The comparison below reads up to 79380 - 13824 = 65556 decoded samples, so the file must
    // yield more than that.
    ASSERT_GT(decoded.size(), 80000u);
    Recorder recorder;
    FFAudioComposer composer(&recorder);
    FFAudioComposer::AudioTrack* track = composer.addAudioTrack(file);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->getReader()->getFrameSize(), 1152);
    track->setInPoint(0.3f);
    track->setDuration(1.5f);
    ASSERT_TRUE(composer.exportAudio());
    expectWholeFrames(recorder);

    // The in point is sample 13230, or 11.48 packets of 1152 samples. The track therefore starts
    // with packet 12, at sample 13824. The out point stays at 1.8 s, sample 79380.
    const int start = static_cast<int>(std::ceil(0.3 * kRate / 1152)) * 1152;
    const int out = static_cast<int>(1.8 * kRate);
    ASSERT_GE(recorder.samples.size(), static_cast<size_t>(out));
    for (int i = 0; i < start; ++i) {
        ASSERT_EQ(recorder.samples[i], 0.0f) << "before the in point, sample " << i;
    }
    double worst = 0;
    for (int i = start; i < out; ++i) {
        // The track's first decoded sample sits at start, not at the in point, hence the shift of
        // the index.
        worst = std::max(worst, std::fabs(static_cast<double>(recorder.samples[i]) - decoded[i - start]));
    }
    EXPECT_LT(worst, 1e-4);
    // A packet that begins before the out point may run past it, so silence is required only from
    // one packet later, sample 80532.
    for (size_t i = out + 1152; i < recorder.samples.size(); ++i) {
        ASSERT_EQ(recorder.samples[i], 0.0f) << "after the out point, sample " << i;
    }
}

TEST(AudioComposer, TrackAfterItsInPointEndsTheMixAtItsOutPoint) {
    Recorder recorder;
    FFAudioComposer composer(&recorder);
    FFAudioComposer::AudioTrack* track = composer.addAudioTrack(fixture("sine.mp3"));
    ASSERT_NE(track, nullptr);
    track->setInPoint(2.0f);
    track->setDuration(1.5f);
    composer.setTrackDuration(0, 3.0f);  // clamped to the file's 2 s
    EXPECT_NEAR(track->getDuration(), 2.0f, 0.05f);
    // This replaces the clamped value. The mix then ends at 2 + 1 = 3 s, although the file itself
    // is only 2 s long.
    track->setDuration(1.0f);
    ASSERT_TRUE(composer.exportAudio());
    EXPECT_FLOAT_EQ(composer.getMaxDuration(), 3.0f);
    expectWholeFrames(recorder);
    // Frames are handed out until the one after the maximum duration.
    const size_t frames = recorder.sizes.size();
    // Three seconds are 129.2 frames. The two bounds together accept 130 or 131 frames, so the
    // export neither stops short nor runs on.
    EXPECT_GE(static_cast<double>((frames - 1) * kFrame) / kRate, 3.0 - 1.0 * kFrame / kRate);
    EXPECT_LE(static_cast<double>((frames - 2) * kFrame) / kRate, 3.0);
    double before = 0, during = 0;
    // The output has one channel here, so the index is the sample number. Up to the in point the
    // mix must be exactly silent.
    for (int i = 0; i < 2 * kRate; ++i) before = std::max(before, std::fabs(double(recorder.samples[i])));
    // The margins of 0.1 s keep the start, which falls on a whole packet, and the end out of the
    // measurement.
    for (int i = int(2.1 * kRate); i < int(2.9 * kRate); ++i)
        during = std::max(during, std::fabs(double(recorder.samples[i])));
    EXPECT_EQ(before, 0.0);
    EXPECT_GT(during, 0.1);  // the sine source is at 1/8
}

TEST(AudioComposer, TracksOfOtherRatesAndFrameSizesKeepWholeContiguousFrames) {
    Recorder recorder;
    FFAudioComposer composer(&recorder);
    ASSERT_NE(composer.addAudioTrack(fixture("sine.wav")), nullptr);
    FFAudioComposer::AudioTrack* second = composer.addAudioTrack(fixture("sine48.mp3"));
    ASSERT_NE(second, nullptr);
    // The first file lasts 3 s, so this leaves one second in which neither track sounds and puts
    // the end of the mix at 5 s.
    second->setInPoint(4.0f);
    second->setDuration(1.0f);
    EXPECT_NE(composer.composeFilterDescription().find("amix=inputs=2:duration=longest"), std::string::npos);
    ASSERT_TRUE(composer.exportAudio());
    expectWholeFrames(recorder);
    EXPECT_FLOAT_EQ(composer.getMaxDuration(), 5.0f);
    // Five seconds are 220500 samples, which takes at least 216 frames.
    EXPECT_GE(recorder.sizes.size() * kFrame, static_cast<size_t>(5 * kRate));
    for (size_t k = 0; k < recorder.pts.size(); ++k) {
        // The second track arrives in packets of another size and at 48 kHz. The timestamps still
        // advance by 1024 per frame, across the silent gap too.
        ASSERT_EQ(recorder.pts[k], static_cast<int64_t>(k) * kFrame) << "frame " << k;
    }
    // The first track sounds until 3 s, the second from 4 s.
    double gap = 0, late = 0;
    // The window stays 0.05 s clear of both tracks, so packet edges and resampling do not disturb
    // the check for exact silence.
    for (int i = int(3.05 * kRate); i < int(3.95 * kRate); ++i) gap = std::max(gap, std::fabs(double(recorder.samples[i])));
    for (int i = int(4.1 * kRate); i < int(4.9 * kRate); ++i) late = std::max(late, std::fabs(double(recorder.samples[i])));
    EXPECT_EQ(gap, 0.0);
    EXPECT_GT(late, 0.05);  // 1/8, halved by the mix
}

TEST(AudioComposer, FramesOfAnotherLayoutMidStreamAreLeftOut) {
    Recorder recorder;
    FFAudioComposer composer(&recorder);
    composer.setChannelCount(2);
    FFAudioComposer::AudioTrack* track = composer.addAudioTrack(fixture("stereo-then-mono.mp3"));
    ASSERT_NE(track, nullptr);
    // The reader reports the layout at the start of the file. The mono frames of the second half
    // differ from it.
    ASSERT_EQ(track->getReader()->getChannelCount(), 2);
    // Two seconds cover both halves, so the silence after the first second is not caused by
    // trimming.
    track->setDuration(2.0f);
    ASSERT_TRUE(composer.exportAudio());
    expectWholeFrames(recorder);
    double first = 0, second = 0;
    // The even indexes read the left channel of the stereo output.
    for (int i = int(0.2 * kRate); i < int(0.8 * kRate); ++i) first = std::max(first, std::fabs(double(recorder.samples[2 * i])));
    // Starts at 1.1 s to pass the join between the two files and then looks at both channels.
    for (size_t i = 2 * size_t(1.1 * kRate); i < recorder.samples.size(); ++i) second = std::max(second, std::fabs(double(recorder.samples[i])));
    EXPECT_GT(first, 0.05);
    EXPECT_EQ(second, 0.0);
}

TEST(AudioComposer, GraphThatCannotBeBuiltEndsUnsuccessfully) {
    Recorder recorder;
    FFAudioComposer composer(&recorder);
    // With no valid sample format the filter graph cannot be set up, while the track itself is
    // still added.
    composer.setSampleFormat(AV_SAMPLE_FMT_NONE);
    ASSERT_NE(composer.addAudioTrack(fixture("sine.wav")), nullptr);
    EXPECT_FALSE(composer.exportAudio());
    // The delegate is prepared and gets its closing call even though no frame follows. It must
    // cope with a last call that comes first.
    EXPECT_EQ(recorder.prepared, 1);
    EXPECT_TRUE(recorder.sizes.empty());
    EXPECT_EQ(recorder.lastCalls, 1);
}

TEST(AudioComposer, FilterDescriptionAsWritten) {
    FFAudioComposer composer(nullptr);
    FFAudioComposer::AudioTrack* first = composer.addAudioTrack(fixture("ten.wav"));
    FFAudioComposer::AudioTrack* second = composer.addAudioTrack(fixture("ten.wav"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The fade-out must end at the out point, so it starts at 10 - 2 = 8 s, the st=8.000000 below.
    first->setFadeinDuration(2);
    first->setFadeoutDuration(2);
    EXPECT_FLOAT_EQ(first->getOutPoint(), 10.0f);
    second->setVolume(0.5f);
    // Unset fades add no filter, so the second chain holds its volume alone. Each chain ends in a
    // pad that amix takes as input, and asetnsamples then cuts the mix into frames, with p=0
    // leaving a short last frame unpadded.
    EXPECT_EQ(composer.composeFilterDescription(),
              "[in0]volume=1,afade=type=in:st=0:d=2,afade=t=out:st=8.000000:d=2.000000[in0h];"
              "[in1]volume=0.5[in1h];"
              "[in0h][in1h]amix=inputs=2:duration=longest:dropout_transition=1[pout];"
              "[pout]asetnsamples=n=1024:p=0[out]");
    EXPECT_EQ(first->getFilterName(), "in0");
    EXPECT_EQ(first->getPadLabel(), "in0h");

    // A process locale with a decimal comma and digit grouping changes
    // nothing.
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\1"; }
    };
    const std::string before = composer.composeFilterDescription();
    // Under this locale a plain stream would write 0.5 as 0,5 and put a separator between the
    // digits of 4096. Either would break the filter syntax. The locale object takes over the facet
    // and deletes it.
    const std::locale old = std::locale::global(std::locale(std::locale::classic(), new Comma));
    composer.setSamplePerFrame(4096);
    const std::string during = composer.composeFilterDescription();
    // The global locale belongs to the whole process, so it is put back before the checks and the
    // tests that follow.
    std::locale::global(old);
    // The first "n=" lies in "duration=", so the compared part covers the volumes, the fades and
    // the number of inputs. The changed frame size comes later and is checked on its own.
    EXPECT_EQ(during.substr(0, during.find("n=")), before.substr(0, before.find("n=")));
    EXPECT_NE(during.find("asetnsamples=n=4096:p=0[out]"), std::string::npos);
}

TEST(AudioComposer, TrackTiming) {
    FFAudioComposer composer(nullptr);
    FFAudioComposer::AudioTrack* track = composer.addAudioTrack(fixture("ten.wav"));
    ASSERT_NE(track, nullptr);
    EXPECT_FLOAT_EQ(track->getDuration(), 10.0f);
    EXPECT_FALSE(track->isTrimmed());
    // One change and the state expected after it.
    struct Case {
        std::function<void()> change;
        float start, in, duration, volume;
        bool trimmed;
    };
    // The cases build on each other and must stay in this order. With false, moving the start
    // keeps the end within the file: start 2 leaves 8 s, and going from start 1 with 8 s back to 0
    // gives 9 s. With true the duration stays at 8 s. A duration of 25 is cut to the 10 s of the
    // file, negative values become 0, and unknown indexes change nothing.
    const std::vector<Case> cases = {
        {[&] { composer.setTrackInPoint(0, -3); }, 0, 0, 10, 1, false},
        {[&] { composer.setTrackStartTime(0, 2, false); }, 2, 0, 8, 1, true},
        {[&] { composer.setTrackStartTime(0, 1, true); }, 1, 0, 8, 1, true},
        {[&] { composer.setTrackStartTime(0, 0, false); }, 0, 0, 9, 1, true},
        {[&] { composer.setTrackDuration(0, 25); }, 0, 0, 10, 1, false},
        {[&] { composer.setTrackDuration(0, -1); }, 0, 0, 0, 1, true},
        {[&] { composer.setTrackVolume(0, -2); }, 0, 0, 0, 0, true},
        {[&] { composer.setTrackInPoint(0, 1.5f); composer.setTrackDuration(0, 4); }, 0, 1.5f, 4, 0, true},
        {[&] { composer.setTrackVolume(7, 3); composer.setTrackInPoint(-1, 3); }, 0, 1.5f, 4, 0, true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        cases[i].change();
        EXPECT_FLOAT_EQ(composer.getStartTimeForTrack(0), cases[i].start) << "case " << i;
        EXPECT_FLOAT_EQ(composer.getInPointForTrack(0), cases[i].in) << "case " << i;
        EXPECT_FLOAT_EQ(composer.getDurationForTrack(0), cases[i].duration) << "case " << i;
        EXPECT_FLOAT_EQ(composer.getOutPointForTrack(0), cases[i].in + cases[i].duration) << "case " << i;
        EXPECT_FLOAT_EQ(composer.getVolumeForTrack(0), cases[i].volume) << "case " << i;
        EXPECT_EQ(composer.isTrackTrimmed(0), cases[i].trimmed) << "case " << i;
    }
    // Reading an index without a track gives a default value instead of failing.
    EXPECT_EQ(composer.getStartTimeForTrack(3), 0.0f);
    EXPECT_FALSE(composer.isTrackTrimmed(3));
}

TEST(AudioComposer, RemovingATrackRenumbersTheOthers) {
    FFAudioComposer composer(nullptr);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(composer.addAudioTrack(fixture("ten.wav")), nullptr);
    }
    // The pointers are taken before the removal to show that the remaining tracks are the same
    // objects, with only their indexes moved down.
    FFAudioComposer::AudioTrack* second = composer.getAudioTrack(1);
    FFAudioComposer::AudioTrack* third = composer.getAudioTrack(2);
    EXPECT_TRUE(composer.removeAudioTrack(0));
    EXPECT_EQ(composer.getTrackCount(), 2u);
    EXPECT_EQ(composer.getNumTracks(), 2u);
    EXPECT_EQ(composer.getAudioTrack(0), second);
    EXPECT_EQ(second->getIndex(), 0u);
    EXPECT_EQ(third->getIndex(), 1u);
    EXPECT_EQ(composer.getAudioTrack(2), nullptr);
    EXPECT_FALSE(composer.removeAudioTrack(5));
    EXPECT_FALSE(composer.removeAudioTrack(nullptr));
    EXPECT_TRUE(composer.removeAudioTrack(third));
    EXPECT_FALSE(composer.removeAudioTrack(third));
    EXPECT_EQ(composer.getTrackCount(), 1u);
    // The remaining track was added second, yet its labels use its current index 0. A single track
    // still goes through amix.
    EXPECT_NE(composer.composeFilterDescription().find("[in0]volume=1[in0h];[in0h]amix=inputs=1"), std::string::npos);
}

TEST(AudioComposer, FileWithoutAudioAndComposerWithoutTracks) {
    Recorder recorder;
    FFAudioComposer composer(&recorder);
    // A file without an audio stream and a missing file both give null and leave the track list as
    // it was.
    EXPECT_EQ(composer.addAudioTrack(fixture("video.mp4")), nullptr);
    EXPECT_EQ(composer.addAudioTrack(fixtureDir().file("missing.wav")), nullptr);
    EXPECT_EQ(composer.getTrackCount(), 0u);
    EXPECT_FALSE(composer.exportAudio());
    // The delegate is prepared before the export finds that there is nothing to mix.
    EXPECT_EQ(recorder.prepared, 1);
    EXPECT_TRUE(recorder.sizes.empty());
    // With no track to measure, the maximum duration is -1 and not 0.
    EXPECT_FLOAT_EQ(composer.getMaxDuration(), -1.0f);
}

TEST(AudioComposer, SettingsFreezeWhenExportStarts) {
    Recorder recorder;
    FFAudioComposer composer(&recorder);
    composer.setSampleRate(48000);
    composer.setSamplePerFrame(512);
    composer.setChannelCount(2);
    EXPECT_EQ(composer.getSampleRate(), 48000u);
    EXPECT_EQ(composer.getSamplePerFrame(), 512u);
    EXPECT_EQ(composer.getChannelCount(), 2);
    EXPECT_EQ(composer.getChannelLayout(), static_cast<uint64_t>(AV_CH_LAYOUT_STEREO));
    FFAudioComposer::AudioTrack* track = composer.addAudioTrack(fixture("sine.wav"));
    ASSERT_NE(track, nullptr);
    track->setDuration(0.5f);
    // The setters run from inside the export, on each frame. The checks on the frame and after the
    // export show that none of them takes effect.
    recorder.onFrame = [&](AVFrame* frame) {
        EXPECT_EQ(frame->sample_rate, 48000);
        EXPECT_EQ(frame->ch_layout.nb_channels, 2);
        composer.setSampleRate(22050);
        composer.setSamplePerFrame(100);
        composer.setChannelCount(1);
        composer.setSampleFormat(AV_SAMPLE_FMT_S16);
    };
    ASSERT_TRUE(composer.exportAudio());
    EXPECT_EQ(composer.getSampleRate(), 48000u);
    EXPECT_EQ(composer.getSamplePerFrame(), 512u);
    EXPECT_EQ(composer.getChannelCount(), 2);
    EXPECT_EQ(composer.getSampleFormat(), AV_SAMPLE_FMT_FLTP);
    for (int size : recorder.sizes) {
        ASSERT_EQ(size, 512);
    }
    // 0.5 s at 48 kHz in 512-sample frames; the last one holds the end of
    // the mix followed by silence, not the previous frame's tail.
    ASSERT_GE(recorder.sizes.size() * 512, 24000u);
    // Index of the last frame's first value: frames before it, times 512 samples, times two
    // channels.
    const size_t lastStart = (recorder.sizes.size() - 1) * 512 * 2;
    double tail = 0, previous = 0;
    // 24000 samples fill 46 frames, or 23552 samples, and 448 of the 47th. Looking from sample 472
    // leaves 24 samples of room for the resampler.
    for (size_t i = 2 * 472; i < 2 * 512; ++i) {
        tail = std::max(tail, std::fabs(double(recorder.samples[lastStart + i])));
        // The same stretch one frame earlier must be loud. Otherwise old data left in the buffer
        // could pass for silence.
        previous = std::max(previous, std::fabs(double(recorder.samples[lastStart - 2 * 512 + i])));
    }
    EXPECT_EQ(tail, 0.0);
    EXPECT_GT(previous, 0.1);
    // The last frame begins with sound, so it really is the one holding the end of the mix and not
    // an extra silent frame.
    EXPECT_GT(std::fabs(double(recorder.samples[lastStart])), 0.0);
}

TEST(AudioComposer, KillEndsTheExportAtTheNextPass) {
    Recorder recorder;
    FFAudioComposer composer(&recorder);
    ASSERT_NE(composer.addAudioTrack(fixture("noise.wav")), nullptr);
    recorder.onFrame = [&](AVFrame*) {
        // The current frame is already counted, so the kill comes during the tenth frame.
        if (recorder.sizes.size() == 10) {
            composer.killExport();
        }
    };
    EXPECT_FALSE(composer.exportAudio());
    // A killed export reports failure but still makes the closing call, so a delegate can finish
    // its work.
    EXPECT_EQ(recorder.lastCalls, 1);
    EXPECT_GE(recorder.sizes.size(), 10u);
    // The full 4 s would take about 173 frames. A few after the tenth are allowed, because the
    // export stops at its next pass and not inside the callback.
    EXPECT_LT(recorder.sizes.size(), 20u);
}

TEST(AudioComposer, FramesEncodedAsTheRenderTaskDoesMakeAnAdtsFile) {
    // Hands the frames to an AAC writer the way the render task does.
    class WriterDelegate : public FFAudioComposerDelegate {
    public:
        explicit WriterDelegate(const std::string& path) : writer(path.c_str()) {}
        void prepareAudioEncoder() override {
            // A failed assertion leaves this method only; the export goes on. The time base of 1 /
            // kRate fits the timestamps, which count samples.
            ASSERT_TRUE(writer.addAudioInput(128000, kRate, 1, AVRational{1, kRate}, AV_SAMPLE_FMT_FLTP));
            ASSERT_TRUE(writer.start());
        }
        void addAudioNewFrame(AVFrame* frame, long position, bool last) override {
            int got = 0;
            // The closing call is passed on as well, with its null frame. The sample count below
            // has to skip it.
            writer.writeAudioFrame(frame, position, &got);
            if (!last) {
                samples += frame->nb_samples;
            }
        }
        FFAudioWriter writer;
        long samples = 0;
    };
    TestUtil::TempDir dir("orvanta-composer-aac");
    const std::string path = dir.file("mix.aac");
    WriterDelegate delegate(path);
    FFAudioComposer composer(&delegate);
    ASSERT_NE(composer.addAudioTrack(fixture("sine.wav")), nullptr);
    FFAudioComposer::AudioTrack* mp3 = composer.addAudioTrack(fixture("sine.mp3"));
    ASSERT_NE(mp3, nullptr);
    // The 2 s file then ends at 3 s, together with the first track.
    mp3->setInPoint(1.0f);
    ASSERT_TRUE(composer.exportAudio());
    // The file is closed before it is probed, so that the packets still held by the writer are
    // counted.
    ASSERT_EQ(delegate.writer.close(), 0);

    const auto stream = MediaTest::probeStream(path, "a:0", true);
    EXPECT_EQ(stream.at("codec_name"), "aac");
    EXPECT_EQ(stream.at("sample_rate"), "44100");
    EXPECT_EQ(MediaTest::probeFormat(path).at("format_name"), "aac");
    const long packets = std::stol(stream.at("nb_read_packets"));
    // An AAC packet holds 1024 samples here, so packets and samples handed over may differ by one
    // frame at most.
    EXPECT_LE(std::labs(packets * kFrame - delegate.samples), kFrame);
    EXPECT_GE(delegate.samples, 3 * kRate);
}
