// The decoded-frame cache: budget, registration and its keys, lookup,
// synchronous loads, entries shared and released, eviction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "AVSourceScene.h"
#include "CacheFixtures.h"
#include "Media/AVSource.h"
#include "Media/ImageLoader.h"
#include "Media/SourceManager.h"
#include "Media/VideoSequenceData.h"
#include "ProviderFixtures.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;
using CacheTest::CacheScene;
using CacheTest::childMessages;
using CacheTest::loadedKeys;

namespace {

constexpr long long kMiB = 1024 * 1024;

// Constructing the source is what registers its media with the scene's cache, so many tests ignore
// the returned pointer. The tests do not delete it: sources are destroyed with the scene.
AVSource* fileSource(CacheScene& scene, const std::string& key, const std::string& path) {
    return new AVSource(key, scene.manager(), path, 0.0);
}

// A null frame becomes an empty vector, so a failed load shows up as a mismatch against real
// pixels instead of a crash. Two null frames would compare equal, which is why tests assert the
// frame itself first.
std::vector<uint8_t> bytes(const std::shared_ptr<QKPixelData>& frame) {
    return frame ? CacheTest::bytesOf(*frame) : std::vector<uint8_t>();
}

std::string readAll(const std::string& path) {
    return TestUtil::readFile(path);
}

}  // namespace

// Requests under 50 MiB, zero included, are raised to 50 MiB, and the low mark is a quarter of the
// resulting maximum: 52428800 / 4 = 13107200. The last case shows that a larger budget is kept to
// the byte, while the log line rounds down to whole MiB.
TEST(SourceCacheBudget, MinimumBudgetAndItsLogLine) {
    struct Case {
        long long requested;
        long long maximum;
        long long low;
        std::string line;
    };
    const Case cases[] = {
        {10 * kMiB, 50 * kMiB, 13107200, "SourceManager enabled, cache size : 50M"},
        {0, 50 * kMiB, 13107200, "SourceManager enabled, cache size : 50M"},
        {50 * kMiB, 50 * kMiB, 13107200, "SourceManager enabled, cache size : 50M"},
        {300 * kMiB, 300 * kMiB, 75 * kMiB, "SourceManager enabled, cache size : 300M"},
        {300 * kMiB + 12345, 300 * kMiB + 12345, (300 * kMiB + 12345) / 4,
         "SourceManager enabled, cache size : 300M"},
    };
    for (const Case& c : cases) {
        SourceManager cache(c.requested);
        EXPECT_EQ(cache.maxBytes(), c.maximum) << c.requested;
        EXPECT_EQ(cache.lowMark(), c.low) << c.requested;
        EXPECT_EQ(cache.usedBytes(), 0);
        EXPECT_EQ(cache.currentFrameIndex(), -1);
        EXPECT_EQ(cache.predictMode(), kDnAssetTimeSeekPredictForward);
        // A second cache is built inside the helper so that its log can be captured. Comparing the
        // whole list also fails if an additional info line appears.
        const std::vector<std::string> lines =
            childMessages([&] { SourceManager logged(c.requested); }, "[INFO]");
        EXPECT_EQ(lines, std::vector<std::string>{c.line}) << c.requested;
    }
}

TEST(SourceCacheBudget, RenderManagerMakesTheCacheWhenItsSettingsAskForIt) {
    // Forked before this process runs any pool thread.
    std::vector<std::string> lines = childMessages([] { CacheScene logged(30, 300 * kMiB, true); }, "[INFO]");
    // Building a scene may log other things as well; rfind with position 0 is a starts-with test,
    // so just the lines beginning with the cache's name remain.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& line) { return line.rfind("SourceManager", 0) != 0; }),
                lines.end());
    EXPECT_EQ(lines, std::vector<std::string>{"SourceManager enabled, cache size : 300M"});
    {
        CacheScene off(25, 0, false);
        EXPECT_EQ(off.cache(), nullptr);
        // Asking explicitly does not override the settings: with the cache turned off, the call
        // leaves the pointer null.
        off.manager()->createSourceManager();
        EXPECT_EQ(off.cache(), nullptr);
        // Without the cache a file source probes for itself.
        AVSource* still = fileSource(off, "s", SourceTest::fixture("still.png"));
        EXPECT_TRUE(still->isValid());
        EXPECT_EQ(still->width(false), 40);
    }
    CacheScene on(30, 300 * kMiB, true);
    ASSERT_NE(on.cache(), nullptr);
    SourceManager* cache = on.cache();
    // A repeated call must keep the existing cache. A replacement would lose the registered
    // entries and leave pointers such as the one held here dangling.
    on.manager()->createSourceManager();
    EXPECT_EQ(on.cache(), cache);
    EXPECT_EQ(cache->maxBytes(), 300 * kMiB);
    EXPECT_EQ(cache->renderManager(), on.manager());
    EXPECT_DOUBLE_EQ(cache->frameRate(), 30.0);
    // Binding planned frame 0.
    EXPECT_EQ(cache->currentFrameIndex(), 0);
    EXPECT_EQ(cache->predictIndex(), 0);
    EXPECT_EQ(on.manager()->asked.size(), 20u);
}

