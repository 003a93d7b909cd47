// Text tracks on llvmpipe with DejaVu Sans: the plain text source and its
// size, bubbles in place of plain text, text animations handed to the
// provider, the setters' dirty bits and codes, and the document form.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Composition/RenderComp.h"
#include "Edit/Tracks/QKTextEffectInternal.h"
#include "Edit/Tracks/QKTextTrackImpl.h"
#include "Manager/RenderManager.h"
#include "QKDNResource.h"
#include "QKDNTrackGroup.h"
#include "Text/TextBuilder.h"
#include "Text/TextSourceProvider.h"
#include "Edit/TextTrackFixtures.h"
#include "support/PackageFixtures.h"

using namespace QKEdit;
using namespace Orvanta::Core;
using namespace TextFixtures;

namespace {

// Three bits of the layer type: plain text leaves only 0x1 of them set, and a bubble sets all
// three.
constexpr long kBubbleBits = 0x21001;

// Masks away the rest of the layer type, so the tests can compare for equality whatever other bits
// the track carries.
long visualBits(QKTextTrackImpl* track) {
    return track->layerType() & kBubbleBits;
}

QKTextEffectInternal* effectOf(QKTextTrackImpl* track) {
    return track->textEffect();
}

}  // namespace

TEST_F(TextTrackTest, PlainTextIsDrawnInsideItsBox) {
    QKTextTrackImpl* track = addText("Hello");
    ASSERT_NE(track, nullptr);
    // The size is a result of drawing, not of adding the text: it reads 0 here and is filled in by
    // the drawAt below.
    EXPECT_EQ(track->trackWidth(), 0);
    EXPECT_EQ(track->trackHeight(), 0);
    const std::vector<uint8_t> picture = drawAt(0.5);
    // The box is read from the drawn pixels, so the size the track reports is checked against the
    // picture and not against itself.
    const Box ink = litBox(picture, kW);
    ASSERT_FALSE(ink.empty());
    const int w = track->trackWidth();
    const int h = track->trackHeight();
    // The track is the laid-out line (advances by the line's height),
    // centred on the composite; the ink lies inside it and spans most of
    // its width.
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    // The extra pixel on each side takes up the integer halving: an odd width of 101 gives w / 2 =
    // 50 and loses half a pixel.
    EXPECT_GE(ink.x0, kW / 2 - w / 2 - 1);
    EXPECT_LE(ink.x1, kW / 2 + w / 2 + 1);
    EXPECT_GE(ink.y0, kH / 2 - h / 2 - 1);
    EXPECT_LE(ink.y1, kH / 2 + h / 2 + 1);
    EXPECT_GE(ink.width(), w * 85 / 100);
    EXPECT_LE(ink.height(), h);
    EXPECT_EQ(visualBits(track), 0x1);
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(track->sourceID().rfind("p_text_", 0), 0u) << track->sourceID();
    EXPECT_NE(mInternal->render()->source(track->sourceID()), nullptr);
    // A larger size gives a larger box.
    track->setFontSize(80);
    // The setter alone does not change the reported size, so another draw comes first. The text
    // starts at size 40, so 80 doubles the width; the 4 pixels allow for rounding of the glyph
    // advances.
    drawAt(0.5);
    EXPECT_NEAR(track->trackWidth(), 2 * w, 4);
}

