// Prediction and loading of the decoded-frame cache: the window of each
// mode, weights and needed times, the frame records, prefetch tasks and
// their stops, and prefetched frames against direct decodes. Tests whose
// names contain "Tsan" also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AVSourceScene.h"
#include "CacheFixtures.h"
#include "Media/AVSource.h"
#include "Media/SourceManager.h"
#include "Media/VideoSequenceData.h"
#include "Media/VideoSequenceDelegate.h"
#include "ProviderFixtures.h"

using namespace Orvanta::Core;
using namespace std::chrono_literals;
using CacheTest::CacheScene;
using CacheTest::loadedKeys;
using CacheTest::PlanManager;

namespace {

// Drives the frame cache through scripted scenes and compares what it plans, loads and hands out
// with values worked out here. A typical test creates sources, tells the manager at which frames
// they show and at what media time, then moves the playhead. That move makes the cache ask the
// manager about a window of frames, weigh each medium and queue prefetch work. The manager's list
// of asked frames reveals the window; the entry found by a source's name holds weight, needed
// times and frames. Times are compared as whole microseconds, cut off rather than rounded. Before
// pixels or loaded keys are compared, the decoding work has to have finished.
int64_t key(double seconds) {
    return static_cast<int64_t>(seconds * 1000000.0);
}

// Keeps the order in which the entry iterates its times. The callers compare with ascending lists,
// so the order is checked along with the values.
std::vector<int64_t> needed(const SourceData* entry) {
    return std::vector<int64_t>(entry->neededTimes.begin(), entry->neededTimes.end());
}

// Both ends are included and their order gives the direction: range(100, 81) is 20 frames counting
// down. Equal ends give a single frame, so the result is never empty.
std::vector<long> range(long first, long last) {
    std::vector<long> frames;
    const long step = first <= last ? 1 : -1;
    for (long f = first;; f += step) {
        frames.push_back(f);
        if (f == last) {
            break;
        }
    }
    return frames;
}

std::vector<long> join(std::vector<long> a, const std::vector<long>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A null frame gives an empty vector, so a missing frame shows up as a failed comparison with real
// pixels instead of a null dereference.
std::vector<uint8_t> bytes(const std::shared_ptr<QKPixelData>& frame) {
    return frame ? CacheTest::bytesOf(*frame) : std::vector<uint8_t>();
}

// A gate a worker waits at (bounded); it opens at the latest when the test
// lets go of it.
class Gate {
public:
    ~Gate() { open(); }
    // Opening is final: mOpen is not set back, so whoever arrives later passes without waiting.
    void open() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mOpen = true;
        }
        mCv.notify_all();
    }
    // The result of the bounded wait is ignored on purpose of progress: after 20 s the caller goes
    // on even if the gate is still shut, so a failing test cannot block a worker for good.
    void pass() {
        std::unique_lock<std::mutex> lock(mMutex);
        // Counts arrivals and is not lowered when a worker leaves, so waitForWaiting also sees
        // workers that have already gone through.
        ++mWaiting;
        // Workers and the test wait on the same condition variable with different predicates, so
        // everyone is woken and checks its own.
        mCv.notify_all();
        mCv.wait_for(lock, 20s, [this]() { return mOpen; });
    }
    // Returns false if fewer than count callers arrived within the bound. A true result means they
    // have entered pass(), which lets a test rely on them being held while the gate is shut.
    bool waitForWaiting(int count) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mCv.wait_for(lock, 20s, [&]() { return mWaiting >= count; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mCv;
    bool mOpen = false;
    int mWaiting = 0;
};

// Holds the reader of the sequence at the gate when it moves to `held`.
class HoldingDelegate : public VideoSequenceDelegate {
public:
    // The path is kept as a copy but the gate by reference, so the gate has to outlive the
    // delegate.
    HoldingDelegate(std::string held, Gate& gate) : mHeld(std::move(held)), mGate(gate) {}
    // Blocks the calling thread, which is how a test stops a decode exactly at the change from one
    // file to the next. Other paths pass straight through.
    bool fileUsed(const std::string& path, double) override {
        if (path == mHeld) {
            mGate.pass();
        }
        return true;
    }
    void fileUnused(const std::string&) override {}
    void unusedAll() override {}

private:
    std::string mHeld;
    Gate& mGate;
};

}  // namespace

TEST(SourcePlan, WindowWeightsAndNeededTimes) {
    // One prediction mode with a playhead, a predicted frame and the span in which the video
    // shows, both ends included. Weight and needed times are not listed but computed from these
    // below.
    struct Case {
        const char* name;
        DnAssetTimeSeekPredictMode mode;
        long current;
        long predicted;
        long visibleFrom;
        long visibleTo;
        std::vector<long> frames;  // the frames visited, in order
    };
    // The windows differ in length and in how far they reach behind the prediction. Forward takes
    // 20 frames from 100 on, slow forward starts 3 frames back (97 to 116), and fast forward takes
    // 10 (97 to 106); the backward modes mirror this. A playhead outside the window is visited
    // first, so a prediction of 110 gives 100 and then 107 to 116.
    const Case cases[] = {
        {"forward", kDnAssetTimeSeekPredictForward, 100, 100, 0, 100000, range(100, 119)},
        {"forward, shown later", kDnAssetTimeSeekPredictForward, 100, 100, 110, 115, range(100, 119)},
        {"slow forward", kDnAssetTimeSeekPredictSlowForward, 100, 100, 0, 100000, range(97, 116)},
        {"fast forward", kDnAssetTimeSeekPredictFastForward, 100, 100, 0, 100000, range(97, 106)},
        {"backward", kDnAssetTimeSeekPredictBackward, 100, 100, 0, 100000, range(100, 81)},
        {"slow backward", kDnAssetTimeSeekPredictSlowBackward, 100, 100, 0, 100000, range(103, 84)},
        {"fast backward", kDnAssetTimeSeekPredictFastBackward, 100, 100, 0, 100000, range(103, 94)},
        {"none", kDnAssetTimeSeekPredictNone, 100, 100, 0, 100000, {}},
        {"fast forward, predicted ahead", kDnAssetTimeSeekPredictFastForward, 100, 110, 0, 100000,
         join({100}, range(107, 116))},
        {"forward, predicted far ahead", kDnAssetTimeSeekPredictForward, 100, 130, 0, 100000,
         join({100}, range(130, 149))},
    };
    const double fps = 25;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CacheScene scene(fps);
        SourceManager* cache = scene.cache();
        new AVSource("v", scene.manager(), ProviderTest::fixture("a.mp4"), 0.0);
        new AVSource("s", scene.manager(), SourceTest::fixture("still.png"), 0.0);
        // Media time differs from frame / fps: at 25 fps frame 100 would be 4 s, but here it is 2
        // s. The needed times must therefore come from the manager's answer.
        auto time = [](long f) { return f / 50.0; };
        scene.manager()->show("v", c.visibleFrom, c.visibleTo, time);
        // Set before the playhead moves, because a new mode takes effect at the next planning and
        // does not start one.
        cache->setPredictMode(c.mode);
        scene.manager()->asked.clear();
        cache->setFrameIndex(c.current);
        // Moving the playhead also sets the prediction to the same frame, so the prediction has to
        // follow it. The list is cleared again because the first move has already asked for its
        // own window.
        if (c.predicted != c.current) {
            scene.manager()->asked.clear();
            cache->setPredictIndex(c.predicted);
        }
        EXPECT_EQ(cache->currentFrameIndex(), c.current);
        EXPECT_EQ(cache->predictIndex(), c.predicted);
        std::vector<long> asked(scene.manager()->asked.begin(), scene.manager()->asked.end());
        EXPECT_EQ(asked, c.frames);

        int64_t weight = 0;
        std::set<int64_t> keys;
        for (size_t n = 0; n < c.frames.size(); ++n) {
            const long f = c.frames[n];
            // Skipped frames still use up their place n in the order. In "shown later" the first
            // shown frame, 110, is at n = 10, so no time is needed although the weight is not 0.
            if (f < c.visibleFrom || f > c.visibleTo) {
                continue;
            }
            // The distance counts from the predicted frame, not the playhead. Each step halves the
            // share: frames 100 to 119 add 2^20 down to 2^1, together 2097150, and frames 110 to
            // 115 add 2^10 down to 2^5, together 2016.
            const long d = std::labs(c.predicted - f);
            // Beyond 20 frames the shift would be negative. With the prediction at 130, frame 100
            // is 30 away and adds nothing, yet its time is still needed because it is visited
            // first.
            if (d <= 20) {
                weight += int64_t(1) << (20 - d);
            }
            // Needed times come from the first five frames visited. The set sorts them, which
            // matters for the backward modes, where later visits have smaller times.
            if (n < 5) {
                keys.insert(key(time(f)));
            }
        }
        SourceData* video = cache->sourceData("v");
        EXPECT_EQ(video->weight, weight);
        EXPECT_EQ(needed(video), std::vector<int64_t>(keys.begin(), keys.end()));
        // A medium that no frame shows weighs 0.
        EXPECT_EQ(cache->sourceData("s")->weight, 0);
        const auto groups = cache->weightGroups();
        ASSERT_FALSE(groups.empty());
        // Strictly falling weights also mean that no weight has two groups, which the lookup below
        // relies on when it stops at the first match.
        for (size_t i = 1; i < groups.size(); ++i) {
            EXPECT_GT(groups[i - 1].first, groups[i].first);
        }
        auto holds = [&](int64_t w, SourceData* entry) {
            for (const auto& group : groups) {
                if (group.first == w) {
                    return std::find(group.second.begin(), group.second.end(), entry) != group.second.end();
                }
            }
            return false;
        };
        // In mode "none" the video weighs 0 as well, so both checks then look into the same group.
        EXPECT_TRUE(holds(weight, video));
        EXPECT_TRUE(holds(0, cache->sourceData("s")));
        EXPECT_TRUE(cache->waitIdle(30));
    }
}

