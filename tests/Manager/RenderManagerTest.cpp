// The root composition: validity, its registries with first-wins
// registration and removal, stepping through time, the clean-up of unused
// sources and the draw lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "ManagerFixtures.h"
#include "support/GLTestFixture.h"
#include "Manager/RenderManager.h"
#include "Manager/ReplaceSourceManager.h"
#include "Media/AVSource.h"
#include "Template/Config.h"

using namespace Orvanta::Core;
using ManagerTest::plainConfig;

namespace {

// Puts a new layer on the composition and points it at a source by key. The clean-up test uses it
// to make a source count as shown, and registers each key before calling it.
RenderAVLayer* showSource(RenderComp* comp, const std::string& key) {
    auto* layer = new RenderAVLayer(comp);
    comp->addLayer(layer, false, GroupLayers);
    layer->setSourceID(key, true);
    return layer;
}

}  // namespace

namespace {

class RootComposition : public TestUtil::GLTestFixture {};

}  // namespace

TEST_F(RootComposition, ZeroSizeOrFrameRateMakesAnInvalidManager) {
    struct Row {
        int width;
        int height;
        double fps;
    };
    // Each row spoils one value and leaves the other two usable, so a check missing for one of
    // them fails in its own row.
    const Row rows[] = {{0, 48, 25}, {64, 0, 25}, {64, 48, 0}, {64, 48, -5}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height) + "@" +
                     std::to_string(row.fps));
        auto config = plainConfig(row.width, row.height, row.fps, 10);
        RenderManager manager(config.get(), context(), false, 0, -1);
        EXPECT_FALSE(manager.isValid());
        // The end is reported at once, so a loop that steps until the end stops without a single
        // step.
        EXPECT_TRUE(manager.isComeToEnd());
        // The time is recorded and not assumed to be zero: the rule is only that refused steps
        // leave it alone.
        const TimeUnit before = manager.currentLocalTime();
        EXPECT_FALSE(manager.stepForward());
        EXPECT_FALSE(manager.stepBackward());
        EXPECT_EQ(manager.currentLocalTime().frame(), before.frame());

        // Sources and compositions made for it stay unregistered.
        auto* direct = new AVSource("k", &manager, Color(), 4, 4);
        EXPECT_EQ(manager.source("k"), nullptr);
        // On a valid manager, constructing a source registers it. Here that did not happen, so the
        // test still owns the object and has to delete it.
        delete direct;
        auto* comp = new RenderComp(&manager, "c");
        EXPECT_EQ(manager.comp("c"), nullptr);
        // An explicit addComp is refused too, and the false result means that the composition
        // stays with the caller.
        EXPECT_FALSE(manager.addComp(comp));
        delete comp;

        // Every factory makes nothing.
        std::map<std::string, std::string> none;
        EXPECT_EQ(manager.createSolidSource(Color(), 4, 4, "s", "{}"), "");
        EXPECT_EQ(manager.createAVFileSource("x.png", "f", 0, ""), "");
        EXPECT_EQ(manager.createImageSequenceSource({"a.png", "b.png"}, "q", 0, ""), "");
        EXPECT_EQ(manager.createTextureSource(GLTexture(), kColorFormatRGBA, 4, 4, "t"), "");
        EXPECT_EQ(manager.createCustomVideoProviderSource(nullptr, "p", 0), "");
        EXPECT_EQ(manager.createTextSource(std::string("t.json"), false, "x", ""), "");
        EXPECT_EQ(manager.createCompSource(nullptr, "cs", ""), "");
        EXPECT_EQ(manager.createPreComp(4, 4, 10, 25, "pre"), "");
        // 10ul picks the overload that takes a number of frames, and the next call picks the one
        // that takes a TimeUnit. Both need their own check for an invalid manager.
        EXPECT_EQ(manager.createDynamicSourceComp(4, 4, 10ul, kDynamicSourceFit, "dyn"), "");
        EXPECT_EQ(manager.createDynamicSourceComp(4, 4, TimeUnit(1.0, 25.0), kDynamicSourceFit, "dyn"), "");
        EXPECT_EQ(manager.duplicateSource("s"), "");
        EXPECT_EQ(manager.duplicateComp("pre"), "");
        EXPECT_EQ(manager.duplicateCompWithReusedSource("pre", none), "");
        EXPECT_TRUE(RenderManager::loadTemplateAsset(&manager, config.get()).empty());
        EXPECT_TRUE(manager.allSources().empty());
        EXPECT_EQ(manager.source("s"), nullptr);
    }
}

