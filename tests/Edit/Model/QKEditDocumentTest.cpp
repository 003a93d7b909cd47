// The edit document: a hand-written document against the model it
// describes, key order of the written objects, load -> save -> load round
// trips with byte-identical later saves, rescaling to a new size, the speed
// and place of a trimmed clip, and malformed input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/pointer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Edit/Model/QKCompositeImpl.h"
#include "Edit/Model/QKEditManagerInternal.h"
#include "Edit/Effects/QKFilterEffectImpl.h"
#include "Edit/Base/QKJsonUtil.h"
#include "Edit/Tracks/QKMediaTrackImpl.h"
#include "Edit/Packages/QKPackage.h"
#include "Edit/Tracks/QKTextTrackImpl.h"
#include "Edit/Model/QKTrackGroupImpl.h"
#include "Edit/EditMediaFixtures.h"
#include "Edit/TextTrackFixtures.h"
#include "QKDNAudio.h"
#include "QKDNAudioTrack.h"
#include "QKDNEditManager.h"
#include "QKDNFilterEffect.h"
#include "QKDNMediaTrack.h"
#include "QKDNResource.h"
#include "QKDNTrackGroup.h"
#include "QKUtilTools.h"
#include "Manager/RenderManager.h"
#include "support/FontFixtures.h"
#include "support/GLTestFixture.h"
#include "support/PackageFixtures.h"
#include "support/TestUtil.h"

using namespace QKEdit;

namespace {

// Returns member names in the order they stand in the document, since RapidJSON keeps objects as
// ordered member lists. The tests compare whole lists, so a missing, extra or moved member all
// fail the same way. A value that is not an object gives an empty list instead of tripping
// RapidJSON's type assertion.
std::vector<std::string> keysOf(const rapidjson::Value& object) {
    std::vector<std::string> keys;
    if (object.IsObject()) {
        for (const auto& member : object.GetObject()) {
            keys.emplace_back(member.name.GetString(), member.name.GetStringLength());
        }
    }
    return keys;
}

// EXPECT is used because ASSERT cannot return from a function with a result. After a parse error
// the caller gets a null document, for which keysOf gives an empty list, but indexing it with a
// member name would trip RapidJSON's assertion.
rapidjson::Document parse(const std::string& text) {
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    EXPECT_FALSE(document.HasParseError()) << text;
    return document;
}

// Gives null both for a null track and for a track of another kind, such as a title or an audio
// track, so callers check the result before using it.
QKMediaTrackImpl* media(QKDNTrack* track) {
    return dynamic_cast<QKMediaTrackImpl*>(track);
}

// Every test starts from an empty 1920x1080 edit in mEdit. The tests save it, load the text into
// further edits from makeEdit, and compare the models or the texts. Tracks and groups are used as
// raw pointers and never deleted here; ids are used to find the matching track in another edit.
class EditDocumentTest : public TestUtil::GLTestFixture {
protected:
    void SetUp() override {
        GLTestFixture::SetUp();
        mEdit = makeEdit(1920, 1080);
    }
    void TearDown() override {
        // The edit is released by hand because GoogleTest destroys the fixture's members only
        // after TearDown has returned. Leaving it to the destructor would run the edit's clean-up
        // after the base class has torn down the GL set-up.
        mEdit.reset();
        GLTestFixture::TearDown();
    }

    // Every edit made here runs at 30 fps for 10 s. The 30 matters to the tests that convert
    // frames, for example 50 frames at 25 fps becoming 60.
    static std::unique_ptr<QKDNEditManager> makeEdit(int width, int height) {
        auto edit = std::make_unique<QKDNEditManager>(QKDNOptions(width, height, 30), true, 0, -1);
        edit->setDuration(10);
        return edit;
    }

    // Returns null when the track could not be created, and in that case the group is left as it
    // was. Callers assert the result, because what they do next with the clip would dereference
    // it.
    QKMediaTrackImpl* addClip(QKDNTrackGroup* group, const QKDNResource& resource, double duration) {
        QKDNMediaTrack* track = mEdit->createMediaTrack(resource, duration, nullptr);
        if (track) {
            group->addTrack(track, 0);
        }
        return media(track);
    }

    // An edit with two groups, a video clip with clip audio, an image clip
    // with a mask, keyframes and a following sub-composite clip at speed 2.
    void buildEdit() {
        mEdit->internal()->setField("owner", "tests");
        QKDNTrackGroup* first = mEdit->addGroupAtIndex(0);
        QKDNTrackGroup* second = mEdit->addGroupAtIndex(1);
        first->setField("lane", "video");
        QKMediaTrackImpl* video = addClip(first, QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::soundClip()), 0);
        // An ASSERT that fails in this helper leaves only the helper, and the calling test runs on
        // with a half-built edit. The caller therefore asserts the numbers of composites, tracks
        // and groups before it relies on them.
        ASSERT_NE(video, nullptr);
        ASSERT_NE(video->mediaAudio(), nullptr);
        // 0.5, 0.25 and 0.5 have exact binary forms, so the round-trip test can compare them with
        // EXPECT_EQ. A value such as 0.1 could come back slightly different after passing between
        // float, text and double.
        video->mediaAudio()->setVolume(0.5f);
        video->mediaAudio()->setFadeInDuration(0.25);
        video->mediaAudio()->setFadeOutDuration(0.5);
        video->setTrackPosition(960, 540);
        video->setField("clip", "one");

        QKMediaTrackImpl* still =
            addClip(second, QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::patternPng()), 2.5);
        ASSERT_NE(still, nullptr);
        still->moveToTime(1.0);
        QKDNShape mask;
        mask.rect(0, 0, 32, 24);
        still->setMaskShape(mask);
        still->setMaskShapeInverse(true);
        still->setMaskTransform(QKDNAffine(1, 0, 0, 1, 10, 20));
        // Two opacity keys and one position key give the kinds different counts, so a load that
        // mixed up the kinds would show when the counts are compared. The other kinds stay without
        // keys, which the saved array has to hold as well.
        still->addKeyframeData(QKDNKeyframeTypeOpacity, 0, QKDNVariant(1.0f), QKDNInterpolatorLinear);
        still->addKeyframeData(QKDNKeyframeTypeOpacity, 1000, QKDNVariant(0.5f), QKDNInterpolatorLinear);
        still->addKeyframeData(QKDNKeyframeTypePosition, 0, QKDNVariant(QKDNVec2(960, 540)),
                               QKDNInterpolatorLinear);

        // 60 frames at the edit's 30 fps are 2 s. The size is not given here, and the round-trip
        // test expects the loaded composite to follow the edit's size and still have 60 frames.
        QKDNComposite* sub = mEdit->createComposite(60, nullptr);
        ASSERT_NE(sub, nullptr);
        sub->setField("sub", "yes");
        QKMediaTrackImpl* nested = addClip(first, QKDNResource(sub), 0);
        ASSERT_NE(nested, nullptr);
        nested->setSpeed(2.0);
        nested->setFreezeTime(0.5);
        // Arranging comes after the nested clip has its speed, because speed changes how long a
        // clip lasts on the timeline: in the trimmed-clip test 3 s become 1.5 s at speed 2.
        first->arrangeTracks(false);