TEST(SourcePlan, SourcesSharingAMediumAddTheirWeightsAndTimes) {
    CacheScene scene;
    SourceManager* cache = scene.cache();
    new AVSource("v1", scene.manager(), ProviderTest::fixture("a.mp4"), 0.0);
    new AVSource("v2", scene.manager(), ProviderTest::fixture("a.mp4"), 0.0);
    // v1 at the frame's own time, v2 one second later; both shown at P only.
    scene.manager()->show("v1", 10, 10, [](long f) { return f / 25.0; });
    // v2 is one medium with v1, so at frame 10 the shared entry needs two times, 0.4 s and 1.4 s,
    // and gets the full weight twice.
    scene.manager()->show("v2", 10, 10, [](long f) { return f / 25.0 + 1.0; });
    // Duplicate times collapse.
    scene.manager()->show("v2", 11, 12, [](long) { return 0.5; });
    cache->setFrameIndex(10);
    SourceData* entry = cache->sourceData("v1");
    // Frame 10 counts once for each source (2 * 2^20); frames 11 and 12 add 2^19 and 2^18 through
    // v2, 2883584 in all. Weight adds up per frame even where the time is the same, while 0.5 s is
    // listed once.
    EXPECT_EQ(entry->weight, (int64_t(1) << 20) * 2 + (int64_t(1) << 19) + (int64_t(1) << 18));
    EXPECT_EQ(needed(entry), (std::vector<int64_t>{key(0.4), key(0.5), key(1.4)}));
    EXPECT_TRUE(cache->waitIdle(30));
}