TEST_F(TextTrackTest, SettersSetDirtyBits) {
    QKTextTrackImpl* track = addText("");
    struct Row {
        const char* what;
        // Held as a callable so that the edit runs after the bits are cleared, not while the table
        // is being built.
        std::function<void()> edit;
        int bits;
    };
    // The rows share one track and must stay in this order, as each starts from the state the last
    // one left: "same stroke" gives 0 only because the width is already 3. Bit 8 comes up when the
    // stroke appears or disappears, or when its style changes while there is a stroke. "#FFFF0000"
    // is the red already set, so it gives 0. NaN is unequal to itself, so setting it twice counts
    // as two changes.
    const std::vector<Row> rows = {
        {"same content", [&] { track->setContent(""); }, 0},
        {"content", [&] { track->setContent("a"); }, 1},
        {"stroke 0 -> 2", [&] { track->setStrokeWidth(2); }, 1 | 8},
        {"stroke 2 -> 3", [&] { track->setStrokeWidth(3); }, 1},
        {"same stroke", [&] { track->setStrokeWidth(3); }, 0},
        {"style with stroke", [&] { track->setStrokeStyle(QKDNTextStrokeOverFill); }, 8},
        {"stroke 3 -> 0", [&] { track->setStrokeWidth(0); }, 1 | 8},
        {"style without stroke", [&] { track->setStrokeStyle(QKDNTextStrokeUnderFill); }, 0},
        {"font size", [&] { track->setFontSize(41); }, 1},
        {"font file", [&] { track->setFontFile("/x.ttf"); }, 1},
        {"tracking", [&] { track->setTracking(5); }, 1 | 2},
        {"direction", [&] { track->setTextDirection(QKDNTextDirectionVertical); }, 1 | 2},
        {"alignment", [&] { track->setAlignment(QKDNTextAlignmentCenter); }, 2},
        {"same alignment", [&] { track->setAlignment(QKDNTextAlignmentCenter); }, 0},
        {"fill", [&] { track->setFillColor(QKDNColor(1, 0, 0, 1)); }, 4},
        {"same fill by name", [&] { track->setFillColor(std::string("#FFFF0000")); }, 0},
        {"stroke colour", [&] { track->setStrokeColor(std::string("#F00")); }, 4},
        {"NaN size", [&] { track->setFontSize(NAN); }, 1},
        {"NaN size again", [&] { track->setFontSize(NAN); }, 1},
    };
    // A new track starts with all four bits set (1 + 2 + 4 + 8), so its first use takes in every
    // property.
    EXPECT_EQ(track->dirtyBits(), 15);
    for (const Row& row : rows) {
        // Without this the bits of earlier rows, and the initial 15, would still be there and hide
        // what this edit sets.
        track->clearDirtyBits();
        row.edit();
        EXPECT_EQ(track->dirtyBits(), row.bits) << row.what;
    }
}

TEST_F(TextTrackTest, ColoursArePackedAndClamped) {
    QKTextTrackImpl* track = addText("");
    struct Row {
        QKDNColor colour;
        uint32_t packed;
    };
    // Each channel is clamped to 0..1 and then cut, not rounded, to 8 bits, with alpha in the top
    // byte. 0.5 * 255 = 127.5 becomes 127 = 0x7F; -0.5 becomes 0x00 and 1.5 becomes 0xFF.
    const std::vector<Row> rows = {
        {QKDNColor(0.5f, 0.5f, 0.5f, 1), 0xFF7F7F7Fu}, {QKDNColor(-0.5f, 0, 1, 1), 0xFF0000FFu},
        {QKDNColor(1.5f, 0, 0, 1), 0xFFFF0000u},       {QKDNColor(0, 0, 0, -1), 0x00000000u},
        {QKDNColor(0, 0, 0, 2), 0xFF000000u},
    };
    for (const Row& row : rows) {
        track->setFillColor(row.colour);
        // The getter gives back the packed value, so a colour set as 0.5 reads as 127 / 255, about
        // 0.498. Callers can't expect the exact float they passed in.
        const QKDNColor back = track->fillColor();
        const Orvanta::Core::Color want(row.packed);
        EXPECT_FLOAT_EQ(back.r, want.r());
        EXPECT_FLOAT_EQ(back.g, want.g());
        EXPECT_FLOAT_EQ(back.b, want.b());
        EXPECT_FLOAT_EQ(back.a, want.a());
    }
    track->setFillColor(QKDNColor(0.5f, 0.5f, 0.5f, 1));
    EXPECT_FLOAT_EQ(track->fillColor().r, 127 / 255.0f);
    // Black goes in first so that the white read below has to come from the string: "red" is not
    // taken as a colour name and gives opaque white. With channels of at most 1, a sum of 4 means
    // that all four are 1.
    track->setStrokeColor(QKDNColor(0, 0, 0, 1));
    track->setStrokeColor(std::string("red"));
    const QKDNColor white = track->strokeColor();
    EXPECT_EQ(white.r + white.g + white.b + white.a, 4.0f);
    const QKDNTextProperty property = track->getCurrentTextProperty();
    EXPECT_FLOAT_EQ(property.fillColor.g, 127 / 255.0f);
    EXPECT_EQ(property.fontSize, 40.0f);
    EXPECT_EQ(property.strokeStyle, QKDNTextStrokeUnderFill);
}