// A key is the time in whole microseconds as a 64-bit integer. 2147 s and 2148 s lie on either
// side of 2^31 microseconds, so a 32-bit key would already fail at the second. Values too large
// for 64 bits clamp to the limits and NaN maps to 0, because converting such doubles directly is
// undefined in C++.
TEST(SourceCacheKeys, FrameKeysStayDistinctPastLongDurations) {
    struct Case {
        double seconds;
        int64_t key;
    };
    const Case cases[] = {
        {0.0, 0},
        {1.5, 1500000},
        {-0.25, -250000},
        {2147.0, 2147000000},
        // Past 2^31 microseconds (35 min 47 s) the keys go on growing.
        {2148.0, 2148000000},
        {5294.5, 5294500000},
        {36000.25, 36000250000},
        {1.0e300, std::numeric_limits<int64_t>::max()},
        {-1.0e300, std::numeric_limits<int64_t>::min()},
        {std::nan(""), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SourceFrameKey(c.seconds), c.key) << c.seconds;
    }
    // Truncation toward zero, as seconds x 1,000,000.
    EXPECT_EQ(SourceFrameKey(0.0000019), 1);
    // 1.9 microseconds becomes 1 and -1.9 becomes -1; rounding down would give -2 for the second.
    EXPECT_EQ(SourceFrameKey(-0.0000019), -1);
}

