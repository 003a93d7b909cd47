// Replaceable content of a normal template: media fitted into a slot,
// power texts, precise items by d_key and hostile replace json.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Composition/RenderAVLayer.h"
#include "DynamicFixtures.h"
#include "Manager/RenderContext.h"
#include "Manager/ReplaceSourceManager2.h"
#include "ManagerFixtures.h"
#include "Media/AVSource.h"
#include "Template/Config.h"
#include "Text/TextDataCommon.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace Orvanta::Core;
using ManagerTest::TemplateFolder;

namespace {

constexpr int kFrameWidth = 64;
constexpr int kFrameHeight = 48;
// The slot: a 32 x 24 picture centred in the frame.
constexpr int kSlotX = 16;
// The margins are half of what the slot leaves free: (64 - 32) / 2 = 16 across and (48 - 24) / 2 =
// 12 down. The template below repeats these sizes as plain numbers, so both must change together.
constexpr int kSlotY = 12;
constexpr int kSlotWidth = 32;
constexpr int kSlotHeight = 24;

// Supplies the GL context for the test that compares pixels. The other tests build their
// RenderContext without one and look only at sources and layers.
class ReplaceDrawing : public TestUtil::GLTestFixture {};

// The photo layer has its anchor (16,12) at (32,24), which puts its top left corner at (16,12),
// the slot. The layer named other uses the same picture but is centred at (60,60), so it begins at
// row 48, just below the frame, and cannot disturb the drawn result. The assets with a ui_key are
// the ones the replace tests address; bg has none.
std::string normalTemplate() {
    return R"({"version":"2.0.0","type":1,"fps":25,"main":"Main",
      "assets":[{"type":1,"key":"photo","name":"slot.png","ui_key":"photoKey","ui":{}},
                {"type":6,"key":"title","text_anim":"title.json","ui_key":"titleKey","ui":{}},
                {"type":4,"key":"bg","name":"#FF000000","size":[64,48]},
                {"type":1,"key":"other","name":"slot.png","ui_key":"otherKey","ui":{}}],
      "comps":[{"name":"Main","size":[64,48],"duration":10,"layers":[
        {"type":1,"uuid":"bg","source":"bg","range":[0,10],"transform":{"a":[32,24,0],"p":[32,24,0]}},
        {"type":1,"uuid":"photo","ui_key":"photoLayer","source":"photo","range":[0,10],
         "transform":{"a":[16,12,0],"p":[32,24,0]}},
        {"type":1,"uuid":"title","ui_key":"titleLayer","source":"title","range":[0,10],
         "transform":{"a":[0,0,0],"p":[4,40,0]}},
        {"type":1,"uuid":"other","ui_key":"otherLayer","source":"other","range":[0,10],
         "transform":{"a":[16,12,0],"p":[60,60,0]}}]}]})";
}

// Text, colour and size differ from those the replacement test sends, so a value left over from
// here cannot pass for a replaced one.
const char* const kTitle = R"({"text_property":{"default":"AB","size":12,"font_family":"DejaVu Sans",
    "fill":"#FFFFFFFF"},"fps":25,"duration":10})";

// Gives slot.png the exact size of the slot, so the template's own picture needs no fitting. The
// caller has to hold the returned folder while it uses config(); the tests declare it before the
// RenderContext, which is therefore destroyed first.
std::unique_ptr<TemplateFolder> makeFolder() {
    auto folder = std::make_unique<TemplateFolder>(normalTemplate());
    folder->writeAsset("slot.png", TestUtil::readFile(ManagerTest::testImage(kSlotWidth, kSlotHeight)));
    TestUtil::writeFile(folder->path() + "/datas/title.json", kTitle);
    return folder;
}

// RGBA rows of the final image, top row first.
std::vector<uint8_t> drawFrame(RenderContext& context) {
    context.draw(GLTexture{0, false});
    context.beginReadContent();
    std::vector<uint8_t> pixels = TestUtil::readPixelsRGBA(0, 0, kFrameWidth, kFrameHeight);
    context.endReadContent();
    // OpenGL reads the bottom row first, while the reference pictures start at the top, so the
    // rows are turned over before any comparison.
    return TestUtil::flipRows(pixels, kFrameWidth, kFrameHeight, 4);
}

