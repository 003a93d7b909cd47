// Audio thumbnails against ffmpeg decodes and sox statistics; the "jatm"
// format byte by byte; the thumbnail cache. The test with "Tsan" in its
// name is the one run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Audio/AudioFFmpegReader.h"
#include "Audio/AudioThumbnail.h"
#include "Audio/AudioThumbnailCache.h"
#include "Audio/HashCode.h"
#include "Audio/MemoryInputStream.h"
#include "Audio/MemoryOutputStream.h"
#include "Audio/Thread.h"
#include "AudioFixtures.h"
#include "support/TestUtil.h"

using namespace Orvanta::Audio;

namespace {

constexpr int kRate = 44100;
// Samples of one channel summarised by one low/high pair. 441 such pairs are 225792 samples, which
// at 44100 Hz last exactly 5.12 s, or 5120000 microseconds.
constexpr int kPair = 512;
// Whole pairs, and a whole number of microseconds (the reader's length
// comes from the duration in microseconds): the last pair's levels are only
// computed when it is full.
constexpr int kLength = 441 * kPair;

// Created on first use and kept for the whole run, so a fixture made for one test can serve the
// others.
TestUtil::TempDir& fixtureDir() {
    static TestUtil::TempDir dir("orvanta-thumbnail");
    return dir;
}

// Returns void because the ASSERT macros return from the function without a value.
void make(const std::string& name, const std::string& path) {
    // The source runs 6 s, 264600 samples, and atrim cuts it to kLength. The noise stays within
    // 0.45 either way, so the sine at 0.8 sets the peak.
    if (name == "sine-noise.wav") {
        // Left a sine, right noise.
        ASSERT_TRUE(AudioFixtures::makeFile(
            "aevalsrc=0.8*sin(2*PI*300*t)|0.45*(2*random(0)-1):s=44100:d=6",
            {"-af", "atrim=end_sample=" + std::to_string(kLength), "-c:a", "pcm_s16le"}, path));
    } else if (name == "long.wav") {
        ASSERT_TRUE(AudioFixtures::makeTone(path, {"0.5*sin(2*PI*200*t)", "0.3*sin(2*PI*500*t)"}, kRate, 8,
                                            {"-c:a", "pcm_s16le"}));
    } else {
        ADD_FAILURE() << "unknown fixture " << name;
    }
}

const std::string& fixture(const std::string& name) { return TestUtil::madeOnce(fixtureDir(), name, make); }

bool waitFor(const std::function<bool()>& condition, int timeoutMs = 20000) {
    const auto start = std::chrono::steady_clock::now();
    while (!condition()) {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs)) {
            return false;
        }
        Thread::sleep(2);
    }
    return true;
}

// Gives the serialised form as plain bytes, which the tests use both to inspect single levels and
// to compare whole thumbnails.
std::vector<uint8_t> saved(const AudioThumbnailBase& thumb) {
    MemoryBlock block;
    {
        // The inner scope destroys the stream before the block's data and size are read, so
        // whatever the stream still does to the block on destruction is done by then.
        MemoryOutputStream out(block, false);
        thumb.saveTo(out);
    }
    const auto* data = static_cast<const uint8_t*>(block.getData());
    return std::vector<uint8_t>(data, data + block.getSize());
}

template <typename T>
T readLE(const std::vector<uint8_t>& bytes, size_t offset) {
    // Built up byte by byte, so the result depends neither on the host's byte order nor on
    // alignment: 00 02 00 00 gives 512. The caller must make sure that offset + sizeof(T) lies
    // within the vector.
    uint64_t value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        value |= static_cast<uint64_t>(bytes[offset + i]) << (8 * i);
    }
    return static_cast<T>(value);
}

