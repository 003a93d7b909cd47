// Sub texts of a dynamic template's placeholders ("dimg" slots), the sub
// images a host gives them, and the sub texts of the script data with their
// "<%key%>" placeholders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "Composition/RenderAVLayer.h"
#include "DynamicFixtures.h"
#include "Manager/DynamicSegmentComp.h"
#include "Manager/RenderContext.h"
#include "Media/AVSource.h"
#include "Task/RenderTask.h"
#include "TaskFixtures.h"
#include "support/FontFixtures.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

namespace {

// The asset that the layers of textLayer name as their source. Its text is in the "default" field
// of "ui", the same field that textsOf reads from a task's text list.
const char* const kCaption = R"({"key":"caption","type":6,"text_anim":"caption.json",)"
                             R"("ui":{"type":2,"font":"DejaVu Sans","default":"AB","size":12,)"
                             R"("fill":"#FFFFFF","area":[0,0,32,16]}})";

// Joins the layer's JSON from strings without escaping, so neither argument may hold a quote or a
// backslash.
std::string textLayer(const std::string& id, const std::string& uiKey) {
    return R"({"type":1,"uuid":")" + id + R"(","ui_key":")" + uiKey +
           R"(","source":"caption","range":[0,0,4]})";
}

// One segment with two picture slots (ui keys dimg1 and dimg2) and text
// layers p1.1, p1.2, p2.1, p2.2, q1.1, q1.3 and root, besides a picture
// layer p2.3.
std::string subTextFolder() {
    ManagerTest::DynamicTemplate text(64, 48);
    std::string layers;
    // The uuid is "t" and the key: key p1.1 gives layer tp1.1. The tests look layers up by uuid,
    // while the entries' prefixes lead to the ui keys.
    for (const char* key : {"p1.1", "p1.2", "p2.1", "p2.2", "root"}) {
        layers += (layers.empty() ? "" : ",") + textLayer(std::string("t") + key, key);
    }
    // Its key continues the row p2.1, p2.2, but it shows media and not the caption. A sub text
    // passes it over, while a sub image can go into it.
    layers += R"(,{"type":1,"uuid":"tp2.3","ui_key":"p2.3","source":"media","range":[0,0,4]})";
    text.segment("A", 2, 4).layers("A", layers).assets(kCaption);
    const std::string folder = TaskTest::writeTemplate("sub-texts", text.json());
    // Holds the file that the caption's "text_anim" names. It is also the main file of a text
    // layer that no image has replaced.
    mkdir((folder + "datas").c_str(), 0755);
    TestUtil::writeFile(folder + "datas/caption.json",
                        R"({"text_property":{"default":"AB","size":12,"font_family":"DejaVu Sans",)"
                        R"("fill":"#FFFFFFFF"},"fps":25,"duration":4})");
    return folder;
}

// A tool folder with the font list and, as "Inkveld", the real tool.
class DrawingTool {
public:
    // The folder belongs to this object, so a DrawingTool must stay alive as long as a task uses
    // its dir(). The link is checked with EXPECT because the ASSERT macros cannot be used in a
    // constructor.
    DrawingTool() : mDir("orvanta-sub-tool") {
        TestUtil::writeFile(mDir.file("font_list.json"),
                            "{\"default\":\"" + FontFixtures::dejavu("DejaVuSans.ttf") + "\"}");
        EXPECT_EQ(symlink(ORVANTA_INKVELD_DIR "Inkveld", mDir.file("Inkveld").c_str()), 0);
    }
    std::string dir() const { return mDir.path() + "/"; }

private:
    TestUtil::TempDir mDir;
};

// The ".ui.default" of every entry of a text list, by jq.
std::vector<std::string> textsOf(const std::string& textList) {
    TestUtil::TempDir dir("orvanta-sub-list");
    // A task's text list is objects joined by commas without brackets; adding them makes an array
    // that jq can walk. An empty list becomes "[]" and gives no lines. A text with a line break in
    // it would count as two.
    TestUtil::writeFile(dir.file("list.json"), "[" + textList + "]");
    return TestUtil::splitLines(
        TestUtil::runCommand({"jq", "-r", ".[] | .ui.default", dir.file("list.json")}).out);
}

// For a path without a slash rfind returns npos, and npos + 1 wraps round to 0, so the whole
// string comes back.
std::string fileName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

}  // namespace