// Walks through the kinds of media and checks which key each gets, whether sources share an entry,
// and what the entry reports about size, kind and format. Sources are matched by media, not by
// their own names.
TEST(SourceCacheKeys, EntriesByMedia) {
    CacheScene scene;
    SourceManager* cache = scene.cache();
    const std::string still = SourceTest::fixture("still.png");
    AVSource* a = fileSource(scene, "a", still);
    AVSource* b = fileSource(scene, "b", still);
    ASSERT_TRUE(a->isValid());
    EXPECT_EQ(cache->cacheKey("a"), still);
    // Two sources of one path share a single entry, so a frame decoded for one serves the other.
    // The entry's key set records both names, which is how it later knows when its last source has
    // left.
    EXPECT_EQ(cache->sourceData("a"), cache->sourceData("b"));
    SourceData* image = cache->sourceData("a");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->keys.size(), 2u);
    EXPECT_EQ(image->kind, SourceData::kKindImage);
    EXPECT_EQ(image->width, 40);
    EXPECT_EQ(image->height, 30);
    EXPECT_EQ(image->format, kColorFormatRGBA);
    EXPECT_EQ(a->width(false), 40);
    EXPECT_EQ(b->height(false), 30);

    // Sequences: the first path and the count; a one-file list is a still.
    const std::vector<std::string> seq = {SourceTest::fixture("seq_0.png"), SourceTest::fixture("seq_1.png"),
                                          SourceTest::fixture("seq_2.png")};
    AVSource* three = new AVSource("three", scene.manager(), seq, 0.0);
    AVSource* two =
        new AVSource("two", scene.manager(), std::vector<std::string>(seq.begin(), seq.begin() + 2), 0.0);
    AVSource* one =
        new AVSource("one", scene.manager(), std::vector<std::string>(seq.begin(), seq.begin() + 1), 0.0);
    // The count is part of the key because lists can start with the same file: three files give
    // seq_0.png followed by 3, two give seq_0.png followed by 2. Without it both lists would land
    // in one entry and share the wrong file list.
    EXPECT_EQ(cache->cacheKey("three"), seq[0] + "3");
    EXPECT_EQ(cache->cacheKey("two"), seq[0] + "2");
    EXPECT_EQ(cache->cacheKey("one"), seq[0]);
    EXPECT_NE(cache->sourceData("three"), cache->sourceData("two"));
    EXPECT_EQ(cache->sourceData("three")->kind, SourceData::kKindImageSequence);
    EXPECT_EQ(cache->sourceData("three")->files, seq);
    // The entry and the source disagree here on purpose: the cache treats a one-file list as a
    // plain image, with the path alone as key, while the source still reports the image sequence
    // type it was constructed with.
    EXPECT_EQ(cache->sourceData("one")->kind, SourceData::kKindImage);
    EXPECT_EQ(three->fileType(), kAVFileTypeImageSequence);
    EXPECT_EQ(two->fileType(), kAVFileTypeImageSequence);
    EXPECT_EQ(one->fileType(), kAVFileTypeImageSequence);
    EXPECT_EQ(three->width(false), 24);

    // Video, GIF and video sequence.
    const std::string video = ProviderTest::fixture("a.mp4");
    AVSource* v = fileSource(scene, "v", video);
    SourceData* videoEntry = cache->sourceData("v");
    ASSERT_NE(videoEntry, nullptr);
    EXPECT_EQ(cache->cacheKey("v"), video);
    EXPECT_EQ(videoEntry->kind, SourceData::kKindVideo);
    EXPECT_EQ(v->fileType(), kAVFileTypeVideo);
    EXPECT_EQ(videoEntry->width, 160);
    EXPECT_EQ(videoEntry->height, 120);
    // The tolerance leaves room for small differences between the duration the cache reads and the
    // one probed from the file.
    EXPECT_NEAR(videoEntry->duration, SourceTest::probeDuration(video), 0.05);
    EXPECT_EQ(videoEntry->format, kColorFormatRGBA);
    EXPECT_EQ(videoEntry->rotatePass, nullptr);

    const std::string gif = SourceTest::fixture("anim.gif");
    AVSource* g = fileSource(scene, "g", gif);
    SourceData* gifEntry = cache->sourceData("g");
    ASSERT_NE(gifEntry, nullptr);
    EXPECT_EQ(gifEntry->kind, SourceData::kKindGif);
    EXPECT_EQ(g->fileType(), kAVFileTypeGif);
    EXPECT_EQ(gifEntry->width, 32);
    EXPECT_EQ(gifEntry->height, 24);
    EXPECT_NEAR(gifEntry->duration, 1.0, 0.05);

    VideoSequenceData sequence;
    sequence.list = {{video, 2.0}, {ProviderTest::fixture("b.mp4"), 3.0}};
    AVSource* vs = new AVSource("vs", scene.manager(), sequence, nullptr);
    SourceData* sequenceEntry = cache->sourceData("vs");
    ASSERT_NE(sequenceEntry, nullptr);
    // The prefix keeps the sequence apart from the entry of its first clip, which is registered
    // above under the bare path.
    EXPECT_EQ(cache->cacheKey("vs"), "videos_" + video + "2");
    EXPECT_EQ(sequenceEntry->kind, SourceData::kKindVideoSequence);
    EXPECT_TRUE(sequenceEntry->valid);
    // The prefetch decoder exists as soon as the sequence is registered, before any frame has been
    // asked for. The duration is the sum of the listed clips, 2.0 + 3.0.
    EXPECT_NE(sequenceEntry->prefetchDecoder, nullptr);
    EXPECT_DOUBLE_EQ(sequenceEntry->duration, 5.0);
    EXPECT_EQ(vs->width(false), 160);

    // Every in-memory image gets an entry of its own.
    const std::string png = readAll(still);
    AVSource* m0 = new AVSource("m0", scene.manager(), reinterpret_cast<const unsigned char*>(png.data()),
                                static_cast<unsigned long>(png.size()));
    AVSource* m1 = new AVSource("m1", scene.manager(), reinterpret_cast<const unsigned char*>(png.data()),
                                static_cast<unsigned long>(png.size()));
    // With no path to compare, a running number makes the key, so identical bytes still give two
    // entries.
    EXPECT_EQ(cache->cacheKey("m0"), "no_path_image_data_0");
    EXPECT_EQ(cache->cacheKey("m1"), "no_path_image_data_1");
    EXPECT_NE(cache->sourceData("m0"), cache->sourceData("m1"));
    EXPECT_TRUE(m0->isValid());
    EXPECT_EQ(m1->width(false), 40);
    EXPECT_EQ(m1->height(false), 30);
    // The entry of an in-memory image reports no format, unlike the same picture loaded from a
    // path, which reports RGBA above.
    EXPECT_EQ(cache->sourceData("m0")->format, kColorFormatNone);

    // Only file sources are cached.
    AVSource* solid = new AVSource("solid", scene.manager(), Color(1, 0, 0, 1), 8, 8);
    // A colour source and a null pointer are both turned away with null, and a name that was not
    // registered reads back as an empty key.
    EXPECT_EQ(cache->addSource(solid), nullptr);
    EXPECT_EQ(cache->addSource(nullptr), nullptr);
    EXPECT_EQ(cache->cacheKey("solid"), "");
}

