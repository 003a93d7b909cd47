// Sticker clips drawn through the edit on llvmpipe: the template's frames
// with and without looping, default durations, copies, templates swapped
// before a frame, replacement content against ffmpeg's decode of the image,
// refused resources, an unusable template, clean-up in the render manager
// and the sticker object of the edit document.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Composition/RenderComp.h"
#include "Edit/Model/QKEditManagerInternal.h"
#include "Edit/Tracks/QKStickerTrackImpl.h"
#include "Edit/EditMediaFixtures.h"
#include "Manager/RenderManager.h"
#include "Media/AVSource.h"
#include "QKDNEditManager.h"
#include "QKDNMediaTrack.h"
#include "QKDNResource.h"
#include "QKDNStickerTrack.h"
#include "QKDNTrackGroup.h"
#include "Edit/StickerFixtures.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"
#include "support/PackageFixtures.h"

using namespace QKEdit;
using namespace Orvanta::Core;
using TestUtil::Rgba;

namespace {

// Edge of the square canvas in pixels. The templates are 64x64 as well, so an unscaled sticker is
// expected to cover the whole frame and one colour can be required of each pixel.
constexpr int kSize = 64;
const Rgba kRed = {255, 0, 0, 255};
const Rgba kBlue = {0, 0, 255, 255};
const Rgba kGreen = {0, 255, 0, 255};
const Rgba kYellow = {255, 255, 0, 255};

// Copies the keys out, so a snapshot taken before a swap or a deletion can still be compared once
// the render manager's own map has changed.
std::set<std::string> sourceKeys(RenderManager* render) {
    std::set<std::string> keys;
    for (const auto& entry : render->allSources()) {
        keys.insert(entry.first);
    }
    return keys;
}

std::set<std::string> compNames(RenderManager* render) {
    std::set<std::string> names;
    for (const auto& entry : render->allComps()) {
        names.insert(entry.first);
    }
    return names;
}

// One-way difference: now {a, b, c} against before {a} gives {b, c}, while a key that disappeared
// is not reported. set_difference needs both ranges sorted by the same order, which std::set
// guarantees.
std::set<std::string> added(const std::set<std::string>& now, const std::set<std::string>& before) {
    std::set<std::string> out;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::inserter(out, out.end()));
    return out;
}

// Whether every pixel is within 2 of the colour.
bool allNear(const std::vector<uint8_t>& pixels, const Rgba& colour) {
    // 64 * 64 * 4 is 16384 bytes. Without this check an empty readback would skip the loop and
    // count as a match.
    if (pixels.size() != static_cast<size_t>(kSize) * kSize * 4) {
        return false;
    }
    for (size_t i = 0; i < pixels.size(); i += 4) {
        // Only red, green and blue are compared; alpha may hold anything.
        for (int c = 0; c < 3; ++c) {
            // The subtraction is done in int, so a channel below the wanted value gives a negative
            // difference instead of wrapping. For a wanted 255, a pixel value of 253 passes and
            // 252 fails.
            if (std::abs(int(pixels[i + c]) - colour[c]) > 2) {
                return false;
            }
        }
    }
    return true;
}

class StickerClipTest : public TestUtil::GLTestFixture {
protected:
    // Also called from within a test to start over, so each pointer taken from the edit is
    // assigned again here. The base fixture comes first because the edit draws in the GL context
    // it provides. The duration of 10 s keeps the sampled times inside the edit.
    void SetUp() override {
        GLTestFixture::SetUp();
        mEdit = std::make_unique<QKDNEditManager>(QKDNOptions(kSize, kSize, 30), true, 0, -1);
        mInternal = mEdit->internal();
        mGroup = mEdit->addGroupAtIndex(0);
        mEdit->setDuration(10);
        mTwoColour = QKDNResource(QKDNResourceTypeSticker, EditFixtures::twoColourSticker(mDir, "rb"));
    }
    // The edit is destroyed before the base fixture is torn down, so that whatever it frees in GL
    // still has its context. mInternal and mGroup came from the edit and must not be used again
    // until SetUp has run.
    void TearDown() override {
        mEdit.reset();
        GLTestFixture::TearDown();
    }