        // A styled title in a third group.
        auto* title = dynamic_cast<QKTextTrackImpl*>(mEdit->createTextTrack(3, nullptr));
        ASSERT_NE(title, nullptr);
        title->setContent("Title");
        title->setTracking(20);
        title->setFontFile(FontFixtures::dejavu("DejaVuSans.ttf"));
        // The title adds two entries to the saved resources, its font file and this style package.
        // The package is made in mDir rather than in a local directory, so that it is still on
        // disk when the test loads the saved text after this helper has returned.
        const QKDNResource style(QKDNResourceTypeTextStyle,
                                 TextFixtures::stylePackage(mDir, "style", "#FF112233", "#FF445566", 2, true));
        ASSERT_TRUE(title->setTextStyle(style, nullptr));
        mEdit->addGroupAtIndex(2)->addTrack(title, 0);
    }

    std::unique_ptr<QKDNEditManager> mEdit;
    // Holds the style package for as long as the test runs. It is destroyed before mEdit, as
    // members go in reverse order, but by then TearDown has already released the edit.
    TestUtil::TempDir mDir;
};

}  // namespace

TEST_F(EditDocumentTest, EmptyEditWritesTheTopLevelInOrder) {
    const std::string text = mEdit->toJson();
    rapidjson::Document document = parse(text);
    EXPECT_EQ(keysOf(document), (std::vector<std::string>{"options", "bg", "composite", "base", "resources"}));
    // The spelling "cahce_s" is the key of the document format, and loading looks for the same
    // spelling. Changing it on one side only would lose the cache size of saved documents.
    EXPECT_EQ(keysOf(document["options"]), (std::vector<std::string>{"width", "height", "fps", "audio", "font",
                                                                     "scale", "cache", "cahce_s"}));
    EXPECT_EQ(document["options"]["width"].GetInt(), 1920);
    EXPECT_TRUE(document["composite"].IsArray() && document["composite"].Empty());
    EXPECT_TRUE(document["resources"].IsArray() && document["resources"].Empty());
    // No "extra_data" appears because this edit has no fields set. Once there are some, the member
    // stands between "fps" and "tracks", as expectMemberOrder requires for the hand-written
    // document.
    EXPECT_EQ(keysOf(document["base"]),
              (std::vector<std::string>{"name", "follow", "width", "height", "dur_f", "fps", "tracks", "groups"}));
    // IsDouble is true only for a number written with a fraction or exponent, so this demands 30.0
    // and refuses 30. The background below must have nine characters: the "#" and eight hex
    // digits.
    EXPECT_TRUE(document["base"]["fps"].IsDouble());
    EXPECT_EQ(std::string(document["bg"].GetString()).size(), 9u);
}

TEST_F(EditDocumentTest, LoadSaveLoadKeepsTheModelAndLaterSavesAreIdentical) {
    buildEdit();
    const std::string first = mEdit->toJson();
    rapidjson::Document document = parse(first);
    // The sizes are asserted before anything is indexed. The four tracks are the video clip, the
    // still, the nested composite clip and the title, spread over three groups.
    ASSERT_EQ(document["composite"].Size(), 1u);
    ASSERT_EQ(document["base"]["tracks"].Size(), 4u);
    ASSERT_EQ(document["base"]["groups"].Size(), 3u);
    // Three media, the title's font and its style.
    EXPECT_EQ(document["resources"].Size(), 5u);
    for (const auto& track : document["base"]["tracks"].GetArray()) {
        // Each track object has "type", "base" and one member of its own kind: "text_o" for type 2
        // and "media" for the rest of this edit's tracks. An audio track has neither "base" nor
        // "media", so adding one to buildEdit would break this loop.
        const char* own = track["type"].GetInt() == 2 ? "text_o" : "media";
        EXPECT_EQ(keysOf(track), (std::vector<std::string>{"type", "base", own}));
        EXPECT_TRUE(track["base"]["keyframe"].IsArray());
        // The keyframe array has four slots whether or not the track has keys; a slot without keys
        // is null. A slot's position tells its kind, so leaving out empty slots would shift the
        // later ones.
        EXPECT_EQ(track["base"]["keyframe"].Size(), 4u);
    }

    auto loaded = makeEdit(1920, 1080);
    ASSERT_TRUE(loaded->loadFromJson(first));
    const std::string second = loaded->toJson();
    auto again = makeEdit(1920, 1080);
    ASSERT_TRUE(again->loadFromJson(second));
    const std::string third = again->toJson();
    // The rule held here is that a document settles after one load: the second and third saves
    // must match byte for byte. The first save comes from an edit built by calls, not loaded, and
    // it is compared through the model below instead of as text.
    EXPECT_EQ(second, third);

    EXPECT_EQ(loaded->internal()->getField("owner"), "tests");
    ASSERT_EQ(loaded->groups().size(), 3u);
    ASSERT_EQ(loaded->groups()[2]->tracks().size(), 1u);
    auto* title = dynamic_cast<QKTextTrackImpl*>(loaded->groups()[2]->tracks()[0]);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->content(), "Title");
    EXPECT_EQ(title->tracking(), 20);
    EXPECT_NE(title->styleResource(), nullptr);
    EXPECT_EQ(title->strokeWidth(), 2.0f);
    EXPECT_EQ(loaded->groups()[0]->uuid(), mEdit->groups()[0]->uuid());
    EXPECT_EQ(loaded->groups()[0]->getField("lane"), "video");
    ASSERT_EQ(loaded->groups()[0]->tracks().size(), 2u);
    ASSERT_EQ(loaded->groups()[1]->tracks().size(), 1u);
    // Only the first two groups are walked, since they hold nothing but media clips. The title in
    // the third group would give null from media(), and the original's pointer is used below
    // without a check.
    for (size_t g = 0; g < 2; ++g) {
        std::vector<QKDNTrack*> before = mEdit->groups()[g]->tracks();
        std::vector<QKDNTrack*> after = loaded->groups()[g]->tracks();
        ASSERT_EQ(before.size(), after.size());
        for (size_t i = 0; i < before.size(); ++i) {
            QKMediaTrackImpl* a = media(before[i]);
            QKMediaTrackImpl* b = media(after[i]);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(a->trackId(), b->trackId());
            EXPECT_NEAR(a->trackDisplayTime(), b->trackDisplayTime(), 1e-6) << i;
            EXPECT_NEAR(a->trackDuration(), b->trackDuration(), 1e-6) << i;
            EXPECT_NEAR(a->trackOffsetTime(), b->trackOffsetTime(), 1e-6) << i;
            EXPECT_NEAR(a->speed(), b->speed(), 1e-9);
            EXPECT_NEAR(a->freezeTime(), b->freezeTime(), 1e-6);
            EXPECT_EQ(a->trackPosition().x, b->trackPosition().x);
            EXPECT_EQ(a->trackPosition().y, b->trackPosition().y);
            EXPECT_EQ(a->hasMask(), b->hasMask());
            EXPECT_EQ(a->isMaskShapeInverse(), b->isMaskShapeInverse());
            EXPECT_EQ(a->maskTransform().tx, b->maskTransform().tx);
            EXPECT_EQ(a->maskTransform().ty, b->maskTransform().ty);
            EXPECT_EQ(a->keyframeSize(QKDNKeyframeTypeOpacity), b->keyframeSize(QKDNKeyframeTypeOpacity));
            EXPECT_EQ(a->keyframeSize(QKDNKeyframeTypePosition), b->keyframeSize(QKDNKeyframeTypePosition));
            EXPECT_EQ(a->getField("clip"), b->getField("clip"));
            EXPECT_EQ(a->mediaAudio() != nullptr, b->mediaAudio() != nullptr);
            if (a->mediaAudio()) {
                // The expected numbers are the ones buildEdit gave the video clip, not read from
                // the original. Any further clip with audio in that edit would need the same
                // settings to pass here.
                EXPECT_EQ(b->mediaAudio()->volume(), 0.5f);
                EXPECT_EQ(b->mediaAudio()->fadeInDuration(), 0.25);
                EXPECT_EQ(b->mediaAudio()->fadeOutDuration(), 0.5);
            }
            ASSERT_NE(b->resource(), nullptr);
            EXPECT_EQ(a->resource()->resourceType(), b->resource()->resourceType());
        }
    }
    QKEditManagerInternal* internal = loaded->internal();
    ASSERT_EQ(internal->composites().size(), 1u);
    // The map's key is the composite's uuid, so comparing the loaded uuid with the original's key
    // shows that the name survived. Clips refer to composites by that name, and a new one would
    // cut the link.
    QKCompositeImpl* sub = internal->composites().begin()->second;
    EXPECT_EQ(sub->uuid(), mEdit->internal()->composites().begin()->first);
    EXPECT_TRUE(sub->follows());
    EXPECT_EQ(sub->frames(), 60);
    EXPECT_EQ(sub->getField("sub"), "yes");
    // Nothing about the picture is checked. Drawing both edits only shows that a loaded and a
    // reloaded model can be rendered without failing.
    loaded->draw();
    again->draw();
}