TEST(SourcePlan, IndexSettersPlanOnlyOnChange) {
    CacheScene scene;
    SourceManager* cache = scene.cache();
    PlanManager* manager = scene.manager();
    manager->asked.clear();
    // The playhead starts at 0, so this is no change and asks nothing.
    cache->setFrameIndex(0);
    EXPECT_TRUE(manager->asked.empty());
    cache->setFrameIndex(7);
    EXPECT_EQ(manager->asked.size(), 20u);
    cache->setPredictIndex(12);
    // 21 more: the playhead 7 lies outside the window of 12 to 31 and is asked in addition to its
    // 20 frames.
    EXPECT_EQ(manager->asked.size(), 41u);
    cache->setPredictIndex(12);
    EXPECT_EQ(manager->asked.size(), 41u);
    // The mode counts from the next planning on.
    cache->setPredictMode(kDnAssetTimeSeekPredictFastBackward);
    EXPECT_EQ(manager->asked.size(), 41u);
    manager->asked.clear();
    cache->setFrameIndex(8);
    // The playhead move has dropped the earlier prediction of 12, so the fast backward window runs
    // from 3 frames above 8 to 6 below it.
    EXPECT_EQ(cache->predictIndex(), 8);
    EXPECT_EQ(manager->asked, (std::vector<long>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2}));
}