    // Creates the sticker and puts it in the first lane. A refused resource gives a null track,
    // which is not added, and dynamic_cast of null is null again, so one null check by the caller
    // covers both a refusal and an unexpected class.
    QKStickerTrackImpl* addSticker(const QKDNResource& resource, double duration, QKDN_ERROR_CODE* error = nullptr) {
        QKDNStickerTrack* track = mEdit->createStickerTrack(resource, duration, error);
        if (track) {
            mGroup->addTrack(track, 0);
        }
        return dynamic_cast<QKStickerTrackImpl*>(track);
    }

    // The drawn edit, top row first.
    std::vector<uint8_t> frameAt(double seconds) {
        // The time has to be set before draw, and the pixels have to be read between
        // beginReadContent and endReadContent, which bracket access to the edit's drawn result.
        mEdit->setCurrentTime(seconds);
        mEdit->draw();
        mEdit->beginReadContent();
        std::vector<uint8_t> pixels = TestUtil::readPixelsRGBA(0, 0, kSize, kSize);
        mEdit->endReadContent();
        return pixels;
    }

    RenderManager* render() { return mInternal->render(); }

    // Declared before the edit, so it is destroyed after it, and left alone by TearDown. Packages
    // written before a test restarts the fixture can therefore still be opened afterwards.
    TestUtil::TempDir mDir;
    std::unique_ptr<QKDNEditManager> mEdit;
    QKEditManagerInternal* mInternal = nullptr;
    QKDNTrackGroup* mGroup = nullptr;
    // Red for its first second and blue for its second one, two seconds in all; the colour of a
    // frame thus tells which part of the template was shown.
    QKDNResource mTwoColour;
};

}  // namespace

TEST_F(StickerClipTest, TemplateFramesWithAndWithoutLooping) {
    // Starts at a value that no check expects, so the later comparison with 0 proves that success
    // writes the code and does not merely leave it alone.
    QKDN_ERROR_CODE error = -7;
    QKStickerTrackImpl* track = addSticker(mTwoColour, 4.0, &error);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(track->isValid());
    EXPECT_TRUE(track->loop());
    EXPECT_EQ(track->trackType(), QKDNTrackTypeSticker);
    EXPECT_DOUBLE_EQ(track->trackDuration(), 4.0);
    // The clip lasts 4 s but the template only 2 s, so the second half of the clip depends on the
    // loop flag.
    EXPECT_NEAR(track->trackSourceDuration(), 2.0, 1e-6);
    ASSERT_NE(track->resource(), nullptr);
    EXPECT_EQ(track->resource()->resourceType(), QKDNResourceTypeSticker);
    EXPECT_EQ(track->trackWidth(), 64);
    EXPECT_EQ(track->trackHeight(), 64);

    struct Row {
        double time;
        bool loop;
        Rgba colour;
    };
    // At 2.5 s a looping template shows its 0.5 s, a single play holds its
    // last frame.
    const Row rows[] = {{0.5, true, kRed}, {1.5, true, kBlue}, {2.5, true, kRed}, {3.5, true, kBlue},
                        {2.5, false, kBlue}, {0.5, false, kRed}, {2.5, true, kRed}};
    // One track runs through all rows, so the flag is switched on a live instance and time also
    // jumps backwards. With looping, 3.5 s maps to 3.5 - 2.0 = 1.5 s, which is blue. The last row
    // repeats the third to show that turning looping off can be undone.
    for (const Row& row : rows) {
        track->setLoop(row.loop);
        EXPECT_TRUE(allNear(frameAt(row.time), row.colour)) << row.time << " loop " << row.loop;
    }
    // Checked after drawing: the layer has to be fed by the same composition that the track
    // reports as its current render.
    ASSERT_NE(track->layerOriginSource(), nullptr);
    EXPECT_EQ(track->layerOriginSource()->sourceComp(), track->getCurrentRender());
    EXPECT_TRUE(track->getCurrentRender()->name().find("main") != std::string::npos);
}