TEST_F(EditDocumentTest, ResetEditSizeRescalesPositionsScalesAndKeyframes) {
    QKDNTrackGroup* group = mEdit->addGroupAtIndex(0);
    QKMediaTrackImpl* clip = addClip(group, QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::patternPng()), 2);
    ASSERT_NE(clip, nullptr);
    clip->setTrackPosition(960, 540);
    clip->setTrackScale(1, 1);
    clip->addKeyframeData(QKDNKeyframeTypePosition, 0, QKDNVariant(QKDNVec2(960, 540)), QKDNInterpolatorLinear);
    clip->addKeyframeData(QKDNKeyframeTypeScale, 0, QKDNVariant(QKDNVec2(1, 1)), QKDNInterpolatorLinear);
    const std::string id = clip->trackId();
    const std::string original = mEdit->toJson();

    struct Row {
        int width, height;
        float x, y, scale;
    };
    // Positions scale on each axis separately, while both scale components take one factor. At
    // 1080x1920 the point (960, 540) becomes 960 * 1080 / 1920 = 540 and 540 * 1920 / 1080 = 960,
    // and the scale is 1080 / 1920 = 0.5625. In each row the width ratio is also the smaller of
    // the two, or equal to the other.
    for (const Row& row : {Row{1280, 720, 640, 360, 1280.0f / 1920}, Row{1080, 1920, 540, 960, 1080.0f / 1920},
                           Row{1920, 1080, 960, 540, 1}}) {
        // Each row loads the original text into a fresh edit, so the rescaling of one row does not
        // add to the next.
        auto edit = makeEdit(1920, 1080);
        ASSERT_TRUE(edit->loadFromJson(original));
        ASSERT_TRUE(edit->internal()->resetEditSize(row.width, row.height, true));
        // documentWidth stays at the width written in the loaded text, even though the edit itself
        // now has the row's size.
        EXPECT_EQ(edit->internal()->documentWidth, 1920);
        QKMediaTrackImpl* back = media(edit->track(id));
        ASSERT_NE(back, nullptr) << row.width;
        EXPECT_NEAR(back->trackPosition().x, row.x, 1e-3) << row.width;
        EXPECT_NEAR(back->trackPosition().y, row.y, 1e-3) << row.width;
        EXPECT_NEAR(back->trackScale().x, row.scale, 1e-4) << row.width;
        EXPECT_NEAR(back->trackScale().y, row.scale, 1e-4) << row.width;
        std::map<long, QKDNKeyFrameData> positions = back->keyframes(QKDNKeyframeTypePosition);
        ASSERT_EQ(positions.size(), 1u);
        EXPECT_NEAR(positions.begin()->second.value.getVec2().x, row.x, 1e-3);
        EXPECT_NEAR(positions.begin()->second.value.getVec2().y, row.y, 1e-3);
        std::map<long, QKDNKeyFrameData> scales = back->keyframes(QKDNKeyframeTypeScale);
        ASSERT_EQ(scales.size(), 1u);
        EXPECT_NEAR(scales.begin()->second.value.getVec2().y, row.scale, 1e-4);
    }

    // The same size rebuilds an identical document.
    const std::string before = mEdit->toJson();
    // No tolerance is allowed here: a factor of 1 must leave every number with the same written
    // form, or the two texts would differ.
    ASSERT_TRUE(mEdit->internal()->resetEditSize(1920, 1080, true));
    EXPECT_EQ(mEdit->toJson(), before);
}

TEST_F(EditDocumentTest, TrimmedClipAtSpeedTwoKeepsItsLengthAndPlace) {
    QKDNTrackGroup* group = mEdit->addGroupAtIndex(0);
    QKMediaTrackImpl* clip = addClip(group, QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::soundClip()), 0);
    ASSERT_NE(clip, nullptr);
    clip->setOffsetTime(1.0);
    clip->setDuration(3.0);
    clip->moveToTime(2.0);
    // The duration of 3 s is set while the speed is still 1, so doubling the speed leaves 3 / 2 =
    // 1.5 s on the timeline. The loader must not divide again: a length of 0.75 s after loading
    // would mean that the speed was applied to an already shortened clip.
    clip->setSpeed(2.0);
    // The place is read back after the speed change and not assumed to be the 2 s passed to
    // moveToTime, so the test is only about what saving and loading keep.
    const double place = clip->trackDisplayTime();
    const double length = clip->trackDuration();
    EXPECT_NEAR(length, 1.5, 1e-6);
    const std::string text = mEdit->toJson();
    auto loaded = makeEdit(1920, 1080);
    ASSERT_TRUE(loaded->loadFromJson(text));
    QKMediaTrackImpl* back = media(loaded->track(clip->trackId()));
    ASSERT_NE(back, nullptr);
    EXPECT_NEAR(back->speed(), 2.0, 1e-9);
    EXPECT_NEAR(back->trackDuration(), length, 1e-6);
    EXPECT_NEAR(back->trackDisplayTime(), place, 1e-6);
    EXPECT_NEAR(back->trackOffsetTime(), clip->trackOffsetTime(), 1e-6);
}

TEST_F(EditDocumentTest, MalformedInputLoadsOrFailsCleanly) {
    QKDNTrackGroup* group = mEdit->addGroupAtIndex(0);
    ASSERT_NE(addClip(group, QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::patternPng()), 2), nullptr);
    const std::string good = mEdit->toJson();
    const std::string before = good;
    // The first two texts are valid JSON whose root is not an object; the others are cut short.
    // The 100000 open brackets would exhaust the stack of a parser that calls itself for each
    // level, so the failure must be reported before that happens.
    for (const std::string& text : {std::string("[1,2]"), std::string("\"x\""), std::string("{"),
                                    good.substr(0, good.size() / 2), std::string(100000, '[')}) {
        EXPECT_FALSE(mEdit->loadFromJson(text));
        // A failed load must leave the edit as it was. Each of the five texts is tried on the same
        // edit, so damage done by one would also show in the following rounds.
        EXPECT_EQ(mEdit->toJson(), before);
    }
    // These roots are objects, so loading succeeds and whatever has the wrong type is passed over.
    // The adjacent literals join up, which makes three texts, not five. None of the tracks in the
    // last one may survive: a type with no track kind, a type given as a string, a media track
    // without "base", and one whose "base" is a number.
    const std::vector<std::string> odd = {
        "{}",
        R"({"options":{"width":1920.0,"height":"x"},"bg":5,"composite":{},"base":[],"resources":7})",
        R"({"composite":[1,{"width":100000,"height":5},{"follow":true,"dur_f":50,"fps":0}],)"
        R"("base":{"tracks":[{"type":4},{"type":"0"},{"type":0},{"type":0,"base":5,"media":{"pack":3}}],)"
        R"("groups":[5,{"id":7,"tracks":[1,null,"nope"]}]},"resources":[1,{"type":"4","link_id":"a"}]})",
    };
    for (const std::string& text : odd) {
        auto edit = makeEdit(640, 360);
        EXPECT_TRUE(edit->loadFromJson(text)) << text;
        EXPECT_TRUE(edit->tracks().empty());
        edit->draw();
        EXPECT_FALSE(edit->toJson().empty());
    }
}

