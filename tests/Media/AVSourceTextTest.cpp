// Text sources: the user's overrides, the provider made on demand and the
// text drawn and sized by an update.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "AVSourceScene.h"
#include "Manager/RenderSettings.h"
#include "Media/AVSource.h"
#include "Text/TextDataCommon.h"
#include "Text/TextSourceProvider.h"
#include "support/FontFixtures.h"
#include "support/GLTestFixture.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;
using SourceTest::Scene;

namespace {

// The content goes into the JSON as it is, so it must hold no quote or backslash. The name is
// fixed, so a second call with the same directory replaces the first description. The temporary
// stream closes at the end of its statement, so the file is complete before its path is returned.
std::string writeDescription(const TestUtil::TempDir& dir, const std::string& content) {
    const std::string path = dir.file("text.json");
    std::ofstream(path) << R"({"text_property": {"default": ")" << content
                        << R"(", "size": 30, "font_family": "DejaVu Sans"},)"
                        << R"( "fps": 25, "duration": 10, "animator": [{"rotate": {"value": [5]}}]})";
    return path;
}

TEST(AVSourceText, UserTextDataIsOwnedAndCopied) {
    Scene scene;
    AVSource* solid = new AVSource("solid", scene.manager(), Color(), 4, 4);
    UserTextData data;
    data.setContent("hello");
    // A source made from a colour ignores text data, so the getter stays null even after a set.
    solid->setUserTextData(data);
    EXPECT_EQ(solid->getUserTextData(), nullptr);

    // No file needs to exist at this path: the overrides are kept without a provider being asked
    // for.
    AVSource* text = new AVSource("text", scene.manager(), std::string("/none/text.json"), false);
    EXPECT_EQ(text->getUserTextData(), nullptr);
    text->setUserTextData(data);
    ASSERT_NE(text->getUserTextData(), nullptr);
    EXPECT_TRUE(*text->getUserTextData() == data);
    // Changing the local data does not reach the source by itself. The second set must replace the
    // data stored by the first.
    data.setFontSize(12);
    text->setUserTextData(data);
    EXPECT_TRUE(*text->getUserTextData() == data);

    AVSource* copy = new AVSource(*text);
    ASSERT_NE(copy->getUserTextData(), nullptr);
    // Equal values behind different pointers show that the copied source holds its own data
    // instead of sharing the original's.
    EXPECT_NE(copy->getUserTextData(), text->getUserTextData());
    EXPECT_TRUE(*copy->getUserTextData() == data);
}

TEST(AVSourceText, ProviderOnDemandAnimates) {
    RenderSettings::loadFontFile(FontFixtures::dejavu("DejaVuSans.ttf"));
    TestUtil::TempDir dir("orvanta-text-source");
    const std::string path = writeDescription(dir, "Hi");
    Scene scene;
    // The source's flag is off, but a provider asked for reads the animators.
    AVSource* text = new AVSource("text", scene.manager(), path, false);
    TextSourceProvider* provider = text->getTextProvider();
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->getFilePath(), path);
    EXPECT_EQ(provider->animators().size(), 1u);
    // The second call returns the same object, so the provider is made once and then kept.
    EXPECT_EQ(text->getTextProvider(), provider);
}

class AVSourceTextGL : public TestUtil::GLTestFixture {};

TEST_F(AVSourceTextGL, UpdateDrawsAndSizesTheText) {
    RenderSettings::loadFontFile(FontFixtures::dejavu("DejaVuSans.ttf"));
    TestUtil::TempDir dir("orvanta-text-source");
    const std::string path = writeDescription(dir, "Hi");
    Scene scene;
    AVSource* text = new AVSource("text", scene.manager(), path, false);
    // The update comes before the first getTextProvider() here. Asked for first, the provider
    // would be made with its animators, as in the test above, and the check for an empty list
    // would fail.
    text->updateText(nullptr, TimeUnit(0L, 25.0));
    TextSourceProvider* provider = text->getTextProvider();
    ASSERT_NE(provider, nullptr);
    // Made with the source's flag: no animator groups.
    EXPECT_TRUE(provider->animators().empty());
    const Rect rect = provider->getTextRect();
    EXPECT_GT(rect.width, 10);
    EXPECT_EQ(text->width(false), static_cast<int>(rect.width));
    EXPECT_EQ(text->height(false), static_cast<int>(rect.height));
    EXPECT_NE(text->glTexture().id, 0u);
    // The update has taken up the pending change, so nothing is left to redraw.
    EXPECT_FALSE(provider->changed());

    // An override shows at the next update.
    UserTextData data;
    data.setContent("Hi Hi Hi");
    text->setUserTextData(data);
    text->updateText(nullptr, TimeUnit(1L, 25.0));
    // Eight characters against two: three words and two spaces take more than twice the width of
    // one word.
    EXPECT_GT(text->width(false), static_cast<int>(rect.width) * 2);
    EXPECT_EQ(provider->getTextBuilder()->getContent(), "Hi Hi Hi");
    // The blank description written next replaces the text.json this source was made from, so
    // nothing below uses this source again.
    text->forceUnload(true);

    // Without text there is no texture: 10 x 10.
    const std::string blank = writeDescription(dir, "");
    AVSource* empty = new AVSource("empty", scene.manager(), blank, false);
    empty->updateText(nullptr, TimeUnit(0L, 25.0));
    EXPECT_EQ(empty->width(false), 10);
    EXPECT_EQ(empty->height(false), 10);
    empty->forceUnload(true);
}

}  // namespace