TEST_F(TextTrackTest, TrackingBecomesCharacterSpace) {
    QKTextTrackImpl* track = addText("");
    struct Row {
        int tracking;
        float size;
        int space;
    };
    // The space is the tracking in thousandths of the font size: 10 * 1000 / 40 = 250, and 1 *
    // 1000 / 3 = 333 with the fraction dropped. A size of 0 or NaN can't be divided by, and gives
    // 0.
    for (const Row& row :
         {Row{10, 40, 250}, Row{-3, 40, -75}, Row{7, 0, 0}, Row{7, NAN, 0}, Row{1, 3, 333}}) {
        track->setTracking(row.tracking);
        track->setFontSize(row.size);
        // A new builder for each row, so that a space left by the row before can't pass for this
        // one's result.
        TextBuilder builder(TextBuilder::NoCache);
        track->resetTextProperty(&builder, true);
        EXPECT_EQ(builder.getCharacterSpace(), row.space) << row.tracking << " at " << row.size;
    }
    // Without the size the builder keeps its own.
    TextBuilder builder(TextBuilder::NoCache);
    builder.setFontSize(12);
    // The last row left the track at size 3. With 40 on the track and 12 in the builder, a size
    // copied by mistake would show.
    track->setFontSize(40);
    track->resetTextProperty(&builder, false);
    EXPECT_EQ(builder.getFontSize(), 12.0f);
}