// A picture of width x height at (x, y) over opaque black, clipped to the
// slot.
std::vector<uint8_t> composeInSlot(const std::vector<uint8_t>& picture, int width, int height, int x, int y) {
    std::vector<uint8_t> out(static_cast<size_t>(kFrameWidth) * kFrameHeight * 4, 0);
    // Starts at byte 3 and steps by 4, so only alpha is set and the colour stays 0: opaque black,
    // like the bg layer.
    for (size_t i = 3; i < out.size(); i += 4) {
        out[i] = 255;
    }
    for (int py = 0; py < height; ++py) {
        for (int px = 0; px < width; ++px) {
            const int tx = x + px;
            const int ty = y + py;
            // Cuts at the slot's edges and also guards the copy below. A picture placed at y = -8
            // has negative target rows, which would turn into huge offsets once cast to size_t.
            if (tx < kSlotX || ty < kSlotY || tx >= kSlotX + kSlotWidth || ty >= kSlotY + kSlotHeight) {
                continue;
            }
            std::copy_n(&picture[(static_cast<size_t>(py) * width + px) * 4], 4,
                        &out[(static_cast<size_t>(ty) * kFrameWidth + tx) * 4]);
        }
    }
    return out;
}

// Averages of 2 x 1 or 1 x 2 ... blocks: the picture scaled down by whole
// factors.
std::vector<uint8_t> shrink(const std::vector<uint8_t>& picture, int width, int height, int fx, int fy) {
    // The factors should divide the size exactly, as 32 x 48 by 2 x 2 gives 16 x 24. Integer
    // division would otherwise drop the last columns or rows.
    const int w = width / fx;
    const int h = height / fy;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int dy = 0; dy < fy; ++dy) {
                    for (int dx = 0; dx < fx; ++dx) {
                        sum += picture[(static_cast<size_t>(y * fy + dy) * width + (x * fx + dx)) * 4 + c];
                    }
                }
                // Adding half the block size before dividing rounds to nearest instead of down.
                // Four pixels summing to 10 give (10 + 2) / 4 = 3, where plain division would give
                // 2.
                out[(static_cast<size_t>(y) * w + x) * 4 + c] =
                    static_cast<uint8_t>((sum + fx * fy / 2) / (fx * fy));
            }
        }
    }
    return out;
}

// Answers a request for a text picture with an empty path, so no image file comes from the
// callback in the tests that pass it.
std::pair<std::string, bool> noImage(const rapidjson::Value&) {
    return {"", true};
}

}  // namespace

TEST_F(ReplaceDrawing, MediaIsFittedIntoTheSlotByItsAdaptType) {
    // A 32 x 48 picture into the 32 x 24 slot.
    const std::string image = ManagerTest::testImage(32, 48);
    const std::vector<uint8_t> picture = TestUtil::decodeRGBA(image);
    struct Case {
        const char* title;
        std::string attr;
        std::vector<uint8_t> reference;
    };
    // Fill takes the larger of 32 / 32 and 24 / 48, which is 1, and centres the 48 rows by
    // starting (24 - 48) / 2 = 12 rows above the slot. Fit takes the smaller, 0.5, leaving (32 -
    // 16) / 2 = 8 black columns on each side. The transform case shifts the picture from the
    // slot's own corner, so columns 16 to 18 stay black and the right edge is cut at 48.
    const std::vector<Case> cases = {
        // Fill: scale 1, the middle 24 rows.
        {"fill", R"({"adapt_type":1})", composeInSlot(picture, 32, 48, kSlotX, kSlotY - 12)},
        // Fit: scale 0.5, 16 x 24 centred.
        {"fit", R"({"adapt_type":2})",
         composeInSlot(shrink(picture, 32, 48, 2, 2), 16, 24, kSlotX + 8, kSlotY)},
        // Stretch: 1 across, 0.5 down.
        {"stretch", R"({"adapt_type":3})",
         composeInSlot(shrink(picture, 32, 48, 1, 2), 32, 24, kSlotX, kSlotY)},
        // Transform: moved up by 20 rows and right by 3 columns.
        {"transform", R"({"adapt_type":4,"transform":[1,0,0,1,3,-20]})",
         composeInSlot(picture, 32, 48, kSlotX + 3, kSlotY - 20)},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.title);
        // A new folder for each row, because the replace json is stored in the config and would
        // otherwise carry over.
        auto folder = makeFolder();
        const std::string json = R"([{"type":1,"main_file":")" + image + R"(","attr":)" + row.attr + "}]";
        ASSERT_TRUE(folder->config()->setReplaceableConfig(json, false));
        // Fetched first because the RenderContext declared next is also called context and hides
        // the fixture's method of that name.
        GLContext* gl = context();
        RenderContext context(folder->config(), gl, false, 0, -1);
        ASSERT_TRUE(context.isValid());
        // Setting the json on the config only stores it. This call applies it to the sources, so
        // the layer has to be looked at afterwards.
        context.handleConfigReplaceJson(noImage);
        RenderAVLayer* photo = asAVLayer(context.layer("photo"));
        ASSERT_NE(photo, nullptr);
        ASSERT_NE(photo->layerSource(), nullptr);
        // The slot keeps its key; a crop composition shows the file.
        EXPECT_EQ(photo->layerSource()->key(), folder->config()->prefix() + "photo");
        EXPECT_NE(photo->layerSource()->sourceComp(), nullptr);
        const std::vector<uint8_t> frame = drawFrame(context);
        // Only the slot is compared, which keeps the title out of the result. A limit of 30 dB
        // instead of equal bytes leaves room for filtering and rounding differences when the
        // picture is scaled on the GPU.
        EXPECT_GE(TestUtil::psnrRgbRegion(frame, row.reference, kFrameWidth, kSlotX, kSlotY,
                                          kSlotX + kSlotWidth, kSlotY + kSlotHeight),
                  30.0);
    }
}

