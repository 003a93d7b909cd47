// The advance replaceable json: media put into layers or sources by ui key
// and fitted into their frame, text sources changed and moved, and input
// of the wrong kind ignored. The replace json records of normal and
// dynamic templates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Composition/RenderAVLayer.h"
#include "Manager/RenderSettings.h"
#include "DynamicFixtures.h"
#include "Manager/DynamicSegmentComp.h"
#include "Manager/RenderContext.h"
#include "Manager/ReplaceSourceManager.h"
#include "ManagerFixtures.h"
#include "Media/AVSource.h"
#include "Template/AssetConfig.h"
#include "Template/Config.h"
#include "Text/TextDataCommon.h"
#include "support/GLTestFixture.h"
#include "support/FontFixtures.h"
#include "support/ImageUtil.h"

using namespace Orvanta::Core;
using ManagerTest::TemplateFolder;

namespace {

// Must agree with the "size" of the Main composition in kTemplate, since the pixel test reads back
// a frame of this size.
constexpr int kFrameWidth = 64;
constexpr int kFrameHeight = 48;
// The slot: a 32 x 24 picture centred in the frame.
constexpr int kSlotX = 16;
// The photo layer puts its anchor (16,12) at (32,24), so its top left corner lies at (16,12).
constexpr int kSlotY = 12;

// Supplies the GL context for the test that draws. The other tests build a RenderContext without
// one, which is enough to check layers, sources and transforms.
class AdvanceDrawing : public TestUtil::GLTestFixture {};

// Layers and assets carry different ui keys (photoLayer and photoKey, titleLayer and titleKey), so
// a test can show which of the two an entry was matched by. The title layer starts scaled by 2 and
// at (4,40), which makes a later reset of its transform visible.
const char* const kTemplate = R"({"version":"2.0.0","type":1,"fps":25,"main":"Main",
  "assets":[{"type":1,"key":"photo","name":"slot.png","ui_key":"photoKey","ui":{}},
            {"type":6,"key":"title","text_anim":"title.json","ui_key":"titleKey","ui":{}},
            {"type":4,"key":"bg","name":"#FF000000","size":[64,48]}],
  "comps":[{"name":"Main","size":[64,48],"duration":10,"layers":[
    {"type":1,"uuid":"bg","source":"bg","range":[0,10],"transform":{"a":[32,24,0],"p":[32,24,0]}},
    {"type":1,"uuid":"photo","ui_key":"photoLayer","source":"photo","range":[0,10],
     "transform":{"a":[16,12,0],"p":[32,24,0]}},
    {"type":1,"uuid":"title","ui_key":"titleLayer","source":"title","range":[0,10],
     "transform":{"a":[0,0,0],"p":[4,40,0],"s":[2,2,1]}}]}]})";

// The default text "AB" differs from the texts the tests put in, so a replaced text can't be
// mistaken for it.
const char* const kTitle = R"({"text_property":{"default":"AB","size":12,"font_family":"DejaVu Sans",
    "fill":"#FFFFFFFF"},"fps":25,"duration":10})";

// Builds a fresh template folder for each use, since a replacement changes state that the next
// case must not see. The tests declare the folder before the RenderContext, so it outlives the
// context that was built from its config.
std::unique_ptr<TemplateFolder> makeFolder() {
    auto folder = std::make_unique<TemplateFolder>(kTemplate);
    folder->writeAsset("slot.png", TestUtil::readFile(ManagerTest::testImage(32, 24)));
    TestUtil::writeFile(folder->path() + "/datas/title.json", kTitle);
    return folder;
}

// Builds one media entry as text. The extra part is pasted in as it stands before the closing
// brace, so it must be empty or begin with a comma.
std::string mediaEntry(const std::string& file, const std::string& key, const std::string& extra) {
    return R"({"source_type":1,"main_file":")" + file + R"(","ui_key":")" + key + "\"" + extra + "}";
}

void expectVec3(const Vec3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-4);
    EXPECT_NEAR(v.y, y, 1e-4);
    EXPECT_NEAR(v.z, z, 1e-4);
}

}  // namespace