TEST_F(TextTrackTest, TextStyles) {
    QKTextTrackImpl* track = addText("");
    const QKDNResource style(QKDNResourceTypeTextStyle,
                             stylePackage(mDir, "style", "#FF00FF00", "#FF0000FF", 3, true));
    ASSERT_TRUE(style.isValid());
    const QKDNResource bubble(QKDNResourceTypeTextBubble,
                              bubblePackage(mDir, "bubble", "#FF0000FF", 100, 50, 0, 0, 100, 50));
    QKDN_ERROR_CODE error = 0;
    // The two codes tell the cases apart: -202 for a resource of another kind, -201 for an invalid
    // one. A refused style changes nothing, so the fill is still white and there is no style
    // resource.
    EXPECT_FALSE(track->setTextStyle(bubble, &error));
    EXPECT_EQ(error, -202);
    EXPECT_FALSE(track->setTextStyle(QKDNResource(), &error));
    EXPECT_EQ(error, -201);
    EXPECT_EQ(track->styleResource(), nullptr);
    EXPECT_EQ(track->fillColor().r, 1.0f);

    EXPECT_TRUE(track->setTextStyle(style, &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(track->fillColor().r, 0.0f);
    EXPECT_EQ(track->fillColor().g, 1.0f);
    EXPECT_EQ(track->strokeColor().b, 1.0f);
    EXPECT_EQ(track->strokeWidth(), 3.0f);
    EXPECT_EQ(track->strokeStyle(), QKDNTextStrokeOverFill);
    ASSERT_NE(track->styleResource(), nullptr);
    // A colour set by hand overrides the style's green but leaves the style attached, so the same
    // style can be set again from it, and that brings the green back.
    track->setFillColor(QKDNColor(1, 0, 0, 1));
    EXPECT_NE(track->styleResource(), nullptr);
    // Set again from its own resource.
    EXPECT_TRUE(track->setTextStyle(QKDNResource(*track->styleResource()), &error));
    EXPECT_EQ(track->fillColor().g, 1.0f);

    // A clone owns its own package.
    auto* copy = dynamic_cast<QKTextTrackImpl*>(mInternal->cloneTrack(track->trackId()));
    // The cast gives null both when the clone fails and when it is another kind of track, so this
    // one check covers the two.
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->styleResource(), nullptr);
    EXPECT_NE(copy->styleResource(), track->styleResource());
    // Reset on the copy alone: its colours go back to white and its stroke to 0 under the fill,
    // while the original keeps its style and its width of 3. Shared style data would show up here.
    copy->resetTextStyle();
    EXPECT_EQ(copy->styleResource(), nullptr);
    EXPECT_NE(track->styleResource(), nullptr);
    EXPECT_EQ(copy->fillColor().r + copy->fillColor().g + copy->fillColor().b, 3.0f);
    EXPECT_EQ(copy->strokeWidth(), 0.0f);
    EXPECT_EQ(copy->strokeStyle(), QKDNTextStrokeUnderFill);
    EXPECT_EQ(track->strokeWidth(), 3.0f);
}

TEST_F(TextTrackTest, AnimationAndBubbleCodes) {
    QKTextTrackImpl* track = addText("");
    const QKDNResource filter(QKDNResourceTypeFilter, TestUtil::solidFilterPackage(mDir, "red", "#FFFF0000"));
    // The filter has to be valid in itself, or the refusals below could come from a bad package
    // and not from its kind.
    ASSERT_TRUE(filter.isValid());
    QKDN_ERROR_CODE error = 0;
    EXPECT_EQ(track->addTextAnimation(filter, 1, -1, &error), nullptr);
    EXPECT_EQ(error, -202);
    EXPECT_EQ(track->addTextAnimation(QKDNResource(), 1, -1, &error), nullptr);
    EXPECT_EQ(error, -201);
    EXPECT_EQ(track->addTextAnimationByCopy(nullptr, -1, &error), nullptr);
    EXPECT_EQ(error, -201);
    // A refused animation must leave no entry behind, since the order checked further down counts
    // from an empty list.
    EXPECT_EQ(track->numTextAnimations(), 0u);
    EXPECT_FALSE(track->setBubble(filter, &error));
    EXPECT_EQ(error, -202);
    EXPECT_FALSE(track->setBubble(QKDNResource(), &error));
    EXPECT_EQ(error, -201);
    EXPECT_EQ(track->bubbleResource(), nullptr);

    const QKDNResource fade(QKDNResourceTypeTextAnimation, fadePackage(mDir, "fade"));
    ASSERT_TRUE(fade.isValid());
    auto* first = track->addTextAnimation(fade, 1, -1, &error);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(error, 0);
    // The list grows as [first], then [second, first] for index 0, then [second, third, first] for
    // index 1. Index 3 equals the count by then, so the fourth goes to the end.
    auto* second = track->addTextAnimationByCopy(first, 0, &error);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->uuid(), first->uuid());
    auto* third = track->addTextAnimation(fade, 1, 1, &error);
    auto* fourth = track->addTextAnimation(fade, 1, 3, &error);
    const std::vector<QKDNTextAnimationEffect*> order = {second, third, first, fourth};
    EXPECT_EQ(track->getTextAnimations(), order);
    EXPECT_EQ(track->getTextAnimation(first->uuid()), first);
    EXPECT_TRUE(track->removeTextAnimation(first->uuid()));
    // Removal goes by uuid, and the first call has taken the entry out, so a second one finds
    // nothing and returns false without touching the other three.
    EXPECT_FALSE(track->removeTextAnimation(first->uuid()));
    EXPECT_EQ(track->numTextAnimations(), 3u);
    EXPECT_EQ(track->getTextAnimation(first->uuid()), nullptr);
    // The other kinds of effect refuse a text track.
    EXPECT_EQ(track->addFilter(filter, 1, -1, &error), nullptr);
    // The filter is the same valid one as above, but the code differs from -202: here the refusal
    // concerns the track, not the resource.
    EXPECT_EQ(error, -301);
}

