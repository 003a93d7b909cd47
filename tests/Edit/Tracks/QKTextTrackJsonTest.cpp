// The text track's document object: attribute keys and kinds, the font,
// style, bubble and animation resources, and whole documents that read
// back into the same text tracks.
#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Edit/Effects/QKTextAnimationEffectImpl.h"
#include "Edit/Tracks/QKTextEffectInternal.h"
#include "Edit/Tracks/QKTextTrackImpl.h"
#include "Manager/RenderSettings.h"
#include "QKDNResource.h"
#include "QKDNTrackGroup.h"
#include "Edit/TextTrackFixtures.h"
#include "support/FontFixtures.h"

using namespace QKEdit;
using namespace Orvanta::Core;
using namespace TextFixtures;

namespace {

// Returns the track's own JSON object, without a document around it. The size is passed along so
// the string does not depend on a closing zero.
std::string write(QKTextTrackImpl* track) {
    rapidjson::StringBuffer buffer;
    QKJsonWriter writer(buffer);
    track->toJson(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// RapidJSON keeps members in the order they were written, so comparing this list checks the order
// of the keys as well as their presence.
std::vector<std::string> keysOf(const rapidjson::Value& object) {
    std::vector<std::string> keys;
    for (const auto& member : object.GetObject()) {
        keys.push_back(member.name.GetString());
    }
    return keys;
}

class TextTrackJsonTest : public TextTrackTest {
protected:
    // Builds a track straight from the parsed text. The caller owns it and it is in no group. The
    // parse check is an EXPECT because an ASSERT can't be used in a function that returns a value.
    std::unique_ptr<QKTextTrackImpl> read(const std::string& text) {
        mDocument.Parse(text.c_str());
        EXPECT_FALSE(mDocument.HasParseError()) << text;
        return std::make_unique<QKTextTrackImpl>(mInternal, mDocument);
    }
    // Wraps an attribute object in the smallest text track document, so a test row needs to hold
    // only the attributes it is about.
    std::unique_ptr<QKTextTrackImpl> readAttributes(const std::string& attributes) {
        return read("{\"type\":2,\"text_o\":{\"t_attr\":" + attributes + "}}");
    }
    // Kept in the fixture so that the parsed values outlive the read call; the next read replaces
    // them.
    rapidjson::Document mDocument;
};

}  // namespace

TEST_F(TextTrackJsonTest, DefaultTrackWritesItsKeysInOrder) {
    QKTextTrackImpl* track = addText("");
    rapidjson::Document document;
    document.Parse(write(track).c_str());
    ASSERT_TRUE(document.IsObject());
    EXPECT_EQ(document["type"].GetInt(), 2);
    // Whatever keys the track writes besides, the text object has to come last.
    EXPECT_EQ(keysOf(document).back(), "text_o");
    const rapidjson::Value& text = document["text_o"];
    // There is no style or bubble key, as neither is set, but the font and the animations are
    // written even for an untouched track.
    EXPECT_EQ(keysOf(text), (std::vector<std::string>{"t_attr", "t_font", "t_anims"}));
    const rapidjson::Value& a = text["t_attr"];
    EXPECT_EQ(keysOf(a), (std::vector<std::string>{"cont", "f_color", "s_color", "s_width", "f_size",
                                                   "f_file", "tracking", "s_style", "direct_t", "align_t"}));
    EXPECT_STREQ(a["cont"].GetString(), "");
    // 4294967295 is 0xFFFFFFFF, full in all four channels, so opaque white. It is read as unsigned
    // because it does not fit a signed 32-bit integer.
    EXPECT_EQ(a["f_color"].GetUint(), 4294967295u);
    EXPECT_EQ(a["s_color"].GetUint(), 4294967295u);
    EXPECT_TRUE(a["s_width"].IsDouble());
    EXPECT_EQ(a["f_size"].GetDouble(), 40.0);
    EXPECT_EQ(a["f_file"].GetString(), FontFixtures::dejavu("DejaVuSans.ttf"));
    EXPECT_EQ(a["tracking"].GetInt(), 0);
    EXPECT_EQ(a["s_style"].GetInt(), 1);
    EXPECT_EQ(a["direct_t"].GetInt(), 0);
    EXPECT_EQ(a["align_t"].GetInt(), 0);
    EXPECT_TRUE(text["t_font"]["pack"].IsString());
    // The animations are nested: an object under "t_anims" holds the array under the same key.
    EXPECT_EQ(keysOf(text["t_anims"]), std::vector<std::string>{"t_anims"});
    // The array test comes first because RapidJSON's Empty may be called only on an array.
    EXPECT_TRUE(text["t_anims"]["t_anims"].IsArray() && text["t_anims"]["t_anims"].Empty());
    ASSERT_NE(track->fontResource(), nullptr);
    EXPECT_EQ(track->fontResource()->resourceType(), QKDNResourceTypeFontFile);
}

TEST_F(TextTrackJsonTest, AttributeRows) {
    struct Row {
        const char* json;
        std::function<bool(QKTextTrackImpl*)> holds;
    };
    // A value of the wrong kind or range leaves the default. 4294967296 is one more than 32 bits
    // hold; cut down it would be 0 and blue would be lost. Tracking takes integers only, so 2.0
    // and 3000000000 both leave 0, while the stroke width accepts a whole number. When a key is
    // repeated, the last one counts.
    const std::vector<Row> rows = {
        {R"({"f_color": -1})", [](QKTextTrackImpl* t) { return t->fillColor().b == 1.0f; }},
        {R"({"f_color": 1.5})", [](QKTextTrackImpl* t) { return t->fillColor().b == 1.0f; }},
        {R"({"f_color": 4294967296})", [](QKTextTrackImpl* t) { return t->fillColor().b == 1.0f; }},
        {R"({"f_color": 4278190080})",
         [](QKTextTrackImpl* t) {
             // 4278190080 is 0xFF000000: alpha sits in the top byte, so this is opaque black and
             // not a transparent colour.
             return t->fillColor().r == 0 && t->fillColor().b == 0 && t->fillColor().a == 1;
         }},
        {R"({"s_width": 2})", [](QKTextTrackImpl* t) { return t->strokeWidth() == 2.0f; }},
        {R"({"tracking": 2.0})", [](QKTextTrackImpl* t) { return t->tracking() == 0; }},
        {R"({"tracking": 7, "tracking": 9})", [](QKTextTrackImpl* t) { return t->tracking() == 9; }},
        {R"({"tracking": 3000000000})", [](QKTextTrackImpl* t) { return t->tracking() == 0; }},
        {R"({"f_size": "12", "cont": 5, "f_file": 1})",
         [](QKTextTrackImpl* t) {
             // A string for the size, a number for the content and a number for the font file are
             // each passed over, and the defaults stay.
             return t->fontSize() == 40.0f && t->content().empty() && !t->fontFile().empty();
         }},
        {R"({"align_t": 2, "direct_t": 1, "s_style": 0, "cont": "x"})",
         [](QKTextTrackImpl* t) {
             return t->alignment() == 2 && t->textDirection() == 1 && t->strokeStyle() == 0 &&
                    t->content() == "x";
         }},
    };
    for (const Row& row : rows) {
        auto track = readAttributes(row.json);
        EXPECT_TRUE(row.holds(track.get())) << row.json;
        // 15 is the lowest four bits set. A track that has just been read is marked changed in all
        // of them, even when its attributes were passed over.
        EXPECT_EQ(track->dirtyBits(), 15) << row.json;
    }
    // No "text_o": a default track.
    auto track = read(R"({"type": 2})");
    // Without the text object the size, font and colour match those of a newly created track.
    EXPECT_EQ(track->fontSize(), 40.0f);
    EXPECT_EQ(track->fontFile(), FontFixtures::dejavu("DejaVuSans.ttf"));
    EXPECT_EQ(track->fillColor().r, 1.0f);
}

TEST_F(TextTrackJsonTest, NumbersAndStringsAreWrittenExactly) {
    // The explicit length keeps the zero in the middle from ending the string. The text has 14
    // bytes, and the 15th is the literal's own closing zero, which therefore belongs to the
    // content too.
    QKTextTrackImpl* track = addText(std::string("caf\xC3\xA9 \xE6\x96\x87\0tail", 15));
    track->setStrokeWidth(0.1f);
    const std::string text = write(track);
    // 0.1f is not exactly 0.1; widened to double it needs these digits. Written in full, it
    // narrows back to the same float, which is why the comparison below can be exact.
    EXPECT_NE(text.find("\"s_width\":0.10000000149011612"), std::string::npos) << text;
    auto back = read(text);
    EXPECT_EQ(back->strokeWidth(), 0.1f);
    EXPECT_EQ(back->content(), track->content());
    EXPECT_EQ(back->content().size(), 15u);
    // Numbers with no JSON form are written as 0.0.
    track->setStrokeWidth(NAN);
    track->setFontSize(INFINITY);
    rapidjson::Document document;
    document.Parse(write(track).c_str());
    // A bare NaN or infinity would make the document unreadable, so the parse itself is part of
    // the check.
    ASSERT_FALSE(document.HasParseError());
    EXPECT_EQ(document["text_o"]["t_attr"]["s_width"].GetDouble(), 0.0);
    EXPECT_EQ(document["text_o"]["t_attr"]["f_size"].GetDouble(), 0.0);
}

TEST_F(TextTrackJsonTest, ResourcesBeatTheAttributes) {
    QKDNResource style(QKDNResourceTypeTextStyle,
                       stylePackage(mDir, "style", "#FF00FF00", "#FF0000FF", 3, true));
    QKDNResource font(QKDNResourceTypeFontFile, FontFixtures::dejavu("DejaVuSans-Bold.ttf"));
    QKDNResource missing(QKDNResourceTypeFontFile, mDir.file("gone.ttf"));
    ASSERT_TRUE(style.isValid());
    ASSERT_TRUE(font.isValid());
    ASSERT_FALSE(missing.isValid());
    const std::string styleKey = mInternal->addResource(&style);
    const std::string fontKey = mInternal->addResource(&font);
    // A resource whose file does not exist still gets a key, which gives the loop below a key that
    // is known but leads to no usable font.
    const std::string missingKey = mInternal->addResource(&missing);
    // 4294901760 is 0xFFFF0000, opaque red. Colour, width and font path all differ from those of
    // the style and font resources, so each check shows which side won.
    const std::string attributes =
        R"("t_attr": {"f_color": 4294901760, "s_width": 1, "f_file": "/fonts/mine.ttf"})";
    auto styled = read("{\"type\":2,\"text_o\":{" + attributes + ",\"t_style\":{\"pack\":\"" + styleKey +
                       "\"},\"t_font\":{\"pack\":\"" + fontKey + "\"}}}");
    // The style's green and its width of 3 replace the red and the width of 1 from the attributes,
    // and the bold font replaces the path.
    EXPECT_EQ(styled->fillColor().g, 1.0f);
    EXPECT_EQ(styled->fillColor().r, 0.0f);
    EXPECT_EQ(styled->strokeWidth(), 3.0f);
    EXPECT_NE(styled->styleResource(), nullptr);
    EXPECT_EQ(styled->fontFile(), FontFixtures::dejavu("DejaVuSans-Bold.ttf"));
    // One key belongs to the missing file and the other was never added. In both cases the font
    // path from the attributes stays, although the track has no other source for it.
    for (const std::string& key : {missingKey, std::string("unknown")}) {
        auto kept =
            read("{\"type\":2,\"text_o\":{" + attributes + ",\"t_font\":{\"pack\":\"" + key + "\"}}}");
        EXPECT_EQ(kept->fontFile(), "/fonts/mine.ttf") << key;
        EXPECT_EQ(kept->fillColor().r, 1.0f);
        EXPECT_EQ(kept->styleResource(), nullptr);
    }
    // After resetTextStyle no "t_style" is written.
    styled->resetTextStyle();
    rapidjson::Document document;
    document.Parse(write(styled.get()).c_str());
    EXPECT_FALSE(document["text_o"].HasMember("t_style"));
}

TEST_F(TextTrackJsonTest, DocumentsReadBackIntoTheSameTextTracks) {
    QKTextTrackImpl* track = addText("Title \xC3\xA9");
    const QKDNResource style(QKDNResourceTypeTextStyle,
                             stylePackage(mDir, "style", "#FF102030", "#FF405060", 2, false));
    const QKDNResource bubble(QKDNResourceTypeTextBubble,
                              bubblePackage(mDir, "bubble", "#FF0000FF", 200, 100, 20, 20, 160, 60));
    const QKDNResource fade(QKDNResourceTypeTextAnimation, fadePackage(mDir, "fade", 10, 10));
    ASSERT_TRUE(track->setTextStyle(style, nullptr));
    track->setTracking(12);
    track->setAlignment(QKDNTextAlignmentCenter);
    ASSERT_TRUE(track->setBubble(bubble, nullptr));
    auto* animation = track->addTextAnimation(fade, 1.5, -1, nullptr);
    ASSERT_NE(animation, nullptr);
    // Changed from the default stretch, so that the check on the loaded animation fails if the
    // type is not saved.
    animation->setEffectExtendType(QKDNEffectTimeExtendOnce);
    addText("Second");
    drawAt(0.5);

    const std::string first = mEdit->toJson();
    auto loaded = std::make_unique<QKDNEditManager>(QKDNOptions(kW, kH, 30), true, 0, -1);
    ASSERT_TRUE(loaded->loadFromJson(first));
    const std::string second = loaded->toJson();
    // Equal text covers what is written, but a value left out on both sides would go unnoticed.
    // The fields are therefore compared one by one below.
    EXPECT_EQ(first, second);
    std::vector<QKTextTrackImpl*> texts;
    for (QKDNTrackGroup* group : loaded->groups()) {
        for (QKDNTrack* t : group->tracks()) {
            if (auto* text = dynamic_cast<QKTextTrackImpl*>(t)) {
                texts.push_back(text);
            }
        }
    }
    // The count must be right before the two entries are indexed.
    ASSERT_EQ(texts.size(), 2u);
    // The track is picked by its content, so the test does not rely on the order in which the
    // tracks were loaded.
    QKTextTrackImpl* back = texts[0]->content() == track->content() ? texts[0] : texts[1];
    EXPECT_EQ(back->trackId(), track->trackId());
    EXPECT_EQ(back->tracking(), 12);
    EXPECT_EQ(back->alignment(), QKDNTextAlignmentCenter);
    EXPECT_EQ(back->fillColor().r, track->fillColor().r);
    // The 2 comes from the style package, not from a call on the track.
    EXPECT_EQ(back->strokeWidth(), 2.0f);
    ASSERT_NE(back->styleResource(), nullptr);
    ASSERT_NE(back->bubbleResource(), nullptr);
    EXPECT_EQ(back->bubbleResource()->resourcePath(), bubble.resourcePath());
    ASSERT_EQ(back->numTextAnimations(), 1u);
    // The animation keeps its id through saving and loading, so it can still be found by the same
    // uuid.
    EXPECT_EQ(back->getTextAnimations()[0]->uuid(), animation->uuid());
    EXPECT_EQ(back->getTextAnimations()[0]->extendType(), QKDNEffectTimeExtendOnce);
    EXPECT_DOUBLE_EQ(back->getTextAnimations()[0]->duration(), 1.5);
}

TEST_F(TextTrackJsonTest, UnknownBubbleStillReadsTheAnimations) {
    QKTextTrackImpl* source = addText("a");
    const QKDNResource fade(QKDNResourceTypeTextAnimation, fadePackage(mDir, "fade", 10, 10));
    auto* animation =
        dynamic_cast<QKTextAnimationEffectImpl*>(source->addTextAnimation(fade, 1, -1, nullptr));
    ASSERT_NE(animation, nullptr);
    rapidjson::StringBuffer buffer;
    QKJsonWriter writer(buffer);
    animation->toJson(writer);
    // Three cases in one object: a bubble with an unknown key, a valid animation as its own toJson
    // wrote it, and an animation whose package key is unknown.
    const std::string effect = "{\"bubble\":{\"pack\":\"nobody\"},\"t_anims\":[" +
                               std::string(buffer.GetString()) +
                               ",{\"base\":{},\"t_anim\":{\"pack\":\"nobody\"}}]}";
    rapidjson::Document document;
    document.Parse(effect.c_str());
    ASSERT_FALSE(document.HasParseError());
    QKTextTrackImpl* track = addText("b");
    // Loaded straight into the effect of a second track, which has no bubble and no animations of
    // its own, so the counts below come from this object alone.
    track->textEffect()->loadFromJson(document);
    EXPECT_FALSE(track->textEffect()->hasBubble());
    // The unknown bubble does not stop the reading, the valid animation is added and the one with
    // the unknown package is dropped, which leaves one.
    EXPECT_EQ(track->numTextAnimations(), 1u);
}