// Fits a 1080 x 1080 picture into 1920 x 1080 once per adapt type and checks the transform of the
// single layer in the resulting composition. The same source serves all cases.
TEST(AdvanceReplace, CropCompositionFitsTheSourceByAdaptType) {
    auto folder = makeFolder();
    RenderContext context(folder->config(), false, 0, -1);
    const std::string key = context.createAVFileSource(ManagerTest::testImage(1080, 1080), "square", 0.0, "");
    AVSource* square = context.source(key);
    ASSERT_NE(square, nullptr);
    ReplaceSourceManager* manager = context.replaceSourceManager();
    struct Case {
        int adapt;
        float sx;
        float sy;
    };
    // Filling the width takes a scale of 1920 / 1080, about 1.78, while the height already fits at
    // 1.
    const float wide = 1920.0f / 1080.0f;
    // Type 0 takes the larger of the two ratios for both axes and so covers the frame, type 1
    // takes the smaller and shows the whole picture, and type 2 scales each axis by its own ratio.
    // Type 7 gives the same scale as type 0 here.
    const std::vector<Case> cases = {{0, wide, wide}, {1, 1, 1}, {2, wide, 1}, {7, wide, wide}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.adapt);
        RenderComp* crop = manager->createCompToCrop(
            1920, 1080, square, static_cast<ReplaceSourceManager::MediaAdaptType>(row.adapt));
        ASSERT_NE(crop, nullptr);
        // The new composition is registered with the context, so looking it up by its name gives
        // the same object.
        EXPECT_EQ(context.comp(crop->name()), crop);
        EXPECT_EQ(crop->width(false), 1920);
        EXPECT_EQ(crop->height(false), 1080);
        const std::vector<RenderLayer*> layers = crop->layers();
        ASSERT_EQ(layers.size(), 1u);
        RenderAVLayer* shown = asAVLayer(layers[0]);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->layerSource(), square);
        expectVec3(shown->getScale(0), row.sx, row.sy, 1);
        // The anchor is the picture's centre and the position is the frame's centre, so whatever
        // is cut off or left free is split evenly between both sides.
        expectVec3(shown->getAnchor(0), 540, 540, 0);
        expectVec3(shown->getPosition(0), 960, 540, 0);
    }
}

// Draws the template after the replacement and compares the slot with the same picture fitted by
// an ffmpeg filter, so the expected pixels come from outside the renderer.
TEST_F(AdvanceDrawing, AMediaEntryFitsTheFileIntoTheLayersFrame) {
    // A 32 x 48 picture into the 32 x 24 slot.
    const std::string image = ManagerTest::testImage(32, 48);
    const std::vector<uint8_t> picture = TestUtil::decodeRGBA(image);
    struct Case {
        const char* title;
        const char* attr;
        // The picture as it should show in the slot, by the ffmpeg command.
        const char* filter;
    };
    // The picture is as wide as the slot but twice as high. Cover keeps scale 1 and shows the
    // middle 24 rows, from row 12. Contain halves it to 16 x 24 and leaves 8 black columns on each
    // side. Stretch halves the height alone.
    const std::vector<Case> cases = {
        {"cover", R"({"adapt_type":0})", "crop=32:24:0:12"},
        {"contain", R"({"adapt_type":1})", "scale=16:24:flags=area,pad=32:24:8:0:black"},
        {"stretch", R"({"adapt_type":2})", "scale=32:24:flags=area"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.title);
        auto folder = makeFolder();
        // Fetched before the next line, because the local variable named context hides the
        // fixture's context() from there on.
        GLContext* gl = context();
        RenderContext context(folder->config(), gl, false, 0, -1);
        ASSERT_TRUE(context.isValid());
        const std::string prefix = folder->config()->prefix();
        context.replaceSourceManager()->replace_s(
            "[" + mediaEntry(image, "photoLayer", std::string(R"(,"attr":)") + row.attr) + "]");
        RenderAVLayer* photo = asAVLayer(context.layer("photo"));
        ASSERT_NE(photo, nullptr);
        ASSERT_NE(photo->layerSource(), nullptr);
        // The picture's size differs from the slot's, so the layer shows a composition that does
        // the fitting instead of the bare file.
        EXPECT_NE(photo->layerSource()->sourceComp(), nullptr);
        // The slot's own source is gone: no layer shows it any more.
        EXPECT_EQ(context.source(prefix + "photo"), nullptr);

        context.draw(GLTexture{0, false});
        context.beginReadContent();
        std::vector<uint8_t> frame = TestUtil::readPixelsRGBA(0, 0, kFrameWidth, kFrameHeight);
        context.endReadContent();
        // Turns the rows over, since GL reads the bottom row first while the decoded picture
        // starts at the top.
        frame = TestUtil::flipRows(frame, kFrameWidth, kFrameHeight, 4);
        // The expected slot, placed into a black frame.
        const std::vector<uint8_t> slot = TestUtil::filterRGBA(picture, 32, 48, row.filter);
        // The copy below reads 24 rows of 32 pixels at 4 bytes each, so a shorter result has to
        // stop the test here.
        ASSERT_EQ(slot.size(), 32u * 24u * 4u);
        std::vector<uint8_t> expected(frame.size(), 0);
        // Row 0 of the slot lands at byte (12 * 64 + 16) * 4 = 3136 of the frame.
        for (int y = 0; y < 24; ++y) {
            std::copy_n(&slot[static_cast<size_t>(y) * 32 * 4], 32 * 4,
                        &expected[(static_cast<size_t>(y + kSlotY) * kFrameWidth + kSlotX) * 4]);
        }
        // Only the slot is compared, so the title and the zero alpha around it don't matter. The
        // 30 dB limit leaves room for GL and ffmpeg resampling a little differently.
        EXPECT_GE(
            TestUtil::psnrRgbRegion(frame, expected, kFrameWidth, kSlotX, kSlotY, kSlotX + 32, kSlotY + 24),
            30.0);
    }
}

