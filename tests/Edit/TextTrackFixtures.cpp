/*
 * Writes small text packages as JSON folders, runs an edit for text tracks and measures the pixels
 * it draws. The package builders return a folder path and put their arguments into the JSON
 * unescaped, so names and colours must not contain quotes or backslashes. In the fixture, addText
 * places a track in the edit, drawAt renders a moment of it, and litBox and maxAlpha reduce RGBA
 * pixels to numbers a test can compare.
 */
#include "TextTrackFixtures.h"

#include <sys/stat.h>

#include <algorithm>

#include "Manager/RenderManager.h"
#include "Manager/RenderSettings.h"
#include "support/FontFixtures.h"
#include "QKDNTrackGroup.h"

namespace TextFixtures {

using namespace QKEdit;
using Orvanta::Core::RenderSettings;

// A pixel counts as lit when its brightest colour channel is above the threshold; alpha is
// ignored. The box starts inside out, so with no lit pixel x0 and y0 stay at the width and height.
// The far edges are inclusive, and width must not be zero.
Box litBox(const std::vector<uint8_t>& rgba, int width, int threshold) {
    Box box;
    box.x0 = width;
    box.y0 = static_cast<int>(rgba.size() / 4 / static_cast<size_t>(width));
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        if (std::max({rgba[i], rgba[i + 1], rgba[i + 2]}) <= threshold) {
            continue;
        }
        // At width 64, byte 520 is pixel 130, which is column 2 of row 2.
        const int x = static_cast<int>(i / 4) % width;
        const int y = static_cast<int>(i / 4) / width;
        box.x0 = std::min(box.x0, x);
        box.y0 = std::min(box.y0, y);
        box.x1 = std::max(box.x1, x);
        box.y1 = std::max(box.y1, y);
    }
    return box;
}

int maxAlpha(const std::vector<uint8_t>& rgba) {
    int best = 0;
    for (size_t i = 3; i < rgba.size(); i += 4) {
        best = std::max(best, static_cast<int>(rgba[i]));
    }
    return best;
}

// Lays a solid box and a text layer over the same frames. Without withTextSource only the bubble
// entry is left out; the text asset and its layer remain.
std::string bubblePackage(const TestUtil::TempDir& dir, const std::string& name, const std::string& colour,
                          int width, int height, int bx, int by, int bw, int bh, int fontSize, int frames,
                          bool withTextSource) {
    const std::string folder = dir.file(name);
    mkdir(folder.c_str(), 0755);
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    const std::string f = std::to_string(frames);
    // The box has equal anchor and position, both halved with the same integer division, so it
    // stays in place for odd sizes too.
    const std::string config =
        "{\"mod_type\":6,\"uuid\":\"bubble-" + name + "\",\"type\":1,\"fps\":30,\"main\":\"main\"," +
        (withTextSource ? "\"bubble\":{\"text_source\":\"txt\"}," : "") +
        "\"assets\":[{\"type\":4,\"key\":\"box\",\"name\":\"" + colour + "\",\"size\":[" + w + "," + h +
        "]},{\"type\":6,\"key\":\"txt\",\"text_anim\":\"txt.json\",\"size\":[" + w + "," + h +
        "]}],\"comps\":[{\"name\":\"main\",\"fps\":30,\"size\":[" + w + "," + h + "],\"duration\":" + f +
        ",\"layers\":[{\"type\":1,\"uuid\":\"box\",\"source\":\"box\",\"range\":[0," + f +
        "],\"transform\":{\"a\":[" + std::to_string(width / 2) + "," + std::to_string(height / 2) +
        ",0],\"p\":[" + std::to_string(width / 2) + "," + std::to_string(height / 2) +
        ",0]}},{\"type\":1,\"uuid\":\"txt\",\"source\":\"txt\",\"range\":[0," + f +
        "],\"transform\":{\"a\":[0,0,0],\"p\":[0,0,0]}}]}]}";
    TestUtil::writeFile(folder + "/config.json", config);
    const std::string text = "{\"text_property\":{\"default\":\"Text\",\"size\":" + std::to_string(fontSize) +
                             ",\"font_family\":\"DejaVu Sans\",\"fill\":\"#FFFFFFFF\",\"box_text\":1,"
                             "\"bound\":[" +
                             std::to_string(bx) + "," + std::to_string(by) + "," + std::to_string(bw) + "," +
                             std::to_string(bh) + "]}}";
    mkdir((folder + "/datas").c_str(), 0755);
    TestUtil::writeFile(folder + "/datas/txt.json", text);
    return folder;
}