// The composite lasts 50 / 25 = 2 s, which at the edit's 30 fps is 60 frames; keeping the 50 would
// shorten it. Because "follow" is true, its written size of 10x10 gives way to the edit's
// 1920x1080.
TEST_F(EditDocumentTest, FollowingCompositeConvertsFramesAndTakesTheEditSize) {
    const std::string text =
        R"({"options":{"width":1920,"height":1080,"fps":30},"composite":[{"name":"sub1","follow":true,)"
        R"("width":10,"height":10,"dur_f":50,"fps":25.0,"tracks":[],"groups":[]}],"base":{},"resources":[]})";
    auto edit = makeEdit(1920, 1080);
    ASSERT_TRUE(edit->loadFromJson(text));
    QKCompositeImpl* sub = edit->internal()->composite("sub1");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->frames(), 60);
    EXPECT_EQ(sub->width(), 1920);
    EXPECT_EQ(sub->height(), 1080);
    EXPECT_EQ(sub->fps(), 30);
}

namespace {

// Comparing these strings also compares the order of members, whereas RapidJSON's own == on
// objects ignores order. The tests use it both for that and to turn a changed document back into
// text.
std::string serialize(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

// The crop lists its numbers as a, c, tx, b, d, ty and the mask as a, b, c, d, tx, ty. Read in the
// mask's order, the crop's [1,0,10,0,1,20] would give c = 10, d = 0 and tx = 1, so the checks
// below tell the two apart.
TEST_F(EditDocumentTest, CropAndMaskAffinesAreReadInTheirOrders) {
    QKDNTrackGroup* group = mEdit->addGroupAtIndex(0);
    QKMediaTrackImpl* clip = addClip(group, QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::patternPng()), 2);
    ASSERT_NE(clip, nullptr);
    rapidjson::Document document = parse(mEdit->toJson());
    rapidjson::Value& mediaMember = document["base"]["tracks"][0]["media"];
    rapidjson::Document extra;
    extra.Parse(R"({"crop":{"width":32,"height":24,"affine":[1,0,10,0,1,20]},)"
                R"("mask":{"shape":[],"inverse":true,"affine":[1,0,0,1,10,20]}})");
    for (auto& member : extra.GetObject()) {
        // Name and value are copied into the target document's allocator, so that the document
        // owns all its parts. AddMember does not look for an existing name; the clip has no crop
        // or mask of its own, so no member appears twice.
        mediaMember.AddMember(rapidjson::Value(member.name, document.GetAllocator()),
                              rapidjson::Value(member.value, document.GetAllocator()), document.GetAllocator());
    }
    auto loaded = makeEdit(1920, 1080);
    ASSERT_TRUE(loaded->loadFromJson(serialize(document)));
    QKMediaTrackImpl* back = media(loaded->track(clip->trackId()));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->hasCrop());
    const QKDNAffine crop = back->cropTransform();
    EXPECT_EQ(crop.a, 1);
    EXPECT_EQ(crop.c, 0);
    EXPECT_EQ(crop.tx, 10);
    EXPECT_EQ(crop.b, 0);
    EXPECT_EQ(crop.d, 1);
    EXPECT_EQ(crop.ty, 20);
    // An empty shape list means no mask, yet the inverse flag and the transform are still read and
    // kept.
    EXPECT_FALSE(back->hasMask());
    EXPECT_TRUE(back->isMaskShapeInverse());
    EXPECT_EQ(back->maskTransform().tx, 10);
    EXPECT_EQ(back->maskTransform().ty, 20);
}

TEST_F(EditDocumentTest, ResourceEntryRows) {
    // A texture name at or above 2^31 is written negative and read back.
    QKDNTrackGroup* group = mEdit->addGroupAtIndex(0);
    // 0x80000005 is 2147483653, too large for a signed 32-bit integer, so it is written as
    // 2147483653 - 4294967296 = -2147483643. Reading has to turn it back into the same unsigned
    // name, or the resource would point at another texture.
    const unsigned int big = 0x80000005u;
    QKDNResource texture(big, 8, 8, true);
    rapidjson::StringBuffer buffer;
    QKJsonWriter writer(buffer);
    QKUtilTools::resourceToJson(&texture, "k", writer);
    rapidjson::Document entry = parse(buffer.GetString());
    EXPECT_EQ(keysOf(entry), (std::vector<std::string>{"type", "link_id", "w", "h", "tex", "flip"}));
    EXPECT_LT(entry["tex"].GetInt(), 0);
    EXPECT_EQ(QKPackage::createResourceFromJson(entry, mEdit->internal()).textureId(), big);

    // Members of the wrong JSON type count as absent: a "flip" of 1 is not true, and a "type" of
    // "4" gives no type at all, even though a path is present.
    rapidjson::Document flipNumber = parse(R"({"type":1,"w":4,"h":4,"tex":3,"flip":1})");
    EXPECT_FALSE(QKPackage::createResourceFromJson(flipNumber, mEdit->internal()).flip());
    rapidjson::Document stringType = parse(R"({"type":"4","path":"/nonexistent.png"})");
    QKDNResource untyped = QKPackage::createResourceFromJson(stringType, mEdit->internal());
    EXPECT_EQ(untyped.resourceType(), QKDNResourceTypeNone);
    EXPECT_FALSE(untyped.isValid());
    // When the target cannot be found, the resource keeps its type but is not valid. The missing
    // filter package below keeps its path as well, so the reference is not lost. Of its extra data
    // only the string member is taken, hence one field and not two.
    rapidjson::Document unknownComp = parse(R"({"type":2,"w":4,"h":4,"comp":"nowhere"})");
    QKDNResource comp = QKPackage::createResourceFromJson(unknownComp, mEdit->internal());
    EXPECT_EQ(comp.resourceType(), QKDNResourceTypeComposite);
    EXPECT_FALSE(comp.isValid());
    rapidjson::Document movedPackage =
        parse(R"({"type":9,"w":0,"h":0,"path":"/nonexistent/filter","extra_data":{"a":"1","n":2}})");
    QKDNResource moved = QKPackage::createResourceFromJson(movedPackage, mEdit->internal());
    EXPECT_EQ(moved.resourceType(), QKDNResourceTypeFilter);
    EXPECT_FALSE(moved.isValid());
    EXPECT_EQ(moved.resourcePath(), "/nonexistent/filter");
    EXPECT_EQ(moved.getField("a"), "1");
    EXPECT_EQ(moved.fields().size(), 1u);

    // A deleted media file comes back as the default picture and is saved
    // back as the file.
    TestUtil::TempDir dir;
    // The picture is copied so that the test can delete the file without touching the shared one
    // that other tests use.
    const std::string copy = dir.file("still.png");
    {
        std::ifstream in(EditFixtures::patternPng(), std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        out << in.rdbuf();
        // Reading through rdbuf does not set the end-of-file flag on the input stream, so good()
        // still tells whether it opened. Copying nothing would set the output's fail flag. The
        // closing brace then flushes and closes the copy before the clip opens it.
        ASSERT_TRUE(in.good() && out.good());
    }
    QKMediaTrackImpl* clip = addClip(group, QKDNResource(QKDNResourceTypeMediaFile, copy), 2);
    ASSERT_NE(clip, nullptr);
    clip->resource()->setField("r", "kept");
    const std::string saved = mEdit->toJson();
    ASSERT_EQ(std::remove(copy.c_str()), 0);
    auto loaded = makeEdit(1920, 1080);
    testing::internal::CaptureStdout();
    // The result is kept and asserted only after the capture has ended. An ASSERT that failed in
    // between would leave the test with standard output still captured.
    const bool read = loaded->loadFromJson(saved);
    fflush(stdout);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(read);
    EXPECT_NE(log.find("Resource unavailable: type:4, will replace with internal texture"), std::string::npos)
        << log;
    QKMediaTrackImpl* back = media(loaded->track(clip->trackId()));
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->resource(), nullptr);
    EXPECT_EQ(back->resource()->resourceType(), QKDNResourceTypeTexture);
    EXPECT_EQ(back->resource()->width(), 64);
    EXPECT_EQ(back->resource()->textureId(), loaded->internal()->render()->mPictureTexture.id);
    // Without this, the comparison above would also hold if both texture names were 0, that is, if
    // there were no default picture at all.
    EXPECT_NE(back->resource()->textureId(), 0u);
    rapidjson::Document before = parse(saved);
    rapidjson::Document after = parse(loaded->toJson());
    // In memory the clip now shows a texture, but the saved entry must still be that of the file,
    // including its "r" field. Otherwise opening and saving a document while a file is away would
    // lose the link for good.
    EXPECT_EQ(serialize(after["resources"]), serialize(before["resources"]));
}

