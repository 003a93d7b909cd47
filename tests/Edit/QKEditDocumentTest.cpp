// The edit document: key order of the written objects, load -> save -> load
// round trips with byte-identical later saves, rescaling to a new size, the
// speed and place of a trimmed clip, and malformed input.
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

#include "Edit/QKCompositeImpl.h"
#include "Edit/QKEditManagerInternal.h"
#include "Edit/QKMediaTrackImpl.h"
#include "Edit/QKPackage.h"
#include "Edit/QKTextTrackImpl.h"
#include "Edit/QKTrackGroupImpl.h"
#include "EditMediaFixtures.h"
#include "TextTrackFixtures.h"
#include "QKDNAudio.h"
#include "QKDNEditManager.h"
#include "QKDNMediaTrack.h"
#include "QKDNResource.h"
#include "QKDNTrackGroup.h"
#include "QKUtilTools.h"
#include "Manager/RenderManager.h"
#include "support/FontFixtures.h"
#include "support/GLTestFixture.h"

using namespace QKEdit;

namespace {

// RapidJSON keeps members in the order they were written or parsed, so comparing this list checks
// the order as well as the names. A value that is not an object gives an empty list, which then
// fails the comparison.
std::vector<std::string> keysOf(const rapidjson::Value& object) {
    std::vector<std::string> keys;
    if (object.IsObject()) {
        for (const auto& member : object.GetObject()) {
            keys.emplace_back(member.name.GetString(), member.name.GetStringLength());
        }
    }
    return keys;
}

// The check does not stop the caller: after a parse error the document is still returned and later
// lookups work on whatever it holds. The text is attached to the failure message.
rapidjson::Document parse(const std::string& text) {
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    EXPECT_FALSE(document.HasParseError()) << text;
    return document;
}

// Gives null for a null track and for a track of another kind, such as text, so the tests assert
// the result before using it.
QKMediaTrackImpl* media(QKDNTrack* track) {
    return dynamic_cast<QKMediaTrackImpl*>(track);
}

class EditDocumentTest : public TestUtil::GLTestFixture {
protected:
    void SetUp() override {
        // The base fixture goes first so that its GL set-up is in place before an edit is made,
        // since edits create and draw textures.
        GLTestFixture::SetUp();
        mEdit = makeEdit(1920, 1080);
    }
    void TearDown() override {
        // The reverse of SetUp: the edit has to go while the GL side still exists, because
        // destroying it after the base TearDown would leave its GL objects without a context.
        mEdit.reset();
        GLTestFixture::TearDown();
    }

    // Static and independent of mEdit, so a test can load a document into a second or third edit.
    // The frame rate is fixed at 30, which the frame counts in the composite tests depend on.
    static std::unique_ptr<QKDNEditManager> makeEdit(int width, int height) {
        auto edit = std::make_unique<QKDNEditManager>(QKDNOptions(width, height, 30), true, 0, -1);
        edit->setDuration(10);
        return edit;
    }