// Writes frames + 1 opacity values rising from 0 to 100; 4 frames give 0, 25, 50, 75 and 100.
// Frames must be above zero because it is the divisor. The extra text lands directly after the
// text_anim object, so it has to begin with a comma if not empty.
std::string fadePackage(const TestUtil::TempDir& dir, const std::string& name, int frames, int fps,
                        const std::string& extra) {
    const std::string folder = dir.file(name);
    mkdir(folder.c_str(), 0755);
    std::string values;
    for (int i = 0; i <= frames; ++i) {
        values += (i ? "," : "") + std::to_string(100.0 * i / frames);
    }
    const std::string config =
        "{\"mod_type\":8,\"uuid\":\"anim-" + name + "\",\"fps\":" + std::to_string(fps) +
        ",\"duration\":" + std::to_string(frames) + ",\"main\":\"main\"," +
        "\"comps\":[{\"name\":\"main\",\"size\":[100,100],\"duration\":" + std::to_string(frames) +
        "}],\"text_anim\":{\"animator\":[{\"opacity\":{\"index\":0,\"value\":[" + values + "]}}]}" + extra +
        "}";
    TestUtil::writeFile(folder + "/config.json", config);
    return folder;
}

// The default font is shared by the whole process, so the old one is kept for TearDown. The test
// font is set before the edit exists, so nothing in the edit can pick up the old one.
void TextTrackTest::SetUp() {
    GLTestFixture::SetUp();
    mDefaultFont = RenderSettings::getDefaultFont();
    RenderSettings::setDefaultFont(FontFixtures::dejavu("DejaVuSans.ttf"));
    mEdit = std::make_unique<QKDNEditManager>(QKDNOptions(kW, kH, 30), true, 0, -1);
    mInternal = mEdit->internal();
    mInternal->setDuration(20);
}

// The edit goes first, while the test font and the GL setup are still there.
void TextTrackTest::TearDown() {
    mEdit.reset();
    RenderSettings::setDefaultFont(mDefaultFont);
    GLTestFixture::TearDown();
}

// The error starts at -1, so a call that never writes it fails the check. Each text gets a group
// of its own. The check does not stop the test, so callers can still receive null.
QKTextTrackImpl* TextTrackTest::addText(const std::string& content, double duration) {
    QKDN_ERROR_CODE error = -1;
    auto* track = dynamic_cast<QKTextTrackImpl*>(mInternal->createTextTrack(duration, &error));
    EXPECT_EQ(error, 0);
    if (track) {
        track->setContent(content);
        mInternal->addGroupAtIndex(-1)->addTrack(track, 0);
    }
    return track;
}

// Reads the renderer's own texture after the draw, so it needs no beginReadContent and
// endReadContent pair.
std::vector<uint8_t> TextTrackTest::drawAt(double seconds) {
    mEdit->setCurrentTime(seconds);
    mEdit->draw();
    return TestUtil::readTextureRGBA(mInternal->render()->readTexture(), kW, kH);
}

}  // namespace TextFixtures

namespace TextFixtures {

// The flag is written as a bare JSON true or false, and the width as a number with six decimals.
std::string stylePackage(const TestUtil::TempDir& dir, const std::string& name, const std::string& fill,
                         const std::string& stroke, double width, bool strokeOverFill) {
    const std::string folder = dir.file(name);
    mkdir(folder.c_str(), 0755);
    TestUtil::writeFile(folder + "/config.json",
                        "{\"mod_type\":7,\"uuid\":\"style-" + name +
                            "\",\"fps\":25,\"main\":\"main\",\"comps\":[{\"name\":\"main\",\"size\":[10,10],"
                            "\"duration\":25}],\"style\":{\"fill\":\"" +
                            fill + "\",\"stroke\":\"" + stroke + "\",\"width\":" + std::to_string(width) +
                            ",\"strokeOverFill\":" + (strokeOverFill ? "true" : "false") + "}}");
    return folder;
}

}  // namespace TextFixtures