TEST_F(EditDocumentTest, TrackObjectRows) {
    QKDNTrackGroup* group = mEdit->addGroupAtIndex(0);
    QKMediaTrackImpl* clip = addClip(group, QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::patternPng()), 2);
    ASSERT_NE(clip, nullptr);
    clip->setTrackPosition(100, 50);
    clip->addKeyframeData(QKDNKeyframeTypePosition, 0, QKDNVariant(QKDNVec2(7, 8)), QKDNInterpolatorLinear);
    ASSERT_NE(mEdit->createAudioTrack(QKDNResource(QKDNResourceTypeAudioFile, EditFixtures::toneWav()), nullptr),
              nullptr);
    rapidjson::Document document = parse(mEdit->toJson());
    rapidjson::Value& tracks = document["base"]["tracks"];
    ASSERT_EQ(tracks.Size(), 2u);
    for (auto& track : tracks.GetArray()) {
        // The loop goes by the type and not by the index, so it does not depend on whether the
        // media or the audio track is written first.
        if (track["type"].GetInt() == 0) {
            rapidjson::Value& base = track["base"];
            EXPECT_EQ(keysOf(base), (std::vector<std::string>{"id", "enable", "loop", "t_sta", "t_off", "t_dur",
                                                              "h_flip", "v_flip", "mat", "keyframe"}));
            // The single position key fills slot 1 and leaves its neighbours null, which pins the
            // slot that belongs to positions.
            EXPECT_TRUE(base["keyframe"][0].IsNull());
            EXPECT_TRUE(base["keyframe"][1].IsObject());
            EXPECT_TRUE(base["keyframe"][2].IsNull());
            base["mat"].PopBack();  // five numbers: ignored
        }
    }
    rapidjson::Document skipped;
    skipped.Parse(R"([{"type":4},{"type":"4"}])");
    for (auto& element : skipped.GetArray()) {
        tracks.PushBack(rapidjson::Value(element, document.GetAllocator()), document.GetAllocator());
    }
    const std::string text = serialize(document);

    auto loaded = makeEdit(1920, 1080);
    ASSERT_TRUE(loaded->loadFromJson(text));
    // Two more elements were added to the array, one with a number that is no track type and one
    // with a string. Both are skipped without failing the load, which leaves the media and the
    // audio track.
    EXPECT_EQ(loaded->tracks().size(), 2u);
    QKMediaTrackImpl* back = media(loaded->track(clip->trackId()));
    ASSERT_NE(back, nullptr);
    // With five numbers instead of six the whole "mat" is passed over, so the x of 100 does not
    // come back. The keyframes are read separately and remain.
    EXPECT_NE(back->trackPosition().x, 100);
    EXPECT_EQ(back->keyframeSize(QKDNKeyframeTypePosition), 1);
    EXPECT_EQ(back->keyframeSize(QKDNKeyframeTypeOpacity), 0);

    QKDNOptions silent(1920, 1080, 30);
    silent.setEnableAudio(false);
    QKDNEditManager quiet(silent, true, 0, -1);
    ASSERT_TRUE(quiet.loadFromJson(text));
    // With audio turned off in the options, the same text gives one track where the other edit got
    // two.
    EXPECT_EQ(quiet.tracks().size(), 1u);
}