// Runs in a child process so that its error output can be collected. A missing file gets no entry,
// while a file that exists but cannot be decoded gets one that yields no frames. The exit codes 3,
// 4 and 5 tell which group of checks failed.
TEST(SourceCacheKeys, MissingAndUnreadableMedia) {
    const std::string missing = "/nonexistent/orvanta/clip.mp4";
    const std::string broken = SourceTest::fixture("broken.png");
    const std::string text = SourceTest::fixture("text.mp4");
    const std::vector<std::string> errors = SourceTest::childErrors([&] {
        CacheScene scene;
        AVSource* gone = new AVSource("gone", scene.manager(), missing, 0.0);
        AVSource* bad = new AVSource("bad", scene.manager(), broken, 0.0);
        AVSource* notVideo = new AVSource("text", scene.manager(), text, 0.0);
        if (gone->isValid() || bad->isValid() || notVideo->isValid()) {
            exit(3);
        }
        if (scene.cache()->sourceData("gone") != nullptr || scene.cache()->sourceData("bad") == nullptr) {
            exit(4);
        }
        // The order matters for the expected messages: the broken source is asked first, then the
        // unknown name. The second call runs only if the first returned null, so both last
        // messages depend on it.
        if (scene.cache()->getDataFromManager("bad", 0.0) || scene.cache()->getDataFromManager("nope", 0.0)) {
            exit(5);
        }
    });
    // The cache's messages, in order and once each, among those of the
    // loaders and readers.
    const std::vector<std::string> expected = {
        "File not found: " + missing,
        "Could not open file: " + broken,
        "Video not find or unsupport video format : " + text,
        "sourceData invaild : " + broken,
        "Not Find Key From Source",
    };
    std::vector<std::string> ours;
    // Keeps exact matches only, in the order they were printed. A message printed twice stays
    // twice in the result, so the comparison below catches repeats as well as a wrong order.
    for (const std::string& error : errors) {
        if (std::find(expected.begin(), expected.end(), error) != expected.end()) {
            ours.push_back(error);
        }
    }
    EXPECT_EQ(ours, expected);
}

// Follows one frame from an empty cache to a hit, checking the pixels against two references, then
// asks for a neighbouring time. Byte accounting is checked at each stage, with 160 x 120 x 4 =
// 76800 bytes for a frame.
TEST(SourceCacheLoad, SynchronousLoadThenHit) {
    CacheScene scene;
    SourceManager* cache = scene.cache();
    const std::string video = ProviderTest::fixture("a.mp4");
    fileSource(scene, "v", video);
    SourceData* entry = cache->sourceData("v");
    ASSERT_NE(entry, nullptr);
    const long long frameBytes = 160 * 120 * 4;

    std::shared_ptr<QKPixelData> first = cache->getDataFromManager("v", 0.55);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->loaded);
    EXPECT_EQ(first->width, 160);
    EXPECT_EQ(first->height, 120);
    EXPECT_EQ(first->byteSize, frameBytes);
    EXPECT_EQ(first->format, kColorFormatRGBA);
    EXPECT_FALSE(first->bottomUp);
    EXPECT_EQ(cache->usedBytes(), frameBytes);
    // The frame is filed under the time asked for, 0.55 s, and not under the time of the video
    // frame it shows, which is 0.5 s at 10 fps.
    EXPECT_EQ(loadedKeys(entry), std::vector<int64_t>{550000});

    // The frame the provider shows at that time, and ffmpeg's decode of it.
    const std::vector<CacheTest::Direct> direct = CacheTest::directVideoFrames(video, {0.55, 0.550001});
    // Equality with the direct read must be exact. The comparison with the ffmpeg command further
    // down allows a difference of 1 per byte.
    EXPECT_EQ(bytes(first), direct[0].pixels);
    EXPECT_DOUBLE_EQ(first->time.seconds(), direct[0].seconds);
    const ProviderTest::DecodedFrames& reference = ProviderTest::decoded("a.mp4");
    EXPECT_LE(ProviderTest::maxDifference(bytes(first), reference.frame(reference.showing(0.55))), 1);
    EXPECT_NEAR(first->time.seconds(), reference.times[reference.showing(0.55)], 1e-6);

    // Asked again: the same frame, nothing decoded.
    EXPECT_EQ(cache->getDataFromManager("v", 0.55), first);
    EXPECT_EQ(cache->usedBytes(), frameBytes);

    // A key one microsecond away is never substituted.
    std::shared_ptr<QKPixelData> next = cache->getDataFromManager("v", 0.550001);
    ASSERT_TRUE(next);
    EXPECT_NE(next, first);
    EXPECT_EQ(bytes(next), direct[1].pixels);
    // Both times fall within the same video frame, yet each key holds a copy of its own, so the
    // used bytes double to 153600.
    EXPECT_EQ(loadedKeys(entry), (std::vector<int64_t>{550000, 550001}));
    EXPECT_EQ(cache->usedBytes(), 2 * frameBytes);
}

