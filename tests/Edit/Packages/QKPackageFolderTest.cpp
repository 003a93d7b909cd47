// Package folders written by the tests: module types, the folder analysis,
// the settings of text styles, track animations and text animations, and
// the package factory on folder resources.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/stat.h>

#include "Base/Color.h"
#include "Edit/Packages/QKAnimationPackage.h"
#include "Edit/Packages/QKEditTextAnimatorGroup.h"
#include "Edit/Packages/QKFilterPackage.h"
#include "Edit/Packages/QKPackage.h"
#include "Edit/Packages/QKStickerPackage.h"
#include "Edit/Packages/QKTextAnimationPackage.h"
#include "Edit/Packages/QKTextBubblePackage.h"
#include "Edit/Packages/QKTextStylePackage.h"
#include "Edit/Packages/QKTrackAnimationPackage.h"
#include "Edit/Packages/QKTransitionPackage.h"
#include "Edit/Packages/QKVideoEffectPackage.h"
#include "QKDNResource.h"
#include "Template/Config.h"
#include "support/TestUtil.h"

using namespace QKEdit;
using Orvanta::Core::Color;

namespace {

// A template folder whose config.json is the given text (none when text
// is null).
std::string packageFolder(const TestUtil::TempDir& dir, const std::string& name, const char* text) {
    const std::string folder = dir.file(name);
    mkdir(folder.c_str(), 0755);
    // Null leaves the folder without a config.json, which is a different case from one holding
    // unreadable text.
    if (text) {
        EXPECT_TRUE(TestUtil::writeFile(folder + "/config.json", text));
    }
    return folder;
}

// A template of 320 x 240, 50 frames at 25 fps, declaring the module type.
std::string templateText(int moduleType, const std::string& extra = "") {
    // The extra text goes in before the closing brace, so it has to begin with a comma. The uuid
    // carries the module type, so type 66 gives "pkg-66" and a test can tell which folder was
    // read.
    return "{\"mod_type\":" + std::to_string(moduleType) +
           ",\"uuid\":\"pkg-" + std::to_string(moduleType) +
           "\",\"description\":\"a package\",\"fps\":25,\"main\":\"main\","
           "\"comps\":[{\"name\":\"main\",\"size\":[320,240],\"duration\":50}]" +
           extra + "}";
}

// Compares within a small tolerance, because channels such as 128 / 255 are not exact as floats.
bool sameColor(const Color& a, float r, float g, float b, float alpha) {
    return std::abs(a.r() - r) < 1e-6f && std::abs(a.g() - g) < 1e-6f && std::abs(a.b() - b) < 1e-6f &&
           std::abs(a.a() - alpha) < 1e-6f;
}

}  // namespace