TEST(SubTexts, PlaceholdersTakeEntriesInTurnAndNumberTheirTexts) {
    const std::string folder = subTextFolder();
    const std::string picture = ManagerTest::testImage(64, 48);
    DrawingTool tool;
    TestUtil::TempDir assets("orvanta-sub-assets");
    RenderTask task(folder.c_str(), std::string(TaskTest::scratchDir() + "out.mp4").c_str(), nullptr);
    std::vector<std::string> paths = {picture, picture};
    task.setReplaceablePaths(paths, false);
    task.setAssetDir(assets.path() + "/");
    task.setInkveldDir(tool.dir());
    // Of these eight elements three give a result. The same picture is in both slots, so the first
    // entry with "a" and "b" takes dimg1 and the one with "c" to "e" takes dimg2, which leaves no
    // slot for "none left". The "root" entry needs no picture. The entry with index 2, the one
    // with empty strings, the bare number and the one with wrong types are passed over without
    // harm to the rest.
    task.setDynamicSubTextJson(
        R"([{"img_path":")" + picture + R"(","d_key_prefix":"p","d_texts":["a","b"]},)" + R"({"img_path":")" +
        picture + R"(","d_key_prefix":"p","index":2,"d_texts":["z"]},)" + R"({"img_path":")" + picture +
        R"(","d_key_prefix":"p","d_texts":["c","d","e"]},)" + R"({"img_path":")" + picture +
        R"(","d_key_prefix":"p","d_texts":["none left"]},)" +
        R"({"d_key_prefix":"root","d_texts":["r1","r2"]},)" +
        R"({"img_path":"","d_key_prefix":"","d_texts":["x"]},)" +
        R"(7,{"img_path":5,"d_key_prefix":["p"],"d_texts":"a"}])");
    task.commit();
    ASSERT_NE(task.context(), nullptr);
    std::vector<SubAssetInfo> out;
    task.buildDynamicSubTexts(out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].imagePath, picture);
    EXPECT_EQ(out[0].keyPrefix, "p");
    ASSERT_EQ(out[0].images.size(), 2u);
    // The name ends in the slot and the ui key, which is the prefix, the slot's number, a dot and
    // the text's number: the second text of slot 1 is dimg1_p1.2.
    EXPECT_TRUE(TestUtil::matchesRegex(fileName(out[0].images[0]), "[^/]+-dimg1_p1\\.1\\.png"));
    EXPECT_TRUE(TestUtil::matchesRegex(fileName(out[0].images[1]), "[^/]+-dimg1_p1\\.2\\.png"));
    // p2.3 is no text layer: its entry is not built.
    ASSERT_EQ(out[1].images.size(), 2u);
    EXPECT_TRUE(TestUtil::matchesRegex(fileName(out[1].images[0]), "[^/]+-dimg2_p2\\.1\\.png"));
    EXPECT_TRUE(TestUtil::matchesRegex(fileName(out[1].images[1]), "[^/]+-dimg2_p2\\.2\\.png"));
    EXPECT_EQ(out[2].imagePath, "");
    ASSERT_EQ(out[2].images.size(), 1u);
    // Without a picture the prefix is itself the ui key, and the name has no slot part. There is
    // one such layer, so "r2" is not used.
    EXPECT_TRUE(TestUtil::matchesRegex(fileName(out[2].images[0]), "[^/]+-root\\.png"));
    for (const SubAssetInfo& info : out) {
        for (const std::string& image : info.images) {
            // A "starts with" test: the images lie in the task's own folder for text images.
            EXPECT_EQ(image.rfind(task.textImageDir(), 0), 0u) << image;
        }
    }
    // The list has one entry per image, in the order of the results: two, two and one. Texts that
    // found no layer, such as "z", "e" and "r2", are not in it.
    EXPECT_EQ(textsOf(task.textList()), (std::vector<std::string>{"a", "b", "c", "d", "r1"}));

    // The tool draws them all.
    ASSERT_TRUE(task.drawTexts());
    for (const SubAssetInfo& info : out) {
        for (const std::string& image : info.images) {
            EXPECT_TRUE(TaskTest::fileExists(image)) << image;
        }
    }
}

