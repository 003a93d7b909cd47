/*
 * Tests the stages that change rate, speed and pitch between a source and its listener. Ramps show
 * exactly which samples pass through; sine tones are judged by frequency, level and the amount of
 * input consumed, since filtered or stretched output cannot be compared sample by sample. The
 * sonic library is also driven directly, to pin the conversions between float and 16-bit samples
 * on which SonicAudioSource's output depends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Audio/AudioBuffer.h"
#include "Audio/AudioFFmpegReader.h"
#include "Audio/AudioReaderSource.h"
#include "Audio/ResamplingAudioSource.h"
#include "Audio/SonicAudioSource.h"
#include "AudioFixtures.h"
#include "support/TestUtil.h"

extern "C" {
#include <sonic.h>
}

using namespace Orvanta::Audio;
using AudioFixtures::RampSource;

namespace {

// Pulls count samples of channel 0 from a source in blocks.
std::vector<float> pull(AudioSource& source, int64_t count, int block, int channels = 2) {
    std::vector<float> out;
    AudioBuffer<float> buffer(channels, block);
    // Whole blocks are requested and the surplus is cut off afterwards, so the source may advance
    // further than count: 2000 samples in blocks of 512 take four blocks, 2048 samples.
    while (static_cast<int64_t>(out.size()) < count) {
        source.getNextAudioBlock(AudioSourceChannelInfo(&buffer, 0, block));
        out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
    }
    out.resize(static_cast<size_t>(count));
    return out;
}

// Leaves out the first samples, where a filter or stretcher is still settling. from must be below
// the size, or the division is by zero.
double rms(const std::vector<float>& data, size_t from) {
    double sum = 0;
    for (size_t i = from; i < data.size(); ++i) {
        sum += static_cast<double>(data[i]) * data[i];
    }
    return std::sqrt(sum / static_cast<double>(data.size() - from));
}

}  // namespace

TEST(ResamplingAudioSource, RatioOneIsTheIdentity) {
    RampSource input(1 << 20, 0.001f, 0.0f, 0.5f);
    ResamplingAudioSource resampler(&input, false, 2);
    resampler.prepareToPlay(300, 44100);
    AudioBuffer<float> buffer(2, 300);
    for (int block = 0; block < 10; ++block) {
        resampler.getNextAudioBlock(AudioSourceChannelInfo(&buffer, 0, 300));
        for (int i = 0; i < 300; ++i) {
            const float k = static_cast<float>(block * 300 + i);
            // Compared exactly, so at ratio 1 neither filtering nor interpolation may touch a
            // sample. The index runs on over ten blocks, which also shows that nothing is lost or
            // repeated between calls.
            ASSERT_EQ(buffer.getReadPointer(0)[i], k * 0.001f) << block << " " << i;
            ASSERT_EQ(buffer.getReadPointer(1)[i], k * 0.001f + 0.5f) << block << " " << i;
        }
    }
}

TEST(ResamplingAudioSource, KeepsTheFrequencyAcrossRates) {
    TestUtil::TempDir dir("audio-resample");
    struct Case {
        int inputRate;
        double frequency;
    } cases[] = {{48000, 1000}, {22050, 1000}, {96000, 3000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inputRate);
        const std::string path = dir.file("tone" + std::to_string(c.inputRate) + ".wav");
        ASSERT_TRUE(AudioFixtures::makeTone(path, {"0.5*sin(2*PI*" + std::to_string(c.frequency) + "*t)"},
                                            c.inputRate, 2.0, {"-c:a", "pcm_s16le"}));
        AudioReaderSource source(new AudioFFmpegReader(path.c_str()), true);
        ResamplingAudioSource resampler(&source, false, 2);
        // The ratio is input samples per output sample. For 48000 Hz, 81920 output samples use up
        // about 89165 input samples, which still fits in the two-second tone.
        resampler.setResamplingRatio(c.inputRate / 44100.0);
        resampler.prepareToPlay(1024, 44100);
        std::vector<float> out = pull(resampler, 80 * 1024, 1024);
        EXPECT_NEAR(AudioFixtures::zeroCrossingFrequency(out.data() + 1000, 80000, 44100), c.frequency, 0.5);
        // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354, so a loss of level in
        // the filter would show here.
        EXPECT_NEAR(rms(out, 1000), 0.5 / std::sqrt(2.0), 0.02);
        // The source was consumed at its own rate.
        EXPECT_NEAR(static_cast<double>(source.getNextReadPosition()), 80.0 * 1024 * c.inputRate / 44100, 4);
    }
}

TEST(ResamplingAudioSource, LowPassDesign) {
    // No source is needed, as the test calls nothing but the coefficient design.
    ResamplingAudioSource resampler(nullptr, false, 2);
    const double ratio = 48000.0 / 44100.0;
    resampler.createLowPass(ratio);
    // Expected values of a second-order Butterworth low-pass with its cutoff at 0.5 / ratio of the
    // sample rate. The array holds the three input coefficients, then 1, then the two feedback
    // ones.
    const double n = 1.0 / std::tan(M_PI * 0.5 / ratio);
    const double m = 1.0 / (1.0 + std::sqrt(2.0) * n + n * n);
    const double expected[] = {m, 2 * m, m, 1.0, 2 * m * (1 - n * n), m * (1 - std::sqrt(2.0) * n + n * n)};
    for (int i = 0; i < 6; ++i) {
        EXPECT_DOUBLE_EQ(resampler.coefficients()[i], expected[i]) << i;
    }
    const double fixed[] = {9.825916820482033e-6, 1.9651833640964065e-5, 9.825916820482033e-6, 1.0,
                            -1.9911142922016534,  0.9911535958689355};
    // Extreme ratios in either direction share one fixed set. At 500 the cutoff 0.5 / 500 is
    // exactly 0.001; 1000 would halve it but gets the same coefficients.
    for (double extreme : {0.002, 0.001, 500.0, 1000.0}) {
        resampler.createLowPass(extreme);
        for (int i = 0; i < 6; ++i) {
            EXPECT_DOUBLE_EQ(resampler.coefficients()[i], fixed[i]) << extreme << " " << i;
        }
    }
    // The fixed set is the design at cutoff 0.001.
    const double n0 = 1.0 / std::tan(M_PI * 0.001);
    const double m0 = 1.0 / (1.0 + std::sqrt(2.0) * n0 + n0 * n0);
    EXPECT_NEAR(fixed[0], m0, 1e-15);
    EXPECT_NEAR(fixed[4], 2 * m0 * (1 - n0 * n0), 1e-12);
}

TEST(SonicStream, TwoChannelConversions) {
    sonicStream stream = sonicCreateStream(44100, 2);
    ASSERT_NE(stream, nullptr);
    const float left[] = {1.0f, -1.0f, 0.5f, -2.0f, 0.0f};
    const float right[] = {0.25f, 1.5f, -0.5f, 0.99999f, -0.000001f};
    ASSERT_NE(sonicWriteChannelsToStream(stream, left, right, 5), 0);
    ASSERT_EQ(sonicSamplesAvailable(stream), 5);  // speed 1 passes samples through
    short raw[10];
    ASSERT_EQ(sonicReadShortFromStream(stream, raw, 5), 5);
    // Left and right alternate. The numbers match scaling by 32768, rounding down and clipping to
    // 16 bits: 0.25 gives 8192, 0.99999 gives 32767, -2 gives -32768 and -0.000001 gives -1.
    const short expected[] = {32767, 8192, -32768, 32767, 16384, -16384, -32768, 32767, 0, -1};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(raw[i], expected[i]) << i;
    }

    const float half[] = {0.5f};
    sonicWriteChannelsToStream(stream, half, half, 1);
    float outLeft[4] = {}, outRight[4] = {};
    EXPECT_EQ(sonicReadChannelsFromStream(stream, outLeft, outRight, 4), 1);
    // Reading back divides by 32767, not 32768, so 0.5 returns as 16384 / 32767, slightly larger
    // than it went in.
    EXPECT_FLOAT_EQ(outLeft[0], 16384.0f / 32767);
    EXPECT_NEAR(outLeft[0], 0.500015, 1e-6);
    EXPECT_EQ(sonicReadChannelsFromStream(stream, outLeft, outRight, 4), 0);
    sonicDestroyStream(stream);

    // A one-channel stream copies its samples to a second destination.
    sonicStream mono = sonicCreateStream(44100, 1);
    const float values[] = {0.1f, -0.2f, 0.3f};
    // With one channel the right-hand input may be null.
    ASSERT_NE(sonicWriteChannelsToStream(mono, values, nullptr, 3), 0);
    float a[3] = {}, b[3] = {};
    ASSERT_EQ(sonicReadChannelsFromStream(mono, a, b, 3), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a[i], b[i]);
        EXPECT_NEAR(a[i], values[i], 1e-4);
    }
    sonicDestroyStream(mono);
}

TEST(SonicAudioSource, SpeedTwoHalvesTheLengthAndKeepsThePitch) {
    TestUtil::TempDir dir("audio-sonic");
    const std::string path = dir.file("tone.wav");
    ASSERT_TRUE(AudioFixtures::makeTone(path, {"0.5*sin(2*PI*440*t)", "0.5*sin(2*PI*440*t)"}, 44100, 4.0,
                                        {"-c:a", "pcm_s16le"}));
    struct Case {
        float speed;
        float pitch;
        double frequency;
        int channels;
    } cases[] = {{2.0f, 1.0f, 440, 2}, {0.5f, 1.0f, 440, 2}, {1.0f, 2.0f, 880, 2},
                 {1.5f, 0.5f, 220, 2}, {2.0f, 1.0f, 440, 1}, {1.0f, 2.0f, 880, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "speed " << c.speed << " pitch " << c.pitch << " channels " << c.channels);
        AudioReaderSource source(new AudioFFmpegReader(path.c_str()), true);
        SonicAudioSource sonic(&source, false, c.channels);
        sonic.setSpeed(c.speed);
        sonic.setPitch(c.pitch);
        sonic.prepareToPlay(512, 44100);
        const int64_t outputSamples = 512 * 120;
        std::vector<float> out = pull(sonic, outputSamples, 512, c.channels);
        // The input is read in blocks of 1024 and the stream keeps some.
        const double consumed = static_cast<double>(source.getNextReadPosition());
        // Speed governs how much input is used: 61440 output samples at speed 2 need about 122880
        // of the tone's 176400. The wide margin covers the samples read ahead.
        EXPECT_NEAR(consumed, c.speed * outputSamples, 3000);
        // The first 4000 samples are skipped here and in the level check, as the stretcher's start
        // does not yet carry the steady tone.
        EXPECT_NEAR(AudioFixtures::zeroCrossingFrequency(out.data() + 4000, outputSamples - 4000, 44100),
                    c.frequency, c.frequency * 0.01);
        EXPECT_NEAR(rms(out, 4000), 0.5 / std::sqrt(2.0), 0.05);
    }

    // A flush empties the stream; unusable speeds are ignored.
    AudioReaderSource source(new AudioFFmpegReader(path.c_str()), true);
    SonicAudioSource sonic(&source, false, 2);
    sonic.prepareToPlay(512, 44100);
    pull(sonic, 2000, 512);
    sonic.flushBuffers();
    sonic.setSpeed(0.0f);
    sonic.setSpeed(-1.0f);
    sonic.setSpeed(NAN);
    // The speed was not set before, so 1 is the default surviving all three calls.
    EXPECT_EQ(sonic.getSpeed(), 1.0f);
    sonic.releaseResources();
    AudioBuffer<float> buffer(2, 64);
    // After releaseResources() a request for samples yields a cleared block.
    sonic.getNextAudioBlock(AudioSourceChannelInfo(&buffer, 0, 64));
    EXPECT_TRUE(buffer.hasBeenCleared());
}