TEST_F(StickerClipTest, DefaultDurationsAndCopies) {
    // Zero, negative and vanishingly small durations all count as no duration given. The result is
    // the fixed default of 3 s, not the template's own 2 s.
    for (double duration : {0.0, -1.0, 1e-7}) {
        QKDNStickerTrack* track = mEdit->createStickerTrack(mTwoColour, duration, nullptr);
        ASSERT_NE(track, nullptr);
        EXPECT_DOUBLE_EQ(track->trackDuration(), 3.0) << duration;
    }
    QKDNStickerTrack* twoArgs = mEdit->createStickerTrack(mTwoColour, nullptr);
    ASSERT_NE(twoArgs, nullptr);
    EXPECT_DOUBLE_EQ(twoArgs->trackDuration(), 3.0);

    QKStickerTrackImpl* track = addSticker(mTwoColour, 4.0);
    ASSERT_NE(track, nullptr);
    track->setLoop(false);
    // With the start at 1 s, edit time 3.5 is 2.5 s into the clip. Looping would show red there,
    // so blue confirms both the move and the single play.
    track->moveToTime(1.0);
    EXPECT_TRUE(allNear(frameAt(3.5), kBlue));
    auto* copy = dynamic_cast<QKStickerTrackImpl*>(mEdit->cloneTrack(track->trackId()));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->trackId(), track->trackId());
    // The loop flag is not carried over: the original has it off, yet the copy comes out with it
    // on. Duration, display time and package path do follow the original.
    EXPECT_TRUE(copy->loop());
    EXPECT_FALSE(track->loop());
    EXPECT_DOUBLE_EQ(copy->trackDuration(), 4.0);
    EXPECT_DOUBLE_EQ(copy->trackDisplayTime(), 1.0);
    ASSERT_NE(copy->resource(), nullptr);
    EXPECT_EQ(copy->resource()->resourcePath(), track->resource()->resourcePath());
    // The copy builds its own instance and loops over it.
    mGroup->removeTrack(track->trackId());
    mGroup->addTrack(copy, 0);
    // The lane places the copy; 2.5 s into it a looping copy shows red.
    EXPECT_TRUE(allNear(frameAt(copy->trackDisplayTime() + 2.5), kRed));
    // The original has left the lane but was not deleted, so it still holds a render to compare
    // with. Two different pointers mean the clones share no instance.
    EXPECT_NE(copy->getCurrentRender(), track->getCurrentRender());

    // The copy of the other composite's form.
    auto* other = dynamic_cast<QKStickerTrackImpl*>(mInternal->cloneTrack(static_cast<QKDNTrack*>(track)));
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->loop());
}

TEST_F(StickerClipTest, RefusedResourcesChangeNothing) {
    // A valid package of the wrong kind, so its refusal can only come from the type check.
    const QKDNResource filter(QKDNResourceTypeFilter, TestUtil::solidFilterPackage(mDir, "filter", "#FF00FF00"));
    ASSERT_TRUE(filter.isValid());
    struct Row {
        QKDNResource resource;
        QKDN_ERROR_CODE code;
    };
    // Two codes are told apart: -201 for a resource that is empty or whose path does not exist,
    // and -202 for a usable resource that is not a sticker.
    const Row rows[] = {{QKDNResource(), -201},
                        {QKDNResource(QKDNResourceTypeSticker, mDir.file("absent")), -201},
                        {filter, -202},
                        {QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::patternPng()), -202}};
    QKStickerTrackImpl* track = addSticker(mTwoColour, 4.0);
    ASSERT_NE(track, nullptr);
    // Kept to compare by identity: a refused setResource has to leave this very instance in place,
    // not build an equal one.
    RenderComp* shown = track->getCurrentRender();
    for (const Row& row : rows) {
        QKDN_ERROR_CODE error = 0;
        EXPECT_EQ(mEdit->createStickerTrack(row.resource, 2.0, &error), nullptr);
        EXPECT_EQ(error, row.code);
        // Cleared so that the code left by createStickerTrack cannot satisfy the check on
        // setResource.
        error = 0;
        EXPECT_FALSE(track->setResource(row.resource, 2.0, &error));
        EXPECT_EQ(error, row.code);
        EXPECT_EQ(track->getCurrentRender(), shown);
        // The refused call asked for 2 s; still reading 4 s shows that the duration is not touched
        // before the resource is accepted.
        EXPECT_DOUBLE_EQ(track->trackDuration(), 4.0);
    }
    EXPECT_TRUE(allNear(frameAt(0.5), kRed));
}