namespace {

// The hand-written document of tests/data/edit, with the media paths of
// this run in place of its @NAME@ marks.
std::string fixtureDocument() {
    std::string text = TestUtil::readFile(std::string(ORVANTA_TEST_DATA_DIR) + "/edit/document.json");
    const std::vector<std::pair<std::string, std::string>> marks = {
        {"@CLIP@", EditFixtures::soundClip()},
        {"@PNG@", EditFixtures::patternPng()},
        {"@TONE@", EditFixtures::toneWav()}};
    for (const auto& mark : marks) {
        // The search goes on from the place of the replacement, not after it, so a path that
        // contained its own mark would never let the loop end. The paths go in as they are,
        // without JSON escaping, and must hold no quotes or backslashes.
        for (size_t at = text.find(mark.first); at != std::string::npos; at = text.find(mark.first, at)) {
            text.replace(at, mark.first.size(), mark.second);
        }
    }
    return text;
}

using Keys = std::vector<std::string>;

// Every object of a document against the members, in order, that its kind
// writes (what a kind writes only sometimes is checked where it is there).
void expectMemberOrder(const rapidjson::Value& document) {
    EXPECT_EQ(keysOf(document), (Keys{"options", "bg", "composite", "base", "resources"}));
    EXPECT_EQ(keysOf(document["options"]), (Keys{"width", "height", "fps", "audio", "font", "scale", "cache",
                                                 "cahce_s"}));
    // The base is checked together with the composites because it is written with the same
    // members.
    std::vector<const rapidjson::Value*> composites = {&document["base"]};
    for (const auto& composite : document["composite"].GetArray()) {
        composites.push_back(&composite);
    }
    for (const rapidjson::Value* composite : composites) {
        EXPECT_EQ(keysOf(*composite), (Keys{"name", "follow", "width", "height", "dur_f", "fps", "extra_data",
                                            "tracks", "groups"}));
        for (const auto& group : (*composite)["groups"].GetArray()) {
            Keys keys = keysOf(group);
            if (group.HasMember("extra_data")) {
                EXPECT_EQ(keys, (Keys{"id", "tracks", "extra_data"}));
            } else {
                EXPECT_EQ(keys, (Keys{"id", "tracks"}));
            }
        }
        for (const auto& track : (*composite)["tracks"].GetArray()) {
            // An audio track is a flat object without "base" or "media", so it is compared in one
            // go and the rest of the loop is skipped; indexing the missing members would trip
            // RapidJSON's assertion.
            if (track["type"].GetInt() == 3) {
                EXPECT_EQ(keysOf(track), (Keys{"type", "pack", "id", "enable", "start", "offset", "dur", "vol",
                                               "fade_in", "fade_out", "speed", "pitch", "loop", "extra_data"}));
                continue;
            }
            EXPECT_EQ(keysOf(track), (Keys{"type", "base", "media"}));
            Keys base = {"id", "enable", "loop", "t_sta", "t_off", "t_dur", "h_flip", "v_flip", "mat"};
            // Extra data comes before "keyframe", not at the end as in groups and resources. A
            // track with filters would also have "f_eff" between "mat" and "keyframe", which this
            // list does not allow for.
            if (track["base"].HasMember("extra_data")) {
                base.push_back("extra_data");
            }
            base.push_back("keyframe");
            EXPECT_EQ(keysOf(track["base"]), base) << track["base"]["id"].GetString();
            const rapidjson::Value& media = track["media"];
            Keys expected;
            // "play_b", "speed" and "pack" must be there; the others count only when the object
            // has them. The expected list is built in this fixed order, so an optional member in
            // the wrong place fails, and so does a member that is not in the list.
            for (const char* key : {"audio", "play_b", "freeze", "speed", "speed_r", "speed_c", "pack", "crop",
                                    "mask"}) {
                const std::string name = key;
                if (media.HasMember(key) || name == "play_b" || name == "speed" || name == "pack") {
                    expected.push_back(name);
                }
            }
            EXPECT_EQ(keysOf(media), expected) << track["base"]["id"].GetString();
            if (media.HasMember("audio")) {
                EXPECT_EQ(keysOf(media["audio"]), (Keys{"enable", "vol", "fade_in", "fade_out", "pitch"}));
            }
            if (media.HasMember("crop")) {
                EXPECT_EQ(keysOf(media["crop"]), (Keys{"width", "height", "affine"}));
            }
            if (media.HasMember("mask")) {
                EXPECT_EQ(keysOf(media["mask"]), (Keys{"affine", "inverse", "shape"}));
            }
            if (media.HasMember("speed_c")) {
                EXPECT_EQ(keysOf(media["speed_c"]), (Keys{"close", "points"}));
            }
            for (const auto& slot : track["base"]["keyframe"].GetArray()) {
                if (!slot.IsNull()) {
                    EXPECT_EQ(keysOf(slot), (Keys{"map"}));
                    for (const auto& key : slot["map"].GetArray()) {
                        EXPECT_EQ(keysOf(key), (Keys{"time", "type", "value"}));
                    }
                }
            }
        }
    }
    for (const auto& resource : document["resources"].GetArray()) {
        // All resources share the first four members; the type then decides what follows. Textures
        // have "tex" and "flip", composites the name in "comp", and all others a "path". Extra
        // data comes last.
        Keys keys = {"type", "link_id", "w", "h"};
        switch (resource["type"].GetInt()) {
            case 1: keys.insert(keys.end(), {"tex", "flip"}); break;
            case 2: keys.push_back("comp"); break;
            default: keys.push_back("path"); break;
        }
        if (resource.HasMember("extra_data")) {
            keys.push_back("extra_data");
        }
        EXPECT_EQ(keysOf(resource), keys);
    }
}

// Lets the table of expected values hold flags, counts, enums and floats in one column. A true
// flag becomes 1 and a false one 0.
template <typename T>
double num(T value) {
    return static_cast<double>(value);
}

// The model that the fixture describes, getter by getter.
void expectFixtureModel(QKDNEditManager* edit) {
    QKEditManagerInternal* internal = edit->internal();
    EXPECT_EQ(internal->documentWidth, 1920);
    EXPECT_EQ(internal->documentHeight, 1080);
    EXPECT_EQ(internal->getField("owner"), "fixture");
    EXPECT_EQ(internal->getField("title"), "Demo");
    EXPECT_EQ(internal->frames(), 300);

    ASSERT_EQ(edit->groups().size(), 2u);
    struct GroupRow {
        std::string id;
        Keys tracks;
        std::string lane;
    };
    const std::vector<GroupRow> groups = {{"group_main", {"track_a_video", "track_c_insert"}, "main"},
                                          {"group_over", {"track_b_still", "track_d_music"}, ""}};
    for (size_t g = 0; g < groups.size(); ++g) {
        QKDNTrackGroup* group = edit->groups()[g];
        EXPECT_EQ(group->uuid(), groups[g].id);
        EXPECT_EQ(group->getField("lane"), groups[g].lane);
        Keys ids;
        for (QKDNTrack* track : group->tracks()) {
            ids.push_back(track->trackId());
        }
        EXPECT_EQ(ids, groups[g].tracks);
    }

    QKCompositeImpl* insert = internal->composite("comp_insert");
    ASSERT_NE(insert, nullptr);
    EXPECT_TRUE(insert->follows());
    EXPECT_EQ(insert->frames(), 90);
    EXPECT_EQ(insert->width(), 1920);
    EXPECT_EQ(insert->getField("role"), "insert");
    ASSERT_EQ(insert->groups().size(), 1u);
    ASSERT_EQ(insert->groups()[0]->tracks().size(), 1u);
    EXPECT_EQ(insert->groups()[0]->tracks()[0]->trackId(), "track_insert_still");

    QKMediaTrackImpl* video = media(edit->track("track_a_video"));
    QKMediaTrackImpl* still = media(edit->track("track_b_still"));
    QKMediaTrackImpl* nested = media(edit->track("track_c_insert"));
    auto* music = dynamic_cast<QKDNAudioTrack*>(edit->track("track_d_music"));
    // The table below calls every getter while it is being built, before a single row is compared,
    // so a null pointer has to stop the function here. The clip audio is not covered by this; its
    // rows fall back to -1, which fails as an ordinary wrong value.
    ASSERT_TRUE(video && still && nested && music);
    ASSERT_TRUE(video->resource() && still->resource() && nested->resource() && music->resource());

    struct Row {
        const char* what;
        double expected;
        double actual;
    };
    const std::vector<Row> rows = {
        {"video start", 0.0, num(video->trackStartTime())},
        {"video offset", 0.5, num(video->trackOffsetTime())},
        {"video duration", 3.0, num(video->trackDuration())},
        {"video v_flip", 1, num(video->verticalFlippedTrack())},
        {"video h_flip", 0, num(video->horizontalFlippedTrack())},
        {"video x", 960, num(video->trackPosition().x)},
        {"video static", 0, num(video->isStaticImage())},
        {"video resource type", QKDNResourceTypeMediaFile, num(video->resource()->resourceType())},
        {"clip audio", 1, num(video->mediaAudio() != nullptr)},
        {"clip volume", 0.5, num(video->mediaAudio() ? video->mediaAudio()->volume() : -1)},
        {"clip fade in", 0.25, num(video->mediaAudio() ? video->mediaAudio()->fadeInDuration() : -1)},
        {"clip fade out", 0.5, num(video->mediaAudio() ? video->mediaAudio()->fadeOutDuration() : -1)},
        {"clip enabled", 1, num(video->mediaAudio() && video->mediaAudio()->enabled())},
        {"still start", 1.0, num(still->trackStartTime())},
        {"still duration", 2.5, num(still->trackDuration())},
        {"still h_flip", 1, num(still->horizontalFlippedTrack())},
        {"still x", 480, num(still->trackPosition().x)},
        {"still y", 270, num(still->trackPosition().y)},
        {"still scale x", 0.5, num(still->trackScale().x)},
        {"still scale y", 0.5, num(still->trackScale().y)},
        {"still rotation", 15, num(still->trackRotation())},
        {"still opacity", 0.75, num(still->trackOpacity())},
        {"still static", 1, num(still->isStaticImage())},
        {"still opacity keys", 2, num(still->keyframeSize(QKDNKeyframeTypeOpacity))},
        {"still position keys", 2, num(still->keyframeSize(QKDNKeyframeTypePosition))},
        {"still scale keys", 0, num(still->keyframeSize(QKDNKeyframeTypeScale))},
        {"still crop", 1, num(still->hasCrop())},
        {"still crop tx", 10, num(still->cropTransform().tx)},
        {"still crop ty", 20, num(still->cropTransform().ty)},
        {"still mask", 1, num(still->hasMask())},
        {"still mask inverse", 1, num(still->isMaskShapeInverse())},
        {"still mask tx", 10, num(still->maskTransform().tx)},
        {"still mask ty", 20, num(still->maskTransform().ty)},
        {"insert resource type", QKDNResourceTypeComposite, num(nested->resource()->resourceType())},
        {"insert curve", 1, num(nested->hasSpeedCurve())},
        {"insert curve ratio", 1.0, num(nested->speedCurveRatio())},
        {"insert curve points", 2, num(static_cast<double>(nested->speedCurvePath().points.size()))},
        {"insert source span", 3.0, num(nested->trackDuration() * nested->speed())},
        {"insert start", 3.0, num(nested->trackStartTime())},
        {"insert freeze", 0.5, num(nested->freezeTime())},
        {"insert frozen", 1, num(nested->hasFreeze())},
        {"music start", 0.0, num(music->trackStartTime())},
        {"music duration", 1.0, num(music->trackDuration())},
        {"music volume", 0.75, num(music->volume())},
        {"music fade in", 0.125, num(music->fadeInDuration())},
        {"music fade out", 0.25, num(music->fadeOutDuration())},
        {"music speed", 1.0, num(music->speed())},
    };
    for (const Row& row : rows) {
        EXPECT_NEAR(row.actual, row.expected, 1e-4) << row.what;
    }
    // The speed that the curve gives is not pinned to a number; it only has to be above 1. The
    // "insert source span" row ties it to the length: the product of duration and speed must be
    // the composite's 90 / 30 = 3 s, so a speed of 2 would go with 1.5 s.
    EXPECT_GT(nested->speed(), 1.0);
    EXPECT_EQ(video->getField("clip"), "one");
    EXPECT_EQ(video->resource()->resourcePath(), EditFixtures::soundClip());
    EXPECT_EQ(still->resource()->getField("credit"), "pattern");
    EXPECT_EQ(nested->resource()->compositeId(), "comp_insert");
    EXPECT_EQ(music->getField("music"), "tone");
    EXPECT_EQ(music->resource()->resourcePath(), EditFixtures::toneWav());
    std::map<long, QKDNKeyFrameData> opacity = still->keyframes(QKDNKeyframeTypeOpacity);
    // Checked before rbegin() is used, which must not be dereferenced on an empty map. The map is
    // sorted by time, so rbegin() is the last key.
    ASSERT_EQ(opacity.size(), 2u);
    EXPECT_FLOAT_EQ(opacity.rbegin()->second.value.getFloat(), 0.25f);
    EXPECT_EQ(opacity.rbegin()->first, 1000);
    std::map<long, QKDNKeyFrameData> positions = still->keyframes(QKDNKeyframeTypePosition);
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_FLOAT_EQ(positions.rbegin()->second.value.getVec2().x, 960.0f);
}

}  // namespace