TEST(SourcePlan, FrameRecordsWithoutRealTimeRequests) {
    CacheScene scene;
    SourceManager* cache = scene.cache();
    PlanManager* manager = scene.manager();
    new AVSource("v", scene.manager(), ProviderTest::fixture("a.mp4"), 0.0);
    manager->show("v", 0, 100000, [](long f) { return f / 25.0; });

    // Real-time requests (the default) ask the composition every time.
    cache->timeChanged();
    // Cleared after timeChanged(), so that whatever that call may ask does not count.
    manager->asked.clear();
    cache->setFrameIndex(10);
    cache->setFrameIndex(11);
    // Two windows of 20, although frames 11 to 29 are in both.
    EXPECT_EQ(manager->asked.size(), 40u);

    cache->setRequestRealTime(false);
    manager->asked.clear();
    cache->setFrameIndex(12);
    // The whole window is asked again: the requests made in real-time mode do not serve as
    // records.
    EXPECT_EQ(manager->asked, range(12, 31));
    manager->asked.clear();
    cache->setFrameIndex(13);
    // Frames 13 to 31 are answered from their records; 32 is the one frame new to the window.
    EXPECT_EQ(manager->asked, std::vector<long>{32});
    // Twenty records are kept, the least recently used go: 12 was dropped.
    manager->asked.clear();
    cache->setFrameIndex(12);
    // Frame 13 is by now the record used longest ago, yet it and the rest up to 31 must still
    // answer during this planning while 12 is added.
    EXPECT_EQ(manager->asked, std::vector<long>{12});
    // The recorded times still give the weights.
    EXPECT_EQ(needed(cache->sourceData("v")),
              (std::vector<int64_t>{key(12 / 25.0), key(13 / 25.0), key(14 / 25.0), key(15 / 25.0),
                                    key(16 / 25.0)}));
    // Makes the records useless, so the next move asks for all 20 frames, including those recorded
    // a moment ago.
    cache->timeChanged();
    manager->asked.clear();
    cache->setFrameIndex(13);
    EXPECT_EQ(manager->asked, range(13, 32));
    EXPECT_TRUE(cache->waitIdle(30));
}

