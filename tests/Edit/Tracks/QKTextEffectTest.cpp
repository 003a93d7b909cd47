// The text effect of a text track: prepareForFrame's results and the
// animator lists it hands over, bubble pictures and time, text animation
// timing and pictures, bubble templates that give no render, and the JSON
// forms of the track, the effect and its animations.
#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <rapidjson/pointer.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Composition/RenderComp.h"
#include "Edit/Tracks/DnBubbleComp.h"
#include "Edit/Model/QKCompositeImpl.h"
#include "Edit/Effects/QKTextAnimationEffectImpl.h"
#include "Edit/Packages/QKTextBubblePackage.h"
#include "Edit/Tracks/QKTextEffectInternal.h"
#include "Edit/Tracks/QKTextTrackImpl.h"
#include "Manager/RenderManager.h"
#include "Media/AVSource.h"
#include "QKDNResource.h"
#include "QKDNTrackGroup.h"
#include "Template/Config.h"
#include "Text/TextAnimatorGroup.h"
#include "Text/TextSourceProvider.h"
#include "Edit/TextTrackFixtures.h"

using namespace QKEdit;
using namespace Orvanta::Core;
using namespace TextFixtures;

namespace {

// Reads a group's timing.
struct GroupProbe : TextAnimatorGroup {
    // A pointer to member named through the derived struct has the base class's type, so it can be
    // applied to any TextAnimatorGroup. That reads protected members without a cast and without
    // creating a GroupProbe.
    static float speed(const TextAnimatorGroup& g) { return g.*(&GroupProbe::mSpeed); }
    static bool loop(const TextAnimatorGroup& g) { return g.*(&GroupProbe::mLoop); }
    static double start(const TextAnimatorGroup& g) { return g.*(&GroupProbe::mStartTime); }
    static double duration(const TextAnimatorGroup& g) { return g.*(&GroupProbe::mDuration); }
};

// A text track at twice the speed.
class FastTextTrack : public QKTextTrackImpl {
public:
    using QKTextTrackImpl::QKTextTrackImpl;
    // AverageSpeedScalesTheTime relies on this value: 0.6 s on the track becomes 1.2 s in the
    // source.
    double averageSpeed() override { return 2.0; }
};

class TextEffectTest : public TextTrackTest {
protected:
    // A text track in the composite's map but in no group (never drawn).
    QKTextTrackImpl* looseText() {
        // As no draw touches this track, the tests call prepare themselves, and the first call
        // reports the text source as new.
        auto* track = dynamic_cast<QKTextTrackImpl*>(mInternal->createTextTrack(10, nullptr));
        track->setContent("Hi");
        return track;
    }
    // The package lasts one second: 10 frames at 10 a second, just as 75 and 25 give the three
    // seconds checked in ExtendTypesSetLoopAndSpeed. The duration goes in with the add call and
    // the start is set afterwards. The result is null if the add fails, so callers test it first.
    QKTextAnimationEffectImpl* fade(QKTextTrackImpl* track, double start, double duration,
                                    const std::string& name = "fade") {
        const QKDNResource resource(QKDNResourceTypeTextAnimation, fadePackage(mDir, name, 10, 10));
        auto* animation = dynamic_cast<QKTextAnimationEffectImpl*>(
            track->addTextAnimation(resource, duration, -1, nullptr));
        if (animation) {
            animation->setStartTime(start);
        }
        return animation;
    }
    // The result is a set of flags: 0 for nothing new, kTextSourceChanged, kTextAnimationsChanged,
    // or 3 for both at once. It compares with the previous call, so the order of the calls in a
    // test matters.
    static int prepare(QKTextTrackImpl* track, double seconds) {
        return track->textEffect()->prepareForFrame(TimeUnit(seconds, 30.0));
    }
    // Reads the list the provider currently holds. Call it after prepare, which is what hands a
    // new list over.
    static std::vector<TextAnimatorGroup*> handed(QKTextTrackImpl* track) {
        return track->textEffect()->getCurrentProvider()->animators();
    }
    std::string save() { return mEdit->toJson(); }
};

}  // namespace