// Items without a key are matched by position: the first goes to photo, the second to title, and
// other keeps its picture because the list ends there. Since the file measures 32 x 24 like the
// slot, no crop composition is put in between and the source itself points to the file.
TEST(ReplaceContent, ASameSizedFileFillsTheSlotDirectlyAndAPowerTextTakesItsAttributes) {
    auto folder = makeFolder();
    const std::string image = ManagerTest::testImage(kSlotWidth, kSlotHeight);
    const std::string json =
        R"([{"type":1,"main_file":")" + image +
        R"(","volume":0.5,"loop":1},{"power_text":{"text":"Hi","fill":"#FF0000","size":20.7}}])";
    ASSERT_TRUE(folder->config()->setReplaceableConfig(json, false));
    RenderContext context(folder->config(), false, 0, -1);
    const std::string prefix = folder->config()->prefix();
    context.handleConfigReplaceJson(noImage);
    // Sources are registered under the config's prefix followed by the asset key, so the bare key
    // from the template is not what is looked up.
    AVSource* photo = context.source(prefix + "photo");
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->mainFile(), image);
    EXPECT_EQ(photo->sourceComp(), nullptr);
    EXPECT_FLOAT_EQ(photo->sourceExtraAttribute().volume, 0.5f);
    EXPECT_EQ(photo->sourceExtraAttribute().loop, 1);
    AVSource* title = context.source(prefix + "title");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(title->getUserTextData(), nullptr);
    EXPECT_EQ(title->getUserTextData()->getContent(), "Hi");
    EXPECT_EQ(title->getUserTextData()->getFillColor(), Color(1, 0, 0, 1));
    // The font size is cut to a whole number, not rounded: 20.7 gives 20.
    EXPECT_EQ(title->getUserTextData()->getFontSize(), 20);
}

TEST(ReplaceContent, AttributeRecordsReadTheirKeys) {
    rapidjson::Document doc;
    doc.Parse(R"({"position":[3.5],"size":[10],"adapt_type":4,"transform":[2,0,0,2,1,1],"loop":1,
                 "volume":0.25,"clip_start":1.1,"clip_end":2})");
    ReplaceSourceManager2::MediaAttr media(doc);
    EXPECT_TRUE(media.hasPosition);
    EXPECT_FLOAT_EQ(media.position.x, 3.5f);
    // A short array still counts as given. The element that is there is read and the absent one is
    // 0, so [10] means width 10 and height 0.
    EXPECT_TRUE(media.hasSize);
    EXPECT_EQ(media.width, 10);
    EXPECT_EQ(media.height, 0);
    EXPECT_EQ(media.adaptType, ReplaceSourceManager2::Transform);
    EXPECT_FLOAT_EQ(media.transform.a, 2.0f);
    EXPECT_EQ(media.assetInfo.loop, 1);
    // The clip start passes through a float on its way to a double. The nearest float to 1.1 is
    // slightly above it, so comparing with the double 1.1 would fail.
    EXPECT_DOUBLE_EQ(media.assetInfo.clipStart, static_cast<double>(1.1f));
    EXPECT_FALSE(media.unusable);
    // A transform needs six numbers, so five, or a sixth that is a string, makes the whole record
    // unusable. An adapt type outside the known ones, such as 9 or -1, does the same.
    for (const char* bad : {R"({"transform":[1,0,0,1,0]})", R"({"transform":[1,0,0,1,0,"x"]})",
                            R"({"adapt_type":9})", R"({"adapt_type":-1})"}) {
        doc.Parse(bad);
        EXPECT_TRUE(ReplaceSourceManager2::MediaAttr(doc).unusable) << bad;
    }

    doc.Parse(
        R"({"text":"T","size":36.9,"fill":"#80FF0000","stroke_width":2,"adapt":true,"position":[1,2]})");
    ReplaceSourceManager2::TextAttr text(doc);
    EXPECT_TRUE(text.hasText);
    EXPECT_EQ(text.fontSize, 36);
    EXPECT_TRUE(text.hasStrokeWidth);
    EXPECT_TRUE(text.hasAdapt);
    EXPECT_TRUE(text.hasPosition);
    // A stroke width without a stroke colour sets only the width's flag; the colour stays nil, so
    // readers must check the two separately.
    EXPECT_TRUE(text.stroke.isNil());
    EXPECT_FLOAT_EQ(text.position.y, 2.0f);
}