// Runs loadSource on a thread of its own, stops it at the file change, moves the playhead
// meanwhile and checks how far it still gets.
TEST(SourcePlanTsan, VideoTaskStopsOncePlayheadRunsAhead) {
    struct Case {
        long movedTo;
        std::vector<int64_t> loaded;
        std::vector<int64_t> listed;
    };
    // The first file covers 2 s, so the first three times fall into it and 2000000 is the first to
    // need the second file.
    const std::list<int64_t> times = {0, 500000, 1000000, 2000000, 2500000, 3000000};
    const Case cases[] = {
        // Five frames ahead of the task's start: it goes on.
        {15,
         {0, 500000, 1000000, 2000000, 2500000, 3000000},
         {0, 500000, 1000000, 2000000, 2500000, 3000000}},
        // Six: it finishes the frame in hand, lists the next and stops.
        {16, {0, 500000, 1000000, 2000000}, {0, 500000, 1000000, 2000000, 2500000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movedTo);
        // Declared before the scene, which uses them until it is gone.
        const std::string second = ProviderTest::fixture("b.mp4");
        // One gate stops the task under test, the other keeps the pool's workers occupied; they
        // open at different moments.
        Gate held;
        HoldingDelegate delegate(second, held);
        Gate busy;
        CacheScene scene;
        SourceManager* cache = scene.cache();
        VideoSequenceData sequence;
        sequence.width = 160;
        sequence.height = 120;
        sequence.fps = 10;
        sequence.list = {{ProviderTest::fixture("a.mp4"), 2.0}, {second, 3.0}};
        new AVSource("vs", scene.manager(), sequence, &delegate);
        SourceData* entry = cache->sourceData("vs");
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->valid);
        // The medium stays planned, so that moving the playhead evicts
        // nothing; the pool's workers are kept busy, so that only the task
        // under test decodes.
        scene.manager()->show("vs", 0, 100000, [](long) { return 4.0; });
        // Started before the blocking tasks go in, so that the three workers can pick them up.
        cache->pool().start();
        for (int i = 0; i < 3; ++i) {
            cache->pool().addTask(PriorityTask(kTaskPriorityHighest, [&busy]() { busy.pass(); }));
        }
        // All three workers must be held before the playhead moves, or the prefetch queued by that
        // move could start decoding.
        ASSERT_TRUE(busy.waitForWaiting(3));
        // Gives the task its starting playhead, 10, against which the later move to 15 or 16 is
        // measured. It has to come before the thread starts.
        cache->setFrameIndex(10);

        std::thread task([&]() { cache->loadSource(entry, times); });
        // The task reaches the second file with the first three frames done.
        ASSERT_TRUE(held.waitForWaiting(1));
        // The move happens while the task is held with the frame at 2 s in hand, so the task meets
        // the new playhead at a known point.
        cache->setFrameIndex(c.movedTo);
        held.open();
        // The frames are read without a lock below, so the task has to be finished first.
        task.join();
        EXPECT_FALSE(entry->loading.load());
        EXPECT_EQ(loadedKeys(entry), c.loaded);
        std::vector<int64_t> listed;
        // Listed entries include those without pixels. After a move to 16 the frame at 2.5 s is
        // listed but not loaded, which is how the two expectations differ.
        for (const auto& frame : entry->frames) {
            listed.push_back(frame.first);
        }
        EXPECT_EQ(listed, c.listed);
        // Drops the queued prefetch before the workers are released. Otherwise they could load the
        // frame at 4 s and change the byte count.
        cache->pool().removeAllTask();
        busy.open();
        EXPECT_TRUE(cache->waitIdle(30));
        // Bytes count for loaded frames alone, 76800 each: 460800 for six, 307200 for four, and
        // nothing for the one merely listed.
        EXPECT_EQ(cache->usedBytes(), static_cast<long long>(c.loaded.size()) * 160 * 120 * 4);
    }
}