TEST_F(TextEffectTest, ResultsAndHandedAnimators) {
    QKTextTrackImpl* track = looseText();
    EXPECT_EQ(prepare(track, 0), QKTextEffectInternal::kTextSourceChanged);
    // rfind with position 0 can match at the very start only, so this tests for the prefix.
    EXPECT_EQ(track->textEffect()->plainSourceKey().rfind("p_text_", 0), 0u);
    EXPECT_TRUE(handed(track).empty());
    EXPECT_EQ(prepare(track, 0.1), 0);

    // The windows are 0.5 to 1.5 s and 0 to 2 s. The one that starts later is added first, so at
    // 0.6 s list order and start order differ and the check can tell which one is used.
    QKTextAnimationEffectImpl* later = fade(track, 0.5, 1, "later");
    QKTextAnimationEffectImpl* early = fade(track, 0.0, 2, "early");
    ASSERT_NE(later, nullptr);
    ASSERT_NE(early, nullptr);
    // Both swap a group in; only the early one is visible.
    EXPECT_EQ(prepare(track, 0.2), QKTextEffectInternal::kTextAnimationsChanged);
    EXPECT_EQ(handed(track), std::vector<TextAnimatorGroup*>{early->getCurrentGroup()});
    EXPECT_EQ(prepare(track, 0.3), 0);
    // Both visible: in list order.
    EXPECT_EQ(prepare(track, 0.6), QKTextEffectInternal::kTextAnimationsChanged);
    EXPECT_EQ(handed(track),
              (std::vector<TextAnimatorGroup*>{later->getCurrentGroup(), early->getCurrentGroup()}));
    // The frame that ends both windows hands over an empty list.
    EXPECT_EQ(prepare(track, 1.6), QKTextEffectInternal::kTextAnimationsChanged);
    // At 1.6 s the later animation is over (0.5 + 1 = 1.5) and the early one still runs until 2 s.
    // At 2.5 s neither is visible.
    EXPECT_EQ(handed(track).size(), 1u);
    EXPECT_EQ(prepare(track, 2.5), QKTextEffectInternal::kTextAnimationsChanged);
    EXPECT_TRUE(handed(track).empty());
    // A removed animation leaves the key at the next frame.
    EXPECT_EQ(prepare(track, 0.1), QKTextEffectInternal::kTextAnimationsChanged);
    // Going back to 0.1 s has just made the early animation visible again. Removing it must
    // therefore count as a change at the same time value, with an empty list handed over.
    EXPECT_TRUE(track->removeTextAnimation(early->uuid()));
    EXPECT_EQ(prepare(track, 0.1), QKTextEffectInternal::kTextAnimationsChanged);
    EXPECT_TRUE(handed(track).empty());
}

TEST_F(TextEffectTest, AnimationVisibleFromTheStartGivesThree) {
    QKTextTrackImpl* track = looseText();
    QKTextAnimationEffectImpl* animation = fade(track, 0, 1);
    ASSERT_NE(animation, nullptr);
    // Both flags at once: the text source is built for the first time and the animation list goes
    // from empty to one entry.
    EXPECT_EQ(prepare(track, 0), 3);
    EXPECT_EQ(handed(track).size(), 1u);
    EXPECT_EQ(prepare(track, 0.5), 0);
    // The window runs from 0 to 1 s and its end is exclusive, so at exactly 1.0 the animation is
    // already gone.
    EXPECT_EQ(prepare(track, 1.0), 2);
    EXPECT_TRUE(handed(track).empty());
}