TEST(QKPackageFolder, ModuleTypeDecidesTheKind) {
    TestUtil::TempDir dir;
    const std::string sticker = packageFolder(dir, "sticker", templateText(66).c_str());
    // Each package class expects its own module type, so one folder is valid as a sticker and
    // invalid as a filter.
    EXPECT_TRUE(QKStickerPackage(sticker).isValid());
    EXPECT_FALSE(QKFilterPackage(sticker).isValid());

    QKStickerPackage package(sticker);
    EXPECT_EQ(package.moduleType(), 66);
    const QKDNResourceData* data = package.resourceData();
    EXPECT_EQ(data->fileType(), QKDNResourceFileTemplate);
    EXPECT_EQ(data->width(), 320);
    EXPECT_EQ(data->height(), 240);
    // The length is frames over rate, 50 / 25 = 2 seconds. The size comes from the main
    // composition.
    EXPECT_DOUBLE_EQ(data->duration(), 2.0);
    EXPECT_EQ(data->packageUUid(), "pkg-66");
    EXPECT_EQ(data->description(), "a package");
    EXPECT_EQ(data->resourcePath(), sticker);

    QKDNResource asSticker(QKDNResourceTypeSticker, sticker);
    EXPECT_TRUE(asSticker.isValid());
    EXPECT_EQ(asSticker.packageUUid(), "pkg-66");
    // A filter resource on a sticker folder keeps what was found.
    QKDNResource asFilter(QKDNResourceTypeFilter, sticker);
    // Only validity depends on the requested type. The size, length, uuid and description are
    // still filled in, so a caller has to check isValid() and not whether the fields hold
    // something.
    EXPECT_FALSE(asFilter.isValid());
    EXPECT_EQ(asFilter.resourceType(), QKDNResourceTypeFilter);
    EXPECT_EQ(asFilter.width(), 320);
    EXPECT_DOUBLE_EQ(asFilter.duration(), 2.0);
    EXPECT_EQ(asFilter.packageUUid(), "pkg-66");
    EXPECT_EQ(asFilter.description(), "a package");
    EXPECT_EQ(asFilter.fileType(), QKDNResourceFileTemplate);

    // Every kind with its own module type.
    struct Row {
        // Pairs each resource type with the module type its folder has to declare. The loop then
        // checks the resource, the package made from it and a mismatch.
        QKDNResourceType type;
        int module;
    } rows[] = {
        {QKDNResourceTypeSticker, 66},       {QKDNResourceTypeTextStyle, 7},  {QKDNResourceTypeTextBubble, 6},
        {QKDNResourceTypeTextAnimation, 8},  {QKDNResourceTypeFilter, 2},     {QKDNResourceTypeTransition, 1},
        {QKDNResourceTypeAnimation, 4},      {QKDNResourceTypeVideoEffect, 3}, {QKDNResourceTypeTrackAnimation, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.module);
        const std::string folder =
            packageFolder(dir, "kind" + std::to_string(row.module), templateText(row.module).c_str());
        QKDNResource resource(row.type, folder);
        EXPECT_TRUE(resource.isValid());
        // The test takes ownership of the package the factory returns.
        std::unique_ptr<QKPackage> made(QKPackage::createPackageFromResource(resource, nullptr));
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(made->isValid());
        EXPECT_EQ(made->resourceData()->resourceType(), row.type);
        // Another kind's resource on the same folder is invalid.
        const QKDNResourceType other = row.type == QKDNResourceTypeSticker ? QKDNResourceTypeFilter
                                                                           : QKDNResourceTypeSticker;
        // One wrong type for each folder: stickers are tried as filters, all the others as
        // stickers.
        EXPECT_FALSE(QKDNResource(other, folder).isValid());
    }
    // Types outside the package folders never make a valid folder resource.
    for (int type : {0, 1, 15}) {
        EXPECT_FALSE(QKDNResource(static_cast<QKDNResourceType>(type), sticker).isValid()) << type;
    }
    // A template without a frame rate has no length.
    const std::string noFps = packageFolder(dir, "nofps", "{\"mod_type\":66}");
    QKStickerPackage still(noFps);
    // The module type alone is enough for a valid package; size, rate and compositions may be
    // absent.
    EXPECT_TRUE(still.isValid());
    // With no rate to divide by, the length is 0 and not infinite.
    EXPECT_DOUBLE_EQ(still.resourceData()->duration(), 0.0);
}