// The Part's quantisation, written out in double precision: x 127, nearest,
// clamped, and a pair never equal.
struct Pair {
    int low, high;
};
Pair quantise(double low, double high) {
    // std::round takes halves away from zero, so 0.5 gives 63.5 and then 64, and -0.5 gives -64.
    // Clamping comes after scaling: -1.5 gives -190.5 and ends at -128.
    auto q = [](double v) { return static_cast<int>(std::min(127.0, std::max(-128.0, std::round(v * 127.0)))); };
    Pair p{q(low), q(high)};
    // Equal levels are spread by one step: {64, 64} becomes {64, 65}. At 127 there is no room
    // above, so the low side gives way and the pair becomes {126, 127}.
    if (p.low == p.high) {
        if (p.high == 127) {
            --p.low;
        } else {
            ++p.high;
        }
    }
    return p;
}
// Whether a value lies on a rounding boundary of the quantisation.
bool nearHalf(double v) { return std::fabs(std::fabs(v * 127.0 - std::trunc(v * 127.0)) - 0.5) < 1e-3; }

// Loads a thumbnail of the fixture in the background and waits for it.
void loadFully(AudioThumbnail& thumb, const std::string& path, int64_t hash) {
    // The hash is the key in the thumbnail's cache: if the cache already holds it, the levels come
    // from there and the path is not read. The tests that call this start from an empty cache.
    ASSERT_TRUE(thumb.setReader(new AudioFFmpegReader(path.c_str()), hash));
    ASSERT_TRUE(waitFor([&] { return thumb.isFullyLoaded(); })) << "levels not complete";
}

}  // namespace

TEST(AudioThumbnail, LevelsEqualBlockExtremesOfTheFfmpegDecode) {
    const std::string path = fixture("sine-noise.wav");
    const AudioFixtures::Decoded decoded = AudioFixtures::decodeWithFfmpeg(path, 2);
    ASSERT_EQ(decoded.frames(), kLength);
    AudioThumbnailCache cache(4);
    AudioThumbnail thumb(kPair, cache);
    // Atomic because the listener may be called from the thread that loads the levels.
    std::atomic<int> notified{0};
    thumb.setChangeListener([&] { ++notified; });
    loadFully(thumb, path, HashCode(path));
    EXPECT_GT(notified.load(), 0);
    EXPECT_EQ(thumb.getNumChannels(), 2);
    EXPECT_EQ(thumb.getNumSamplesFinished(), kLength);
    EXPECT_DOUBLE_EQ(thumb.getTotalLength(), double(kLength) / kRate);
    EXPECT_DOUBLE_EQ(thumb.getProportionComplete(), 1.0);
    EXPECT_EQ(thumb.getHashCode(), HashCode(path));

    // The levels as saved: pair i of channel c at 52 + (2 i + c) x 2.
    const std::vector<uint8_t> bytes = saved(thumb);
    // The thumbnail holds one pair more than the whole ones: 441 + 1 = 442, at two channels of two
    // bytes each, so 52 + 4 x 442 = 1820 bytes.
    const int pairs = kLength / kPair + 1;
    ASSERT_EQ(bytes.size(), 52u + 4u * pairs);
    for (int i = 0; i < kLength / kPair; ++i) {
        for (int c = 0; c < 2; ++c) {
            // Both start outside the range of the samples, on the wrong side, so the first sample
            // replaces them.
            double low = 2, high = -2;
            for (int s = i * kPair; s < (i + 1) * kPair; ++s) {
                low = std::min(low, double(decoded.at(s, c)));
                high = std::max(high, double(decoded.at(s, c)));
            }
            const Pair expected = quantise(low, high);
            // The cast brings back the sign: byte 0xC0 is -64. Pair 3 of channel 1, for example,
            // has its low at 52 + 7 x 2 = 66 and its high at 67.
            const int gotLow = static_cast<int8_t>(bytes[52 + (2 * i + c) * 2]);
            const int gotHigh = static_cast<int8_t>(bytes[52 + (2 * i + c) * 2 + 1]);
            // Levels must match exactly, except where the scaled value lies within 0.001 of a
            // half. There a tiny difference in arithmetic can tip the rounding, so one step is
            // allowed.
            EXPECT_LE(std::abs(gotLow - expected.low), nearHalf(low) ? 1 : 0) << "pair " << i << " channel " << c;
            EXPECT_LE(std::abs(gotHigh - expected.high), nearHalf(high) ? 1 : 0) << "pair " << i << " channel " << c;
        }
    }

    // By time: the pairs from trunc(rate x from / spts) to the pair holding
    // the end, read back with 128.
    struct Range {
        double from, to;
        int channel;
    };
    // The ranges include a start before zero and an end past the 5.12 s of audio, so both clamps
    // below come into play.
    for (const Range& r : std::vector<Range>{{0.0, 0.001, 0}, {0.5, 0.75, 1}, {1.2, 3.4, 0}, {-1.0, 0.2, 1}, {3.0, 9.0, 1}}) {
        float low = 0, high = 0;
        thumb.getApproximateMinMax(r.from, r.to, r.channel, low, high);
        // For 0.5 to 0.75 s the first index is 22050 / 512, cut to 43, and the last is (33075 +
        // 511) / 512, cut to 65; both ends are included.
        const int first = std::max(0, static_cast<int>(kRate * r.from / kPair));
        const int last = std::min(pairs - 1, static_cast<int>((kRate * r.to + kPair - 1) / kPair));
        int lo = 127, hi = -128;
        for (int i = first; i <= last; ++i) {
            lo = std::min<int>(lo, static_cast<int8_t>(bytes[52 + (2 * i + r.channel) * 2]));
            hi = std::max<int>(hi, static_cast<int8_t>(bytes[52 + (2 * i + r.channel) * 2 + 1]));
        }
        // Levels are stored at 127 steps to full scale but read back over 128, so a stored 127
        // reads as about 0.992 and not as 1.
        EXPECT_FLOAT_EQ(low, lo / 128.0f) << r.from << ".." << r.to;
        EXPECT_FLOAT_EQ(high, hi / 128.0f) << r.from << ".." << r.to;
    }
    // Channel 2 does not exist. The starting value 5 shows that the outputs are overwritten with
    // zero and not left alone.
    float low = 5, high = 5;
    thumb.getApproximateMinMax(0, 1, 2, low, high);
    EXPECT_EQ(low, 0.0f);
    EXPECT_EQ(high, 0.0f);
}