    QKMediaTrackImpl* addClip(QKDNTrackGroup* group, const QKDNResource& resource, double duration) {
        QKDNMediaTrack* track = mEdit->createMediaTrack(resource, duration, nullptr);
        // A track that could not be created is not added to the group. The caller then receives
        // null, because the cast passes null through.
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
        // A failing ASSERT leaves buildEdit and not the test that called it, so the counts
        // asserted after the call also catch an edit that was only half built.
        ASSERT_NE(video, nullptr);
        ASSERT_NE(video->mediaAudio(), nullptr);
        video->mediaAudio()->setVolume(0.5f);
        video->mediaAudio()->setFadeInDuration(0.25);
        video->mediaAudio()->setFadeOutDuration(0.5);
        // The centre of the 1920x1080 edit.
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
        // The shift uses two different numbers, 10 and 20, so that exchanging the two axes on the
        // way through the document would be seen after loading.
        still->setMaskTransform(QKDNAffine(1, 0, 0, 1, 10, 20));
        // Opacity gets two keys and position gets one. The different counts would reveal keys that
        // were loaded into the wrong type.
        still->addKeyframeData(QKDNKeyframeTypeOpacity, 0, QKDNVariant(1.0f), QKDNInterpolatorLinear);
        still->addKeyframeData(QKDNKeyframeTypeOpacity, 1000, QKDNVariant(0.5f), QKDNInterpolatorLinear);
        still->addKeyframeData(QKDNKeyframeTypePosition, 0, QKDNVariant(QKDNVec2(960, 540)),
                               QKDNInterpolatorLinear);

        QKDNComposite* sub = mEdit->createComposite(60, nullptr);
        ASSERT_NE(sub, nullptr);
        sub->setField("sub", "yes");
        // The composite becomes a clip like any other by being wrapped in a resource. It therefore
        // appears both in the composite list and among the document's tracks and resources.
        QKMediaTrackImpl* nested = addClip(first, QKDNResource(sub), 0);
        ASSERT_NE(nested, nullptr);
        nested->setSpeed(2.0);
        nested->setFreezeTime(0.5);
        first->arrangeTracks(false);

        // A styled title in a third group.
        auto* title = dynamic_cast<QKTextTrackImpl*>(mEdit->createTextTrack(3, nullptr));
        ASSERT_NE(title, nullptr);
        title->setContent("Title");
        title->setTracking(20);
        title->setFontFile(FontFixtures::dejavu("DejaVuSans.ttf"));
        const QKDNResource style(QKDNResourceTypeTextStyle,
                                 TextFixtures::stylePackage(mDir, "style", "#FF112233", "#FF445566", 2, true));
        // The style comes after the font and the tracking, and the loaded title must still show a
        // tracking of 20 and a stroke width of 2.
        ASSERT_TRUE(title->setTextStyle(style, nullptr));
        mEdit->addGroupAtIndex(2)->addTrack(title, 0);
    }

    std::unique_ptr<QKDNEditManager> mEdit;
    // Holds the style package, which loading the document needs again. TearDown has already
    // released mEdit by the time this directory is removed.
    TestUtil::TempDir mDir;
};

}  // namespace

TEST_F(EditDocumentTest, EmptyEditWritesTheTopLevelInOrder) {
    const std::string text = mEdit->toJson();
    rapidjson::Document document = parse(text);
    EXPECT_EQ(keysOf(document), (std::vector<std::string>{"options", "bg", "composite", "base", "resources"}));
    // The keys are compared letter for letter, including "cahce_s". Respelling one on the writing
    // side alone would break this check and the reading of documents already saved with it.
    EXPECT_EQ(keysOf(document["options"]), (std::vector<std::string>{"width", "height", "fps", "audio", "font",
                                                                     "scale", "cache", "cahce_s"}));
    EXPECT_EQ(document["options"]["width"].GetInt(), 1920);
    EXPECT_TRUE(document["composite"].IsArray() && document["composite"].Empty());
    EXPECT_TRUE(document["resources"].IsArray() && document["resources"].Empty());
    EXPECT_EQ(keysOf(document["base"]),
              (std::vector<std::string>{"name", "follow", "width", "height", "dur_f", "fps", "tracks", "groups"}));
    // RapidJSON reports a double only for a number written with a fraction or exponent, so the
    // rate has to appear as 30.0 and not as 30.
    EXPECT_TRUE(document["base"]["fps"].IsDouble());
    // Nine characters is the length of a colour such as #FF112233: the hash sign and eight hex
    // digits.
    EXPECT_EQ(std::string(document["bg"].GetString()).size(), 9u);
}