TEST_F(TextEffectTest, AverageSpeedScalesTheTime) {
    auto* track = new FastTextTrack(mInternal);
    // The subclass is created directly, as createTextTrack takes no class to build, so the track
    // is entered in the composite's map by hand under its own id.
    mInternal->tracks()[track->trackId()] = track;
    QKTextAnimationEffectImpl* animation = fade(track, 0, 1);
    ASSERT_NE(animation, nullptr);
    // The effect window is in source seconds: start 0, 2 s long.
    animation->setStartTime(0.5);
    // The start and the frame time must be scaled alike. At double speed the start 0.5 becomes 1.0
    // and the frame time 0.4 becomes 0.8, still before it, while 0.6 becomes 1.2 and lies inside.
    // Scaling the frame time alone would show the animation at 0.4 already, since 0.8 is past 0.5.
    EXPECT_EQ(prepare(track, 0.4), 3);
    EXPECT_TRUE(handed(track).empty());
    EXPECT_EQ(prepare(track, 0.6), 2);
    EXPECT_EQ(handed(track).size(), 1u);
}

TEST_F(TextEffectTest, ExtendTypesSetLoopAndSpeed) {
    QKTextTrackImpl* track = looseText();
    const QKDNResource three(QKDNResourceTypeTextAnimation, fadePackage(mDir, "three", 75, 25));
    // The speeds expected for type 2 are worked out from this length, so it is checked first.
    ASSERT_NEAR(three.duration(), 3.0, 1e-9);
    auto* animation =
        dynamic_cast<QKTextAnimationEffectImpl*>(track->addTextAnimation(three, 6, -1, nullptr));
    ASSERT_NE(animation, nullptr);
    struct Row {
        int extend;
        double window;
        float effectSpeed;
        bool loop;
        float speed;
    };
    // Type 2 fits the 3 s template into the window: 3 / 6 = 0.5 and 3 / 1.5 = 2. Type 0 loops at
    // the effect's speed. Types 1 and 3 play at speed 1 even though the effect's speed is 2, and
    // of these two only type 1 loops.
    for (const Row& row : {Row{2, 6, 1, false, 0.5f}, Row{2, 1.5, 1, false, 2.0f}, Row{0, 2, 2, true, 2.0f},
                           Row{1, 2, 2, true, 1.0f}, Row{3, 2, 2, false, 1.0f}}) {
        animation->setEffectExtendType(static_cast<QKDNEffectTimeExtendType>(row.extend));
        animation->setSpeed(row.effectSpeed);
        animation->setDuration(row.window);
        const TextAnimatorGroup* group = animation->getCurrentGroup();
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(GroupProbe::loop(*group), row.loop) << row.extend << " " << row.window;
        EXPECT_FLOAT_EQ(GroupProbe::speed(*group), row.speed) << row.extend << " " << row.window;
        EXPECT_DOUBLE_EQ(GroupProbe::duration(*group), row.window);
    }
    // Another type leaves loop and speed.
    animation->setEffectExtendType(static_cast<QKDNEffectTimeExtendType>(7));
    animation->setDuration(4);
    // Loop off and speed 1 are left over from the last row. Had the template been stretched to the
    // new 4 s window, the speed would be 3 / 4 = 0.75. The duration follows the window for an
    // unknown type too.
    EXPECT_FALSE(GroupProbe::loop(*animation->getCurrentGroup()));
    EXPECT_FLOAT_EQ(GroupProbe::speed(*animation->getCurrentGroup()), 1.0f);
    EXPECT_DOUBLE_EQ(GroupProbe::duration(*animation->getCurrentGroup()), 4.0);
}