TEST(AudioThumbnail, PeakIsWithinOneStepOfSoxMaximumAmplitude) {
    const std::string path = fixture("sine-noise.wav");
    AudioThumbnailCache cache(4);
    AudioThumbnail thumb(kPair, cache);
    loadFully(thumb, path, 11);
    const TestUtil::ChildResult stat = TestUtil::runCommand({"sox", path, "-n", "stat"}, 60);
    ASSERT_EQ(stat.exitCode, 0) << stat.err;
    // sox prints its statistics on the error stream. The value is taken after the first colon that
    // follows the label, and std::stod skips the blanks before the number.
    auto field = [&](const std::string& name) {
        const size_t at = stat.err.find(name);
        EXPECT_NE(at, std::string::npos) << stat.err;
        return std::stod(stat.err.substr(stat.err.find(':', at) + 1));
    };
    // The loudest sample may be on either side of zero, so both extremes count.
    const double peak = std::max(std::fabs(field("Maximum amplitude")), std::fabs(field("Minimum amplitude")));
    // Guards against a silent or misread file, for which the comparison below would prove little;
    // the sine alone reaches about 0.8.
    EXPECT_GT(peak, 0.7);
    EXPECT_NEAR(thumb.getApproximatePeak(), peak, 1.0 / 127);
}