TEST_F(EditDocumentTest, LoadSaveLoadKeepsTheModelAndLaterSavesAreIdentical) {
    buildEdit();
    const std::string first = mEdit->toJson();
    rapidjson::Document document = parse(first);
    ASSERT_EQ(document["composite"].Size(), 1u);
    // The tracks of all groups stand in one list: video clip, still, nested composite and title.
    // The groups are a separate list beside it.
    ASSERT_EQ(document["base"]["tracks"].Size(), 4u);
    ASSERT_EQ(document["base"]["groups"].Size(), 3u);
    // Three media, the title's font and its style.
    EXPECT_EQ(document["resources"].Size(), 5u);
    for (const auto& track : document["base"]["tracks"].GetArray()) {
        // Type 2 is the text track, whose own data stands under "text_o". The other three tracks
        // here are media tracks and use "media".
        const char* own = track["type"].GetInt() == 2 ? "text_o" : "media";
        EXPECT_EQ(keysOf(track), (std::vector<std::string>{"type", "base", own}));
        EXPECT_TRUE(track["base"]["keyframe"].IsArray());
        // The keyframe list has four places whether or not a track has keys, since a place belongs
        // to a keyframe type. The track object test shows that unused places are null.
        EXPECT_EQ(track["base"]["keyframe"].Size(), 4u);
    }

    auto loaded = makeEdit(1920, 1080);
    ASSERT_TRUE(loaded->loadFromJson(first));
    const std::string second = loaded->toJson();
    auto again = makeEdit(1920, 1080);
    ASSERT_TRUE(again->loadFromJson(second));
    const std::string third = again->toJson();
    // Two saves made after loading are compared, not the first save with the second. The model
    // taken from the first one is checked value by value below.
    EXPECT_EQ(second, third);

    EXPECT_EQ(loaded->internal()->getField("owner"), "tests");
    ASSERT_EQ(loaded->groups().size(), 3u);
    ASSERT_EQ(loaded->groups()[2]->tracks().size(), 1u);
    auto* title = dynamic_cast<QKTextTrackImpl*>(loaded->groups()[2]->tracks()[0]);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->content(), "Title");
    EXPECT_EQ(title->tracking(), 20);
    EXPECT_NE(title->styleResource(), nullptr);
    // This number was never set on the title directly. It comes from the style package, so it
    // shows that the style was applied again on loading.
    EXPECT_EQ(title->strokeWidth(), 2.0f);
    EXPECT_EQ(loaded->groups()[0]->uuid(), mEdit->groups()[0]->uuid());
    EXPECT_EQ(loaded->groups()[0]->getField("lane"), "video");
    ASSERT_EQ(loaded->groups()[0]->tracks().size(), 2u);
    ASSERT_EQ(loaded->groups()[1]->tracks().size(), 1u);
    // Stops before the third group, whose title is a text track: media() would return null for it.
    for (size_t g = 0; g < 2; ++g) {
        std::vector<QKDNTrack*> before = mEdit->groups()[g]->tracks();
        std::vector<QKDNTrack*> after = loaded->groups()[g]->tracks();
        ASSERT_EQ(before.size(), after.size());
        for (size_t i = 0; i < before.size(); ++i) {
            QKMediaTrackImpl* a = media(before[i]);
            QKMediaTrackImpl* b = media(after[i]);
            ASSERT_NE(b, nullptr);
            // Ids survive the round trip, which is what lets other tests find a loaded clip
            // through the id of the original.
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
            // Compares presence first, so a clip without audio must stay without it. The values
            // are then checked for the video clip alone.
            EXPECT_EQ(a->mediaAudio() != nullptr, b->mediaAudio() != nullptr);
            if (a->mediaAudio()) {
                // Volume and fades are compared exactly, which works because 0.5 and 0.25 have
                // exact binary forms.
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
    QKCompositeImpl* sub = internal->composites().begin()->second;
    // The composites are kept in a map under their uuid, so the key in the source edit must equal
    // the uuid of the loaded object.
    EXPECT_EQ(sub->uuid(), mEdit->internal()->composites().begin()->first);
    // The composite was created from a frame count alone and follows the edit. That property has
    // to be in the document too, as it decides the size and rate after loading.
    EXPECT_TRUE(sub->follows());
    // The count stays at 60 because both edits run at 30 frames per second. At another rate it
    // would be converted.
    EXPECT_EQ(sub->frames(), 60);
    EXPECT_EQ(sub->getField("sub"), "yes");
    // Nothing is compared here: both loaded edits just have to get through a frame with the
    // restored clips, mask and title.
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
    // Positions follow each axis by itself, while the scale is one factor for both. At 1080x1920
    // the position becomes 960 * 1080 / 1920 = 540 and 540 * 1920 / 1080 = 960, but the scale is
    // 1080 / 1920 = 0.5625 on both axes although the height has grown.
    for (const Row& row : {Row{1280, 720, 640, 360, 1280.0f / 1920}, Row{1080, 1920, 540, 960, 1080.0f / 1920},
                           Row{1920, 1080, 960, 540, 1}}) {
        // Each row starts from a fresh load, so one rescale cannot build on the result of the one
        // before.
        auto edit = makeEdit(1920, 1080);
        ASSERT_TRUE(edit->loadFromJson(original));
        ASSERT_TRUE(edit->internal()->resetEditSize(row.width, row.height, true));
        // Resizing the edit does not touch the recorded width of the document it was loaded from.
        EXPECT_EQ(edit->internal()->documentWidth, 1920);
        // The clip is looked up by id after the resize, and no track pointer from before it is
        // used.
        QKMediaTrackImpl* back = media(edit->track(id));
        ASSERT_NE(back, nullptr) << row.width;
        EXPECT_NEAR(back->trackPosition().x, row.x, 1e-3) << row.width;
        EXPECT_NEAR(back->trackPosition().y, row.y, 1e-3) << row.width;
        EXPECT_NEAR(back->trackScale().x, row.scale, 1e-4) << row.width;
        EXPECT_NEAR(back->trackScale().y, row.scale, 1e-4) << row.width;
        std::map<long, QKDNKeyFrameData> positions = back->keyframes(QKDNKeyframeTypePosition);
        ASSERT_EQ(positions.size(), 1u);
        // Keyframe values need the same treatment as the track's own position and scale. Otherwise
        // the clip would jump back to the old coordinates wherever a key applies.
        EXPECT_NEAR(positions.begin()->second.value.getVec2().x, row.x, 1e-3);
        EXPECT_NEAR(positions.begin()->second.value.getVec2().y, row.y, 1e-3);
        std::map<long, QKDNKeyFrameData> scales = back->keyframes(QKDNKeyframeTypeScale);
        ASSERT_EQ(scales.size(), 1u);
        EXPECT_NEAR(scales.begin()->second.value.getVec2().y, row.scale, 1e-4);
    }

    // The same size rebuilds an identical document.
    const std::string before = mEdit->toJson();
    // Resizing to the current size must change nothing at all, down to ids and the order of
    // entries, because the whole text is compared.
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
    clip->setSpeed(2.0);
    // Place and length are read after all four changes rather than assumed, since setting the
    // speed may alter what the earlier calls left behind.
    const double place = clip->trackDisplayTime();
    const double length = clip->trackDuration();
    // Three seconds of source at double speed play in 3.0 / 2 = 1.5 seconds. If the loader applied
    // the speed again to a stored length that already includes it, the clip would come back at
    // 0.75.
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
    // These texts are either no object at the top or not complete JSON. The last one opens 100000
    // arrays, so a parser that recurses without a limit would run out of stack before it could
    // report the error.
    for (const std::string& text : {std::string("[1,2]"), std::string("\"x\""), std::string("{"),
                                    good.substr(0, good.size() / 2), std::string(100000, '[')}) {
        EXPECT_FALSE(mEdit->loadFromJson(text));
        // A refused load must leave the edit as it was, so its clip is still there and the saved
        // text matches exactly. This repeats on the same edit for all five texts.
        EXPECT_EQ(mEdit->toJson(), before);
    }
    const std::vector<std::string> odd = {
        "{}",
        R"({"options":{"width":1920.0,"height":"x"},"bg":5,"composite":{},"base":[],"resources":7})",
        R"({"composite":[1,{"width":100000,"height":5},{"follow":true,"dur_f":50,"fps":0}],)"
        R"("base":{"tracks":[{"type":4},{"type":"0"},{"type":0},{"type":0,"base":5,"media":{"pack":3}}],)"
        R"("groups":[5,{"id":7,"tracks":[1,null,"nope"]}]},"resources":[1,{"type":"4","link_id":"a"}]})",
    };
    // These texts are objects at the top but hold members of the wrong type, zero rates, absurd
    // sizes and references to nothing. Loading succeeds and passes over what it cannot use, so
    // none of the track entries becomes a track, and the edit can still be drawn and saved.
    for (const std::string& text : odd) {
        auto edit = makeEdit(640, 360);
        EXPECT_TRUE(edit->loadFromJson(text)) << text;
        EXPECT_TRUE(edit->tracks().empty());
        edit->draw();
        EXPECT_FALSE(edit->toJson().empty());
    }
}

TEST_F(EditDocumentTest, FollowingCompositeConvertsFramesAndTakesTheEditSize) {
    const std::string text =
        R"({"options":{"width":1920,"height":1080,"fps":30},"composite":[{"name":"sub1","follow":true,)"
        R"("width":10,"height":10,"dur_f":50,"fps":25.0,"tracks":[],"groups":[]}],"base":{},"resources":[]})";
    auto edit = makeEdit(1920, 1080);
    ASSERT_TRUE(edit->loadFromJson(text));
    QKCompositeImpl* sub = edit->internal()->composite("sub1");
    ASSERT_NE(sub, nullptr);
    // The document gives 50 frames at 25 per second, which is 2 seconds. At the edit's rate of 30
    // that makes 60 frames, so the playing time is kept and not the count.
    EXPECT_EQ(sub->frames(), 60);
    // The stored 10x10 is replaced by the edit's size because the composite follows the edit. Its
    // rate is replaced in the same way.
    EXPECT_EQ(sub->width(), 1920);
    EXPECT_EQ(sub->height(), 1080);
    EXPECT_EQ(sub->fps(), 30);
}

namespace {

// Writes the value without spaces, so two values give equal text when their members, order and
// numbers agree. That makes it usable for comparing parts of documents and for handing a changed
// document back to the loader.
std::string serialize(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

TEST_F(EditDocumentTest, CropAndMaskAffinesAreReadInTheirOrders) {
    QKDNTrackGroup* group = mEdit->addGroupAtIndex(0);
    QKMediaTrackImpl* clip = addClip(group, QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::patternPng()), 2);
    ASSERT_NE(clip, nullptr);
    rapidjson::Document document = parse(mEdit->toJson());
    // A reference into the document, so members added through it show up when the whole document
    // is serialized.
    rapidjson::Value& mediaMember = document["base"]["tracks"][0]["media"];
    rapidjson::Document extra;
    extra.Parse(R"({"crop":{"width":32,"height":24,"affine":[1,0,10,0,1,20]},)"
                R"("mask":{"shape":[],"inverse":true,"affine":[1,0,0,1,10,20]}})");
    // Name and value are copied with the target document's allocator, because the memory of the
    // parsed extra text belongs to that other document and must not be shared with this one.
    for (auto& member : extra.GetObject()) {
        mediaMember.AddMember(rapidjson::Value(member.name, document.GetAllocator()),
                              rapidjson::Value(member.value, document.GetAllocator()), document.GetAllocator());
    }
    auto loaded = makeEdit(1920, 1080);
    ASSERT_TRUE(loaded->loadFromJson(serialize(document)));
    QKMediaTrackImpl* back = media(loaded->track(clip->trackId()));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->hasCrop());
    // The crop list runs a, c, tx, b, d, ty, while the mask list runs a, b, c, d, tx, ty. Both
    // describe a shift by 10 and 20. Reading the crop in the mask's order would give c = 10 and tx
    // = 1.
    const QKDNAffine crop = back->cropTransform();
    EXPECT_EQ(crop.a, 1);
    EXPECT_EQ(crop.c, 0);
    EXPECT_EQ(crop.tx, 10);
    EXPECT_EQ(crop.b, 0);
    EXPECT_EQ(crop.d, 1);
    EXPECT_EQ(crop.ty, 20);
    // An empty shape means no mask, yet the inverse flag and the transform beside it are still
    // read. Code that loads masks cannot stop at the empty shape.
    EXPECT_FALSE(back->hasMask());
    EXPECT_TRUE(back->isMaskShapeInverse());
    EXPECT_EQ(back->maskTransform().tx, 10);
    EXPECT_EQ(back->maskTransform().ty, 20);
}

TEST_F(EditDocumentTest, ResourceEntryRows) {
    // A texture name at or above 2^31 is written negative and read back.
    QKDNTrackGroup* group = mEdit->addGroupAtIndex(0);
    // As a signed 32-bit number this is 2147483653 - 4294967296 = -2147483643. Reading it back as
    // unsigned restores the same texture name.
    const unsigned int big = 0x80000005u;
    QKDNResource texture(big, 8, 8, true);
    rapidjson::StringBuffer buffer;
    QKJsonWriter writer(buffer);
    QKUtilTools::resourceToJson(&texture, "k", writer);
    rapidjson::Document entry = parse(buffer.GetString());
    EXPECT_EQ(keysOf(entry), (std::vector<std::string>{"type", "link_id", "w", "h", "tex", "flip"}));
    EXPECT_LT(entry["tex"].GetInt(), 0);
    EXPECT_EQ(QKPackage::createResourceFromJson(entry, mEdit->internal()).textureId(), big);

    rapidjson::Document flipNumber = parse(R"({"type":1,"w":4,"h":4,"tex":3,"flip":1})");
    // The flag has to be a JSON boolean: the number 1 counts as false and not as true.
    EXPECT_FALSE(QKPackage::createResourceFromJson(flipNumber, mEdit->internal()).flip());
    rapidjson::Document stringType = parse(R"({"type":"4","path":"/nonexistent.png"})");
    QKDNResource untyped = QKPackage::createResourceFromJson(stringType, mEdit->internal());
    // The string "4" is not accepted in place of the number 4, so the entry has no type and its
    // path does not help.
    EXPECT_EQ(untyped.resourceType(), QKDNResourceTypeNone);
    EXPECT_FALSE(untyped.isValid());
    rapidjson::Document unknownComp = parse(R"({"type":2,"w":4,"h":4,"comp":"nowhere"})");
    QKDNResource comp = QKPackage::createResourceFromJson(unknownComp, mEdit->internal());
    // The named composite does not exist in this edit. The entry keeps its type but is invalid.
    EXPECT_EQ(comp.resourceType(), QKDNResourceTypeComposite);
    EXPECT_FALSE(comp.isValid());
    rapidjson::Document movedPackage =
        parse(R"({"type":9,"w":0,"h":0,"path":"/nonexistent/filter","extra_data":{"a":"1","n":2}})");
    QKDNResource moved = QKPackage::createResourceFromJson(movedPackage, mEdit->internal());
    EXPECT_EQ(moved.resourceType(), QKDNResourceTypeFilter);
    EXPECT_FALSE(moved.isValid());
    // A package that is no longer on disk keeps its type, path and fields, so what the entry said
    // can still be read from the invalid resource.
    EXPECT_EQ(moved.resourcePath(), "/nonexistent/filter");
    EXPECT_EQ(moved.getField("a"), "1");
    // Only string values become fields: the number under "n" is left out, which leaves "a" alone.
    EXPECT_EQ(moved.fields().size(), 1u);

    // A deleted media file comes back as the default picture and is saved
    // back as the file.
    TestUtil::TempDir dir;
    // A private copy is used because the test deletes the file later, and the shared fixture has
    // to stay for others.
    const std::string copy = dir.file("still.png");
    {
        // The inner block closes both streams, so the copy is flushed to disk before the clip
        // opens it. Streaming the buffer directly does not set the end-of-file state on the input,
        // so good() still holds afterwards.
        std::ifstream in(EditFixtures::patternPng(), std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        out << in.rdbuf();
        ASSERT_TRUE(in.good() && out.good());
    }
    QKMediaTrackImpl* clip = addClip(group, QKDNResource(QKDNResourceTypeMediaFile, copy), 2);
    ASSERT_NE(clip, nullptr);
    // Set before saving, so the entry compared at the end carries a field that has to survive the
    // detour through the default picture.
    clip->resource()->setField("r", "kept");
    const std::string saved = mEdit->toJson();
    // The file has to vanish between saving and loading: earlier the clip could not be created,
    // later the loader would simply find it.
    ASSERT_EQ(std::remove(copy.c_str()), 0);
    auto loaded = makeEdit(1920, 1080);
    ASSERT_TRUE(loaded->loadFromJson(saved));
    QKMediaTrackImpl* back = media(loaded->track(clip->trackId()));
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->resource(), nullptr);
    EXPECT_EQ(back->resource()->resourceType(), QKDNResourceTypeTexture);
    EXPECT_EQ(back->resource()->width(), 64);
    EXPECT_EQ(back->resource()->textureId(), loaded->internal()->render()->mPictureTexture.id);
    // Both sides of the check above could be equal at 0 if the picture had not been created, so
    // this one rules that out.
    EXPECT_NE(back->resource()->textureId(), 0u);
    rapidjson::Document before = parse(saved);
    rapidjson::Document after = parse(loaded->toJson());
    // Although the clip now shows a texture, its entry must still name the deleted file. Writing
    // out the texture instead would lose the link for good once the document is saved.
    EXPECT_EQ(serialize(after["resources"]), serialize(before["resources"]));
}

TEST_F(EditDocumentTest, TrackObjectRows) {
    QKDNTrackGroup* group = mEdit->addGroupAtIndex(0);
    QKMediaTrackImpl* clip = addClip(group, QKDNResource(QKDNResourceTypeMediaFile, EditFixtures::patternPng()), 2);
    ASSERT_NE(clip, nullptr);
    clip->setTrackPosition(100, 50);
    clip->addKeyframeData(QKDNKeyframeTypePosition, 0, QKDNVariant(QKDNVec2(7, 8)), QKDNInterpolatorLinear);
    // This track is not added to a group, but it is part of the edit and is written to the track
    // list, which gives the count of two below.
    ASSERT_NE(mEdit->createAudioTrack(QKDNResource(QKDNResourceTypeAudioFile, EditFixtures::toneWav()), nullptr),
              nullptr);
    rapidjson::Document document = parse(mEdit->toJson());
    rapidjson::Value& tracks = document["base"]["tracks"];
    ASSERT_EQ(tracks.Size(), 2u);
    for (auto& track : tracks.GetArray()) {
        // Type 0 is the media clip. The audio track is left as written.
        if (track["type"].GetInt() == 0) {
            rapidjson::Value& base = track["base"];
            EXPECT_EQ(keysOf(base), (std::vector<std::string>{"id", "enable", "loop", "t_sta", "t_off", "t_dur",
                                                              "h_flip", "v_flip", "mat", "keyframe"}));
            // The place in the list is the keyframe type: opacity has index 0 and position index
            // 1. Types without keys are null.
            EXPECT_TRUE(base["keyframe"][0].IsNull());
            EXPECT_TRUE(base["keyframe"][1].IsObject());
            EXPECT_TRUE(base["keyframe"][2].IsNull());
            base["mat"].PopBack();  // five numbers: ignored
        }
    }
    rapidjson::Document skipped;
    // Neither a type number that is not known nor a type given as a string makes a track, so four
    // entries load as two tracks.
    skipped.Parse(R"([{"type":4},{"type":"4"}])");
    for (auto& element : skipped.GetArray()) {
        // The additions come after the loop because growing the array may move its elements, which
        // would leave the references used inside the loop dangling.
        tracks.PushBack(rapidjson::Value(element, document.GetAllocator()), document.GetAllocator());
    }
    const std::string text = serialize(document);

    auto loaded = makeEdit(1920, 1080);
    ASSERT_TRUE(loaded->loadFromJson(text));
    EXPECT_EQ(loaded->tracks().size(), 2u);
    QKMediaTrackImpl* back = media(loaded->track(clip->trackId()));
    ASSERT_NE(back, nullptr);
    // With its matrix ignored the clip does not get the saved x of 100. The rest of the same
    // object, including its position key, is still loaded.
    EXPECT_NE(back->trackPosition().x, 100);
    EXPECT_EQ(back->keyframeSize(QKDNKeyframeTypePosition), 1);
    EXPECT_EQ(back->keyframeSize(QKDNKeyframeTypeOpacity), 0);

    QKDNOptions silent(1920, 1080, 30);
    silent.setEnableAudio(false);
    // Built directly because makeEdit has no way to pass these options. With audio disabled the
    // audio track is not created, so the same text gives one track instead of two, and the load
    // still succeeds.
    QKDNEditManager quiet(silent, true, 0, -1);
    ASSERT_TRUE(quiet.loadFromJson(text));
    EXPECT_EQ(quiet.tracks().size(), 1u);
}