TEST(SourcePlanTsan, PrefetchedFramesEqualDirectDecodes) {
    CacheScene scene(25);
    SourceManager* cache = scene.cache();
    const std::string video = ProviderTest::fixture("a.mp4");
    const std::string gif = SourceTest::fixture("anim.gif");
    CacheTest::fixture("seq4_0.png");
    const std::vector<std::string> seq = CacheTest::files("seq4_%d.png", 5);
    new AVSource("v", scene.manager(), video, 0.0);
    new AVSource("g", scene.manager(), gif, 0.0);
    new AVSource("seq", scene.manager(), seq, 0.0);
    new AVSource("s", scene.manager(), SourceTest::fixture("still.png"), 0.0);
    // Video and GIF at 0.13 s a frame from 0.05 s, the sequence one index a
    // frame, the still everywhere.
    auto mediaTime = [](long f) { return 0.05 + f * 0.13; };
    scene.manager()->show("v", 0, 100000, mediaTime);
    scene.manager()->show("g", 0, 100000, [&](long f) { return mediaTime(f) - 0.05; });
    scene.manager()->show("seq", 0, 100000, [](long f) { return static_cast<double>(f % 5); });
    scene.manager()->show("s", 0, 100000, [](long) { return 0.0; });
    // Frame 1 rather than 0, since the playhead starts at 0 and setting it there would plan
    // nothing.
    cache->setFrameIndex(1);
    ASSERT_TRUE(cache->waitIdle(60));

    std::vector<double> videoTimes;
    std::vector<double> gifTimes;
    for (long f = 1; f <= 5; ++f) {
        // Passes the time through the microsecond key, so the direct decode is asked for the same
        // cut-off time the cache uses.
        videoTimes.push_back(key(mediaTime(f)) / 1000000.0);
        gifTimes.push_back(key(mediaTime(f) - 0.05) / 1000000.0);
    }
    SourceData* v = cache->sourceData("v");
    SourceData* g = cache->sourceData("g");
    SourceData* q = cache->sourceData("seq");
    SourceData* s = cache->sourceData("s");
    EXPECT_EQ(loadedKeys(v), needed(v));
    EXPECT_EQ(loadedKeys(v).size(), 5u);
    EXPECT_EQ(loadedKeys(g), needed(g));
    // Frames 1 to 5 ask for indexes 1, 2, 3, 4 and 0. An index is treated as seconds, so index 4
    // has the key 4000000.
    EXPECT_EQ(loadedKeys(q), (std::vector<int64_t>{0, 1000000, 2000000, 3000000, 4000000}));
    // Five frames need the still at the same time, so it is decoded and kept once.
    EXPECT_EQ(loadedKeys(s), std::vector<int64_t>{0});

    const std::vector<CacheTest::Direct> directVideo = CacheTest::directVideoFrames(video, videoTimes);
    const ProviderTest::DecodedFrames& reference = ProviderTest::decoded("a.mp4");
    for (size_t i = 0; i < videoTimes.size(); ++i) {
        std::shared_ptr<QKPixelData> frame = v->frames[key(videoTimes[i])];
        // Looking up a missing key gives a null frame, so this stops the test before the frame is
        // used.
        ASSERT_TRUE(frame && frame->loaded) << videoTimes[i];
        EXPECT_EQ(bytes(frame), directVideo[i].pixels) << videoTimes[i];
        EXPECT_DOUBLE_EQ(frame->time.seconds(), directVideo[i].seconds);
        // The match with the direct decode above is exact; the separate reference decode may
        // differ by one step per byte.
        EXPECT_LE(
            ProviderTest::maxDifference(bytes(frame), reference.frame(reference.showing(videoTimes[i]))), 1);
        // Handed out as the same shared frame.
        EXPECT_EQ(cache->getDataFromManager("v", videoTimes[i]), frame);
    }
    const std::vector<CacheTest::Direct> directGif = CacheTest::directGifFrames(gif, gifTimes);
    for (size_t i = 0; i < gifTimes.size(); ++i) {
        std::shared_ptr<QKPixelData> frame = g->frames[key(gifTimes[i])];
        ASSERT_TRUE(frame && frame->loaded) << gifTimes[i];
        EXPECT_EQ(bytes(frame), directGif[i].pixels) << gifTimes[i];
    }
    for (int index = 0; index < 5; ++index) {
        std::shared_ptr<QKPixelData> frame = q->frames[index * 1000000LL];
        ASSERT_TRUE(frame && frame->loaded) << index;
        EXPECT_EQ(bytes(frame), CacheTest::directImage(seq[index]).pixels) << index;
        EXPECT_EQ(bytes(frame), CacheTest::ffmpegBgraBottomUp(seq[index])) << index;
    }
    EXPECT_EQ(bytes(s->frames[0]), CacheTest::ffmpegBgraBottomUp(SourceTest::fixture("still.png")));
}