TEST(SourceCacheLoad, LongVideoTimesKeepTheirOwnFrames) {
    CacheScene scene;
    SourceManager* cache = scene.cache();
    const std::string video = CacheTest::fixture("long.mp4");
    fileSource(scene, "long", video);
    SourceData* entry = cache->sourceData("long");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->valid);
    EXPECT_NEAR(entry->duration, 6000.0, 1.0);
    // The second time is the first plus 2^32 microseconds: 32-bit keys
    // would take one for the other.
    const std::vector<double> times = {1000.5, 1000.5 + 4294.967296, 2500.25};
    // The frames of this video lie far apart: 1000.5 s shows the frame at 1000 s, and 5295.467296
    // s shows the one at 5000 s.
    const std::vector<double> shown = {1000.0, 5000.0, 2000.0};
    const std::vector<CacheTest::Direct> direct = CacheTest::directVideoFrames(video, times);
    std::vector<std::shared_ptr<QKPixelData>> frames;
    for (size_t i = 0; i < times.size(); ++i) {
        frames.push_back(cache->getDataFromManager("long", times[i]));
        ASSERT_TRUE(frames.back()) << times[i];
        EXPECT_NEAR(frames.back()->time.seconds(), shown[i], 1e-6) << times[i];
        EXPECT_EQ(bytes(frames.back()), direct[i].pixels) << times[i];
    }
    // Shows that the two colliding times really have different pictures; with equal ones the test
    // could not notice a mix-up.
    EXPECT_NE(bytes(frames[0]), bytes(frames[1]));
    // The list comes back in ascending key order, not in the order of the requests. The last key
    // is 1000500000 + 4294967296 = 5295467296.
    EXPECT_EQ(loadedKeys(entry), (std::vector<int64_t>{1000500000, 2500250000, 5295467296}));
    // A second round after all three loads checks that no later frame replaced an earlier one.
    for (size_t i = 0; i < times.size(); ++i) {
        EXPECT_EQ(cache->getDataFromManager("long", times[i]), frames[i]);
    }
}

// For an image sequence the whole part of the time is the file index. Prefetching and synchronous
// loading differ past the end: the first leaves an empty entry, the second falls back to the last
// file.
TEST(SourceCacheLoad, ImageSequenceLookup) {
    CacheScene scene;
    SourceManager* cache = scene.cache();
    CacheTest::fixture("seq4_0.png");
    const std::vector<std::string> seq = CacheTest::files("seq4_%d.png", 5);
    new AVSource("seq", scene.manager(), seq, 0.0);
    SourceData* entry = cache->sourceData("seq");
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->kind, SourceData::kKindImageSequence);

    // Prefetched: 3.5 is file number 3; a number past the last file decodes
    // nothing.
    cache->loadSource(entry, {3500000, 7000000});
    EXPECT_EQ(loadedKeys(entry), std::vector<int64_t>{3500000});
    // The key is present although it is missing from the loaded keys: a placeholder without
    // pixels. count() is used because operator[] would insert the key and make the check
    // meaningless.
    ASSERT_EQ(entry->frames.count(7000000), 1u);
    std::shared_ptr<QKPixelData> three = entry->frames[3500000];
    const CacheTest::Direct file3 = CacheTest::directImage(seq[3]);
    EXPECT_EQ(CacheTest::bytesOf(*three), file3.pixels);
    EXPECT_EQ(CacheTest::bytesOf(*three), CacheTest::ffmpegBgraBottomUp(seq[3]));
    EXPECT_TRUE(three->bottomUp);
    EXPECT_DOUBLE_EQ(three->time.seconds(), 3.5);
    EXPECT_EQ(cache->getDataFromManager("seq", 3.5), three);
    // Neighbouring files must differ, or the checks above could not tell index 3 from index 2.
    EXPECT_NE(CacheTest::directImage(seq[2]).pixels, file3.pixels);

    // Synchronously, past the last file: the last file, under the asked key.
    std::shared_ptr<QKPixelData> late = cache->getDataFromManager("seq", 99);
    ASSERT_TRUE(late);
    EXPECT_EQ(CacheTest::bytesOf(*late), CacheTest::ffmpegBgraBottomUp(seq[4]));
    EXPECT_EQ(entry->frames[99000000], late);
    // The empty entry the prefetch left is filled in place.
    std::shared_ptr<QKPixelData> empty = entry->frames[7000000];
    // The pointer taken before the call must be the one returned, so anyone already holding the
    // placeholder sees it become loaded.
    EXPECT_EQ(cache->getDataFromManager("seq", 7), empty);
    EXPECT_TRUE(empty->loaded);
    EXPECT_EQ(CacheTest::bytesOf(*empty), CacheTest::bytesOf(*late));
    // Three loaded frames of 24 x 16 x 4 = 1536 bytes: times 3.5, 99 and 7. The last two show the
    // same file but are counted separately.
    EXPECT_EQ(cache->usedBytes(), 3 * 24 * 16 * 4);
}