TEST(AudioThumbnail, FormatAndRoundTrip) {
    AudioThumbnailCache cache(4);
    AudioThumbnail thumb(kPair, cache);
    loadFully(thumb, fixture("sine-noise.wav"), 5);
    const std::vector<uint8_t> bytes = saved(thumb);
    const int32_t pairs = kLength / kPair + 1;
    ASSERT_EQ(bytes.size(), 52u + 4u * static_cast<size_t>(pairs));
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "jatm");
    // The fields add up to the 52 bytes before the first level: magic 4, samples per pair 4, total
    // samples 8, finished samples 8, pairs 4, channels 4, rate 4 and 16 zero bytes.
    EXPECT_EQ(readLE<int32_t>(bytes, 4), kPair);
    EXPECT_EQ(readLE<int64_t>(bytes, 8), kLength);
    EXPECT_EQ(readLE<int64_t>(bytes, 16), kLength);
    EXPECT_EQ(readLE<int32_t>(bytes, 24), pairs);
    EXPECT_EQ(readLE<int32_t>(bytes, 28), 2);
    EXPECT_EQ(readLE<int32_t>(bytes, 32), kRate);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 36, bytes.begin() + 52), std::vector<uint8_t>(16, 0));

    // Built with 64 samples per pair, so the 512 found after loading must have come from the
    // stream.
    AudioThumbnail copy(64, cache);
    MemoryInputStream in(bytes.data(), bytes.size(), false);
    ASSERT_TRUE(copy.loadFrom(in));
    EXPECT_EQ(saved(copy), bytes);
    EXPECT_EQ(copy.getSamplesPerPair(), kPair);
    EXPECT_TRUE(copy.isFullyLoaded());
    EXPECT_FLOAT_EQ(copy.getApproximatePeak(), thumb.getApproximatePeak());

    struct Bad {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    // Numbers are little-endian, so bytes 27 and 31 are the top bytes of the pair and channel
    // counts, and setting their high bit makes the counts negative.
    const std::vector<Bad> refused = {
        {"wrong magic", [](std::vector<uint8_t>& b) { b[3] = 'x'; }},
        {"empty stream", [](std::vector<uint8_t>& b) { b.clear(); }},
        {"negative pair count", [](std::vector<uint8_t>& b) { b[27] = 0x80; }},
        {"negative channel count", [](std::vector<uint8_t>& b) { b[31] = 0xFF; }},
        {"over 256 MiB of levels",
         [](std::vector<uint8_t>& b) {
             // 0x04000001 is 67108865 pairs; at two channels of two bytes that is 268435460 bytes,
             // just 4 more than 256 MiB.
             b[24] = 0x01, b[25] = 0x00, b[26] = 0x00, b[27] = 0x04;  // 2^26 + 1 pairs x 2 channels
         }},
        {"no samples per pair", [](std::vector<uint8_t>& b) { std::memset(&b[4], 0, 4); }},
    };
    for (const Bad& bad : refused) {
        // Spoils a fresh copy, so one case does not carry over into the next.
        std::vector<uint8_t> spoilt = bytes;
        bad.spoil(spoilt);
        MemoryInputStream spoiltIn(spoilt.data(), spoilt.size(), false);
        EXPECT_FALSE(copy.loadFrom(spoiltIn)) << bad.name;
        // A refused stream must leave the earlier contents whole, so loadFrom() has to check the
        // header before it changes the thumbnail.
        EXPECT_EQ(saved(copy), bytes) << bad.name << " changed the thumbnail";
    }

    // A truncated stream reads zeros for what is missing.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 52 + 4 * 10 + 1);
    // The cut leaves 93 bytes: the header, ten complete pairs for both channels, and the low level
    // of channel 0 in the eleventh.
    MemoryInputStream cutIn(cut.data(), cut.size(), false);
    ASSERT_TRUE(copy.loadFrom(cutIn));
    std::vector<uint8_t> expected = bytes;
    // The filled-in levels are raw zeros, {0, 0}; the rule that a pair is never equal applies when
    // samples are quantised, not when a stream is loaded.
    std::fill(expected.begin() + 52 + 4 * 10 + 1, expected.end(), 0);
    EXPECT_EQ(saved(copy), expected);
}