TEST_F(StickerClipTest, UnusableTemplateIsRefusedAndTheShownOneStays) {
    TestUtil::TempDir dir;
    // A configuration that does not load, and one without the main
    // composition it names.
    const std::string unloadable = dir.file("unloadable");
    mkdir(unloadable.c_str(), 0755);
    // Parses as JSON and has the module type, but nothing else a template needs.
    ASSERT_TRUE(TestUtil::writeFile(unloadable + "/config.json", "{\"mod_type\":66}"));
    TestUtil::PackageSpec spec;
    spec.moduleType = 66;
    spec.assets = "[" + TestUtil::solidAsset("first", "#FF00FF00", 64, 64) + "]";
    spec.compName = "other";
    const std::string noMain = TestUtil::writePackage(dir, "nomain", spec);

    // Two baselines are taken: this one before any sticker exists, for the check after deletion,
    // and a second one with the good sticker drawn, for the check after each refusal.
    const std::set<std::string> baseSources = sourceKeys(render());
    const std::set<std::string> baseComps = compNames(render());
    QKStickerTrackImpl* good = addSticker(mTwoColour, 2.0);
    ASSERT_NE(good, nullptr);
    // Drawn before the second baseline is taken, so that anything registered during a draw is
    // already counted in it.
    EXPECT_TRUE(allNear(frameAt(0.5), kRed));
    const std::set<std::string> goodSources = sourceKeys(render());
    const std::set<std::string> goodComps = compNames(render());
    RenderComp* shown = good->getCurrentRender();
    for (const std::string& folder : {unloadable, noMain}) {
        SCOPED_TRACE(folder);
        const QKDNResource broken(QKDNResourceTypeSticker, folder);
        // The resource itself passes as valid, so the refusal happens only when the template is
        // loaded. It still reports -201, the code for an unusable resource.
        ASSERT_TRUE(broken.isValid());
        QKDN_ERROR_CODE error = 0;
        QKDNStickerTrack* made = nullptr;
        // Runs the call and collects the errors logged meanwhile. The lambda captures by
        // reference, which is how the returned track and the code get out.
        std::vector<std::string> errors =
            TestUtil::errorsIn([&] { made = mEdit->createStickerTrack(broken, 2.0, &error); });
        EXPECT_EQ(made, nullptr);
        EXPECT_EQ(error, -201);
        EXPECT_NE(std::find(errors.begin(), errors.end(), "ERROR sticker template error"), errors.end());

        error = 0;
        // Asks for 3 s, so the duration check further down would notice if a failed swap had
        // already stored the new length.
        errors = TestUtil::errorsIn([&] { EXPECT_FALSE(good->setResource(broken, 3.0, &error)); });
        EXPECT_EQ(error, -201);
        EXPECT_NE(std::find(errors.begin(), errors.end(), "ERROR sticker template error"), errors.end());
        // The template shown before is still drawn, with its package, its
        // duration and nothing left behind in the render manager.
        EXPECT_EQ(good->getCurrentRender(), shown);
        EXPECT_EQ(good->resource()->resourcePath(), mTwoColour.resourcePath());
        EXPECT_DOUBLE_EQ(good->trackDuration(), 2.0);
        EXPECT_TRUE(allNear(frameAt(0.5), kRed));
        EXPECT_TRUE(allNear(frameAt(1.5), kBlue));
        EXPECT_EQ(sourceKeys(render()), goodSources);
        EXPECT_EQ(compNames(render()), goodComps);
    }
    mEdit->deleteTrack(good->trackId());
    // Another frame is drawn before comparing, so that clean-up deferred until a draw has taken
    // place.
    frameAt(0.5);
    EXPECT_EQ(sourceKeys(render()), baseSources);
    EXPECT_EQ(compNames(render()), baseComps);
}