TEST(SourceCacheLoad, LongImageSequenceKeys) {
    CacheScene scene;
    SourceManager* cache = scene.cache();
    const std::vector<std::string>& many = CacheTest::manyFiles();
    new AVSource("many", scene.manager(), many, 0.0);
    SourceData* entry = cache->sourceData("many");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(cache->cacheKey("many"), many[0] + "2200");
    // Index x 1,000,000 passes 2^31 from index 2148 on.
    for (int index : {2150, 2199}) {
        std::shared_ptr<QKPixelData> frame = cache->getDataFromManager("many", index);
        ASSERT_TRUE(frame) << index;
        EXPECT_EQ(CacheTest::bytesOf(*frame), CacheTest::directImage(many[index]).pixels) << index;
        // The index is widened before multiplying, since 2150 x 1,000,000 does not fit in a 32-bit
        // int.
        EXPECT_EQ(entry->frames.count(static_cast<int64_t>(index) * 1000000), 1u);
    }
    EXPECT_NE(CacheTest::bytesOf(*cache->getDataFromManager("many", 2150)),
              CacheTest::bytesOf(*cache->getDataFromManager("many", 2199)));
    cache->loadSource(entry, {2160000000LL, 2150000000LL});
    // Index 2199 was loaded above but is gone now: after loadSource the entry holds the frames of
    // the requested list and drops the others. The keys were passed in descending order and are
    // reported ascending.
    EXPECT_EQ(loadedKeys(entry), (std::vector<int64_t>{2150000000LL, 2160000000LL}));
    EXPECT_EQ(CacheTest::bytesOf(*entry->frames[2160000000LL]), CacheTest::ffmpegBgraBottomUp(many[2160]));
}

// Compares cached GIF frames with a direct read at the same times, then a still loaded from a path
// with the same still loaded from memory. Row order differs by kind: GIF frames are top row first,
// stills bottom row first.
TEST(SourceCacheLoad, GifAndStillsFromTheCache) {
    CacheScene scene;
    SourceManager* cache = scene.cache();
    const std::string gif = SourceTest::fixture("anim.gif");
    fileSource(scene, "g", gif);
    const std::vector<double> times = {0.0, 0.15, 0.35, 0.95};
    const std::vector<CacheTest::Direct> direct = CacheTest::directGifFrames(gif, times);
    for (size_t i = 0; i < times.size(); ++i) {
        std::shared_ptr<QKPixelData> frame = cache->getDataFromManager("g", times[i]);
        ASSERT_TRUE(frame) << times[i];
        EXPECT_EQ(bytes(frame), direct[i].pixels) << times[i];
        EXPECT_DOUBLE_EQ(frame->time.seconds(), direct[i].seconds);
        EXPECT_FALSE(frame->bottomUp);
    }
    // Guards against a GIF whose frames all look alike, which would let the loop above pass with
    // the wrong frame.
    EXPECT_NE(bytes(cache->getDataFromManager("g", 0.0)), bytes(cache->getDataFromManager("g", 0.95)));

    const std::string still = SourceTest::fixture("still.png");
    fileSource(scene, "s", still);
    std::shared_ptr<QKPixelData> image = cache->getDataFromManager("s", 0.0);
    ASSERT_TRUE(image);
    EXPECT_EQ(bytes(image), CacheTest::ffmpegBgraBottomUp(still));
    EXPECT_TRUE(image->bottomUp);
    EXPECT_DOUBLE_EQ(image->time.seconds(), 0.0);
    EXPECT_DOUBLE_EQ(image->time.fps(), 30.0);

    const std::string png = readAll(still);
    new AVSource("m", scene.manager(), reinterpret_cast<const unsigned char*>(png.data()),
                 static_cast<unsigned long>(png.size()));
    // The in-memory image has an entry of its own, yet its pixels must equal those from the file,
    // row order included.
    EXPECT_EQ(bytes(cache->getDataFromManager("m", 0.0)), bytes(image));
}

// Two sources share one entry holding two frames. Removing the first source must leave the frames
// alone; removing the second frees the frames and the decoder but keeps the entry object.
TEST(SourceCacheEntries, LastSourceLeavingUnloadsTheEntry) {
    CacheScene scene;
    SourceManager* cache = scene.cache();
    const std::string video = ProviderTest::fixture("a.mp4");
    fileSource(scene, "v1", video);
    fileSource(scene, "v2", video);
    SourceData* entry = cache->sourceData("v1");
    ASSERT_EQ(entry, cache->sourceData("v2"));
    std::shared_ptr<QKPixelData> held = cache->getDataFromManager("v1", 0.3);
    ASSERT_TRUE(cache->getDataFromManager("v2", 0.7));
    const long long used = cache->usedBytes();
    EXPECT_EQ(used, 2 * 160 * 120 * 4);
    // The synchronous decoder was created by the loads above, so its absence after the last
    // deletion is a real change.
    EXPECT_NE(entry->syncDecoder, nullptr);

    cache->deleteSource("v1");
    EXPECT_EQ(cache->cacheKey("v1"), "");
    // The frame at 0.3 s was asked for through v1, but frames belong to the entry and not to the
    // source, so it stays while v2 remains.
    EXPECT_EQ(entry->keys.count("v1"), 0u);
    EXPECT_EQ(entry->keys.count("v2"), 1u);
    EXPECT_EQ(cache->usedBytes(), used);
    EXPECT_EQ(loadedKeys(entry).size(), 2u);

    cache->deleteSource("v2");
    EXPECT_EQ(cache->usedBytes(), 0);
    // Reading through the old pointer is valid because the entry outlives its last source. Its
    // frames are released, which also brings the used bytes back to 0.
    EXPECT_TRUE(entry->frames.empty());
    EXPECT_EQ(entry->syncDecoder, nullptr);
    // A frame handed out lives on with its holder.
    ASSERT_TRUE(held->pixels);
    EXPECT_EQ(CacheTest::bytesOf(*held), CacheTest::directVideoFrames(video, {0.3})[0].pixels);

    // The entry is kept and reused by the next source of the media.
    fileSource(scene, "v3", video);
    EXPECT_EQ(cache->sourceData("v3"), entry);
    EXPECT_EQ(entry->keys.size(), 1u);
}