// Replaces the same photo layer twice, first found through its asset's ui key and then through its
// own, to show that the position is applied only in the second case.
TEST(AdvanceReplace, SourcesByAssetKeyAndASameSizedFileAndAPosition) {
    auto folder = makeFolder();
    RenderContext context(folder->config(), false, 0, -1);
    const std::string prefix = folder->config()->prefix();
    const std::string same = ManagerTest::testImage(32, 24);
    // ui_key_mode 1 matches the asset's ui key, and ignores the position.
    context.replaceSourceManager()->replace_s(
        "[" + mediaEntry(same, "photoKey", R"(,"ui_key_mode":1,"attr":{"position_ali":[5,6]})") + "]");
    RenderAVLayer* photo = asAVLayer(context.layer("photo"));
    ASSERT_NE(photo, nullptr);
    ASSERT_NE(photo->layerSource(), nullptr);
    EXPECT_EQ(photo->layerSource()->mainFile(), same);
    // The file already has the slot's 32 x 24, so the layer shows it directly, with no fitting
    // composition in between.
    EXPECT_EQ(photo->layerSource()->sourceComp(), nullptr);
    EXPECT_EQ(context.source(prefix + "photo"), nullptr);
    // Still the position from the template, not the entry's [5,6].
    expectVec3(photo->getPosition(0), 32, 24, 0);

    // By layer key, with a position: the layer is moved, unscaled.
    context.replaceSourceManager()->replace_s(
        "[" + mediaEntry(same, "photoLayer", R"(,"attr":{"position_ali":[100,50]})") + "]");
    // With the anchor at zero, the given position is where the layer's top left corner goes.
    // [100,50] lies outside the 64 x 48 frame and is taken as it is.
    expectVec3(photo->getAnchor(0), 0, 0, 0);
    expectVec3(photo->getPosition(0), 100, 50, 0);
    expectVec3(photo->getScale(0), 1, 1, 1);
}