TEST(SubTexts, WithoutUsableFoldersOrJsonNothingIsBuilt) {
    const std::string folder = subTextFolder();
    const std::string picture = ManagerTest::testImage(64, 48);
    DrawingTool tool;
    TestUtil::TempDir assets("orvanta-sub-assets");
    // With both folders usable an entry like this one is built, so in the first three cases the
    // empty result comes from the folder alone.
    const std::string entry = R"([{"img_path":")" + picture + R"(","d_key_prefix":"p","d_texts":["a"]}])";
    struct Case {
        const char* title;
        std::string assetDir;
        std::string toolDir;
        std::string json;
    };
    const std::vector<Case> cases = {
        {"no asset folder", "", tool.dir(), entry},
        {"asset folder missing", assets.path() + "/gone/", tool.dir(), entry},
        {"no tool folder", assets.path() + "/", "", entry},
        {"not json", assets.path() + "/", tool.dir(), "[{"},
        {"an object", assets.path() + "/", tool.dir(), R"({"img_path":"x"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        RenderTask task(folder.c_str(), std::string(TaskTest::scratchDir() + "out.mp4").c_str(), nullptr);
        std::vector<std::string> paths = {picture, picture};
        task.setReplaceablePaths(paths, false);
        task.setAssetDir(c.assetDir);
        task.setInkveldDir(c.toolDir);
        task.setDynamicSubTextJson(c.json);
        task.commit();
        std::vector<SubAssetInfo> out;
        task.buildDynamicSubTexts(out);
        EXPECT_TRUE(out.empty());
        // Nothing may be queued for drawing either, besides the empty result.
        EXPECT_EQ(task.textList(), "");
    }
}

TEST(SubImages, HostImagesGoToTheNumberedLayersOfTheirPlaceholder) {
    const std::string folder = subTextFolder();
    const std::string picture = ManagerTest::testImage(64, 48);
    const std::vector<std::string> images = {ManagerTest::testImage(16, 16), ManagerTest::testImage(20, 20),
                                             ManagerTest::testImage(24, 24), ManagerTest::testImage(28, 28)};
    RenderTask task(folder.c_str(), std::string(TaskTest::scratchDir() + "out.mp4").c_str(), nullptr);
    std::vector<std::string> paths = {picture, picture};
    task.setReplaceablePaths(paths, false);
    // The first entry pairs a real image with a file that does not exist, and the second has three
    // images for p2.1 to p2.3. The last two elements, an entry without images and a bare string,
    // give no sub asset, which leaves three of five.
    task.setDynamicSubImgJson(
        R"([{"img_path":")" + picture + R"(","d_key_prefix":"p","d_img_paths":[")" + images[0] +
        R"(","/no/such.png"]},)" + R"({"img_path":")" + picture + R"(","d_key_prefix":"p","d_img_paths":[")" +
        images[1] + R"(",")" + images[2] + R"(",")" + images[3] + R"("]},)" +
        R"({"d_key_prefix":"root","d_img_paths":[")" + images[3] + R"("]},{"d_key_prefix":"root"},"x"])");
    task.commit();
    ASSERT_NE(task.context(), nullptr);
    task.replaceDynamicSubImgs();
    ASSERT_EQ(task.subAssets().size(), 3u);
    std::vector<DynamicSegmentComp*> segments;
    task.context()->segmentsThatUsesFile(picture, segments);
    // Listed once per slot that shows the picture.
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0], segments[1]);
    DynamicSegmentComp* segment = segments[0];
    // Gives "?" where there is no such layer or it has no source, so a failed lookup shows up as a
    // failed comparison and not as a null access.
    auto fileOf = [segment](const char* id) {
        RenderAVLayer* layer = asAVLayer(segment->layer(id));
        AVSource* source = layer ? layer->layerSource() : nullptr;
        return source ? source->mainFile() : std::string("?");
    };
    // Both slots show the picture: the first entry takes dimg1, the second
    // dimg2. A missing file leaves the layer.
    std::vector<RenderAVLayer*> users;
    segment->getLayerForFile(picture, users);
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(fileOf("tp1.1"), images[0]);
    EXPECT_EQ(fileOf("tp1.2"), folder + "datas/caption.json");
    EXPECT_EQ(fileOf("tp2.1"), images[1]);
    EXPECT_EQ(fileOf("tp2.2"), images[2]);
    // Three images reach the third key of the slot, although p2.3 is a picture layer.
    EXPECT_EQ(fileOf("tp2.3"), images[3]);
    EXPECT_EQ(fileOf("troot"), images[3]);
}