TEST_F(EditDocumentTest, HandWrittenDocumentLoadsIntoItsModelAndSavesStably) {
    const std::string fixture = fixtureDocument();
    {
        SCOPED_TRACE("fixture");
        expectMemberOrder(parse(fixture));
    }
    ASSERT_TRUE(mEdit->loadFromJson(fixture));
    {
        SCOPED_TRACE("fixture loaded");
        expectFixtureModel(mEdit.get());
    }
    // Drawn once, so the crop is made and saved as well; at the still's first
    // frame its keyframes give the placement that "mat" holds.
    auto drawnSave = [](QKDNEditManager* edit) {
        edit->setCurrentTime(1.0);
        edit->draw();
        return edit->toJson();
    };
    const std::string second = drawnSave(mEdit.get());
    rapidjson::Document saved = parse(second);
    {
        SCOPED_TRACE("second save");
        expectMemberOrder(saved);
    }
    EXPECT_STREQ(saved["bg"].GetString(), "#FF203040");
    EXPECT_EQ(saved["resources"].Size(), 4u);
    bool stillSaved = false;
    for (const auto& track : saved["base"]["tracks"].GetArray()) {
        // "media" is tested first because audio tracks have no "base", and asking them for it
        // would trip RapidJSON's assertion.
        if (track.HasMember("media") && std::string(track["base"]["id"].GetString()) == "track_b_still") {
            stillSaved = true;
            EXPECT_TRUE(track["media"].HasMember("crop"));
            EXPECT_TRUE(track["media"].HasMember("mask"));
        }
    }
    // Without the flag, a save that had lost the still would pass, since the loop would simply
    // find nothing to check.
    EXPECT_TRUE(stillSaved);

    auto loaded = makeEdit(1920, 1080);
    ASSERT_TRUE(loaded->loadFromJson(second));
    {
        SCOPED_TRACE("second save loaded");
        expectFixtureModel(loaded.get());
    }
    const std::string third = drawnSave(loaded.get());
    EXPECT_EQ(second, third);
    // jq takes every form, and reads the saves as the same value.
    const std::vector<std::string> values = TestUtil::jqCompact({fixture, second, third});
    ASSERT_EQ(values.size(), 3u);
    // The fixture only has to be accepted by jq. It is not compared with the saves, because it is
    // written by hand and the saves are made after drawing.
    EXPECT_EQ(values[1], values[2]);
}

TEST_F(EditDocumentTest, TopLevelRows) {
    // A size written as a floating-point number does not count; the edit
    // keeps its own size, and without "bg" its colour.
    mEdit->setBackgroundColor("#FF102030");
    ASSERT_TRUE(mEdit->loadFromJson(R"({"options":{"width":1920.0,"height":1080,"fps":30},"base":{}})"));
    EXPECT_EQ(mEdit->internal()->documentWidth, 0);
    EXPECT_EQ(mEdit->options().width(false), 1920);
    EXPECT_STREQ(parse(mEdit->toJson())["bg"].GetString(), "#FF102030");
    // Options without "cahce_s" leave the cache size as it was.
    const int cache = mEdit->options().sourceManagerCacheSize();
    ASSERT_TRUE(mEdit->loadFromJson(R"({"options":{"width":1920,"height":1080,"fps":30,"cache":true}})"));
    EXPECT_EQ(mEdit->options().sourceManagerCacheSize(), cache);

    // A composite at 29.97 fps is written with its rounded rate, 30.0.
    ASSERT_TRUE(mEdit->loadFromJson(
        R"({"options":{"width":1920,"height":1080,"fps":30},"composite":[{"name":"ntsc","follow":false,)"
        R"("width":640,"height":360,"dur_f":30,"fps":29.97,"tracks":[],"groups":[]}],"base":{}})"));
    rapidjson::Document document = parse(mEdit->toJson());
    ASSERT_EQ(document["composite"].Size(), 1u);
    EXPECT_TRUE(document["composite"][0]["fps"].IsDouble());
    EXPECT_EQ(document["composite"][0]["fps"].GetDouble(), 30.0);
    // The number was already checked after parsing; this pins the written form, "30.0" followed
    // directly by the next member.
    EXPECT_NE(mEdit->toJson().find(R"("fps":30.0,)"), std::string::npos);

    // Extra data: map order, string members only, existing fields kept.
    std::map<std::string, std::string> fields = {{"b", "2"}, {"a", "1"}};
    rapidjson::StringBuffer buffer;
    QKJsonWriter writer(buffer);
    writer.StartObject();
    // The writer needs an open object, as the call adds a member to it. The map is filled with "b"
    // first but written with "a" first, because std::map sorts its keys.
    QKUtilTools::extraDataToJson(fields, writer);
    writer.EndObject();
    EXPECT_STREQ(buffer.GetString(), R"({"extra_data":{"a":"1","b":"2"}})");
    rapidjson::Document object = parse(R"({"extra_data":{"a":"new","n":3,"c":"3"}})");
    QKUtilTools::jsonToExtraData(object, fields);
    // "a" keeps its old value "1" although the document says "new", the number "n" is dropped, and
    // "c" is added. An empty map, tried next, writes no member at all rather than an empty object.
    EXPECT_EQ(fields, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}, {"c", "3"}}));
    std::map<std::string, std::string> none;
    rapidjson::StringBuffer empty;
    QKJsonWriter emptyWriter(empty);
    emptyWriter.StartObject();
    QKUtilTools::extraDataToJson(none, emptyWriter);
    emptyWriter.EndObject();
    EXPECT_STREQ(empty.GetString(), "{}");
}