TEST_F(TextTrackTest, HitTestFollowsTheEdgeRule) {
    QKTextTrackImpl* track = addText("Hello");
    drawAt(0.5);
    const float w = static_cast<float>(track->trackWidth());
    const float h = static_cast<float>(track->trackHeight());
    ASSERT_GT(w, 0);
    track->setTrackPosition(0, 0);
    const Vec2 a = track->trackAnchorPoint();
    const Rect rect = track->textRectangle();
    // The rectangle is in the track's own coordinates. With the position at zero, taking off the
    // anchor point gives the corner as the hit test sees it.
    const float left = rect.x - a.x;
    const float top = rect.y - a.y;
    drawAt(0.5);
    struct Row {
        float x, y;
        bool inside;
    };
    // The left and top edges belong to the track, the right and bottom ones do not: x = left hits,
    // x = left + w misses. The other coordinate stays inside the box, so each edge row tests one
    // edge only.
    for (const Row& row : {Row{left, top + 1, true}, Row{left + 1, top, true}, Row{left + w, top + 1, false},
                           Row{left + 1, top + h, false}, Row{left + w / 2, top + h / 2, true},
                           Row{left - 0.5f, top + 1, false}}) {
        EXPECT_EQ(track->trackHitTest(row.x, row.y), row.inside) << row.x << "," << row.y;
    }
    // The track now starts after the drawn time of 0.5, so even its centre, which was hit a moment
    // ago, must miss.
    track->setStartTime(5);
    drawAt(0.5);
    EXPECT_FALSE(track->trackHitTest(left + w / 2, top + h / 2));
}

TEST_F(TextTrackTest, PlainBubblePlain) {
    QKTextTrackImpl* track = addText("Hello");
    const QKDNResource first(QKDNResourceTypeTextBubble,
                             bubblePackage(mDir, "first", "#FF0000FF", 200, 100, 20, 20, 160, 60));
    const QKDNResource second(QKDNResourceTypeTextBubble,
                              bubblePackage(mDir, "second", "#FF00FF00", 120, 80, 10, 10, 100, 60));
    ASSERT_TRUE(first.isValid());
    drawAt(0.1);
    const std::string plainKey = track->sourceID();
    EXPECT_EQ(plainKey.rfind("p_text_", 0), 0u);
    RenderManager* render = mInternal->render();

    QKDN_ERROR_CODE error = -1;
    // Two bubbles are set with no draw between them; the one set last is what the next frame
    // shows, and its 120 x 80 becomes the track's size in place of the text's.
    ASSERT_TRUE(track->setBubble(first, &error));
    EXPECT_EQ(error, 0);
    ASSERT_TRUE(track->setBubble(second, &error));
    drawAt(0.2);
    QKTextEffectInternal::TextRenderData* shown = effectOf(track)->currentRender();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(track->sourceID().rfind("bubble_m_", 0), 0u) << track->sourceID();
    EXPECT_EQ(visualBits(track), kBubbleBits);
    ASSERT_NE(track->bubbleResource(), nullptr);
    EXPECT_EQ(track->bubbleResource()->resourcePath(), second.resourcePath());
    EXPECT_EQ(track->trackWidth(), 120);
    EXPECT_EQ(track->trackHeight(), 80);
    // The plain source lives through the first bubble frame.
    EXPECT_NE(render->source(plainKey), nullptr);
    // The second bubble frame is the one that releases the plain source. Anything that holds its
    // key past this point finds no source.
    drawAt(0.3);
    EXPECT_EQ(render->source(plainKey), nullptr);

    const std::string bubbleKey = track->sourceID();
    // Names and keys are copied out while the bubble is still there, because `shown` must not be
    // read once the bubble is removed.
    const std::vector<std::string> comps = shown->compNames;
    const std::vector<std::string> sources = shown->sourceKeys;
    ASSERT_FALSE(comps.empty());
    // The resource goes at once, but the bubble's source and compositions are looked for only
    // after the next draw.
    track->removeBubble();
    EXPECT_EQ(track->bubbleResource(), nullptr);
    drawAt(0.4);
    EXPECT_EQ(render->source(bubbleKey), nullptr);
    for (const std::string& name : comps) {
        EXPECT_EQ(render->comp(name), nullptr) << name;
    }
    for (const std::string& key : sources) {
        EXPECT_EQ(render->source(key), nullptr) << key;
    }
    EXPECT_EQ(track->sourceID().rfind("p_text_", 0), 0u);
    // Going back to plain text makes a new source under a new key; the first one is not revived.
    EXPECT_NE(track->sourceID(), plainKey);
    EXPECT_EQ(visualBits(track), 0x1);
    EXPECT_GT(track->trackWidth(), 0);
    EXPECT_NE(track->trackWidth(), 120);
}