// Applies each text entry twice, once by layer key and once by asset key, and expects the same
// user text data on the title source both ways.
TEST(AdvanceReplace, TextEntriesChangeTheTextSource) {
    struct Case {
        const char* power;
        const char* content;
        int size;
        int adapt;
    };
    // A size of 0 is a real change, while a negative one is ignored; the -1 in the second row
    // tells the checks below to expect no change. Both values of adapt count as changed and are
    // stored as 0 or 1.
    const std::vector<Case> cases = {
        {R"({"text":"Hi","fill":"#FF0000","size":0,"adapt":false})", "Hi", 0, 0},
        {R"({"text":"Yo","size":-3,"adapt":true})", "Yo", -1, 1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.power);
        // The first form names the layer, the second names the asset and so needs ui_key_mode 1.
        for (const char* keyed : {R"("ui_key":"titleLayer")", R"("ui_key":"titleKey","ui_key_mode":1)"}) {
            SCOPED_TRACE(keyed);
            auto folder = makeFolder();
            RenderContext context(folder->config(), false, 0, -1);
            AVSource* title = context.source(folder->config()->prefix() + "title");
            ASSERT_NE(title, nullptr);
            context.replaceSourceManager()->replace_s(std::string(R"([{"source_type":2,)") + keyed +
                                                      R"(,"power_text":)" + row.power + "}]");
            ASSERT_NE(title->getUserTextData(), nullptr);
            EXPECT_EQ(title->getUserTextData()->getContent(), row.content);
            const UserTextData* data = title->getUserTextData();
            EXPECT_EQ(data->fontSizeChanged(), row.size >= 0);
            if (row.size >= 0) {
                EXPECT_EQ(data->getFontSize(), row.size);
            }
            EXPECT_TRUE(data->adaptChanged());
            EXPECT_EQ(data->adapt(), row.adapt);
            // Only the first row has a fill. Its six digits carry no alpha, and the colour comes
            // out opaque.
            if (std::string(row.power).find("fill") != std::string::npos) {
                EXPECT_EQ(title->getUserTextData()->getFillColor(), Color(1, 0, 0, 1));
            }
        }
    }
}

TEST(AdvanceReplace, ATextEntryWithAPositionMovesTheLayerUnscaled) {
    auto folder = makeFolder();
    RenderContext context(folder->config(), false, 0, -1);
    RenderAVLayer* title = asAVLayer(context.layer("title"));
    ASSERT_NE(title, nullptr);
    context.replaceSourceManager()->replace_s(
        R"([{"source_type":2,"ui_key":"titleLayer","power_text":{"position_ali":[20,30]}}])");
    // The template's scale of 2 is dropped, so the position given in the entry isn't combined with
    // the old transform.
    expectVec3(title->getScale(0), 1, 1, 1);
    expectVec3(title->getAnchor(0), 0, 0, 0);
    // The text box origin is taken off the position.
    const Vec3 position = title->getPosition(0);
    // How far the text box origin lies from zero depends on the font, so the test sets only an
    // upper bound.
    EXPECT_LE(position.x, 20.0f);
    EXPECT_LE(position.y, 30.0f);
}

// Feeds one bad input at a time to a new context and checks that the photo layer keeps its source
// and the title doesn't take the text "x".
TEST(AdvanceReplace, InputOfTheWrongKindChangesNothing) {
    const std::string image = ManagerTest::testImage(32, 48);
    // A key of one MiB that matches no layer.
    const std::string big(1 << 20, 'x');
    // The list goes from input that is no array, through elements and fields of the wrong type, to
    // well-formed entries that can't apply: an unknown source type, a file that doesn't exist,
    // keys that match nothing, a text for a picture layer, and sizes that are too large or have
    // only one number.
    const std::vector<std::string> inputs = {
        "",
        "{}",
        "[1,\"a\",[],null]",
        R"([{"source_type":"1","main_file":")" + image + R"(","ui_key":"photoLayer"}])",
        R"([{"source_type":3,"main_file":")" + image + R"(","ui_key":"photoLayer"}])",
        "[" + mediaEntry("/nonexistent/x.png", "photoLayer", "") + "]",
        "[" + mediaEntry(image, "../photoLayer", "") + "]",
        "[" + mediaEntry(image, "", "") + "]",
        "[" + mediaEntry(image, big, "") + "]",
        R"([{"source_type":1,"main_file":7,"ui_key":["photoLayer"],"attr":"x"}])",
        R"([{"source_type":2,"ui_key":"photoLayer","power_text":{"text":"x"}}])",
        R"([{"source_type":2,"ui_key":"titleLayer","power_text":"x"}])",
        "[" + mediaEntry(image, "photoLayer", R"(,"attr":{"size":[100000,100000]})") + "]",
        "[" + mediaEntry(image, "photoLayer", R"(,"attr":{"size":[640]})") + "]",
    };
    for (const std::string& input : inputs) {
        // Cut short so that the entry with the huge key doesn't flood the failure message.
        SCOPED_TRACE(input.substr(0, 120));
        auto folder = makeFolder();
        RenderContext context(folder->config(), false, 0, -1);
        const std::string prefix = folder->config()->prefix();
        context.replaceSourceManager()->replace_s(input);
        RenderAVLayer* photo = asAVLayer(context.layer("photo"));
        ASSERT_NE(photo, nullptr);
        // Comparing pointers shows that the original source is still registered under its key and
        // still the one the layer uses.
        EXPECT_EQ(photo->layerSource(), context.source(prefix + "photo"));
        AVSource* title = context.source(prefix + "title");
        ASSERT_NE(title, nullptr);
        // The title may have no user text data at all after an ignored entry, so the content is
        // read only when there is some.
        if (title->getUserTextData()) {
            EXPECT_NE(title->getUserTextData()->getContent(), "x");
        }
    }
}

// In a normal template, entries meet assets by position in the list. An entry whose asset isn't a
// text, or that has no asset, is passed over without shifting the others.
TEST(ReplaceRecords, ANormalTemplateTakesPowerTextsOfTextAssetsOnly) {
    auto folder = makeFolder();
    // Element 0 meets the picture asset, 1 the text asset; 2 has no asset.
    ASSERT_TRUE(folder->config()->setReplaceableConfig(
        R"([{"power_text":{"text":"A"}},{"power_text":{"text":"B","fill":"#00FF00","size":3}},
            {"power_text":{"text":"C"}}])",
        false));
    // The config has to be set before the context is built. No replace call follows, yet the title
    // already has its new text in the checks below.
    RenderContext context(folder->config(), false, 0, -1);
    const std::string prefix = folder->config()->prefix();
    // Normal templates yield no records here; the list is filled for dynamic templates, as in the
    // tests further down.
    EXPECT_TRUE(context.replaceSourceManager()->getReplacedLayers().empty());
    AVSource* title = context.source(prefix + "title");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(title->getUserTextData(), nullptr);
    EXPECT_EQ(title->getUserTextData()->getContent(), "B");
    EXPECT_EQ(title->getUserTextData()->getFillColor(), Color(0, 1, 0, 1));
    // The entry's size of 3 is not taken over, though its text and fill are.
    EXPECT_FALSE(title->getUserTextData()->fontSizeChanged());
    // Only the text asset is marked as replaced.
    for (const AssetConfig* asset : folder->config()->assets()) {
        EXPECT_EQ(asset->replaced, asset->key == prefix + "title") << asset->key;
    }
    EXPECT_EQ(context.source(prefix + "photo")->getUserTextData(), nullptr);

    // Broken JSON, a non-array and elements of the wrong type must still let a context be built.
    // The return value of setReplaceableConfig is left open here.
    for (const char* bad : {"", "[", "{}", "[1,{\"power_text\":3}]"}) {
        SCOPED_TRACE(bad);
        auto other = makeFolder();
        other->config()->setReplaceableConfig(bad, false);
        RenderContext plain(other->config(), false, 0, -1);
        EXPECT_TRUE(plain.replaceSourceManager()->getReplacedLayers().empty());
    }
}