TEST(QKPackageFolder, FoldersWithoutAReadableConfig) {
    TestUtil::TempDir dir;
    const std::string bare = packageFolder(dir, "bare", nullptr);
    const std::string broken = packageFolder(dir, "broken", "{\"mod_type\":66,");
    const std::string array = packageFolder(dir, "array", "[66]");
    // Four ways to have no usable configuration: no file, JSON cut off in the middle, a root that
    // is an array, and a folder that does not exist. All must end in the same invalid state.
    for (const std::string& folder : {bare, broken, array, dir.file("absent")}) {
        SCOPED_TRACE(folder);
        EXPECT_FALSE(QKStickerPackage(folder).isValid());
        EXPECT_FALSE(QKTextStylePackage(folder).isValid());
        EXPECT_FALSE(QKTextBubblePackage(folder).isValid());
        EXPECT_FALSE(QKTextAnimationPackage(folder).isValid());
        EXPECT_FALSE(QKFilterPackage(folder).isValid());
        EXPECT_FALSE(QKTransitionPackage(folder).isValid());
        EXPECT_FALSE(QKAnimationPackage(folder).isValid());
        EXPECT_FALSE(QKVideoEffectPackage(folder).isValid());
        EXPECT_FALSE(QKTrackAnimationPackage(folder).isValid());
        // The base class is checked directly too: module type 0 and file type none stand for
        // nothing found, while the path is kept as given.
        QKConfigBasedPackage plain(QKDNResourceTypeSticker, folder);
        EXPECT_FALSE(plain.isValid());
        EXPECT_EQ(plain.moduleType(), 0);
        EXPECT_EQ(plain.resourceData()->resourcePath(), folder);
        EXPECT_EQ(plain.resourceData()->fileType(), QKDNResourceFileNone);
        QKDNResource resource(QKDNResourceTypeSticker, folder);
        EXPECT_FALSE(resource.isValid());
        EXPECT_EQ(resource.resourcePath(), folder);
    }
    // The configuration object exists; its own flag says it found nothing.
    QKStickerPackage package(bare);
    Orvanta::Core::Config* config = package.configObject();
    // A non-null pointer therefore proves nothing about the folder, and callers have to look at
    // mValid.
    ASSERT_NE(config, nullptr);
    EXPECT_FALSE(config->mValid);
    // A second call returns the same object instead of building another.
    EXPECT_EQ(package.configObject(), config);
}

TEST(QKPackageFolder, TextStyleSettings) {
    TestUtil::TempDir dir;
    QKTextStylePackage defaults(packageFolder(dir, "plain", templateText(7).c_str()));
    EXPECT_TRUE(defaults.isValid());
    // Without a style object both colours are opaque white, the stroke width is 0 and the stroke
    // style is 1.
    EXPECT_TRUE(sameColor(defaults.getFillColor(), 1, 1, 1, 1));
    EXPECT_TRUE(sameColor(defaults.getStrokeColor(), 1, 1, 1, 1));
    EXPECT_FLOAT_EQ(defaults.getStrokeWidth(), 0.0f);
    EXPECT_EQ(defaults.getStrokeStyle(), 1);

    const std::string styleMembers =
        ",\"style\":{\"fill\":\"#80FF0000\",\"stroke\":\"#00F\",\"width\":2.5,\"strokeOverFill\":true}";
    QKTextStylePackage style(packageFolder(dir, "styled", templateText(7, styleMembers).c_str()));
    EXPECT_TRUE(style.isValid());
    // With eight digits the alpha comes first: 80 is 128, so the fill is red at 128 / 255.
    EXPECT_TRUE(sameColor(style.getFillColor(), 1, 0, 0, 128.0f / 255.0f));
    // The short form has one digit for each channel and no alpha, so #00F is opaque blue.
    EXPECT_TRUE(sameColor(style.getStrokeColor(), 0, 0, 1, 1));
    EXPECT_FLOAT_EQ(style.getStrokeWidth(), 2.5f);
    // The flag maps to the style number in reverse: strokeOverFill true gives 0, false or absent
    // gives 1.
    EXPECT_EQ(style.getStrokeStyle(), 0);

    // Members of other types keep the defaults; false keeps style 1.
    const std::string odd =
        templateText(7, ",\"style\":{\"fill\":16711680,\"stroke\":\"red\",\"width\":\"3\",\"strokeOverFill\":false}");
    QKTextStylePackage wrong(packageFolder(dir, "odd", odd.c_str()));
    // 16711680 is FF0000 in hex, so a reader that accepted numbers would show red here instead of
    // the default white. The stroke is a string but a colour name and no hex value, and it falls
    // back as well.
    EXPECT_TRUE(sameColor(wrong.getFillColor(), 1, 1, 1, 1));
    EXPECT_TRUE(sameColor(wrong.getStrokeColor(), 1, 1, 1, 1));
    EXPECT_FLOAT_EQ(wrong.getStrokeWidth(), 0.0f);
    EXPECT_EQ(wrong.getStrokeStyle(), 1);

    // A folder of another module type is no text style, but its settings
    // are read.
    QKTextStylePackage sticker(packageFolder(dir, "sticker", templateText(66, styleMembers).c_str()));
    EXPECT_FALSE(sticker.isValid());
    // Validity and settings are separate, so a getter may return real values from a package that
    // is not valid.
    EXPECT_FLOAT_EQ(sticker.getStrokeWidth(), 2.5f);
}