// Changing the file of a live source registers it again under the new path. The name s then leads
// to the new entry, and the old one loses it from its key set.
TEST(SourceCacheEntries, ReplacedFileMovesTheSourceToAnotherEntry) {
    CacheScene scene;
    SourceManager* cache = scene.cache();
    AVSource* source = fileSource(scene, "s", SourceTest::fixture("still.png"));
    SourceData* png = cache->sourceData("s");
    ASSERT_TRUE(cache->getDataFromManager("s", 0));
    source->setMainMediaFile(SourceTest::fixture("still.jpg"));
    SourceData* jpg = cache->sourceData("s");
    ASSERT_NE(jpg, nullptr);
    EXPECT_NE(jpg, png);
    // The source must report the size of the new picture, 36x20, not the 40x30 of the one it
    // replaced.
    EXPECT_EQ(source->width(false), 36);
    EXPECT_EQ(source->height(false), 20);
    EXPECT_TRUE(png->keys.empty());
    // The old entry is not unloaded by the move.
    EXPECT_EQ(loadedKeys(png), std::vector<int64_t>{0});
}

// A rotated video is described twice: the entry keeps the decoded size, 48x32, while the sources
// report the displayed size. Turns of 90 and 270 degrees swap the sides; 180 degrees needs the
// rotation pass but leaves the size alone.
TEST(SourceCacheEntries, SourcesTakeSizeAndRotationFromTheEntry) {
    struct Case {
        std::string file;
        int width;
        int height;
        bool pass;
    };
    const Case cases[] = {
        {"r90.mp4", 32, 48, true},
        {"r180.mp4", 48, 32, true},
        {"r270.mp4", 32, 48, true},
        {"clip.mp4", 48, 32, false},
    };
    for (const Case& c : cases) {
        CacheScene scene;
        AVSource* first = fileSource(scene, "first", SourceTest::fixture(c.file));
        AVSource* second = fileSource(scene, "second", SourceTest::fixture(c.file));
        SourceData* entry = scene.cache()->sourceData("first");
        ASSERT_NE(entry, nullptr) << c.file;
        EXPECT_EQ(first->width(false), c.width) << c.file;
        EXPECT_EQ(first->height(false), c.height) << c.file;
        // The second source finds the entry already made, so this checks that rotation is also
        // applied when nothing new is registered.
        EXPECT_EQ(second->width(false), c.width) << c.file;
        // The entry keeps the size of the decoded frames.
        EXPECT_EQ(entry->width, 48) << c.file;
        EXPECT_EQ(entry->height, 32) << c.file;
        EXPECT_EQ(entry->rotatePass != nullptr, c.pass) << c.file;
        // The pass stays with the entry through unloading; the sources and
        // the entry are destroyed with the scene without freeing it twice.
        first->forceUnload(true);
        second->forceUnload(false);
        EXPECT_EQ(entry->rotatePass != nullptr, c.pass) << c.file;
        EXPECT_TRUE(first->isValid());
    }
}

TEST(SourceCacheEviction, WeightZeroEntriesAreEmptiedAtScheduling) {
    CacheScene scene;
    SourceManager* cache = scene.cache();
    fileSource(scene, "v", ProviderTest::fixture("a.mp4"));
    fileSource(scene, "s", SourceTest::fixture("still.png"));
    // Three video frames and one small still come to 3 x 76800 + 4800 = 235200 bytes, well under
    // the minimum budget of 50 MiB. Emptying them therefore cannot be explained by lack of space.
    for (double t : {0.1, 0.5, 0.9}) {
        ASSERT_TRUE(cache->getDataFromManager("v", t));
    }
    ASSERT_TRUE(cache->getDataFromManager("s", 0));
    EXPECT_GT(cache->usedBytes(), 0);
    // No prediction: every entry weighs 0, far below the budget.
    cache->setPredictMode(kDnAssetTimeSeekPredictNone);
    // Setting the frame index is what starts scheduling. The wait has to come before the checks,
    // because scheduled work may still be running when the call returns.
    cache->setFrameIndex(5);
    ASSERT_TRUE(cache->waitIdle(30));
    EXPECT_EQ(cache->usedBytes(), 0);
    EXPECT_TRUE(cache->sourceData("v")->frames.empty());
    EXPECT_TRUE(cache->sourceData("s")->frames.empty());
    const auto groups = cache->weightGroups();
    // Entries of equal weight are grouped, so the video and the still appear together in a single
    // group of weight 0.
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].first, 0);
    EXPECT_EQ(groups[0].second.size(), 2u);
}

