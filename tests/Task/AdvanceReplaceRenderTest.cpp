// The advance replaceable json that a host sets on a render task changes
// the rendered frames; input of the wrong kind leaves them as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Manager/RenderSettings.h"
#include "Task/RenderTask.h"
#include "TaskFixtures.h"
#include "support/FontFixtures.h"
#include "support/ImageUtil.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

namespace {

// The templates in this file, the crop filter and the size asserted below repeat 96 x 72 as
// literals, so a new size has to be changed in all of them.
constexpr int kWidth = 96;
constexpr int kHeight = 72;

// The 96 x 72 picture over the whole frame, in a layer with a ui key.
const char* const kTemplate = R"({"version":"2.0.0","type":1,"fps":25,"main":"Main",
  "assets":[{"type":1,"key":"photo","name":"picture.png","ui_key":"photoKey","ui":{}}],
  "comps":[{"name":"Main","size":[96,72],"duration":2,"layers":[
    {"type":1,"uuid":"photo","ui_key":"photoLayer","source":"photo","range":[0,2],
     "transform":{"a":[0,0,0],"p":[0,0,0]}}]}]})";

// Renders the template folder with the given advance json and returns the decoded frame at 0 as
// RGBA. An empty json gives the baseline. The checks inside are EXPECT because ASSERT cannot be
// used in a function that returns a value, so decoding is still tried after a failed start.
std::vector<unsigned char> render(const std::string& folder, const std::string& name,
                                  const std::string& json) {
    const std::string output = TaskTest::scratchDir() + name + ".mp4";
    RenderTask task(folder.c_str(), output.c_str(), nullptr);
    task.setUseHardwareEncoder(false);
    task.setAdvanceReplaceableJson(json);
    EXPECT_TRUE(task.start());
    EXPECT_EQ(task.error(), 0);
    return TaskTest::decodeRGBA(output, 0, kWidth, kHeight);
}

double psnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    // Frames that cannot be compared score 0, the worst match. That fails a lower bound such as
    // EXPECT_GE but meets an upper bound such as EXPECT_LT.
    if (a.size() != b.size() || a.empty()) {
        return 0;
    }
    return TestUtil::psnrRgb(a.data(), b.data(), kWidth, kHeight);
}

}  // namespace

TEST(AdvanceReplaceRender, AMediaEntryShowsTheFileCoveringTheLayer) {
    const std::string folder = TaskTest::writeTemplate("advance", kTemplate);
    const std::string square = TaskTest::scratchDir() + "square.png";
    // A diagonal gradient differs from place to place, so a wrong scale or offset shows in the
    // comparison, which a plain colour would hide.
    TestUtil::ffmpeg({"-f", "lavfi", "-i", "gradients=s=72x72:c0=red:c1=blue:x0=0:y0=0:x1=71:y1=71:seed=1",
                      "-frames:v", "1", square});
    // Cover: scaled to 96 x 96, the middle 72 rows, by the ffmpeg command.
    const std::vector<unsigned char> expected = TestUtil::filterRGBA(
        TaskTest::decodeRGBA(square, 0, 72, 72), 72, 72, "scale=96:96:flags=bilinear,crop=96:72:0:12");
    // 96 * 72 * 4 = 27648 bytes. Stops here on another size, since psnr would return 0 and the
    // EXPECT_LT below would pass without comparing anything.
    ASSERT_EQ(expected.size(), static_cast<size_t>(kWidth) * kHeight * 4);

    const std::vector<unsigned char> before = render(folder, "before", "");
    // The path goes into the JSON unescaped, so it must hold no quote or backslash. The key is the
    // layer's ui_key, not the asset's "photoKey".
    const std::string entry = R"([{"source_type":1,"main_file":")" + square +
                              R"(","ui_key":"photoLayer","attr":{"adapt_type":0}}])";
    const std::vector<unsigned char> after = render(folder, "after", entry);
    // The baseline has to be far from the expected picture, or the match after it would not show
    // that the entry had an effect.
    EXPECT_LT(psnr(before, expected), 20.0);
    EXPECT_GE(psnr(after, expected), 30.0);

    // Entries of the wrong kind, or a key nothing carries: the template's
    // picture.
    for (const std::string& json :
         {std::string("{\"source_type\":1}"), std::string("[{\"source_type\":\"1\"}]"),
          R"([{"source_type":1,"main_file":")" + square + R"(","ui_key":"../photoLayer"}])"}) {
        SCOPED_TRACE(json);
        // Compared by a high PSNR, not byte for byte, because both frames went through a lossy
        // encode. render also checks that the ignored json causes no task error.
        EXPECT_GE(psnr(render(folder, "ignored", json), before), 40.0);
    }
}

namespace {

// A text layer with the ui key "titleLayer" over a black frame.
const char* const kTextTemplate = R"({"version":"2.0.0","type":1,"fps":25,"main":"Main",
  "assets":[{"type":4,"key":"bg","name":"#FF000000","size":[96,72]},
            {"type":6,"key":"title","text_anim":"title.json","ui":{}}],
  "comps":[{"name":"Main","size":[96,72],"duration":2,"layers":[
    {"type":1,"uuid":"bg","source":"bg","range":[0,2],"transform":{"a":[48,36,0],"p":[48,36,0]}},
    {"type":1,"uuid":"title","ui_key":"titleLayer","source":"title","range":[0,2],
     "transform":{"a":[0,0,0],"p":[10,50,0]}}]}]})";

// Writes the template with its text file and returns the folder. Text and fill are pasted into the
// JSON unescaped; fill has eight digits, alpha first, so "#FFFF0000" is opaque red.
std::string textFolder(const std::string& name, const std::string& text, const std::string& fill) {
    const std::string folder = TaskTest::writeTemplate(name, kTextTemplate);
    TestUtil::runCommand({"mkdir", "-p", folder + "datas"});
    TestUtil::writeFile(folder + "datas/title.json",
                        R"({"text_property":{"default":")" + text +
                            R"(","size":30,"font_family":"DejaVu Sans","fill":")" + fill +
                            R"("},"fps":25,"duration":2})");
    return folder;
}

}  // namespace

TEST(AdvanceReplaceRender, ATextEntryIsDrawnLikeATemplateWithThatText) {
    // The font is set outside any task, so it is loaded before the first render and cleared after
    // the last, leaving none for later tests.
    RenderSettings::loadFontFile(FontFixtures::dejavu("DejaVuSans.ttf"));
    const std::vector<unsigned char> reference =
        render(textFolder("advance-text-hi", "Hi", "#FFFF0000"), "reference", "");
    const std::string folder = textFolder("advance-text", "AB", "#FFFFFFFF");
    const std::vector<unsigned char> before = render(folder, "before", "");
    // The entry gives only text and fill, so matching the reference also needs the template's size
    // and font to be kept. Its six-digit "#FF0000" must give the same red as the template's
    // "#FFFF0000".
    const std::vector<unsigned char> after =
        render(folder, "after",
               R"([{"source_type":2,"ui_key":"titleLayer","power_text":{"text":"Hi","fill":"#FF0000"}}])");
    RenderSettings::clearFonts();
    int red = 0;
    // Counts clearly red pixels. Without this, a reference with no text drawn would be a black
    // frame, and an equally black result would match it.
    for (size_t i = 0; i + 3 < reference.size(); i += 4) {
        red += reference[i] > 180 && reference[i + 1] < 80 && reference[i + 2] < 80;
    }
    EXPECT_GT(red, 30);
    EXPECT_LT(psnr(before, reference), 25.0);
    EXPECT_GE(psnr(after, reference), 35.0);
}