TEST_F(EditDocumentTest, FiltersTravelInTheDocumentWithTheirPackages) {
    TestUtil::TempDir dir;
    QKDNTrackGroup* group = mEdit->addGroupAtIndex(0);
    QKMediaTrackImpl* clip = addClip(group, QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::patternPng()), 2);
    ASSERT_NE(clip, nullptr);
    const QKDNResource red(QKDNResourceTypeFilter, TestUtil::solidFilterPackage(dir, "red", "#FFFF0000"));
    const QKDNResource blue(QKDNResourceTypeFilter, TestUtil::solidFilterPackage(dir, "blue", "#FF0000FF"));
    QKDNFilterEffect* first = clip->addFilter(red, 2, -1, nullptr);
    QKDNFilterEffect* second = clip->addFilter(blue, 2, -1, nullptr);
    ASSERT_TRUE(first && second);
    // The two filters get different alphas so that a swapped order shows after loading, where the
    // first must have 0.25 and the second 0.75. Each path is checked too, in case the alphas were
    // kept but the packages exchanged.
    first->setAlpha(0.25f);
    second->setAlpha(0.75f);
    const std::string text = mEdit->toJson();
    rapidjson::Document document = parse(text);
    const rapidjson::Value& base = document["base"]["tracks"][0]["base"];
    EXPECT_EQ(keysOf(base), (Keys{"id", "enable", "loop", "t_sta", "t_off", "t_dur", "h_flip", "v_flip", "mat",
                                  "f_eff", "keyframe"}));
    ASSERT_EQ(base["f_eff"]["filters"].Size(), 2u);
    int packages = 0;
    for (const auto& resource : document["resources"].GetArray()) {
        // The comparison adds 1 for each filter entry. Two different packages must give two
        // entries, not one shared entry.
        packages += resource["type"].GetInt() == QKDNResourceTypeFilter;
    }
    EXPECT_EQ(packages, 2);

    auto loaded = makeEdit(1920, 1080);
    ASSERT_TRUE(loaded->loadFromJson(text));
    QKMediaTrackImpl* back = media(loaded->track(clip->trackId()));
    ASSERT_NE(back, nullptr);
    std::vector<QKDNFilterEffect*> filters;
    back->getFilters(filters);
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_FLOAT_EQ(filters[0]->getAlpha(), 0.25f);
    EXPECT_FLOAT_EQ(filters[1]->getAlpha(), 0.75f);
    EXPECT_EQ(filters[0]->resource()->resourcePath(), red.resourcePath());
    EXPECT_EQ(filters[1]->resource()->resourcePath(), blue.resourcePath());
    loaded->draw();
    // Stricter than the round-trip test: here even the first save, made from an edit built by
    // calls, must be reproduced after loading and drawing.
    EXPECT_EQ(loaded->toJson(), text);
}

TEST_F(EditDocumentTest, UnchangedEditsWithTitlesSaveTheSameBytes) {
    struct Row {
        const char* name;
        std::string font;
    } rows[] = {{"font file", FontFixtures::dejavu("DejaVuSans.ttf")}, {"no font file", ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto edit = makeEdit(640, 360);
        QKDNTrackGroup* group = edit->addGroupAtIndex(0);
        for (const char* content : {"One", "Two"}) {
            auto* title = dynamic_cast<QKTextTrackImpl*>(edit->createTextTrack(3, nullptr));
            ASSERT_NE(title, nullptr);
            title->setContent(content);
            title->setFontFile(row.font);
            group->addTrack(title, 0);
        }
        // The edit is drawn before its first save, and so is the loaded one, so whatever drawing
        // leaves in a title is in both texts.
        edit->draw();
        const std::string first = edit->toJson();
        EXPECT_EQ(edit->toJson(), first);
        rapidjson::Document document = parse(first);
        ASSERT_EQ(document["base"]["tracks"].Size(), 2u);
        const rapidjson::Value& fonts = document["base"]["tracks"][0]["text_o"]["t_font"]["pack"];
        // Both titles use the same font setting, so they must refer to the same font entry. This
        // also holds in the row where no font file is set.
        EXPECT_EQ(fonts, document["base"]["tracks"][1]["text_o"]["t_font"]["pack"]);

        auto loaded = makeEdit(640, 360);
        ASSERT_TRUE(loaded->loadFromJson(first));
        loaded->draw();
        EXPECT_EQ(loaded->toJson(), first);
    }
}

TEST_F(EditDocumentTest, AFilterRemovedAfterItWasWrittenLeavesNothingBehind) {
    // Run under the sanitizer build: the registry filled by writing the
    // filter must not point into the filter once it is gone.
    TestUtil::TempDir dir;
    QKDNTrackGroup* group = mEdit->addGroupAtIndex(0);
    QKMediaTrackImpl* clip = addClip(group, QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::patternPng()), 2);
    ASSERT_NE(clip, nullptr);
    {
        const QKDNResource red(QKDNResourceTypeFilter, TestUtil::solidFilterPackage(dir, "red", "#FFFF0000"));
        auto* filter = dynamic_cast<QKFilterEffectImpl*>(clip->addFilter(red, 2, -1, nullptr));
        ASSERT_NE(filter, nullptr);
        rapidjson::StringBuffer buffer;
        QKJsonWriter writer(buffer);
        // Writes the filter alone, outside a full save, so its package is registered while no
        // later step of a save follows. The filter must not be used after removeFilter, which is
        // why its uuid is read in that same call.
        filter->toJson(writer);
        ASSERT_TRUE(clip->removeFilter(filter->uuid()));
    }
    mEdit->draw();
    // A different picture from the first clip's, so the save below has two media entries. The
    // count of 2 and the type check together show that the removed filter's package is no longer
    // written.
    ASSERT_NE(addClip(group, QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::redTopPng()), 2), nullptr);
    const std::string text = mEdit->toJson();
    rapidjson::Document document = parse(text);
    ASSERT_TRUE(document["resources"].IsArray());
    EXPECT_EQ(document["resources"].Size(), 2u);
    for (const auto& resource : document["resources"].GetArray()) {
        EXPECT_EQ(resource["type"].GetInt(), QKDNResourceTypeMediaFile);
    }
    EXPECT_EQ(mEdit->toJson(), text);
}