// Checks that media outside the plan cannot block it, even when they hold more than the budget. A
// synchronous load is not refused for lack of room, which is how the test gets above the maximum.
TEST(SourceCacheEviction, BudgetFullOfWeightZeroMediaMakesRoomForThePlan) {
    CacheScene scene(25, 10 * kMiB);
    SourceManager* cache = scene.cache();
    EXPECT_EQ(cache->maxBytes(), 50 * kMiB);
    fileSource(scene, "v", ProviderTest::fixture("a.mp4"));
    fileSource(scene, "big", CacheTest::fixture("big.png"));
    // Frames of the video outside the plan, then a still larger than the
    // whole budget.
    ASSERT_TRUE(cache->getDataFromManager("v", 1.55));
    ASSERT_TRUE(cache->getDataFromManager("v", 1.75));
    ASSERT_TRUE(cache->getDataFromManager("big", 0));
    EXPECT_GT(cache->usedBytes(), cache->maxBytes());

    // The video is shown at frame / 25 seconds from frame 0 on, while the big still is in no plan
    // and so weighs 0.
    scene.manager()->show("v", 0, 100000, [](long f) { return f / 25.0; });
    cache->setFrameIndex(1);
    ASSERT_TRUE(cache->waitIdle(30));
    SourceData* video = cache->sourceData("v");
    EXPECT_TRUE(cache->sourceData("big")->frames.empty());
    // The video keeps exactly the planned frames: those of frames 1 to 5.
    std::vector<int64_t> planned;
    for (long f = 1; f <= 5; ++f) {
        // Repeats the key arithmetic, seconds times 1,000,000 cut to an integer, so that rounding
        // agrees with the cache: frame 1 is 0.04 s and gives 40000.
        planned.push_back(static_cast<int64_t>(f / 25.0 * 1000000.0));
    }
    EXPECT_EQ(std::vector<int64_t>(video->neededTimes.begin(), video->neededTimes.end()), planned);
    // The frames at 1.55 s and 1.75 s are gone although their entry is in use: within a planned
    // entry, frames outside the needed times are dropped too.
    EXPECT_EQ(loadedKeys(video), planned);
    EXPECT_EQ(cache->usedBytes(), static_cast<long long>(planned.size()) * 160 * 120 * 4);
}

// The weight of an entry halves with each frame of distance from the current one. At distance 13
// it is 2^(20 - 13) = 128, just enough to keep this still; at 14 it is 64 and the still is
// dropped.
TEST(SourceCacheEviction, LargeStillSurvivesOnlyWithItsWeight) {
    // 7680 x 4320: m = ceil(33.18 / 3) + 1 = 13, so it needs 2^7 = 128.
    struct Case {
        long distance;  // the still is shown only this far from P
        bool kept;
    };
    const Case cases[] = {{13, true}, {14, false}};
    for (const Case& c : cases) {
        CacheScene scene(25, 50 * kMiB);
        SourceManager* cache = scene.cache();
        fileSource(scene, "huge", CacheTest::fixture("huge.png"));
        std::shared_ptr<QKPixelData> frame = cache->getDataFromManager("huge", 0);
        ASSERT_TRUE(frame);
        // Lets go of the test's own reference, so that the cache alone holds the picture when
        // scheduling decides about it.
        frame.reset();
        EXPECT_EQ(cache->usedBytes(), 7680LL * 4320 * 4);
        // The range is a single frame, 113 or 114, so with the current frame at 100 the weight
        // depends on that one distance.
        scene.manager()->show("huge", 100 + c.distance, 100 + c.distance, [](long) { return 0.0; });
        cache->setFrameIndex(100);
        ASSERT_TRUE(cache->waitIdle(30));
        EXPECT_EQ(cache->sourceData("huge")->weight, int64_t(1) << (20 - c.distance));
        EXPECT_EQ(loadedKeys(cache->sourceData("huge")).size(), c.kept ? 1u : 0u) << c.distance;
        EXPECT_EQ(cache->usedBytes(), c.kept ? 7680LL * 4320 * 4 : 0) << c.distance;
        // A still over 50 MiB is never decoded ahead.
        EXPECT_EQ(cache->sourceData("huge")->frames.count(0), c.kept ? 1u : 0u);
    }
}