// Plays 61 frames as a renderer would, fetching the shown media and then moving on, while the pool
// prefetches and evicts alongside.
TEST(SourcePlanTsan, DrawLoopWithPrefetchAndEviction) {
    CacheScene scene(25);
    SourceManager* cache = scene.cache();
    PlanManager* manager = scene.manager();
    const std::string a = ProviderTest::fixture("a.mp4");
    const std::string b = ProviderTest::fixture("b.mp4");
    const std::string gif = SourceTest::fixture("anim.gif");
    CacheTest::fixture("seq4_0.png");
    const std::vector<std::string> seq = CacheTest::files("seq4_%d.png", 5);
    new AVSource("a", manager, a, 0.0);
    // Shares the file of "a" but runs backwards, from 1.9 s at frame 20 to 0.74 s at frame 49, so
    // for frames 20 to 30 one entry serves two directions.
    new AVSource("a2", manager, a, 0.0);
    new AVSource("b", manager, b, 0.0);
    new AVSource("g", manager, gif, 0.0);
    new AVSource("seq", manager, seq, 0.0);
    struct Shown {
        std::string key;
        long first;
        long last;
        std::function<double(long)> time;
    };
    // Sources come and go, so that entries fall to weight 0 and are evicted
    // while workers decode.
    const std::vector<Shown> shown = {
        {"a", 0, 30, [](long f) { return f / 25.0; }},
        {"a2", 20, 49, [](long f) { return 1.9 - (f - 20) / 25.0; }},
        {"b", 15, 60, [](long f) { return (f - 15) / 25.0; }},
        {"g", 0, 60, [](long f) { return (f % 25) / 25.0; }},
        {"seq", 10, 35, [](long f) { return static_cast<double>(f % 5); }},
    };
    for (const Shown& s : shown) {
        manager->show(s.key, s.first, s.last, s.time);
    }
    std::map<std::string, std::vector<std::pair<double, std::shared_ptr<QKPixelData>>>> sampled;
    for (long f = 0; f <= 60; ++f) {
        for (const Shown& s : shown) {
            if (f < s.first || f > s.last) {
                continue;
            }
            const double t = s.time(f);
            // Prefetch may or may not have reached this time; either way the call has to return a
            // loaded frame.
            std::shared_ptr<QKPixelData> frame = cache->getDataFromManager(s.key, t);
            ASSERT_TRUE(frame) << s.key << " at frame " << f;
            EXPECT_TRUE(frame->loaded);
            // Keeps a share in every seventh frame, so its pixels can be compared at the end even
            // if the cache has evicted it by then.
            if (f % 7 == 0) {
                sampled[s.key].emplace_back(t, frame);
            }
        }
        cache->setFrameIndex(f + 1);
        // Checked after each move with workers possibly still decoding, so the limit has to hold
        // during the run and not just at rest.
        EXPECT_LE(cache->usedBytes(), cache->maxBytes());
    }
    ASSERT_TRUE(cache->waitIdle(60));
    // What was handed out equals what the providers decode themselves.
    for (const auto& entry : sampled) {
        const std::string& k = entry.first;
        std::vector<double> times;
        for (const auto& sample : entry.second) {
            times.push_back(key(sample.first) / 1000000.0);
        }
        std::vector<CacheTest::Direct> direct;
        if (k == "a" || k == "a2") {
            direct = CacheTest::directVideoFrames(a, times);
        } else if (k == "b") {
            direct = CacheTest::directVideoFrames(b, times);
        } else if (k == "g") {
            direct = CacheTest::directGifFrames(gif, times);
        } else {
            for (double t : times) {
                direct.push_back(CacheTest::directImage(seq[static_cast<size_t>(t)]));
            }
        }
        for (size_t i = 0; i < times.size(); ++i) {
            EXPECT_EQ(bytes(entry.second[i].second), direct[i].pixels) << k << " at " << times[i];
        }
    }
    // Past the end of every source every entry weighs 0: the next
    // scheduling, with no task left running, empties them all.
    cache->setFrameIndex(62);
    ASSERT_TRUE(cache->waitIdle(60));
    // Must reach 0 although the samples still hold frames: the count follows what the cache keeps,
    // not which frames are alive.
    EXPECT_EQ(cache->usedBytes(), 0);
    // "a2" is left out because it shares the entry of "a".
    for (const char* k : {"a", "b", "g", "seq"}) {
        EXPECT_TRUE(cache->sourceData(k)->frames.empty()) << k;
    }
}