TEST(AudioThumbnail, CacheRestoresWithoutReadingTheSource) {
    AudioThumbnailCache cache(4);
    AudioThumbnail first(kPair, cache);
    loadFully(first, fixture("sine-noise.wav"), 77);
    // Being fully loaded and being stored in the cache are separate events, so wait for the entry
    // before asking for it.
    ASSERT_TRUE(waitFor([&] { return cache.getNumEntries() == 1; }));
    // The same hash: the levels come from the cache, the reader is left alone.
    auto* reader = new AudioFixtures::MemoryReader({std::vector<float>(1000, 0.5f)}, 8000);
    AudioThumbnail second(kPair, cache);
    std::atomic<int> notified{0};
    second.setChangeListener([&] { ++notified; });
    ASSERT_TRUE(second.setReader(reader, 77));
    // Checked without waiting: a restore from the cache is complete when setReader() returns.
    EXPECT_TRUE(second.isFullyLoaded());
    EXPECT_GT(notified.load(), 0);
    EXPECT_EQ(second.getHashCode(), 77);
    // The reader passed in has one channel, another rate and another length, yet the bytes equal
    // the first thumbnail's, so its own properties were not used.
    EXPECT_EQ(saved(second), saved(first));
    // Gives any background loading time to start, so that the zero reads below mean something.
    Thread::sleep(50);
    EXPECT_EQ(reader->reads, 0);

    // Another hash reads its own source.
    AudioThumbnail third(100, cache);
    auto* other = new AudioFixtures::MemoryReader({std::vector<float>(1000, 0.5f)}, 8000);
    ASSERT_TRUE(third.setReader(other, 78));
    ASSERT_TRUE(waitFor([&] { return third.isFullyLoaded(); }));
    EXPECT_GT(other->reads, 0);
    float low = 0, high = 0;
    // 0.1 s at 8000 Hz is 800 samples, or pairs 0 to 8 at 100 samples each, all inside the
    // constant signal.
    third.getApproximateMinMax(0, 0.1, 0, low, high);
    // 0.5 x 127 = 63.5 rounds to 64 for both; the equal pair becomes {64, 65}.
    EXPECT_FLOAT_EQ(low, 64 / 128.0f);
    EXPECT_FLOAT_EQ(high, 65 / 128.0f);
}

TEST(AudioThumbnail, CacheReplacesTheLeastRecentlyUsed) {
    AudioThumbnailCache unused(4);
    AudioThumbnail thumb(kPair, unused);
    // The cache is keyed by hash alone here, so one thumbnail without any audio can stand for
    // every entry.
    thumb.reset(1, 8000, 1000);
    auto stamp = [] { Thread::sleep(3); };  // distinct millisecond stamps
    {
        AudioThumbnailCache cache(2);
        cache.storeThumb(thumb, 1);
        stamp();
        cache.storeThumb(thumb, 2);
        stamp();
        EXPECT_TRUE(cache.loadThumb(thumb, 1));  // a load renews
        stamp();
        // The cache is full, and the load above left entry 2 with the oldest stamp, so 2 makes
        // room for 3.
        cache.storeThumb(thumb, 3);
        EXPECT_EQ(cache.getNumEntries(), 2);
        EXPECT_FALSE(cache.loadThumb(thumb, 2));
        EXPECT_TRUE(cache.loadThumb(thumb, 1));
        EXPECT_TRUE(cache.loadThumb(thumb, 3));
    }
    {
        AudioThumbnailCache cache(2);
        cache.storeThumb(thumb, 1);
        stamp();
        cache.storeThumb(thumb, 2);
        stamp();
        cache.storeThumb(thumb, 1);  // a store does not renew
        stamp();
        // Storing 1 a second time left its stamp as it was, so 1 is still the oldest and is
        // replaced, unlike in the block above.
        cache.storeThumb(thumb, 3);
        EXPECT_FALSE(cache.loadThumb(thumb, 1));
        EXPECT_TRUE(cache.loadThumb(thumb, 2));
        EXPECT_TRUE(cache.loadThumb(thumb, 3));
        cache.removeThumb(2);
        EXPECT_FALSE(cache.loadThumb(thumb, 2));
        cache.clear();
        EXPECT_EQ(cache.getNumEntries(), 0);
    }
    // A capacity of zero or less gives a cache that accepts stores but keeps nothing.
    for (int capacity : {0, -3}) {
        AudioThumbnailCache cache(capacity);
        cache.storeThumb(thumb, 1);
        EXPECT_EQ(cache.getNumEntries(), 0);
        EXPECT_FALSE(cache.loadThumb(thumb, 1));
    }
}