// The function first checks the ui object, then writes the text attributes into it and only then
// asks the callback for a picture. On refusal it returns an empty path without calling back.
TEST(ReplaceContent, DrawTextImageEditsTheUiObjectAndAsksTheCallback) {
    struct Case {
        const char* asset;
        bool drawn;
    };
    // The side limit is inclusive: an area 4096 wide is drawn and one 4097 wide is not. A zero
    // edit side, a side that is not a number and a ui that is not an object are refused too.
    // Without an area, the asset's own size is enough.
    const std::vector<Case> cases = {
        {R"({"ui":{"type":2,"editSize":[0,300],"area":[0,0,100,100]}})", false},
        {R"({"ui":{"type":2,"area":[0,0,4097,10]}})", false},
        {R"({"ui":{"type":2,"area":[0,0,4096,10]}})", true},
        {R"({"size":[720,1280],"ui":{"type":2}})", true},
        {R"({"ui":{"type":2,"editSize":["a",3]}})", false},
        {R"({"ui":7})", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.asset);
        rapidjson::Document doc;
        doc.Parse(row.asset);
        ReplaceSourceManager2::TextAttr attr;
        attr.fill = Color("#80FF0000");
        attr.fontSize = 36;
        int calls = 0;
        const std::string path =
            ReplaceSourceManager2::drawTextImage(doc, attr, [&calls](const rapidjson::Value&) {
                ++calls;
                return std::make_pair(std::string("/nowhere/answered.png"), true);
            });
        EXPECT_EQ(calls, row.drawn ? 1 : 0);
        EXPECT_EQ(path, row.drawn ? "/nowhere/answered.png" : "");
        // Only accepted rows have an edited object to look into. In the last row ui is the number
        // 7, and asking it for a member would trip a RapidJSON assertion.
        if (row.drawn) {
            // The fill is written without its alpha: the leading 80 of #80FF0000 is gone.
            EXPECT_STREQ(doc["ui"]["fill"].GetString(), "#FF0000");
            EXPECT_EQ(doc["ui"]["size"].GetInt(), 36);
        }
    }
    rapidjson::Document sized;
    sized.Parse(R"({"size":[720,1280],"ui":{"type":2}})");
    ReplaceSourceManager2::drawTextImage(
        sized, ReplaceSourceManager2::TextAttr(),
        [](const rapidjson::Value&) { return std::make_pair(std::string("x"), true); });
    // With no area in the json, one is made from the asset's size as [0, 0, 720, 1280], and the
    // canvas takes the same height.
    EXPECT_EQ(sized["ui"]["area"][2].GetInt(), 720);
    EXPECT_EQ(sized["ui"]["area"][3].GetInt(), 1280);
    EXPECT_EQ(sized["ui"]["canvas"][1].GetInt(), 1280);
}