TEST_F(StickerClipTest, ReplacingOneStickersContentLeavesTheOthersTemplate) {
    // Both image packages come from the same fixture, so their picture entries have the same key
    // apart from the template's prefix. A replacement matched without that prefix could reach the
    // wrong sticker.
    const QKDNResource left(QKDNResourceTypeSticker, EditFixtures::imageSticker(mDir, "left"));
    const QKDNResource nextRight(QKDNResourceTypeSticker, EditFixtures::imageSticker(mDir, "right"));
    const std::string picture = mDir.file("magenta.png");
    TestUtil::makeImage(picture, "color=c=0xFF00FF:s=64x64", "");
    const Rgba kMagenta = {255, 0, 255, 255};
    // Which track is drawn first must not matter.
    for (const bool leftFirst : {true, false}) {
        SCOPED_TRACE(leftFirst ? "left first" : "right first");
        // A fresh edit and context for each order.
        TearDown();
        SetUp();
        QKStickerTrackImpl* a = addSticker(left, 4.0);
        // Created directly, because addSticker would put it in the first lane, and this test needs
        // the two stickers in separate lanes.
        auto* b = dynamic_cast<QKStickerTrackImpl*>(mEdit->createStickerTrack(mTwoColour, 4.0, nullptr));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        QKDNTrackGroup* second = mEdit->addGroupAtIndex(1);
        second->addTrack(b, 0);
        if (!leftFirst) {
            // Moving the first lane to index 1 swaps the lanes and with them the drawing order;
            // the positions on the canvas stay the same.
            mEdit->moveGroupTo(mGroup->uuid(), 1);
        }
        for (QKStickerTrackImpl* track : {a, b}) {
            // At half scale each sticker is 32 pixels wide, and their positions are 48 - 16 = 32
            // apart in x, so they do not overlap. Each sample can then show only its own sticker,
            // whichever lane is on top.
            track->setTrackScale(0.5f, 0.5f);
        }
        a->setTrackPosition(16, 32);
        b->setTrackPosition(48, 32);
        std::vector<uint8_t> pixels = frameAt(0.5);
        ASSERT_TRUE(TestUtil::near(TestUtil::pixelAt(pixels, kSize, kSize, 16, 32), kGreen, 2));
        ASSERT_TRUE(TestUtil::near(TestUtil::pixelAt(pixels, kSize, kSize, 48, 32), kRed, 2));

        // The right track's next template is pending when the left one's
        // content is replaced in the same frame.
        ASSERT_TRUE(b->setResource(nextRight, 4.0, nullptr));
        a->replaceWithJson("[{\"main_file\":\"" + picture + "\"}]", nullptr);
        // At 1.5 s the old right template would be blue, so green there proves the swap took
        // effect. Going back to 0.7 s checks that neither change is undone when time runs
        // backwards.
        for (const double t : {0.6, 1.5, 0.7}) {
            pixels = frameAt(t);
            EXPECT_TRUE(TestUtil::near(TestUtil::pixelAt(pixels, kSize, kSize, 16, 32), kMagenta, 2)) << t;
            EXPECT_TRUE(TestUtil::near(TestUtil::pixelAt(pixels, kSize, kSize, 48, 32), kGreen, 2)) << t;
        }
    }
}

TEST_F(StickerClipTest, TwoTemplatesBeforeAFrameOnlyTheSecondIsDrawn) {
    // Shares no colour with the red and blue template, so a single green or yellow frame would
    // give the skipped template away.
    const QKDNResource greenYellow(QKDNResourceTypeSticker,
                                   EditFixtures::twoColourSticker(mDir, "gy", "#FF00FF00", "#FFFFFF00"));
    QKStickerTrackImpl* track = addSticker(mTwoColour, 4.0);
    ASSERT_NE(track, nullptr);
    EXPECT_TRUE(allNear(frameAt(0.5), kRed));
    const std::set<std::string> baseSources = sourceKeys(render());
    const std::set<std::string> baseComps = compNames(render());

    ASSERT_TRUE(track->setResource(greenYellow, 4.0, nullptr));
    // Compared without drawing in between: setResource registers the new instance's sources and
    // compositions right away, while those of the shown instance are still present.
    const std::set<std::string> firstSources = added(sourceKeys(render()), baseSources);
    const std::set<std::string> firstComps = added(compNames(render()), baseComps);
    ASSERT_NE(track->getCurrentRender(), nullptr);
    const std::string firstMain = track->getCurrentRender()->name();
    EXPECT_EQ(firstComps.count(firstMain), 1u);
    EXPECT_EQ(firstSources.size(), 3u);  // two solids and the composition source

    ASSERT_TRUE(track->setResource(mTwoColour, 4.0, nullptr));
    // The first pending instance is gone at once, before any frame.
    for (const std::string& key : firstSources) {
        // The lookup returns null for a key that is no longer registered.
        EXPECT_EQ(render()->source(key), nullptr) << key;
    }
    for (const std::string& name : firstComps) {
        EXPECT_EQ(render()->comp(name), nullptr) << name;
    }
    const std::string secondMain = track->getCurrentRender()->name();
    EXPECT_NE(secondMain, firstMain);
    // The second template is red and blue again: green is never drawn.
    EXPECT_TRUE(allNear(frameAt(1.5), kBlue));
    EXPECT_TRUE(allNear(frameAt(0.5), kRed));
    EXPECT_NE(render()->comp(secondMain), nullptr);
    // The instance shown before the swap went with it.
    EXPECT_EQ(sourceKeys(render()).size(), baseSources.size());

    // Deleting the track removes everything its renders registered, a
    // replacement's included.
    const std::set<std::string> beforeTrack = sourceKeys(render());
    mEdit->deleteTrack(track->trackId());
    frameAt(0.5);
    // The baseline already holds the first instance of this track, so subtracting it leaves what
    // was registered since and is still present just before the deletion.
    for (const std::string& key : added(beforeTrack, baseSources)) {
        EXPECT_EQ(render()->source(key), nullptr) << key;
    }
    EXPECT_EQ(render()->comp(secondMain), nullptr);
}