TEST(QKPackageFolder, TrackAnimationSettings) {
    TestUtil::TempDir dir;
    QKTrackAnimationPackage none(packageFolder(dir, "none", templateText(5).c_str()));
    EXPECT_TRUE(none.isValid());
    // Absent settings read as 0 for the asset size and -1 for the two time types. The -1 keeps
    // "not set" apart from 0, which is a value a folder can give.
    EXPECT_EQ(none.assetWidth(), 0);
    EXPECT_EQ(none.assetHeight(), 0);
    EXPECT_EQ(none.timeFollowType(), -1);
    EXPECT_EQ(none.timeExtendType(), -1);
    // With no size at the top level, the main composition's 320 x 240 is used.
    EXPECT_EQ(none.resourceData()->width(), 320);
    // configContent() returns the text of the configuration, so member names can be found in it.
    EXPECT_NE(none.configContent().find("mod_type"), std::string::npos);

    const std::string full = templateText(
        5, ",\"size\":[100,50],\"trackanim\":{\"asset_size\":[30,20,9],\"follow_type\":2,\"time_extend\":1}");
    QKTrackAnimationPackage set(packageFolder(dir, "full", full.c_str()));
    EXPECT_TRUE(set.isValid());
    // Only the first two entries of asset_size are read, and the extra 9 does no harm.
    EXPECT_EQ(set.assetWidth(), 30);
    EXPECT_EQ(set.assetHeight(), 20);
    EXPECT_EQ(set.timeFollowType(), 2);
    EXPECT_EQ(set.timeExtendType(), 1);
    // A size at the top level wins over the 320 x 240 of the main composition.
    EXPECT_EQ(set.resourceData()->width(), 100);
    EXPECT_EQ(set.resourceData()->height(), 50);

    const std::string shortRows =
        templateText(5, ",\"size\":[100],\"trackanim\":{\"asset_size\":[30],\"follow_type\":\"2\"}");
    QKTrackAnimationPackage cut(packageFolder(dir, "short", shortRows.c_str()));
    // An array with one entry is dropped as a whole, so the width is 0 and not 30. In the same way
    // the size of [100] falls back to the composition, and the follow type given as a string
    // counts as not set.
    EXPECT_EQ(cut.assetWidth(), 0);
    EXPECT_EQ(cut.timeFollowType(), -1);
    EXPECT_EQ(cut.resourceData()->width(), 320);
}

