// Text images of a replace json drawn by the engine during a render: they
// go to a temporary folder of the render, which is gone afterwards, and a
// text that cannot be drawn leaves the template's picture in place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Manager/RenderSettings.h"
#include "Task/RenderTask.h"
#include "TaskFixtures.h"
#include "support/FontFixtures.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

namespace {

// A 64 x 48 frame: the caption picture (the basic example's picture) over
// the whole frame; its asset is a text drawn to an image.
const char* const kTemplate = R"({"version":"2.0.0","type":1,"fps":25,"main":"Main",
  "assets":[{"type":1,"key":"caption","name":"picture.png","size":[64,48],
             "ui":{"type":2,"default":"AB","size":30,"fill":"#FF0000","area":[0,0,64,48]}}],
  "comps":[{"name":"Main","size":[64,48],"duration":2,"layers":[
    {"type":1,"uuid":"caption","source":"caption","range":[0,2],
     "transform":{"a":[0,0,0],"p":[0,0,0]}}]}]})";

// Pixels of the first frame that are clearly red.
int redPixels(const std::vector<unsigned char>& rgba) {
    int count = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        if (rgba[i] > 180 && rgba[i + 1] < 80 && rgba[i + 2] < 80) {
            ++count;
        }
    }
    return count;
}

}  // namespace

TEST(TextImageRender, TextImagesLiveInTheRendersOwnFolderAndAFailedOneKeepsThePicture) {
    const std::string folder = TaskTest::writeTemplate("text-image", kTemplate);
    const std::string original = TaskTest::scratchDir() + "original.mp4";
    {
        RenderTask task(folder.c_str(), original.c_str(), nullptr);
        task.setUseHardwareEncoder(false);
        ASSERT_TRUE(task.start());
    }
    const std::vector<unsigned char> before = TaskTest::decodeRGBA(original, 0, 64, 48);

    const std::vector<std::string> outputs = {TaskTest::scratchDir() + "plain.mp4",
                                              TaskTest::scratchDir() + "text.mp4"};
    TestUtil::TempDir temp("orvanta-text-tmp");
    const char* saved = std::getenv("TMPDIR");
    const std::string previous = saved ? saved : "";
    setenv("TMPDIR", temp.path().c_str(), 1);
    for (bool font : {false, true}) {
        SCOPED_TRACE(font ? "default font" : "no font");
        if (font) {
            RenderSettings::setDefaultFont(FontFixtures::dejavu("DejaVuSans.ttf"));
        } else {
            RenderSettings::clearFonts();
            ASSERT_EQ(RenderSettings::getDefaultFont(), "");
        }
        const std::string& output = outputs[font ? 1 : 0];
        RenderTask task(folder.c_str(), output.c_str(), nullptr);
        task.setUseHardwareEncoder(false);
        ASSERT_TRUE(
            task.setReplaceableConfigJson(R"([{"type":2,"attr":{"text":"Hi","fill":"#FF0000"}}])", false));
        ASSERT_TRUE(task.start());
        EXPECT_EQ(task.error(), 0);
        // Nothing is left behind, and nothing went into the template.
        EXPECT_TRUE(TestUtil::filesIn(temp.path()).empty());
        EXPECT_EQ(TestUtil::filesIn(folder + "assets").size(), 2u);
        const std::vector<unsigned char> frame = TaskTest::decodeRGBA(output, 0, 64, 48);
        if (font) {
            EXPECT_GT(redPixels(frame), 30);
        } else {
            EXPECT_EQ(frame, before);
        }
    }
    if (saved) {
        setenv("TMPDIR", previous.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    RenderSettings::clearFonts();
}