// Parses one object that repeats two keys and gives some values the wrong type, to show that each
// field is judged on its own.
TEST(ReplaceRecords, EntryFieldsTakeOnlyTheirKind) {
    rapidjson::Document doc;
    doc.Parse(R"({"d_key":"k","d_key_prefix":"p","type":2,"text":"t","fill":"#FF0000","stroke":5,
                 "font_file":"f.ttf","file":"a.png","type":"3","text":"u"})");
    ReplaceAssetData data;
    // Parsing an entry needs no render context, so the manager gets a null one.
    ReplaceSourceManager manager(nullptr);
    manager.parseReplaceAssetJson(doc, data);
    EXPECT_EQ(data.dKey, "k");
    EXPECT_EQ(data.dKeyPrefix, "p");
    // The later "type" is a string and is skipped, so the earlier number stays.
    EXPECT_EQ(data.type, 2);
    // Both "text" values are strings, so the later one wins.
    EXPECT_EQ(data.text, "u");
    EXPECT_EQ(data.fill, "#FF0000");
    EXPECT_EQ(data.stroke, "");
    EXPECT_EQ(data.fontFile, "f.ttf");
    EXPECT_EQ(data.file, "a.png");
    EXPECT_TRUE(manager.getReplacedLayers().empty());
}

// Builds one segment for each of three main files, looks up the layers that each entry means, then
// applies the records and reads the sources back.
TEST(ReplaceRecords, DynamicEntriesFindTheNumberedLayersOfTheirFilesSegment) {
    ManagerTest::DynamicTemplate text(64, 48);
    text.segment("A", 1, 20)
        .layers("A", R"({"type":1,"uuid":"caption","ui_key":"dtext1.1","source":"caption","range":[0,0,20]},)"
                     R"({"type":1,"uuid":"sticker","ui_key":"dtext1.2","source":"media","range":[0,0,20]},)"
                     R"({"type":1,"uuid":"badge","ui_key":"badge","source":"media","range":[0,0,20]})")
        .assets(R"({"key":"caption","type":6,"text_anim":"caption.json","ui":{}})");
    TemplateFolder folder(text.json());
    TestUtil::writeFile(
        folder.path() + "/datas/caption.json",
        R"({"text_property":{"default":"AB","size":12,"fill":"#FFFFFFFF"},"fps":25,"duration":20})");
    // Three different pictures, so that each entry's main_file points to exactly one constructed
    // segment.
    const std::vector<std::string> paths = {ManagerTest::testImage(64, 48), ManagerTest::testImage(48, 64),
                                            ManagerTest::testImage(32, 32)};
    const std::string sticker = ManagerTest::testImage(20, 40);
    const std::string json =
        R"([{"main_file":")" + paths[0] +
        R"(","replaces":[{"type":3,"text":"first"},{"type":2,"file":"x"}]},)" + R"({"main_file":")" +
        paths[1] + R"(","replaces":[{"type":3,"text":"second","extra":[1]}]},)" + R"({"main_file":")" +
        paths[2] + R"(","replaces":[{"type":3,"d_key_prefix":"other","text":"x"}]},)" +
        R"({"replaces":[{"type":1,"d_key":"badge","file":")" + sticker + R"("},{"type":1,"d_key":"none"}]}])";
    ASSERT_TRUE(folder.config()->setReplaceableConfig(json, false));
    RenderContext context(folder.config(), false, 0, -1);
    ASSERT_EQ(context.constructResults().size(), 3u);

    std::vector<ReplaceableData> records = context.replaceSourceManager()->getReplacedLayers();
    // One record per entry of "replaces", in the order of the JSON: two, one, one and two make
    // six.
    ASSERT_EQ(records.size(), 6u);
    // Records 3 and 5 are disabled but still listed: no layer has a key with the prefix "other",
    // and none is called "none".
    const std::vector<bool> enabled = {true, true, true, false, true, false};
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].enabled, enabled[i]);
        // The two lists run in parallel: the composition at an index is the one in which the layer
        // at that index was found.
        EXPECT_EQ(records[i].layers.size(), records[i].comps.size());
        EXPECT_TRUE(records[i].images.empty());
    }
    EXPECT_EQ(records[0].comps.at(0), context.constructResults()[0].segments[0]);
    // These entries give no d_key, so their place in "replaces" picks the layer: the first gets
    // dtext1.1, the second dtext1.2.
    EXPECT_EQ(records[0].layers.at(0)->uiKey(), "dtext1.1");
    EXPECT_EQ(records[1].layers.at(0)->uiKey(), "dtext1.2");
    EXPECT_EQ(records[0].mainFile, paths[0]);
    // The record keeps the entry's JSON whole, including fields that the parser doesn't know.
    EXPECT_EQ(records[2].entryJson, R"({"type":3,"text":"second","extra":[1]})");
    EXPECT_EQ(records[3].entryJson, "");
    EXPECT_EQ(records[3].mainFile, paths[2]);
    EXPECT_EQ(records[3].asset.dKeyPrefix, "other");
    // This entry belongs to no main file, so the whole context is searched and the badge turns up
    // in each of the three segments.
    EXPECT_GE(records[4].layers.size(), 3u);
    EXPECT_EQ(records[4].comps.at(0), &context);
    EXPECT_EQ(records[5].mainFile, "");
    EXPECT_EQ(records[5].asset.dKey, "none");

    // Applying is a separate step that works on the list handed in, so the records can be
    // inspected before it.
    context.replaceSourceManager()->replace(records);
    // Gives null when the id yields no AV layer, which is why the checks below assert before they
    // read from the result.
    auto layerOf = [](DynamicSegmentComp* segment, const char* id) {
        RenderAVLayer* layer = asAVLayer(segment->layer(id));
        return layer ? layer->layerSource() : nullptr;
    };
    const auto& results = context.constructResults();
    ASSERT_NE(layerOf(results[0].segments[0], "caption"), nullptr);
    ASSERT_NE(layerOf(results[0].segments[0], "caption")->getUserTextData(), nullptr);
    EXPECT_EQ(layerOf(results[0].segments[0], "caption")->getUserTextData()->getContent(), "first");
    // Both segments use the same layer id, yet each keeps its own text, so the caption source
    // isn't shared between them.
    EXPECT_EQ(layerOf(results[1].segments[0], "caption")->getUserTextData()->getContent(), "second");
    // The entry without a main file must reach the badge of every segment, not just the first one
    // found.
    for (const auto& result : results) {
        ASSERT_NE(layerOf(result.segments[0], "badge"), nullptr);
        EXPECT_EQ(layerOf(result.segments[0], "badge")->mainFile(), sticker);
    }
}