TEST_F(StickerClipTest, ReplacementShowsTheImageFromTheNextFrame) {
    const QKDNResource image(QKDNResourceTypeSticker, EditFixtures::imageSticker(mDir, "img"));
    QKStickerTrackImpl* track = addSticker(image, 4.0);
    ASSERT_NE(track, nullptr);
    EXPECT_TRUE(allNear(frameAt(0.5), kGreen));

    // The listed entry is the fixture's, its key carrying the template's
    // prefix.
    const std::vector<std::string> entries = track->getReplaceableAssets();
    ASSERT_EQ(entries.size(), 1u);
    rapidjson::Document listed;
    listed.Parse(entries[0].c_str());
    rapidjson::Document fixture;
    fixture.Parse(EditFixtures::imageStickerAsset().c_str());
    ASSERT_TRUE(listed.IsObject());
    // Each fixture member has to be listed with the same value, and the equal member counts
    // checked after the loop rule out extra ones. The key is compared by its last four characters,
    // since the prefix depends on the loaded instance.
    for (auto& member : fixture.GetObject()) {
        ASSERT_TRUE(listed.HasMember(member.name)) << member.name.GetString();
        if (std::string(member.name.GetString()) == "key") {
            const std::string key = listed["key"].GetString();
            EXPECT_EQ(key.substr(key.size() - 4), "&img");
        } else {
            EXPECT_TRUE(listed[member.name] == member.value) << member.name.GetString();
        }
    }
    EXPECT_EQ(listed.MemberCount(), fixture.MemberCount());
    // The source-time walk reaches the template's picture.
    std::map<std::string, std::vector<double>> times;
    track->generateSourceTime(TimeUnit(0.5, 30), times);
    // The map is filled under the prefixed key, the same one getReplaceableAssets lists, so the
    // two results can be matched directly.
    EXPECT_EQ(times.count(listed["key"].GetString()), 1u);

    const std::string picture = mDir.file("replacement.png");
    TestUtil::makeImage(picture, "testsrc=s=64x64", "");
    // The expected pixels come from decoding the same file separately; the test pattern has many
    // colours, so a flipped or shifted picture would not match.
    const std::vector<uint8_t> reference = TestUtil::decodeRGBA(picture);
    ASSERT_EQ(reference.size(), static_cast<size_t>(kSize) * kSize * 4);
    // Taken with the template already loaded, so the keys outside this set later on belong to the
    // replacement alone.
    const std::set<std::string> baseSources = sourceKeys(render());
    int calls = 0;
    // The counter is captured by reference and has to outlive the frames drawn below. The callback
    // must stay unused here, because the entry names only a picture.
    track->replaceWithJson("[{\"main_file\":\"" + picture + "\"}]", [&calls](const rapidjson::Value&) {
        ++calls;
        return std::make_pair(std::string(), false);
    });
    EXPECT_LE(TestUtil::maxDifference(frameAt(1.0), reference), 2);
    EXPECT_LE(TestUtil::maxDifference(frameAt(2.5), reference), 2);
    EXPECT_EQ(calls, 0);  // no text entry

    // A new template drops the replacement with the old instance.
    const std::set<std::string> withReplacement = sourceKeys(render());
    const std::set<std::string> compsWithReplacement = compNames(render());
    ASSERT_TRUE(track->setResource(mTwoColour, 4.0, nullptr));
    EXPECT_TRUE(allNear(frameAt(0.5), kRed));
    for (const std::string& key : withReplacement) {
        if (baseSources.count(key) == 0) {
            EXPECT_EQ(render()->source(key), nullptr) << key;
        }
    }
    (void)compsWithReplacement;
}

