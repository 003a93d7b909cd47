/*
 * Checks how Config turns a template folder or a JSON text into settings, assets and a rewritten
 * document, and how it treats faulty input, music files and copies. Most tests write a config.json
 * into a temporary TemplateFolder, load it and compare both the getters and configContent().
 * expectNormalTemplate holds the shared expectations, so plain, packed and copied loads must all
 * give the same result. Names are given a prefix at load time, so expected names are built from
 * config.prefix(). Tests that inspect log text load in a child process, hand back an exit code and
 * search the captured output.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include <rapidjson/document.h>

#include "Log/corelog.h"
#include "Manager/RenderSettings.h"
#include "PackWriter.h"
#include "TemplateFixtures.h"
#include "TemplateTestUtil.h"
#include "Template/Config.h"
#include "Template/FileCodec.h"
#include "support/TestUtil.h"

using Orvanta::Core::AssetConfig;
using Orvanta::Core::Color;
using Orvanta::Core::Config;
using Orvanta::Core::Vec2;
using TemplateTest::kDynamicConfig;
using TemplateTest::kNormalConfig;
using TemplateTest::TemplateFolder;

namespace {

// Returns a shared null value for an absent name, where rapidjson's own operator[] would assert.
// The object passed in must really be a JSON object, because FindMember asserts on other kinds.
const rapidjson::Value& member(const rapidjson::Value& object, const char* name) {
    static const rapidjson::Value null;
    auto it = object.FindMember(name);
    return it == object.MemberEnd() ? null : it->value;
}

// The marker text makes a missing or non-string value show up as a readable mismatch, where
// GetString would assert.
std::string str(const rapidjson::Value& value) {
    return value.IsString() ? value.GetString() : "<not a string>";
}

// Everything the normal fixture holds.
void expectNormalTemplate(Config& config, const std::string& folder) {
    // A failed ASSERT leaves just this helper; the test that called it carries on with its next
    // statement.
    ASSERT_TRUE(config.mValid);
    const std::string prefix = config.prefix();
    EXPECT_TRUE(TestUtil::matchesRegex(prefix, "[0-9]+&")) << prefix;

    // The folder is kept with one trailing slash, whether or not the caller gave one, and the
    // asset and data paths are built on it.
    EXPECT_EQ(config.folder(), folder + "/");
    EXPECT_EQ(config.version(), "1.5.0");
    EXPECT_EQ(config.uiVersion(), "2.1");
    EXPECT_EQ(config.description(), "demo template");
    EXPECT_EQ(config.moduleType(), 3);
    EXPECT_EQ(config.attrSettings(), 1);
    // With a prefix of "7&", for example, "Main" is reported as "7&Main".
    EXPECT_EQ(config.mainCompName(), prefix + "Main");
    EXPECT_EQ(config.mainCompWidth(), 1920);
    EXPECT_EQ(config.mainCompHeight(), 1080);
    EXPECT_DOUBLE_EQ(config.frameRate(), 25.0);
    EXPECT_EQ(config.duration(), 125u);
    EXPECT_EQ(config.backgroundColor(), Color(16 / 255.f, 32 / 255.f, 48 / 255.f, 1.f));
    // Older than 2.0.0 with a text asset.
    EXPECT_EQ(config.templateType(), 0x201u);

    // Paths inside the folder.
    EXPECT_EQ(config.assetFolder(), folder + "/assets/");
    EXPECT_EQ(config.assetFile("photo.png"), folder + "/assets/photo.png");
    EXPECT_EQ(config.dataFile("title.json"), folder + "/datas/title.json");

    // Assets.
    const auto& assets = config.assets();
    ASSERT_EQ(assets.size(), 5u);
    const AssetConfig& photo = *assets[0];
    EXPECT_EQ(photo.width, 100);
    EXPECT_EQ(photo.height, 50);
    EXPECT_EQ(photo.count, 1);
    EXPECT_DOUBLE_EQ(photo.fps, 29.97);
    // The key is prefixed because layers refer to it. The file name and the UI key below stay as
    // written, since they are matched against things outside the document.
    EXPECT_EQ(photo.key, prefix + "img_0");
    EXPECT_EQ(photo.name, "photo.png");
    EXPECT_EQ(photo.uiKey, "photo");
    EXPECT_EQ(photo.uiExtra, "{\"crop\":1}");
    EXPECT_TRUE(photo.replaceable);
    EXPECT_EQ(photo.type, 1);
    EXPECT_EQ(photo.presets, (std::vector<std::string>{"p1.png", "p2.png"}));
    EXPECT_FALSE(photo.replaced);
    rapidjson::Document photoJson;
    photoJson.Parse(photo.json.c_str());
    ASSERT_TRUE(photoJson.IsObject()) << photo.json;
    // The JSON text kept for an asset is taken after the renaming, so it agrees with photo.key.
    EXPECT_EQ(str(member(photoJson, "key")), prefix + "img_0");

    EXPECT_EQ(assets[1]->key, prefix + "comp_1");
    // This name is prefixed, unlike "photo.png", because it refers to the composition "Sub", which
    // is renamed as well.
    EXPECT_EQ(assets[1]->name, prefix + "Sub");
    EXPECT_EQ(assets[1]->width, 10);
    EXPECT_EQ(assets[1]->height, 0);
    EXPECT_EQ(assets[2]->textData, "title.json");
    EXPECT_EQ(assets[2]->type, 6);
    EXPECT_TRUE(assets[2]->replaceable);
    EXPECT_FALSE(assets[3]->replaceable);
    EXPECT_DOUBLE_EQ(assets[3]->fps, 0.0);
    EXPECT_EQ(assets[4]->type, 0);
    // This entry still takes a slot in the list, with type 0 and no JSON text.
    EXPECT_TRUE(assets[4]->json.empty());
    auto replaceable = config.getReplaceableAssets();
    ASSERT_EQ(replaceable.size(), 2u);
    // The list holds the same asset objects in document order, not copies, so a change through it
    // is seen in assets() too.
    EXPECT_EQ(replaceable[0], assets[0]);
    EXPECT_EQ(replaceable[1], assets[2]);
    EXPECT_EQ(config.getAssetJsonForUIKey("photo"), photo.json);
    EXPECT_EQ(config.getExtraDataForUIKey("photo"), "{\"crop\":1}");
    // An empty key and an unknown key both give an empty string rather than an error.
    EXPECT_EQ(config.getAssetJsonForUIKey(""), "");
    EXPECT_EQ(config.getExtraDataForUIKey("nothing"), "");

    // Sticker block, run-time fields at their defaults.
    ASSERT_NE(config.stickerData(), nullptr);
    const auto& sticker = *config.stickerData();
    EXPECT_FALSE(sticker.absolute);
    EXPECT_EQ(sticker.anchor, 3);
    EXPECT_EQ(sticker.position, Vec2(10.5f, 20.25f));
    EXPECT_EQ(sticker.startTime, 5);
    EXPECT_EQ(sticker.endTime, 50);
    EXPECT_EQ(sticker.loopNum, 2);
    // The run-time counter starts out equal to loopNum, here 2.
    EXPECT_EQ(sticker.loopsLeft, 2);
    EXPECT_TRUE(sticker.loop);
    EXPECT_EQ(sticker.interval, 4);
    EXPECT_EQ(sticker.loopType, 2);
    EXPECT_EQ(sticker.frameCounter, -1);
    EXPECT_EQ(sticker.startFrame, 0);
    EXPECT_EQ(sticker.lastFrame, -1);
    EXPECT_EQ(sticker.currentLoop, 0);

    // Camera block.
    ASSERT_NE(config.cameraTemplateData(), nullptr);
    const auto& camera = *config.cameraTemplateData();
    EXPECT_EQ(camera.filling, 1);
    EXPECT_EQ(camera.loopType, 0);
    EXPECT_EQ(camera.startTime, 3);
    EXPECT_EQ(camera.endTime, 90);
    EXPECT_EQ(camera.loopNum, 4);
    EXPECT_TRUE(camera.loop);
    EXPECT_EQ(camera.interval, 6);
    // The camera source gets the same prefix as the asset keys, so it can still be matched with
    // them.
    EXPECT_EQ(camera.cameraKey, prefix + "cam_src");

    // The re-serialised document carries the renames.
    const std::string& content = config.configContent();
    EXPECT_EQ(content.find('\n'), std::string::npos);
    rapidjson::Document doc;
    doc.Parse(content.c_str());
    ASSERT_TRUE(doc.IsObject()) << content;
    EXPECT_EQ(str(member(doc, "main")), prefix + "Main");
    // The type written back includes the 0x200 bit, so a reader of the rewritten text sees the
    // same value as templateType().
    EXPECT_EQ(member(doc, "type").GetInt(), 0x201);
    const auto& comps = member(doc, "comps");
    ASSERT_TRUE(comps.IsArray());
    EXPECT_EQ(str(member(comps[0], "name")), prefix + "Sub");
    EXPECT_EQ(str(member(comps[1], "name")), prefix + "Main");
    const auto& layers = member(comps[1], "layers");
    ASSERT_EQ(layers.Size(), 7u);
    EXPECT_EQ(str(member(layers[0], "source")), prefix + "img_0");
    // Kept for the last layer checked below, whose parent must be this same generated uuid and not
    // the value from the source text.
    std::string firstUuid = str(member(layers[0], "uuid"));
    EXPECT_TRUE(TestUtil::matchesRegex(firstUuid, "layer_[0-9]+")) << firstUuid;
    EXPECT_EQ(str(member(layers[0], "parent")), "keep");
    EXPECT_EQ(str(member(layers[1], "uuid")), "keep");
    EXPECT_EQ(layers[1].MemberCount(), 2u);
    EXPECT_EQ(str(member(layers[2], "source")), "");
    EXPECT_EQ(str(member(layers[3], "source")), prefix + "txt_0");
    EXPECT_EQ(str(member(layers[3], "parent")), "");
    // A uuid of another kind stays and a second "uuid" member follows it.
    EXPECT_EQ(member(layers[4], "uuid").GetInt(), 42);
    // rapidjson allows repeated names and FindMember stops at the first, so the lookup above sees
    // 42. The second member can be found only by walking the whole object.
    int uuidMembers = 0;
    for (auto it = layers[4].MemberBegin(); it != layers[4].MemberEnd(); ++it) {
        uuidMembers += it->name == "uuid";
    }
    EXPECT_EQ(uuidMembers, 2);
    EXPECT_EQ(str(member(layers[4], "parent")), "");
    EXPECT_EQ(str(member(layers[5], "parent")), "keep");
    EXPECT_EQ(str(member(layers[6], "parent")), firstUuid);
    const auto& docAssets = member(doc, "assets");
    EXPECT_EQ(str(member(docAssets[0], "key")), prefix + "img_0");
    // A file name stays as it is in the document, while the composition name in the next entry is
    // renamed.
    EXPECT_EQ(str(member(docAssets[0], "name")), "photo.png");
    EXPECT_EQ(str(member(docAssets[1], "name")), prefix + "Sub");
    EXPECT_EQ(str(member(docAssets[3], "key")), prefix + "solid");
}

}  // namespace

TEST(Config, LoadsPlainFolderGivenWithoutSlash) {
    TemplateFolder folder;
    folder.writeConfig(kNormalConfig);
    Config config(folder.path());
    expectNormalTemplate(config, folder.path());
    // The folder holds no music file, so no default is chosen.
    EXPECT_EQ(config.musicFile(), "");
}

TEST(Config, ByteOrderMarkLoadsLikePlainText) {
    TemplateFolder folder;
    folder.writeConfig("\xEF\xBB\xBF" + std::string(kNormalConfig));
    // The folder is given with its slash here; the shared checks expect a single one, so it must
    // not be doubled.
    Config config(folder.path() + "/");
    expectNormalTemplate(config, folder.path());
}

TEST(Config, ScrambledPackLoads) {
    // Covers both scramble directions, each with its own seed, and expects the same configuration
    // as from plain text.
    for (bool direction : {true, false}) {
        TemplateFolder folder;
        PackWriter::ScrambleOptions options;
        options.direction = direction;
        options.seed = direction ? 0x77 : 0x03;
        folder.writeConfig(PackWriter::scrambledPack(kNormalConfig, options));
        // Makes sure the probe sees a pack, so that the load below really takes the decoding path.
        ASSERT_EQ(FileCodec::getFileCodecVersion(folder.file("config.json")), kFileCodecPack);
        Config config(folder.path());
        expectNormalTemplate(config, folder.path());
    }
}

TEST(Config, AesPackLoadsThroughVersion2Codec) {
    TemplateFolder folder;
    std::mt19937 rng(11);
    std::string key = TemplateTest::randomBytes(rng, 16);
    folder.writeConfig(PackWriter::aesPack(kNormalConfig, TemplateTest::bytes(key), 0x2B, true));

    // The probe never answers 2, so the folder constructor cannot read it.
    auto child = TestUtil::runInChild([&] {
        Config config(folder.path());
        // The child reports 1 for a valid configuration, so the expected exit code 0 means the
        // load was refused.
        return config.mValid ? 1 : 0;
    });
    EXPECT_EQ(child.exitCode, 0);
    EXPECT_NE(child.out.find("Template config.json parse error"), std::string::npos) << child.out;

    // Here the version is named by the caller instead of probed. The decoded text then goes to the
    // constructor that takes JSON text and a folder, which must lead to the same result as a plain
    // file.
    FileCodec codec(kFileCodecAES);
    ASSERT_TRUE(codec.decodePack(folder.file("config.json")));
    // The string is built with an explicit length, so it does not depend on a terminator in the
    // codec's buffer.
    Config config(std::string(codec.output(), codec.outputLength()), folder.path());
    expectNormalTemplate(config, folder.path());
}

TEST(Config, FolderWithoutConfigIsInvalid) {
    TemplateFolder folder;
    auto child = TestUtil::runInChild([&] {
        Config missing(folder.path());
        // The constructor with one string takes a folder, so this is an empty path and not an
        // empty document.
        Config empty(std::string(""));
        Config noFolder("{\"type\":1}", folder.path() + "/nowhere");
        // Each check in the child has its own exit code, so a failing run tells which group of
        // expectations broke.
        if (missing.mValid || empty.mValid || noFolder.mValid) {
            return 1;
        }
        // Even a failed load leaves a sticker block behind, unlike the constructor that takes
        // sizes, which leaves it null.
        if (!missing.configContent().empty() || missing.stickerData() == nullptr) {
            return 2;
        }
        // A failed load still stores the folder and falls back to version 1.0.0, UI version 1.0
        // and type 1.
        return missing.folder() == folder.path() + "/" && missing.version() == "1.0.0" &&
                       missing.uiVersion() == "1.0" && missing.templateType() == 1u
                   ? 0
                   : 3;
    });
    EXPECT_EQ(child.exitCode, 0) << child.out;
    auto lines = TestUtil::splitLines(child.out);
    int invalid = 0;
    for (const auto& line : lines) {
        // A line counts just once and must hold both the level tag and the message; three refused
        // configurations must give three such lines.
        invalid += line.find("[ERROR]") != std::string::npos &&
                   line.find(": Template invalid ") != std::string::npos;
    }
    EXPECT_EQ(invalid, 3) << child.out;
    EXPECT_NE(child.out.find("Template path:" + folder.path() + "/ "), std::string::npos) << child.out;
    EXPECT_EQ(child.out.find("Template valid"), std::string::npos) << child.out;
}

TEST(Config, NamesThatLeaveTheFolderAreRefused) {
    TemplateFolder folder;
    folder.writeConfig(R"({"type": 1, "fps": 30, "main": "M",
        "comps": [{"name": "M", "size": [64, 64], "duration": 30}],
        "assets": [{"key": "a", "name": "../../etc/passwd", "type": 1},
                   {"key": "b", "name": "/etc/passwd", "type": 1},
                   {"key": "c", "name": "sub/../../x.png", "type": 1},
                   {"key": "d", "name": "sub/..hidden.png", "type": 1},
                   {"key": "e", "name": "t", "type": 6, "text_anim": "../secret.json"}]})");
    // A readable file just outside the template folder.
    TestUtil::writeFile(folder.outside().file("secret.json"), "{\"secret\":1}");
    folder.write("datas/inside.json", "{\"inside\":1}");

    auto child = TestUtil::runInChild([&] {
        Config config(folder.path());
        // Bad names do not make the template invalid: all five assets are loaded, and the refusal
        // comes when a path is asked for.
        if (!config.mValid || config.assets().size() != 5) {
            return 1;
        }
        const auto& assets = config.assets();
        // Refused names give an empty path. The third, "sub/../../x.png", goes down one level and
        // up two, so it would end beside the assets folder instead of inside it.
        if (!config.assetFile(assets[0]->name).empty() || !config.assetFile(assets[1]->name).empty() ||
            !config.assetFile(assets[2]->name).empty()) {
            return 2;
        }
        // Two dots at the start of a longer name are allowed; ".." is refused as a path component
        // of its own, not as a piece of text.
        if (config.assetFile(assets[3]->name) != config.folder() + "assets/sub/..hidden.png") {
            return 3;
        }
        // The text_anim name passes through the same check, and a bare ".." is refused as well.
        if (config.loadDataFile(assets[4]->textData) != nullptr || !config.dataFile("..").empty()) {
            return 4;
        }
        // A proper name must still load, so the check can't pass by refusing everything. The
        // returned codec belongs to the caller, hence the unique_ptr.
        std::unique_ptr<FileCodec> inside(config.loadDataFile("inside.json"));
        return inside && std::string(inside->output()) == "{\"inside\":1}" ? 0 : 5;
    });
    EXPECT_EQ(child.exitCode, 0) << child.out;
    EXPECT_NE(child.out.find("[ERROR] [OrvantaCore]"), std::string::npos);
    EXPECT_NE(child.out.find("../../etc/passwd"), std::string::npos) << child.out;
    EXPECT_NE(child.out.find("/etc/passwd"), std::string::npos);
    EXPECT_NE(child.out.find("../secret.json"), std::string::npos);
    // The permitted name must leave no trace in the log.
    EXPECT_EQ(child.out.find("..hidden"), std::string::npos) << child.out;
}

TEST(Config, DataFilesAreDecodedThroughTheCodec) {
    TemplateFolder folder;
    folder.writeConfig(kNormalConfig);
    // One data file is packed and the other is plain; loadDataFile must return readable text for
    // both, with no hint from the caller.
    folder.write("datas/title.json", PackWriter::scrambledPack("{\"frames\":[1,2,3]}"));
    folder.write("datas/plain.json", "[0]");
    Config config(folder.path());
    std::unique_ptr<FileCodec> packed(config.loadDataFile("title.json"));
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(std::string(packed->output()), "{\"frames\":[1,2,3]}");
    std::unique_ptr<FileCodec> plain(config.loadDataFile("plain.json"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->outputData(), "[0]");
    // A missing data file gives a null pointer, so callers have to test the result before using
    // it.
    EXPECT_EQ(config.loadDataFile("missing.json"), nullptr);
}

TEST(Config, DynamicTemplate) {
    TemplateFolder folder;
    folder.writeConfig(kDynamicConfig);
    Config config(folder.path());
    ASSERT_TRUE(config.mValid);
    const std::string prefix = config.prefix();
    EXPECT_EQ(config.templateType(), 2u);
    EXPECT_EQ(config.mainCompWidth(), 720);
    EXPECT_EQ(config.mainCompHeight(), 1280);
    EXPECT_DOUBLE_EQ(config.frameRate(), 30.0);
    EXPECT_EQ(config.expand(), 2);
    EXPECT_EQ(config.attrSettings(), 3);
    EXPECT_EQ(config.backgroundColor(), Color(0, 0, 0, 1));
    EXPECT_EQ(config.version(), "2.1.0");
    // "main" is not read for a dynamic template.
    EXPECT_EQ(config.mainCompName(), "");
    // No segment shows a replaceable source: no frames.
    EXPECT_EQ(config.duration(), 0u);
    ASSERT_EQ(config.assets().size(), 1u);
    EXPECT_EQ(config.assets()[0]->key, prefix + "v0");

    rapidjson::Document doc;
    doc.Parse(config.configContent().c_str());
    ASSERT_TRUE(doc.IsObject());
    // The name is still prefixed in the document although mainCompName() is empty, so the two must
    // not be taken as equal here.
    EXPECT_EQ(str(member(doc, "main")), prefix + "Root");
    // "comps" is not visited in a dynamic template.
    const auto& ignored = member(doc, "comps")[0];
    EXPECT_EQ(str(member(ignored, "name")), "Ignored");
    // The asset key became prefix + "v0" while this source stayed "v0", and the layer got no uuid,
    // which shows that the block was left alone.
    EXPECT_EQ(str(member(member(ignored, "layers")[0], "source")), "v0");
    EXPECT_FALSE(member(member(ignored, "layers")[0], "uuid").IsString());
    EXPECT_EQ(str(member(member(doc, "sources")[0], "name")), prefix + "Src");
    const auto& seg1 = member(doc, "segments")[0];
    EXPECT_EQ(str(member(seg1, "name")), prefix + "Seg1");
    // The reference follows the renamed entry in "sources"; if just one side were renamed, the
    // segment would lose its source.
    EXPECT_EQ(str(member(member(seg1, "layers")[0], "source")), prefix + "Src");
    // This layer ends up as its own parent, so the reference must be replaced by the uuid
    // generated for the same layer.
    EXPECT_EQ(str(member(member(seg1, "layers")[0], "parent")),
              str(member(member(seg1, "layers")[0], "uuid")));
    EXPECT_EQ(str(member(member(doc, "segments")[1], "name")), prefix + "Seg2");
    EXPECT_EQ(str(member(member(doc, "others")[0], "name")), prefix + "Other");
    // A plain string here is left alone, whereas "exit" and "foreground" are objects whose "name"
    // is prefixed.
    EXPECT_EQ(str(member(doc, "entrance")), "Intro");
    EXPECT_EQ(str(member(member(doc, "exit"), "name")), prefix + "Outro");
    EXPECT_EQ(str(member(member(doc, "foreground"), "name")), prefix + "Fg");
    const auto& offsets = member(doc, "offsets");
    // The member names in "offsets" are segment names, so they are renamed with the segments. The
    // values, a number or an object, are kept, and the old name must be gone.
    EXPECT_EQ(member(offsets, (prefix + "Seg1").c_str()).GetInt(), -10);
    EXPECT_TRUE(member(offsets, (prefix + "Seg2").c_str()).IsObject());
    EXPECT_TRUE(member(offsets, "Seg1").IsNull());
}

TEST(Config, DocumentFaults) {
    struct Case {
        const char* text;
        bool parseError;
        bool valid;
    };
    // In order: an array instead of an object, cut-off text, no type, a frame rate given as a
    // string, a main name that matches no composition, and a correct document. The first two count
    // as parse errors; the next three parse but are invalid.
    const Case cases[] = {
        {"[1, 2]", true, false},
        {"{\"fps\": 25,", true, false},
        {"{\"fps\": 25, \"main\": \"M\", \"comps\": [{\"name\": \"M\", \"size\": [8, 8]}]}", false, false},
        {"{\"type\": 1, \"fps\": \"25\", \"main\": \"M\", \"comps\": [{\"name\": \"M\", \"size\": [8, 8]}]}",
         false, false},
        {"{\"type\": 1, \"fps\": 25, \"main\": \"X\", \"comps\": [{\"name\": \"M\", \"size\": [8, 8]}]}",
         false, false},
        {"{\"type\": 1, \"fps\": 25, \"main\": \"M\", \"comps\": [{\"name\": \"M\", \"size\": [8, 8]}]}",
         false, true},
    };
    for (const Case& c : cases) {
        TemplateFolder folder;
        folder.writeConfig(c.text);
        auto child = TestUtil::runInChild([&] {
            Config config(folder.path());
            // The marks let the parent pick both results out of captured output that also holds
            // log lines.
            printf("VALID=%d CONTENT=%s\n", config.mValid ? 1 : 0, config.configContent().c_str());
            return 0;
        });
        EXPECT_EQ(child.exitCode, 0);
        bool parseError = child.out.find("Template config.json parse error") != std::string::npos;
        EXPECT_EQ(parseError, c.parseError) << c.text << child.out;
        EXPECT_NE(child.out.find(std::string("VALID=") + (c.valid ? "1" : "0")), std::string::npos) << c.text;
        // Content is empty only after a parse error.
        EXPECT_EQ(child.out.find("CONTENT=\n") != std::string::npos, c.parseError) << c.text << child.out;
    }
}

TEST(Config, FrameRatesAndWidthsOfTheMainComposition) {
    struct Case {
        const char* fps;
        double expected;
    };
    // "2.5e1" is read as 25, while 1e300 and a value that is no number both give 0. A rate of 0
    // makes the configuration invalid.
    const Case cases[] = {{"25", 25.0}, {"29.97", 29.97}, {"2.5e1", 25.0}, {"1e300", 0.0}, {"true", 0.0}};
    for (const Case& c : cases) {
        std::string text = std::string("{\"type\": 1, \"fps\": ") + c.fps +
                           ", \"main\": \"M\", \"comps\": [{\"name\": \"M\", \"size\": [1081, 33], "
                           "\"duration\": -5}]}";
        TemplateFolder folder;
        Config config(text, folder.path());
        EXPECT_DOUBLE_EQ(config.frameRate(), c.expected) << c.fps;
        EXPECT_EQ(config.mValid, c.expected > 0) << c.fps;
        // A negative duration is refused.
        EXPECT_EQ(config.duration(), 0u);
        EXPECT_EQ(config.outputWidth(), 1081);
        config.getSettings()->setResolutionRatio(50);
        // Output sizes are scaled by the percentage and the fraction is dropped: 1081 * 50 / 100
        // is 540.5 and gives 540, and 33 gives 16. At 150 the results are 1621 and 49.
        EXPECT_EQ(config.outputWidth(), 540);
        EXPECT_EQ(config.outputHeight(), 16);
        config.getSettings()->setResolutionRatio(150);
        EXPECT_EQ(config.outputWidth(), 1621);
        EXPECT_EQ(config.outputHeight(), 49);
        // Scaling affects the output size only; the composition keeps its own width.
        EXPECT_EQ(config.mainCompWidth(), 1081);
    }
}

TEST(Config, LegacyTextBit) {
    struct Case {
        const char* version;
        int assetType;
        unsigned type;
        unsigned expected;
    };
    // The bit 0x200 is added for a version below 2.0.0 with an asset of type 6, so type 4 becomes
    // 0x204. Version 2.0.0 or an asset of type 1 leaves the type alone, and a type that already
    // has the bit stays 0x201.
    const Case cases[] = {
        {"1.5.0", 6, 1, 0x201}, {"1.9.9", 6, 4, 0x204}, {"2.0.0", 6, 1, 1},
        {"2.0.9", 6, 1, 1},     {"1.5.0", 1, 1, 1},     {"1.0.0", 6, 0x201, 0x201},
    };
    for (const Case& c : cases) {
        std::string text = std::string("{\"version\": \"") + c.version +
                           "\", \"type\": " + std::to_string(c.type) +
                           ", \"assets\": [{\"key\": \"k\", \"type\": " + std::to_string(c.assetType) + "}]}";
        TemplateFolder folder;
        Config config(text, folder.path());
        EXPECT_EQ(config.templateType(), c.expected) << c.version << " " << c.assetType;
        rapidjson::Document doc;
        doc.Parse(config.configContent().c_str());
        // The number in the rewritten document must agree with the getter, including the added
        // bit.
        EXPECT_EQ(member(doc, "type").GetUint(), c.expected) << config.configContent();
    }
}

TEST(Config, DefaultMusicChoice) {
    struct Case {
        std::vector<std::string> files;
        std::string expected;
    };
    // When several files exist, mp3 and aac are each preferred to wav, whatever order they were
    // written in; ogg is not picked up.
    const Case cases[] = {
        {{"music.mp3", "music.wav"}, "music.mp3"},
        {{"music.wav", "music.aac"}, "music.aac"},
        {{"music.wav"}, "music.wav"},
        {{"music.ogg"}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        TemplateFolder folder;
        folder.writeConfig(kNormalConfig);
        for (const auto& f : c.files) {
            folder.write(f, "x");
        }
        Config config(folder.path());
        // A default choice is reported as a full path, with the folder in front.
        EXPECT_EQ(config.musicFile(), c.expected.empty() ? "" : config.folder() + c.expected);
    }
}

TEST(Config, MusicSetters) {
    TemplateFolder folder;
    folder.writeConfig(kNormalConfig);
    folder.write("song.WAV", "x");
    Config config(folder.path());
    // setMusicFile looks at the ending, ignoring case, and does not need the file to exist: there
    // is no song.MP3 in the folder.
    config.setMusicFile("song.MP3");
    EXPECT_EQ(config.musicFile(), "song.MP3");
    config.setMusicFile("song.ogg");
    // An unsupported ending leaves the earlier value in place, while an empty string below clears
    // it.
    EXPECT_EQ(config.musicFile(), "song.MP3");
    config.setMusicFile("mp3");
    EXPECT_EQ(config.musicFile(), "mp3");
    config.setMusicFile("");
    EXPECT_EQ(config.musicFile(), "");
    // Unlike setMusicFile, setMusicPath wants an existing file; this path has a supported ending
    // but is not stored.
    config.setMusicPath(folder.file("missing.mp3"));
    EXPECT_EQ(config.musicFile(), "");
    config.setMusicPath(folder.file("song.WAV"));
    EXPECT_EQ(config.musicFile(), folder.file("song.WAV"));
    config.setMusicPath("");
    EXPECT_EQ(config.musicFile(), "");
    config.setMusicLoop(true);
    config.setMusicVolume(0.25f);
    config.setMusicFadeoutDuration(3);
    EXPECT_TRUE(config.musicLoop());
    EXPECT_FLOAT_EQ(config.musicVolume(), 0.25f);
    EXPECT_EQ(config.musicFadeoutDuration(), 3);
}

TEST(Config, CopiesAreDeepAndKeepThePrefix) {
    TemplateFolder folder;
    folder.writeConfig(kNormalConfig);
    Config original(folder.path());
    // The original gets settings, metadata, an audio track and replacement data first, so that the
    // copy has something to carry over in each of them.
    original.getSettings()->setResolutionRatio(75);
    Orvanta::Core::VideoSourceMetadata metadata;
    metadata.frameCount = 42;
    original.getSettings()->addVideoSourceMetadata("/v.mp4", metadata);
    Orvanta::Public::AudioTrackInfo track;
    original.addAudioTrack(track);
    original.setReplaceableConfig("[{\"main_file\": \"/a.png\"}]", false);

    Config copy(original);
    // The copied document already contains prefixed names, so a new prefix would no longer match
    // them.
    EXPECT_EQ(copy.prefix(), original.prefix());
    EXPECT_EQ(copy.configContent(), original.configContent());
    expectNormalTemplate(copy, folder.path());
    ASSERT_EQ(copy.assets().size(), original.assets().size());
    // The pointers must differ while the contents agree; with shared assets, a replacement in one
    // configuration would show up in the other.
    EXPECT_NE(copy.assets()[0], original.assets()[0]);
    EXPECT_EQ(copy.assets()[0]->json, original.assets()[0]->json);
    EXPECT_EQ(copy.audioTracks().size(), 1u);
    EXPECT_EQ(copy.replaceableAssetInfos().size(), 1u);
    EXPECT_EQ(copy.replaceJson(), original.replaceJson());

    ASSERT_NE(copy.getSettings(), original.getSettings());
    EXPECT_EQ(copy.getSettings()->resolutionRatio(), 75);
    ASSERT_NE(copy.getSettings()->findMetadataByName("/v.mp4"), nullptr);
    EXPECT_EQ(copy.getSettings()->findMetadataByName("/v.mp4")->frameCount, 42);
    // From here on the copy is changed and the original checked, which catches shared blocks that
    // equal values alone would not reveal.
    copy.getSettings()->setResolutionRatio(50);
    EXPECT_EQ(original.getSettings()->resolutionRatio(), 75);

    ASSERT_NE(copy.stickerData(), original.stickerData());
    copy.stickerData()->paused = true;
    EXPECT_FALSE(original.stickerData()->paused);
    ASSERT_NE(copy.cameraTemplateData(), original.cameraTemplateData());
    copy.cameraTemplateData()->filling = 9;
    EXPECT_EQ(original.cameraTemplateData()->filling, 1);
    // Finds the asset by its UI key and changes its name in the copy; the original must still name
    // photo.png.
    copy.setFileForAsset("photo", "/new.png");
    EXPECT_EQ(original.assets()[0]->name, "photo.png");

    // A copy of a configuration without settings has none until asked.
    Config second(folder.path());
    Config secondCopy(second);
    EXPECT_EQ(secondCopy.getSettings()->resolutionRatio(), 100);
}

TEST(Config, EachLoadGetsItsOwnPrefix) {
    TemplateFolder folder;
    folder.writeConfig(kNormalConfig);
    Config a(folder.path());
    Config b(folder.path());
    // Two loads of one folder must not share names, so that both can be in use at once without
    // their compositions or assets colliding.
    EXPECT_NE(a.prefix(), b.prefix());
    EXPECT_NE(a.mainCompName(), b.mainCompName());
    EXPECT_EQ(a.mainCompName().substr(a.prefix().size()), "Main");
}

TEST(Config, EmptyConfiguration) {
    // This constructor reads no document, so there is nothing to rename: the prefix is empty and
    // the name "context" is kept as given.
    Config config(640, 360, 30.0, 90, "context", 32);
    EXPECT_TRUE(config.mValid);
    EXPECT_EQ(config.version(), QKVersion());
    EXPECT_EQ(config.uiVersion(), "");
    EXPECT_EQ(config.templateType(), 32u);
    EXPECT_EQ(config.mainCompName(), "context");
    EXPECT_EQ(config.mainCompWidth(), 640);
    EXPECT_EQ(config.mainCompHeight(), 360);
    EXPECT_DOUBLE_EQ(config.frameRate(), 30.0);
    EXPECT_EQ(config.duration(), 90u);
    EXPECT_EQ(config.folder(), "");
    // Sticker and camera blocks are absent here, so code handling such a configuration has to test
    // both pointers.
    EXPECT_EQ(config.stickerData(), nullptr);
    EXPECT_EQ(config.cameraTemplateData(), nullptr);
    EXPECT_EQ(config.backgroundColor(), Color());
    EXPECT_EQ(config.prefix(), "");
    config.setDuration(12);
    EXPECT_EQ(config.duration(), 12u);
    Config images(8, 8, 25.0, 1, "images", Orvanta::Core::kTemplateTypeEdit);
    EXPECT_EQ(images.templateType(), 8u);

    // Settings are created once, with their defaults.
    auto* settings = config.getSettings();
    // A second call must return the same object, or changes made through the first pointer would
    // be lost.
    EXPECT_EQ(settings, config.getSettings());
    EXPECT_FALSE(settings->timedTextAnimation());
    EXPECT_TRUE(settings->audioEnabled());
    EXPECT_FALSE(settings->sourceCacheEnabled());
    // 300 * 1024 * 1024.
    EXPECT_EQ(settings->sourceCacheSize(), 314572800LL);
    EXPECT_FALSE(settings->loopAsset());
    EXPECT_EQ(settings->resolutionRatio(), 100);
    EXPECT_TRUE(settings->videoSourceMetadata().empty());
}