// Here the key decides, not the position. With key_mode 2 the d_key is a layer's ui_key, and
// without a key_mode it is a source's ui_key. The warnings tell which lookup failed: key_mode 0
// searches layers as well.
TEST(ReplaceContent, PreciseItemsReplaceExactlyTheNamedLayers) {
    const std::string image = ManagerTest::testImage(kSlotWidth, kSlotHeight);
    struct Case {
        const char* title;
        std::string item;
        bool photoChanged;
        bool otherChanged;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"layer key", R"({"type":1,"key_mode":2,"d_key":"photoLayer","file":")" + image + R"("})", true,
         false, ""},
        {"source key", R"({"type":1,"d_key":"otherKey","file":")" + image + R"("})", false, true, ""},
        {"unknown layer", R"({"type":1,"key_mode":0,"d_key":"nothing","file":")" + image + R"("})", false,
         false, "WARNING Can't find replaceable layer with key 'nothing'!"},
        {"unknown source", R"({"type":1,"d_key":"nothing","file":")" + image + R"("})", false, false,
         "WARNING Can't find source with key 'nothing'!"},
        {"missing file", R"({"type":1,"d_key":"photoKey","file":"/no/such.png"})", false, false,
         "WARNING file:/no/such.png is not exist!"},
        {"unknown type", R"({"type":9,"d_key":"photoKey","file":")" + image + R"("})", false, false, ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.title);
        // Running in a child process lets the test read what was logged and gives each row a fresh
        // process. Only the exit code comes back, so the outcome is packed into it; 10 marks a
        // refused config and cannot be mistaken for a result, which is 0 to 3.
        TestUtil::ChildResult result = TestUtil::runInChild([&row, &image]() {
            auto folder = makeFolder();
            const std::string json = R"([{"replaces":[)" + row.item + "]}]";
            if (!folder->config()->setReplaceableConfig(json, false)) {
                return 10;
            }
            RenderContext context(folder->config(), false, 0, -1);
            context.handleConfigReplaceJson(noImage);
            // Compares paths, not pixels. The unreplaced slot.png lies in the template folder
            // under another path, so it does not count even though it has the same content.
            auto shows = [&context, &image](const char* layer) {
                RenderAVLayer* av = asAVLayer(context.layer(layer));
                AVSource* source = av ? av->layerSource() : nullptr;
                return source && source->mainFile() == image;
            };
            // Bit 1 stands for photo and bit 2 for other, so a replacement that reached both
            // layers would give 3 and fail every row.
            return (shows("photo") ? 1 : 0) | (shows("other") ? 2 : 0);
        });
        ASSERT_TRUE(result.exited) << result.err;
        EXPECT_EQ(result.exitCode, (row.photoChanged ? 1 : 0) | (row.otherChanged ? 2 : 0));
        if (*row.message) {
            const std::vector<std::string> messages = TestUtil::logMessages(result.out);
            EXPECT_NE(std::find(messages.begin(), messages.end(), row.message), messages.end()) << result.out;
        }
    }
}

TEST(ReplaceContent, HostileReplaceJsonIsRefusedOrSkipped) {
    std::string many = "[";
    // Ten thousand items, each with a missing file and a nested item whose key matches nothing,
    // check that a long list is worked through to its end.
    for (int i = 0; i < 10000; ++i) {
        many += std::string(i ? "," : "") +
                R"({"type":1,"main_file":"/no/file.png","replaces":[{"type":2,"d_key":"../x"}]})";
    }
    many += "]";
    // Covers values of the wrong type, paths outside the folder, negative and very large sizes, a
    // number far beyond the int range, entries that are not objects, an array cut off before its
    // end and an object where a list is expected.
    const std::vector<std::string> texts = {
        R"([{"type":"1","main_file":5,"attr":[],"power_text":3,"replaces":{}}])",
        R"([{"type":1,"main_file":"../../etc/passwd","attr":{"size":[-5,-7],"adapt_type":1}}])",
        R"([{"type":1,"main_file":"/etc/passwd","attr":{"size":[100000,100000],"adapt_type":2}}])",
        R"([{"replaces":[{"type":2,"key_mode":2,"d_key":"titleLayer","attr":{"text":"x"}},
                         {"type":3,"d_key":"/abs/../..","attr":{"size":1e300}},7,null]}])",
        R"([{"type":1,"main_file":"/x.png")",
        R"({"type":1})",
        many,
    };
    for (const std::string& json : texts) {
        SCOPED_TRACE(json.substr(0, 60));
        TestUtil::ChildResult result = TestUtil::runInChild(
            [&json]() {
                auto folder = makeFolder();
                // The result is left unchecked on purpose: both refusing the text and accepting it
                // are fine, as long as the process goes on.
                folder->config()->setReplaceableConfig(json, false);
                RenderContext context(folder->config(), false, 0, -1);
                const size_t before = context.allSources().size();
                // Hands the same text straight to the replacer, so it is parsed there even when
                // the config has refused it.
                ReplaceSourceManager2::replace(static_cast<RenderComp*>(&context), {}, json, folder->config(),
                                               noImage);
                // Replacing may add sources but must not lose one that was there before.
                return context.allSources().size() >= before ? 0 : 3;
            },
            120);
        // A crash ends only the child and shows up here as a process that did not exit normally,
        // with its error output.
        ASSERT_TRUE(result.exited) << result.err;
        EXPECT_EQ(result.exitCode, 0) << result.out.substr(0, 2000);
    }
}