TEST_F(TextEffectTest, PackageTimingAppliesOnlyWithTheFlag) {
    QKTextTrackImpl* track = looseText();
    // The last argument adds timing keys to the package's config: 3 is read as following the whole
    // track and 0 as looping at the effect's speed. Both differ from the defaults seen below, so
    // the test can tell whether they were applied.
    const std::string folder =
        fadePackage(mDir, "timed", 10, 10, ",\"textanim\":{\"follow_type\":3,\"time_extend\":0}");
    QKDNResource resource(QKDNResourceTypeTextAnimation, folder);
    ASSERT_TRUE(resource.applyResourceSettings());
    auto* applied =
        dynamic_cast<QKTextAnimationEffectImpl*>(track->addTextAnimation(resource, 1, -1, nullptr));
    ASSERT_NE(applied, nullptr);
    EXPECT_EQ(applied->followType(), QKDNEffectTimeFollowWholeTrack);
    EXPECT_EQ(applied->extendType(), QKDNEffectTimeExtendLoopAtSpeed);
    EXPECT_TRUE(GroupProbe::loop(*applied->getCurrentGroup()));
    // The same package with the flag off gives an animation with the default timing, follow start
    // and stretch.
    resource.setApplyResourceSettings(false);
    auto* own = dynamic_cast<QKTextAnimationEffectImpl*>(track->addTextAnimation(resource, 1, -1, nullptr));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->followType(), QKDNEffectTimeFollowStart);
    EXPECT_EQ(own->extendType(), QKDNEffectTimeExtendStretch);
    // Without the keys nothing changes.
    auto* plain = fade(track, 0, 1, "plain");
    // Set to something other than the default stretch, so a package that reset the type instead of
    // leaving it alone would be noticed.
    plain->setEffectExtendType(QKDNEffectTimeExtendOnce);
    ASSERT_TRUE(plain->setResource(
        QKDNResource(QKDNResourceTypeTextAnimation, fadePackage(mDir, "p2", 10, 10)), nullptr));
    EXPECT_EQ(plain->extendType(), QKDNEffectTimeExtendOnce);
    // The wrong kind keeps package and groups.
    QKDNResource* before = plain->resource();
    QKDN_ERROR_CODE error = 0;
    const QKDNResource bubble(QKDNResourceTypeTextBubble,
                              bubblePackage(mDir, "b", "#FF0000FF", 100, 50, 0, 0, 100, 50));
    // A bubble resource is refused with -202, and the resource pointer stays the one taken before
    // the call.
    EXPECT_FALSE(plain->setResource(bubble, &error));
    EXPECT_EQ(error, -202);
    EXPECT_EQ(plain->resource(), before);
    // Two resources before a frame: the second is swapped in once.
    ASSERT_TRUE(plain->setResource(resource, nullptr));
    ASSERT_TRUE(plain->setResource(QKDNResource(QKDNResourceTypeTextAnimation, folder), nullptr));
    // Taken before prepare and compared after it: getCurrentGroup already gives the group that
    // waits to be swapped in. The first prepare swaps it and returns true; the second finds
    // nothing waiting.
    TextAnimatorGroup* pending = plain->getCurrentGroup();
    EXPECT_TRUE(plain->prepare());
    EXPECT_EQ(plain->getCurrentGroup(), pending);
    EXPECT_FALSE(plain->prepare());
}

TEST_F(TextEffectTest, FadeShowsHalfAndFullOpacity) {
    QKTextTrackImpl* track = addText("Hello");
    QKTextAnimationEffectImpl* animation = fade(track, 0, 2);
    ASSERT_NE(animation, nullptr);
    // Played once, the 1 s fade ends halfway through the 2 s window. It is at half at 0.5 s and
    // stays full at 1.5 s. Stretched to the window, it would be at a quarter at 0.5 s.
    animation->setEffectExtendType(QKDNEffectTimeExtendOnce);
    struct Row {
        double seconds;
        double alpha;
    };
    // The last row goes back to 0 s, so the opacity has to follow the time backwards as well.
    for (const Row& row : {Row{0.5, 0.5}, Row{1.5, 1.0}, Row{0.0, 0.0}}) {
        const std::vector<uint8_t> picture = drawAt(row.seconds);
        int brightest = 0;
        // The brightest red value stands for the text's opacity, because the text is white by
        // default and pixels inside a glyph are not dimmed by its soft edges.
        for (size_t i = 0; i + 3 < picture.size(); i += 4) {
            brightest = std::max(brightest, static_cast<int>(picture[i]));
        }
        EXPECT_NEAR(brightest / 255.0, row.alpha, 3 / 255.0) << row.seconds;
    }
}