TEST_F(StickerClipTest, ReplacementCompositionsGoWithTheTrack) {
    const QKDNResource image(QKDNResourceTypeSticker, EditFixtures::imageSticker(mDir, "fit"));
    // Taken before the sticker exists, unlike in the previous test, so the differences further
    // down cover the template's own registrations as well as the replacement's.
    const std::set<std::string> baseSources = sourceKeys(render());
    const std::set<std::string> baseComps = compNames(render());
    QKStickerTrackImpl* track = addSticker(image, 4.0);
    ASSERT_NE(track, nullptr);
    frameAt(0.5);
    // A fitted picture makes a crop composition of the slot's size.
    const std::string picture = mDir.file("wide.png");
    TestUtil::makeImage(picture, "color=c=0xFFFF00:s=128x32", "");
    track->replaceWithJson(
        "[{\"main_file\":\"" + picture + "\",\"attr\":{\"adapt_type\":2,\"width\":64,\"height\":64}}]", nullptr);
    const std::vector<uint8_t> pixels = frameAt(1.0);
    // Only the centre is sampled. A 128x32 picture does not have the shape of a 64x64 slot, so the
    // edges may stay uncovered, but the centre is yellow whether the picture is shrunk to fit or
    // cropped.
    EXPECT_TRUE(TestUtil::near(TestUtil::pixelAt(pixels, kSize, kSize, 32, 32), kYellow, 2));
    const std::set<std::string> comps = added(compNames(render()), baseComps);
    EXPECT_GE(comps.size(), 2u);  // the template's main composition and the crop
    const std::set<std::string> sources = added(sourceKeys(render()), baseSources);
    mEdit->deleteTrack(track->trackId());
    frameAt(0.5);
    for (const std::string& name : comps) {
        EXPECT_EQ(render()->comp(name), nullptr) << name;
    }
    for (const std::string& key : sources) {
        EXPECT_EQ(render()->source(key), nullptr) << key;
    }
}