TEST(AudioThumbnail, LevelsFromABlockAndEmptySources) {
    AudioThumbnailCache cache(2);
    AudioThumbnail thumb(kPair, cache);
    thumb.reset(2, kRate, 2048);
    EXPECT_FALSE(thumb.isFullyLoaded());
    // One channel more than the thumbnail has; the third is ignored.
    AudioBuffer<float> block(3, 1500);
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 1500; ++i) {
            block.getWritePointer(c)[i] = static_cast<float>(std::sin(0.01 * i + c)) * (c == 0 ? 0.9f : 0.3f);
        }
    }
    thumb.addBlock(0, block, 0, 1500);
    // 1500 samples fill two pairs and part of a third, and the count is rounded up to whole pairs:
    // 3 x 512 = 1536. The 2048 expected are then 512 away, which still counts as fully loaded.
    EXPECT_EQ(thumb.getNumSamplesFinished(), 1536);
    EXPECT_TRUE(thumb.isFullyLoaded());  // within a pair of the length
    const std::vector<uint8_t> bytes = saved(thumb);
    for (int j = 0; j < 3; ++j) {
        for (int c = 0; c < 2; ++c) {
            const float* s = block.getReadPointer(c);
            // The third pair covers samples 1024 to 1499, so its extremes come from 476 samples
            // and not 512.
            const int begin = j * kPair, end = std::min(1500, (j + 1) * kPair);
            const Pair expected = quantise(*std::min_element(s + begin, s + end), *std::max_element(s + begin, s + end));
            EXPECT_EQ(static_cast<int8_t>(bytes[52 + (2 * j + c) * 2]), expected.low);
            EXPECT_EQ(static_cast<int8_t>(bytes[52 + (2 * j + c) * 2 + 1]), expected.high);
        }
    }

    // A reader without samples gives an empty thumbnail.
    EXPECT_FALSE(thumb.setReader(new AudioFixtures::MemoryReader({std::vector<float>()}, kRate), 3));
    // The levels from the block are gone: a failed setReader() clears the thumbnail instead of
    // keeping the old contents.
    EXPECT_EQ(thumb.getNumSamplesFinished(), 0);
    EXPECT_DOUBLE_EQ(thumb.getTotalLength(), 0);
    EXPECT_FALSE(thumb.setReader(nullptr, 4));
    // The hash 4 given along with the null reader is not kept.
    EXPECT_EQ(thumb.getHashCode(), 0);
}