TEST_F(TextEffectTest, BubbleFillsItsBoxAndTextStaysInside) {
    QKTextTrackImpl* track = addText("Hello");
    // A blue 200 x 100 bubble, text box (20, 20, 160, 60).
    const QKDNResource bubble(QKDNResourceTypeTextBubble,
                              bubblePackage(mDir, "blue", "#FF0000FF", 200, 100, 20, 20, 160, 60));
    ASSERT_TRUE(track->setBubble(bubble, nullptr));
    // The long content has to be fitted into the same 160 x 60 box as the short one.
    for (const std::string& content : {std::string("Hello"), std::string("Hello Hello Hello Hello Hello")}) {
        track->setContent(content);
        drawAt(0.5);
        const std::vector<uint8_t> picture = drawAt(0.6);
        constexpr int kMargin = 6;
        // The bubble is expected in the middle of the frame, so its corner lies half its size, 100
        // and 50 pixels, from the centre.
        const int left = kW / 2 - 100;
        const int top = kH / 2 - 50;
        int text = 0;
        std::string wrong;
        // The inner break leaves one row only; the test of wrong.empty() then ends the scan, so
        // the first bad pixel is the one reported.
        for (int y = 0; y < kH && wrong.empty(); ++y) {
            for (int x = 0; x < kW; ++x) {
                const uint8_t* p = &picture[(static_cast<size_t>(y) * kW + x) * 4];
                const bool inBubble = x >= left && x < left + 200 && y >= top && y < top + 100;
                // Glyph tops may reach a few pixels above the box's top.
                const bool inBox = x >= left + 20 - kMargin && x < left + 180 + kMargin &&
                                   y >= top + 20 - kMargin && y < top + 80 + kMargin;
                // The bubble is pure blue, so red can come only from the white text. Fainter glyph
                // edges, with red up to 64, are not counted as text, which is why pixels inside
                // the text box are excused from the blue check below.
                const bool lit = p[0] > 64;
                if (lit) {
                    ++text;
                    if (!inBox) {
                        wrong = "text at " + std::to_string(x) + "," + std::to_string(y);
                        break;
                    }
                } else if (inBubble && !(p[2] > 250 && p[0] < 5 && p[1] < 5) && !inBox) {
                    wrong = "not blue at " + std::to_string(x) + "," + std::to_string(y);
                    break;
                } else if (!inBubble && (p[0] | p[1] | p[2]) != 0) {
                    wrong = "outside lit at " + std::to_string(x) + "," + std::to_string(y);
                    break;
                }
            }
        }
        EXPECT_EQ(wrong, "") << content;
        // Without a minimum of lit pixels, a bubble drawn with no text at all would pass the scan.
        EXPECT_GT(text, 50) << content;
    }
    // With a bubble the track takes the bubble's size, and the anchor's x is half of the width,
    // 200 / 2 = 100.
    EXPECT_EQ(track->trackWidth(), 200);
    EXPECT_EQ(track->trackHeight(), 100);
    EXPECT_FLOAT_EQ(track->trackAnchorPoint().x, 100);
}

TEST_F(TextEffectTest, BubbleLoopsItsTemplate) {
    QKTextTrackImpl* track = addText("Hi");
    const QKDNResource bubble(QKDNResourceTypeTextBubble,
                              bubblePackage(mDir, "loop", "#FF0000FF", 100, 50, 0, 0, 100, 50, 40, 60));
    ASSERT_TRUE(track->setBubble(bubble, nullptr));
    drawAt(5.0);
    QKTextEffectInternal::TextRenderData* render = track->textEffect()->currentRender();
    ASSERT_NE(render, nullptr);
    ASSERT_NE(render->bubbleComp, nullptr);
    // The bubble's own time wraps instead of stopping at the template's end: at 5.0 s on the track
    // it reads 1.0 s, so the 4 s taken off are whole rounds.
    EXPECT_NEAR(render->bubbleComp->currentLocalTime().seconds(), 1.0, 1e-6);
}