TEST_F(StickerClipTest, DocumentRoundTripKeepsTheSticker) {
    // A picture clip shares the lane, so the document holds two kinds of track and the loop below
    // has to pick out the sticker by its type.
    QKDNMediaTrack* clip =
        mEdit->createMediaTrack(QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::patternPng()), 2.0, nullptr);
    ASSERT_NE(clip, nullptr);
    mGroup->addTrack(clip, 0);
    QKStickerTrackImpl* track = addSticker(mTwoColour, 4.0);
    ASSERT_NE(track, nullptr);
    // Loop, start, position and the free field are all set to chosen values, so a member lost in
    // the document shows up in the checks on the restored track.
    track->setLoop(false);
    track->moveToTime(0.5);
    track->setTrackPosition(20, 30);
    track->setField("kind", "sticker");
    const std::string first = mEdit->toJson();

    rapidjson::Document document;
    document.Parse(first.c_str());
    ASSERT_TRUE(document.IsObject());
    bool seen = false;
    for (const auto& object : document["base"]["tracks"].GetArray()) {
        if (object["type"].GetInt() != QKDNTrackTypeSticker) {
            continue;
        }
        seen = true;
        std::vector<std::string> keys;
        for (const auto& member : object.GetObject()) {
            keys.emplace_back(member.name.GetString());
        }
        // Comparing vectors also fixes the order of the members, since RapidJSON keeps them as
        // they stand in the text.
        EXPECT_EQ(keys, (std::vector<std::string>{"type", "base", "sticker"}));
        ASSERT_TRUE(object["sticker"].IsObject());
        EXPECT_EQ(object["sticker"].MemberCount(), 1u);
        EXPECT_TRUE(object["sticker"]["pack"].IsString());
    }
    // Without this the loop would pass silently on a document that holds no sticker at all.
    EXPECT_TRUE(seen);

    auto loaded = std::make_unique<QKDNEditManager>(QKDNOptions(kSize, kSize, 30), true, 0, -1);
    ASSERT_TRUE(loaded->loadFromJson(first));
    const std::string second = loaded->toJson();
    auto again = std::make_unique<QKDNEditManager>(QKDNOptions(kSize, kSize, 30), true, 0, -1);
    ASSERT_TRUE(again->loadFromJson(second));
    // The text must be stable once it has been through a load: the second document, loaded and
    // written again, has to match itself byte for byte. It is not compared with the first one.
    EXPECT_EQ(again->toJson(), second);

    // The track is found under its old id, so ids have to survive the document.
    auto* restored = dynamic_cast<QKStickerTrackImpl*>(loaded->internal()->track(track->trackId()));
    ASSERT_NE(restored, nullptr);
    EXPECT_FALSE(restored->loop());
    EXPECT_DOUBLE_EQ(restored->trackDuration(), 4.0);
    EXPECT_DOUBLE_EQ(restored->trackDisplayTime(), 0.5);
    EXPECT_EQ(restored->trackPosition().x, 20.0f);
    EXPECT_EQ(restored->getField("kind"), "sticker");
    ASSERT_NE(restored->resource(), nullptr);
    EXPECT_EQ(restored->resource()->resourcePath(), track->resource()->resourcePath());
    ASSERT_EQ(loaded->groups().size(), 1u);
    EXPECT_EQ(loaded->groups()[0]->tracks().size(), 2u);
    loaded->setDuration(10);
    // Only shows that an edit built from the document can be drawn; no pixels are checked.
    loaded->draw();
}

TEST_F(StickerClipTest, StickerObjectsWithoutPackage) {
    // Without "sticker" the common members are still read; an unknown pack
    // leaves the track without package, which writes an empty key.
    const std::string common =
        "{\"type\":1,\"base\":{\"id\":\"track_s1\",\"enable\":false,\"loop\":true,\"t_sta\":1.5,\"t_off\":0,"
        "\"t_dur\":2.5}}";
    const std::string unknown =
        "{\"type\":1,\"base\":{\"id\":\"track_s2\",\"t_sta\":0,\"t_off\":0,\"t_dur\":1},\"sticker\":{\"pack\":\"x\"}}";
    for (const std::string& text : {common, unknown}) {
        rapidjson::Document json;
        json.Parse(text.c_str());
        // Built directly from the JSON and not through the composite, which returns null for such
        // an object, as the end of this test checks. The accessors below have to cope with a track
        // that has no template.
        QKStickerTrackImpl track(mInternal, json);
        EXPECT_FALSE(track.isValid());
        EXPECT_EQ(track.resource(), nullptr);
        EXPECT_EQ(track.getCurrentRender(), nullptr);
        EXPECT_DOUBLE_EQ(track.trackSourceDuration(), 0.0);
        EXPECT_TRUE(track.getReplaceableAssets().empty());
        // Only the first text carries values that differ from the second one's, among them the
        // disabled state and the start at 1.5 s.
        if (text == common) {
            EXPECT_EQ(track.trackId(), "track_s1");
            EXPECT_FALSE(track.enabled());
            EXPECT_TRUE(track.loop());
            EXPECT_DOUBLE_EQ(track.trackStartTime(), 1.5);
            EXPECT_DOUBLE_EQ(track.trackDuration(), 2.5);
        }
        rapidjson::StringBuffer buffer;
        QKJsonWriter writer(buffer);
        track.toJson(writer);
        rapidjson::Document written;
        written.Parse(buffer.GetString());
        ASSERT_TRUE(written.IsObject());
        // The sticker object is written even when the text that was read had none, so a reader can
        // rely on the member being there.
        EXPECT_STREQ(written["sticker"]["pack"].GetString(), "");
    }
    // The composite enters no track without package.
    rapidjson::Document json;
    json.Parse(common.c_str());
    EXPECT_EQ(mInternal->createTrackFromJson(json, nullptr), nullptr);
}