TEST(AudioThumbnail, PairsRangesAndHashes) {
    struct Store {
        float low, high;
        int expectedLow, expectedHigh;
    };
    // Examples: -1.5 and -1.2 both clamp to -128, and the high side then moves to -127; 0.25 gives
    // 31.75 and rounds to 32. NaN counts as 0, and the two sides are not put in order, so {2, NaN}
    // becomes {127, 0}.
    const std::vector<Store> stores = {{0.0f, 0.0f, 0, 1},      {1.0f, 1.0f, 126, 127}, {-1.5f, -1.2f, -128, -127},
                                       {-0.5f, 0.25f, -64, 32}, {NAN, 0.5f, 0, 64},     {2.0f, NAN, 127, 0}};
    for (const Store& s : stores) {
        MinMaxValue value;
        value.setFloat(s.low, s.high);
        EXPECT_EQ(value.minValue, s.expectedLow) << s.low << ", " << s.high;
        EXPECT_EQ(value.maxValue, s.expectedHigh) << s.low << ", " << s.high;
    }

    ThumbData data(4);
    for (int i = 0; i < 4; ++i) {
        data.getData(i)->set(0, 1);
    }
    struct Query {
        int start, end, low, high;
    };
    // An end past the data is cut to the last pair. A start outside the data, or an end before the
    // start, yields {1, 0}, whose low above its high marks a range that covers nothing.
    for (const Query& q : std::vector<Query>{{0, 3, 0, 1}, {1, 99, 0, 1}, {4, 6, 1, 0}, {-1, 2, 1, 0}, {3, 2, 1, 0}}) {
        MinMaxValue result;
        data.getMinMax(q.start, q.end, result);
        EXPECT_EQ(result.minValue, q.low) << q.start << ".." << q.end;
        EXPECT_EQ(result.maxValue, q.high) << q.start << ".." << q.end;
    }
    const MinMaxValue loud[2] = {{-100, 20}, {-5, 110}};
    // Writes two pairs from index 3, so one replaces the last entry and the other grows the data
    // from 4 to 5.
    data.write(loud, 3, 2);
    EXPECT_EQ(data.getSize(), 5);
    // The peak is the largest magnitude on either side: 110 beats the 100 of the low level -100.
    EXPECT_EQ(data.getPeak(), 110);
    EXPECT_EQ(data.getData(5), nullptr);

    EXPECT_EQ(HashCode(""), 0);
    // Each step multiplies by 101 and adds the next byte: 97 x 101 + 98 = 9895.
    EXPECT_EQ(HashCode("ab"), 97 * 101 + 98);
    EXPECT_EQ(HashCode("\xff"), -1);  // bytes are signed
    const std::string longText(40, 'z');
    // Forty characters overflow 64 bits many times over. Unsigned arithmetic wraps by definition,
    // while overflow of a signed type would be undefined.
    uint64_t wrapped = 0;
    for (char c : longText) wrapped = wrapped * 101u + static_cast<uint64_t>(c);
    EXPECT_EQ(HashCode(longText), static_cast<int64_t>(wrapped));
}

TEST(AudioThumbnailTsan, BackgroundLoadingWhileOtherThreadsRead) {
    const std::string path = fixture("long.wav");
    AudioThumbnailCache cache(4);
    AudioThumbnail thumb(256, cache);
    std::atomic<int> notified{0};
    thumb.setChangeListener([&] { ++notified; });
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run. They
        // start before a reader is set, so they can also meet the thumbnail while it is empty.
        readers.emplace_back([&, t] {
            long rounds = 0;
            while (!stop.load()) {
                float low = 0, high = 0;
                thumb.getApproximateMinMax(0.1 * t, 0.1 * t + 2, t % 2, low, high);
                thumb.getNumSamplesFinished();
                thumb.getProportionComplete();
                thumb.getApproximatePeak();
                thumb.isFullyLoaded();
                if (++rounds % 16 == 0) {
                    MemoryOutputStream out(0);
                    thumb.saveTo(out);
                }
            }
        });
    }
    ASSERT_TRUE(thumb.setReader(new AudioFFmpegReader(path.c_str()), 1));
    const bool loaded = waitFor([&] { return thumb.isFullyLoaded(); });
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(waitFor([&] { return cache.getNumEntries() == 1; }));
    // A second thumbnail restored from the cache while the readers go on.
    AudioThumbnail restored(256, cache);
    // Hash 1 is in the cache by now, so this thumbnail is complete at once, with no wait.
    EXPECT_TRUE(restored.setReader(new AudioFFmpegReader(path.c_str()), 1));
    EXPECT_TRUE(restored.isFullyLoaded());
    // And the first one starting over on another source.
    ASSERT_TRUE(thumb.setReader(new AudioFFmpegReader(path.c_str()), 2));
    EXPECT_TRUE(waitFor([&] { return thumb.isFullyLoaded(); }));
    // The threads hold references to locals of this test, so they have to be stopped and joined
    // before it returns.
    stop.store(true);
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_GT(notified.load(), 3);
    // The louder of the two tones has amplitude 0.5; the tolerance of one step covers the rounding
    // of its levels.
    EXPECT_NEAR(thumb.getApproximatePeak(), 0.5, 1.0 / 127);
}