TEST(QKPackageFolder, TextAnimationGroups) {
    TestUtil::TempDir dir;
    // Two members with similar names are in play: textanim holds the follow and extend types that
    // the package reports, and text_anim holds the text size and the animators that make up the
    // group.
    const std::string animated = templateText(
        8, ",\"duration\":50,\"textanim\":{\"follow_type\":1,\"time_extend\":3},"
           "\"text_anim\":{\"text_property\":{\"size\":64},\"animator\":[{\"name\":\"a\"},{\"name\":\"b\"}]}");
    QKTextAnimationPackage package(packageFolder(dir, "animated", animated.c_str()));
    EXPECT_TRUE(package.isValid());
    // The group is used through this pointer below, so a null has to stop the test.
    ASSERT_NE(package.animation(), nullptr);
    QKEditTextAnimatorGroup* group = package.animation();
    EXPECT_TRUE(group->isValid());
    EXPECT_EQ(group->animations().size(), 2u);
    // The group takes its name from the package description, not from its animators.
    EXPECT_EQ(group->name(), "a package");
    EXPECT_FLOAT_EQ(group->frameRate(), 25.0f);
    EXPECT_EQ(group->frame(), 50);
    // The frame count comes from the duration at the top level, 50, and 50 / 25 gives 2 seconds.
    EXPECT_DOUBLE_EQ(group->length(), 2.0);
    EXPECT_EQ(group->textSize(), 64);
    EXPECT_EQ(package.timeFollowType(), 1);
    EXPECT_EQ(package.timeExtendType(), 3);

    // No animators: the group is invalid, the package valid.
    const std::string bare = templateText(
        8, ",\"duration\":75,\"textanim\":{\"follow_type\":0},\"text_anim\":{\"text_property\":{\"size\":32}}");
    QKTextAnimationPackage empty(packageFolder(dir, "bare", bare.c_str()));
    EXPECT_TRUE(empty.isValid());
    ASSERT_NE(empty.animation(), nullptr);
    // A group needs at least one animator to be valid, but its name, frames, length and text size
    // are read all the same. Here the length is 75 / 25 = 3 seconds.
    EXPECT_FALSE(empty.animation()->isValid());
    EXPECT_TRUE(empty.animation()->animations().empty());
    EXPECT_EQ(empty.animation()->name(), "a package");
    EXPECT_EQ(empty.animation()->frame(), 75);
    EXPECT_DOUBLE_EQ(empty.animation()->length(), 3.0);
    EXPECT_EQ(empty.animation()->textSize(), 32);
    // An explicit 0 is kept as 0, while the missing time_extend gives -1.
    EXPECT_EQ(empty.timeFollowType(), 0);
    EXPECT_EQ(empty.timeExtendType(), -1);

    // An empty animator array, and fps 0.
    QKTextAnimationPackage noRate(packageFolder(
        dir, "norate", "{\"mod_type\":8,\"fps\":0,\"duration\":40,\"text_anim\":{\"animator\":[]}}"));
    ASSERT_NE(noRate.animation(), nullptr);
    EXPECT_FALSE(noRate.animation()->isValid());
    EXPECT_EQ(noRate.animation()->frame(), 40);
    // The 40 frames are kept, but a rate of 0 gives a length of 0 instead of a division by zero.
    EXPECT_DOUBLE_EQ(noRate.animation()->length(), 0.0);

    // An invalid folder builds no group.
    QKTextAnimationPackage missing(dir.file("absent"));
    // Unlike a folder with no animators, which still has a group marked invalid, an unreadable
    // folder gives a null pointer. Callers have to test for it before using the group.
    EXPECT_EQ(missing.animation(), nullptr);
    EXPECT_EQ(missing.timeFollowType(), -1);

    // A group read from a value.
    rapidjson::Document value;
    // One empty animator object is enough for a valid group, and no module type is needed when the
    // group is built straight from a value.
    value.Parse("{\"description\":\"v\",\"fps\":29.97,\"text_anim\":{\"animator\":[{}]}}");
    QKEditTextAnimatorGroup direct(value);
    EXPECT_TRUE(direct.isValid());
    EXPECT_FLOAT_EQ(direct.frameRate(), 29.97f);
    rapidjson::Document notObject;
    notObject.Parse("[1]");
    // A root that is not an object has no members to look up, so the group has to come out
    // invalid.
    EXPECT_FALSE(QKEditTextAnimatorGroup(notObject).isValid());
}