TEST_F(TextTrackTest, CopiesOwnTheirBubbleAndAnimations) {
    QKTextTrackImpl* track = addText("Hello");
    // None of these values is a default, so a clone that kept its defaults would fail: untouched
    // text is white, with green at 1, and red has green at 0.
    track->setTracking(5);
    track->setFillColor(QKDNColor(1, 0, 0, 1));
    const QKDNResource bubble(QKDNResourceTypeTextBubble,
                              bubblePackage(mDir, "bubble", "#FF0000FF", 200, 100, 20, 20, 160, 60));
    const QKDNResource fade(QKDNResourceTypeTextAnimation, fadePackage(mDir, "fade", 10, 10));
    ASSERT_TRUE(track->setBubble(bubble, nullptr));
    QKDNTextAnimationEffect* animation = track->addTextAnimation(fade, 2, -1, nullptr);
    ASSERT_NE(animation, nullptr);
    auto* copy = dynamic_cast<QKTextTrackImpl*>(mInternal->cloneTrack(static_cast<QKDNTrack*>(track)));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->trackId(), track->trackId());
    EXPECT_EQ(copy->content(), "Hello");
    EXPECT_EQ(copy->tracking(), 5);
    EXPECT_EQ(copy->fillColor().g, 0.0f);
    ASSERT_NE(copy->bubbleResource(), nullptr);
    // The pointers differ while the paths match: the copy has its own resource object for the same
    // package.
    EXPECT_NE(copy->bubbleResource(), track->bubbleResource());
    EXPECT_EQ(copy->bubbleResource()->resourcePath(), bubble.resourcePath());
    ASSERT_EQ(copy->numTextAnimations(), 1u);
    QKDNTextAnimationEffect* copied = copy->getTextAnimations()[0];
    EXPECT_NE(copied->uuid(), animation->uuid());
    EXPECT_NE(copied->resource(), animation->resource());
    EXPECT_DOUBLE_EQ(copied->duration(), 2.0);
    // An edit on the copied animation must not reach the original, which stays at 2 seconds.
    copied->setDuration(1);
    EXPECT_DOUBLE_EQ(animation->duration(), 2.0);
    // Both draw their own bubble.
    mInternal->addGroupAtIndex(-1)->addTrack(copy, 0);
    drawAt(0.5);
    ASSERT_NE(copy->textEffect()->currentRender(), nullptr);
    // Different keys show that each track draws from a source of its own, so one can drop its
    // bubble without blanking the other.
    EXPECT_NE(copy->sourceID(), track->sourceID());
    EXPECT_EQ(copy->sourceID().rfind("bubble_m_", 0), 0u);
}