// A type 2 entry with a text is drawn to a picture file, which then becomes the layer's source.
// The test follows that file from its creation until the context is gone.
TEST(ReplaceRecords, ATextDrawnToAnImageLiesInTheManagersOwnFolder) {
    ManagerTest::DynamicTemplate text(64, 48);
    text.segment("A", 1, 20)
        .layers("A", R"({"type":1,"uuid":"caption","ui_key":"dtext1.1","source":"caption","range":[0,0,20]})")
        .assets(R"({"key":"caption","type":6,"text_anim":"caption.json","size":[64,48],)"
                R"("ui":{"type":2,"default":"AB","size":30,"fill":"#FFFFFF","area":[0,0,64,48]}})");
    TemplateFolder folder(text.json());
    TestUtil::writeFile(
        folder.path() + "/datas/caption.json",
        R"({"text_property":{"default":"AB","size":12,"fill":"#FFFFFFFF"},"fps":25,"duration":20})");
    const std::string picture = ManagerTest::testImage(64, 48);
    ASSERT_TRUE(folder.config()->setReplaceableConfig(
        R"([{"main_file":")" + picture + R"(","replaces":[{"type":2,"text":"Hi","fill":"#FF0000"}]}])",
        false));
    // A listing of the template folder, compared again at the end to show that nothing was added
    // to it or left behind.
    const std::string before = TestUtil::runCommand({"find", folder.path()}).out;
    // The default font is a setting outside the context, so it is set before the text is drawn and
    // cleared again after the block.
    RenderSettings::setDefaultFont(FontFixtures::dejavu("DejaVuSans.ttf"));
    // Declared outside the block because the path is still needed once the context has been
    // destroyed.
    std::string image;
    {
        // The inner block ends the context's life early, so the removal of its files can be
        // checked below.
        RenderContext context(folder.config(), false, 0, -1);
        std::vector<ReplaceableData> records = context.replaceSourceManager()->getReplacedLayers();
        ASSERT_EQ(records.size(), 1u);
        ASSERT_TRUE(records[0].enabled);
        RenderAVLayer* layer = records[0].layers.at(0);
        context.replaceSourceManager()->replace(records);
        ASSERT_NE(layer->layerSource(), nullptr);
        image = layer->layerSource()->mainFile();
        // The composition's name, "_", the layer's id and "temp.png", in a
        // folder of the manager's own.
        EXPECT_EQ(image.substr(image.rfind('/') + 1),
                  layer->parentComp()->name() + "_" + layer->layerID() + "temp.png");
        // rfind with position 0 matches only at the start, so this says that the image's path
        // doesn't begin with the template folder.
        EXPECT_EQ(image.rfind(folder.path(), 0), std::string::npos);
        const std::vector<uint8_t> rgba = TestUtil::decodeRGBA(image);
        int red = 0;
        for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
            // Each clearly red and mostly opaque pixel adds one; faint edge pixels of the letters
            // are left out.
            red += rgba[i] > 180 && rgba[i + 1] < 80 && rgba[i + 2] < 80 && rgba[i + 3] > 128;
        }
        // The picture holds 64 * 48 = 3072 pixels; more than 30 red ones show that letters were
        // drawn without fixing their exact shape.
        EXPECT_GT(red, 30);
    }
    RenderSettings::clearFonts();
    // "test -e" exits with 0 when the path exists, so any other code means the image went away
    // with the context.
    EXPECT_FALSE(TestUtil::runCommand({"test", "-e", image}).exitCode == 0);
    EXPECT_EQ(TestUtil::runCommand({"find", folder.path()}).out, before);
}