TEST(ScriptDataSubTexts, PlaceholdersAreReplacedOnceByTheirImages) {
    const std::string folder = subTextFolder();
    const std::string picture = ManagerTest::testImage(64, 48);
    DrawingTool tool;
    TestUtil::TempDir assets("orvanta-script-assets");
    // Covers one case per key: k1 has a second text without a layer, k2 a prefix that no layer
    // has, k3 no prefix at all, k4 two entries, and ../k5 a key that looks like a path. The body
    // uses k1 twice and also names k6, which has no entry.
    const std::string script =
        R"({"dn_sub_texts":[{"replace_key":"k1","d_key_prefix":"root","d_texts":["Hi","no"]},)"
        R"({"replace_key":"k2","d_key_prefix":"none","d_texts":["x"]},{"replace_key":"k3"},)"
        R"({"replace_key":"k4","d_key_prefix":"root","d_texts":["first"]},)"
        R"({"replace_key":"k4","d_key_prefix":"none","d_texts":["second"]},5,)"
        R"({"replace_key":"../k5","d_key_prefix":"root","d_texts":["y"]}],)"
        R"("body":"<%k1%> <%k1%> [<%k2%>] [<%k3%>] <%k4%> <%../k5%> <%k6%>"})";

    struct Case {
        const char* title;
        bool tool;
        const char* pattern;  // of the body after the render
    };
    // When the texts are drawn, the first <%k1%> becomes a path and the second stays. k2 and k3
    // have empty values, so their placeholders vanish and leave "[]", while the unknown k6 is left
    // alone. When the tool fails, the body stays as it was, the placeholders with empty values
    // included.
    const std::vector<Case> cases = {
        {"drawn", true, "/[^ ]+-root\\.png <%k1%> \\[\\] \\[\\] /[^ ]+-root\\.png /[^ ]+-root\\.png <%k6%>"},
        {"tool fails", false, "<%k1%> <%k1%> \\[<%k2%>\\] \\[<%k3%>\\] <%k4%> <%\\.\\./k5%> <%k6%>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        RenderTask task(folder.c_str(), std::string(TaskTest::scratchDir() + "out.mp4").c_str(), nullptr);
        task.setUseHardwareEncoder(false);
        std::vector<std::string> paths = {picture, picture};
        task.setReplaceablePaths(paths, false);
        task.setAssetDir(assets.path() + "/");
        TestUtil::TempDir failing("orvanta-failing-tool");
        if (c.tool) {
            task.setInkveldDir(tool.dir());
        } else {
            // A tool that can be started but reports failure; the chmod is needed for it to run at
            // all.
            TestUtil::writeFile(failing.file("Inkveld"), "#!/bin/sh\nexit 1\n");
            chmod(failing.file("Inkveld").c_str(), 0755);
            task.setInkveldDir(failing.path() + "/");
        }
        task.setDrawTextMode(1);
        task.setLuaData(script);
        task.commit();
        std::map<std::string, std::string> texts;
        task.buildScriptDataSubTexts(texts);
        // One value per distinct key: k1, k2, k3, k4 and ../k5. Keys without a layer are present
        // with an empty value, and the bare number adds nothing.
        ASSERT_EQ(texts.size(), 5u);
        EXPECT_EQ(texts["k2"], "");
        EXPECT_EQ(texts["k3"], "");
        EXPECT_TRUE(TestUtil::matchesRegex(fileName(texts["k1"]), "[^/]+-root\\.png"));
        EXPECT_EQ(texts["k4"].empty(), false);
        EXPECT_TRUE(TestUtil::matchesRegex(fileName(texts["../k5"]), "[^/]+-root\\.png"));
        // The first entry for k4 counts, so "second" is not drawn; "no" and "x" have no layer to
        // go to.
        EXPECT_EQ(textsOf(task.textList()), (std::vector<std::string>{"Hi", "first", "y"}));

        // The render draws them again and substitutes in the script data.
        ASSERT_TRUE(task.start());
        const std::string data = task.luaData();
        const size_t at = data.find("\"body\":\"");
        ASSERT_NE(at, std::string::npos);
        // The search string is 8 characters long, so the body begins at at + 8. It is the last
        // member of the data, so the last quote closes it, and the length is that position less
        // the start.
        const std::string body = data.substr(at + 8, data.rfind('"') - at - 8);
        EXPECT_TRUE(TestUtil::matchesRegex(body, c.pattern)) << body;
    }
}

// The picture is in a slot, but no layer has a key like root1.1, so the prefix is taken as the key
// itself. That makes one layer: "x" is built, "y" is dropped, and the file name has no dimg part.
TEST(SubTexts, ALayerKeyedByThePrefixItselfTakesTheFirstTextOnly) {
    const std::string folder = subTextFolder();
    const std::string picture = ManagerTest::testImage(64, 48);
    DrawingTool tool;
    TestUtil::TempDir assets("orvanta-sub-assets");
    RenderTask task(folder.c_str(), std::string(TaskTest::scratchDir() + "out.mp4").c_str(), nullptr);
    std::vector<std::string> paths = {picture, picture};
    task.setReplaceablePaths(paths, false);
    task.setAssetDir(assets.path() + "/");
    task.setInkveldDir(tool.dir());
    task.setDynamicSubTextJson(R"([{"img_path":")" + picture +
                               R"(","d_key_prefix":"root","d_texts":["x","y"]}])");
    task.commit();
    std::vector<SubAssetInfo> out;
    task.buildDynamicSubTexts(out);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].images.size(), 1u);
    EXPECT_TRUE(TestUtil::matchesRegex(fileName(out[0].images[0]), "[^/]+-root\\.png"));
    EXPECT_EQ(textsOf(task.textList()), std::vector<std::string>{"x"});
}