TEST_F(TextEffectTest, TemplatesWithoutTheirTextGiveNoRender) {
    QKTextTrackImpl* track = looseText();
    RenderManager* render = mInternal->render();
    // The last argument leaves out the text source. The package is still valid, so the refusal has
    // to come from createRender. Holding the package here gives the test its composition and asset
    // names.
    QKTextBubblePackage noSource(
        bubblePackage(mDir, "nosource", "#FF0000FF", 100, 50, 0, 0, 100, 50, 40, 30, false));
    ASSERT_TRUE(noSource.isValid());
    EXPECT_EQ(track->textEffect()->createRender(&noSource), nullptr);
    // A createRender that fails must take back what it had registered; neither the composition nor
    // any asset source may stay in the render manager.
    EXPECT_EQ(render->comp(noSource.configObject()->mainCompName()), nullptr);
    for (const AssetConfig* asset : noSource.configObject()->assets()) {
        EXPECT_EQ(render->source(asset->key), nullptr) << asset->key;
    }
    // The track keeps its plain text while its bubble has no render.
    const QKDNResource silent(QKDNResourceTypeTextBubble, bubblePackage(mDir, "silent", "#FF0000FF", 100, 50,
                                                                        0, 0, 100, 50, 40, 30, false));
    ASSERT_TRUE(track->setBubble(silent, nullptr));
    EXPECT_NE(track->bubbleResource(), nullptr);
    prepare(track, 0);
    // setBubble succeeds and the resource is kept, but without a render the effect falls back to
    // the plain text source and reports no bubble as shown.
    EXPECT_EQ(track->textEffect()->getCurrentSourceId(), track->textEffect()->plainSourceKey());
    EXPECT_NE(track->textEffect()->getCurrentTextBuilder(), nullptr);
    EXPECT_FALSE(track->textEffect()->showsBubble());
}

TEST_F(TextEffectTest, ImageSequenceNames) {
    QKTextTrackImpl* track = looseText();
    const std::string folder = bubblePackage(mDir, "seq", "#FF0000FF", 100, 50, 0, 0, 100, 50);
    // Two sequences join the assets: one without an extension.
    std::string config = TestUtil::readFile(folder + "/config.json");
    const std::string extra =
        "{\"type\":1,\"key\":\"noext\",\"name\":\"frames\",\"num\":3},"
        "{\"type\":1,\"key\":\"seq\",\"name\":\"f.png\",\"num\":3},";
    // The search string is 10 characters long, so the text goes in right after the opening
    // bracket. It ends with a comma because the package's own assets follow it.
    config.insert(config.find("\"assets\":[") + 10, extra);
    // The changed config must be on disk before the package is built from the folder.
    ASSERT_TRUE(TestUtil::writeFile(folder + "/config.json", config));
    QKTextBubblePackage package(folder);
    QKTextEffectInternal::TextRenderData* record = track->textEffect()->createRender(&package);
    ASSERT_NE(record, nullptr);
    const std::string prefix = package.configObject()->prefix();
    // Source keys carry the package's prefix, so a bare asset key has to be extended before the
    // search.
    const auto has = [&](const std::string& key) {
        return std::find(record->sourceKeys.begin(), record->sourceKeys.end(), prefix + key) !=
               record->sourceKeys.end();
    };
    // The sequence whose name has no extension is left out of the sources, yet the render is still
    // created with the other assets.
    EXPECT_FALSE(has("noext"));
    EXPECT_TRUE(has("seq"));
    EXPECT_TRUE(has("box"));
    EXPECT_TRUE(has("txt"));
    // Both lists are copied because deleteRender takes the record, which must not be read
    // afterwards. The copies then show that the sources and compositions are gone from the render
    // manager.
    const std::vector<std::string> keys = record->sourceKeys;
    const std::vector<std::string> comps = record->compNames;
    track->textEffect()->deleteRender(record);
    for (const std::string& key : keys) {
        EXPECT_EQ(mInternal->render()->source(key), nullptr);
    }
    for (const std::string& name : comps) {
        EXPECT_EQ(mInternal->render()->comp(name), nullptr);
    }
}