TEST_F(RootComposition, TakesSizeTimingColourAndSettingsFromTheConfig) {
    auto config = plainConfig(64, 48, 25, 50);
    config->setBackgroundColor(Color(0.25f, 0.5f, 0.75f, 1.0f));
    // Settings are changed before the manager is built, since a later change does not reach its
    // copy, as the end of this test shows.
    config->getSettings()->setResolutionRatio(50);
    config->getSettings()->enableAudio(false);
    config->getSettings()->setSourceCacheSize(1234);
    RenderManager manager(config.get(), context(), false, 0, -1);
    EXPECT_TRUE(manager.isValid());
    EXPECT_EQ(manager.name(), "Main");
    EXPECT_EQ(manager.manager(), &manager);
    EXPECT_EQ(manager.config(), config.get());
    EXPECT_EQ(manager.glContext(), context());
    // The constructor without a GLContext gives a valid manager as well, so validity depends on
    // size and frame rate and not on GL.
    RenderManager contextless(config.get(), false, 0, -1);
    EXPECT_EQ(contextless.glContext(), nullptr);
    EXPECT_TRUE(contextless.isValid());
    EXPECT_NE(manager.frameBufferManager(), nullptr);
    EXPECT_NE(manager.replaceSourceManager(), nullptr);
    EXPECT_EQ(manager.replaceSourceManager()->manager(), &manager);
    EXPECT_EQ(manager.width(false), 64);
    EXPECT_EQ(manager.height(false), 48);
    // Passing true applies the resolution ratio: 64 * 50 / 100 = 32, and 48 becomes 24 in the same
    // way. Passing false gives the configured size.
    EXPECT_EQ(manager.width(true), 32);
    EXPECT_EQ(manager.height(true), 24);
    EXPECT_DOUBLE_EQ(manager.frameRate(), 25.0);
    EXPECT_EQ(manager.durationFrame(), 50);
    // 50 frames at 25 fps last 50 / 25 = 2 seconds.
    EXPECT_DOUBLE_EQ(manager.duration(), 2.0);
    EXPECT_EQ(manager.backgroundColor(), Color(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_EQ(manager.currentLocalTime().frame(), 0);
    EXPECT_TRUE(manager.enableAdvanceResample());
    EXPECT_EQ(manager.renderSettings().resolutionRatio(), 50);
    EXPECT_FALSE(manager.renderSettings().audioEnabled());
    EXPECT_EQ(manager.renderSettings().sourceCacheSize(), 1234);
    EXPECT_EQ(manager.audioManager(), nullptr);
    EXPECT_EQ(manager.dynamicConstructResult(0), nullptr);
    // The copy is taken once.
    config->getSettings()->setResolutionRatio(100);
    EXPECT_EQ(manager.renderSettings().resolutionRatio(), 50);
    // The root is not in its own registry.
    EXPECT_EQ(manager.comp("Main"), nullptr);
    EXPECT_EQ(manager.mEmptyTexture.id, 0u);
    EXPECT_EQ(manager.mPictureTexture.id, 0u);
}

TEST_F(RootComposition, RegistrationIsFirstWins) {
    auto config = plainConfig(64, 48, 25, 50);
    RenderManager manager(config.get(), context(), false, 0, -1);

    auto* first = new AVSource("same", &manager, Color("#FF0000"), 4, 4);
    auto* second = new AVSource("same", &manager, Color("#00FF00"), 8, 8);
    // Both sources were built with the same key and manager. The second found the key taken and
    // stayed outside the registry, so the test has to delete it, while first is left to the
    // manager.
    EXPECT_EQ(manager.source("same"), first);
    EXPECT_EQ(manager.allSources().size(), 1u);
    // Deleting the losing source must not remove the entry under the shared key, which the lookups
    // below still expect to give first.
    delete second;

    // Factories hand back the key; the first source keeps it and the
    // unregistered one is gone (the leak checker watches).
    EXPECT_EQ(manager.createSolidSource(Color("#0000FF"), 2, 2, "same", "{\"second\": 1}"), "same");
    EXPECT_EQ(manager.source("same"), first);
    EXPECT_EQ(manager.source("same")->getConfigJson(), "");
    EXPECT_EQ(manager.createSolidSource(Color("#0000FF"), 2, 2, "other", "{\"a\": 1}"), "other");
    // With a free key the JSON text is kept on the new source, in contrast to the refused call
    // above.
    EXPECT_EQ(manager.source("other")->getConfigJson(), "{\"a\": 1}");

    auto* comp = new RenderComp(&manager, 10, 10, 5ul, "C");
    auto* twin = new RenderComp(&manager, 20, 20, 5ul, "C");
    EXPECT_EQ(manager.comp("C"), comp);
    // A taken name is refused and nothing is replaced, so twin still belongs to the test.
    EXPECT_FALSE(manager.addComp(twin));
    delete twin;
    // The key comes back even though no new composition was registered, so the return value does
    // not tell a caller whether its size was used.
    EXPECT_EQ(manager.createPreComp(30, 30, 5, 25, "C"), "C");
    EXPECT_EQ(manager.comp("C"), comp);
    // The three candidates are 10, 20 and 30 wide, so the width shows which one holds the name.
    EXPECT_EQ(manager.comp("C")->width(false), 10);
}

TEST_F(RootComposition, RemovalRows) {
    auto config = plainConfig(64, 48, 25, 50);
    RenderManager manager(config.get(), context(), false, 0, -1);
    AVSource* kept = new AVSource("kept", &manager, Color(), 4, 4);
    // No pointer is kept, because construction registers the source and the removal with true
    // further down deletes it.
    new AVSource("gone", &manager, Color(), 4, 4);

    manager.removeSource("", true);
    // Removing an unknown key changes nothing, even when deletion is asked for.
    manager.removeSource("absent", true);
    EXPECT_EQ(manager.allSources().size(), 2u);
    // The second argument decides ownership. With false only the entry is dropped and the caller
    // must delete the object; with true the manager deletes it, and pointers to it become invalid.
    manager.removeSource("kept", false);
    EXPECT_EQ(manager.source("kept"), nullptr);
    EXPECT_EQ(kept->key(), "kept");  // not deleted
    delete kept;
    manager.removeSource("gone", true);
    EXPECT_TRUE(manager.allSources().empty());

    auto* comp = new RenderComp(&manager, "C");
    new RenderComp(&manager, "D");
    manager.removeComp("", true);
    manager.removeComp("absent", true);
    // Compositions follow the same rule as sources: C is handed back and deleted by the test, D is
    // deleted by the manager.
    manager.removeComp("C", false);
    EXPECT_EQ(manager.comp("C"), nullptr);
    delete comp;
    manager.removeComp("D", true);
    EXPECT_EQ(manager.comp("D"), nullptr);
}

TEST_F(RootComposition, CompositionsByUIKeyInNameOrder) {
    auto config = plainConfig(64, 48, 25, 50);
    RenderManager manager(config.get(), context(), false, 0, -1);
    // The compositions are made in the order b, a, c, so a result of a before b comes from the
    // names and not from the order of creation.
    RenderComp* b = new RenderComp(&manager, "b");
    RenderComp* a = new RenderComp(&manager, "a");
    RenderComp* c = new RenderComp(&manager, "c");
    a->setUIKey("slot");
    b->setUIKey("slot");
    c->setUIKey("other");
    std::vector<RenderComp*> out;
    manager.getCompForUIKey("slot", out);
    EXPECT_EQ(out, (std::vector<RenderComp*>{a, b}));
    // Emptied by hand, so that the check below speaks only for the two lookups that follow.
    out.clear();
    manager.getCompForUIKey("", out);
    manager.getCompForUIKey("none", out);
    EXPECT_TRUE(out.empty());
}

TEST_F(RootComposition, StepsStopAtBothEnds) {
    // Four frames are numbered 0 to 3, so three steps forward succeed and the fourth is refused.
    auto config = plainConfig(64, 48, 10, 4);
    RenderManager manager(config.get(), context(), false, 0, -1);
    EXPECT_FALSE(manager.isComeToEnd());
    for (int frame = 1; frame <= 3; ++frame) {
        EXPECT_TRUE(manager.stepForward());
        EXPECT_EQ(manager.currentLocalTime().frame(), frame);
    }
    // The last frame.
    EXPECT_TRUE(manager.isComeToEnd());
    EXPECT_FALSE(manager.stepForward());
    // The refused step leaves the time on frame 3 and does not run on to 4.
    EXPECT_EQ(manager.currentLocalTime().frame(), 3);
    EXPECT_TRUE(manager.isComeToEnd());
    // The way back passes 2, 1 and 0, and the next step back is refused in the same way.
    for (int frame = 2; frame >= 0; --frame) {
        EXPECT_TRUE(manager.stepBackward());
        EXPECT_EQ(manager.currentLocalTime().frame(), frame);
    }
    EXPECT_FALSE(manager.stepBackward());
    EXPECT_EQ(manager.currentLocalTime().frame(), 0);
    // The end state follows the current frame: it was true on frame 3 and is false again after
    // stepping back.
    EXPECT_FALSE(manager.isComeToEnd());
}

TEST_F(RootComposition, UnusedSourcesAndTheCompositionsOnlyTheyShow) {
    auto config = plainConfig(64, 48, 25, 50);
    RenderManager manager(config.get(), context(), false, 0, -1);
    // Outer (shown by nothing) shows Inner, which alone shows "video".
    auto* inner = new RenderComp(&manager, 16, 16, 50ul, "Inner");
    auto* outer = new RenderComp(&manager, 16, 16, 50ul, "Outer");
    manager.createSolidSource(Color(), 4, 4, "video", "");
    showSource(inner, "video");
    manager.createCompSource(inner, "innerSrc", "");
    showSource(outer, "innerSrc");
    // No layer shows this source, which makes it the point where the chain from Outer to "video"
    // can start to come apart.
    manager.createCompSource(outer, "outerSrc", "");
    // A source the root shows, and one nothing shows.
    manager.createSolidSource(Color(), 4, 4, "used", "");
    showSource(&manager, "used");
    manager.createSolidSource(Color(), 4, 4, "loose", "");
    // Two sources of one composition: only one is unused.
    auto* shared = new RenderComp(&manager, 16, 16, 50ul, "Shared");
    manager.createCompSource(shared, "sharedIdle", "");
    manager.createCompSource(shared, "sharedShown", "");
    showSource(&manager, "sharedShown");

    // Without compositions only the unused sources go.
    manager.clearUnusedSource(false);
    EXPECT_EQ(manager.source("loose"), nullptr);
    EXPECT_EQ(manager.source("outerSrc"), nullptr);
    EXPECT_EQ(manager.source("sharedIdle"), nullptr);
    EXPECT_EQ(manager.comp("Outer"), outer);
    // Outer is itself shown by nothing, but while it exists its layer still counts as a use of
    // "innerSrc", and Inner's layer as a use of "video".
    EXPECT_NE(manager.source("innerSrc"), nullptr);
    EXPECT_NE(manager.source("video"), nullptr);

    // A new unused source of Outer: with compositions the cascade takes
    // Outer, then innerSrc and Inner, then video.
    manager.createCompSource(outer, "outerAgain", "");
    // The first call removed this source, so it is made again to check that an idle source does
    // not take Shared with it while "sharedShown" is in use.
    manager.createCompSource(shared, "sharedIdle", "");
    // Each removal is what makes the next item unused. "innerSrc" becomes idle only when Outer and
    // its layer are gone, and "video" only when Inner is gone, so one look at the sources as they
    // stand at the start would not reach the end of the chain.
    manager.clearUnusedSource(true);
    EXPECT_EQ(manager.source("outerAgain"), nullptr);
    // The local pointers outer and inner must not be used after the call above. Only shared still
    // refers to a registered composition.
    EXPECT_EQ(manager.comp("Outer"), nullptr);
    EXPECT_EQ(manager.source("innerSrc"), nullptr);
    EXPECT_EQ(manager.comp("Inner"), nullptr);
    EXPECT_EQ(manager.source("video"), nullptr);
    // Still shown, or shown through another source.
    EXPECT_NE(manager.source("used"), nullptr);
    EXPECT_NE(manager.source("sharedShown"), nullptr);
    EXPECT_EQ(manager.source("sharedIdle"), nullptr);
    EXPECT_EQ(manager.comp("Shared"), shared);
    // Six sources were registered before the second call. "outerAgain", "innerSrc", "video" and
    // "sharedIdle" are gone, which leaves "used" and "sharedShown".
    EXPECT_EQ(manager.allSources().size(), 2u);
}

TEST_F(RootComposition, UnloadKeepsTheSourceRegistered) {
    auto config = plainConfig(64, 48, 25, 50);
    RenderManager manager(config.get(), context(), false, 0, -1);
    manager.createSolidSource(Color(), 4, 4, "s", "");
    // Unloading is weaker than removal: the key must still lead to a source afterwards, so layers
    // that refer to it by key keep their target.
    manager.unloadSource(manager.source("s"));
    // A null source has to be accepted without effect.
    manager.unloadSource(nullptr);
    EXPECT_NE(manager.source("s"), nullptr);
}

TEST_F(RootComposition, DrawLockAdmitsOneHolderAtATime) {
    auto config = plainConfig(64, 48, 25, 50);
    RenderManager manager(config.get(), context(), false, 0, -1);
    Semaphore* lock = manager.drawLock();
    ASSERT_NE(lock, nullptr);
    // Repeated calls must give the same semaphore, because threads waiting on different ones would
    // not exclude each other.
    EXPECT_EQ(lock, manager.drawLock());
    // The count starts at 1: the first wait returns at once.
    auto first = std::async(std::launch::async, [lock] { lock->wait(); });
    ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);

    // Atomic, because the test thread reads the flag while the second thread may be writing it.
    std::atomic<bool> entered(false);
    auto second = std::async(std::launch::async, [lock, &entered] {
        lock->wait();
        entered = true;
        lock->signal(1);
    });
    // The first task took the count from 1 to 0 and ended without a signal, so this wait has to
    // stay blocked. The timeout is the expected result, and 200 ms is how long the test watches
    // for a wrong entry.
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_FALSE(entered);
    // The release comes from the test thread and not from the thread that waited. A semaphore has
    // no owner, so one thread may take the lock and another give it back.
    lock->signal(1);
    // The future is ready only when the lambda has returned, so by then the flag is set and the
    // second task's own signal has been given.
    ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(entered);
    // Released again: one more holder gets in.
    auto third = std::async(std::launch::async, [lock] {
        lock->wait();
        lock->signal(1);
    });
    // The count has gone 1, 0, 1, 0, 1 by the time the third task starts, so its wait finds the
    // lock free.
    EXPECT_EQ(third.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}
