/*
 * Supplies the template tests with two config texts, one of type 1 and one of type 2, and with a
 * template folder on disk. The folder lies inside a temporary directory and starts with empty
 * "assets" and "datas" subfolders, into which tests write what they need. Failures to create or
 * write are reported as non-fatal test failures.
 */
#include "TemplateFixtures.h"

#include <gtest/gtest.h>

#include "TemplateTestUtil.h"

namespace TemplateTest {

// Mixes regular entries with odd ones: a bare 7 among the assets, a size with one number, fps as a
// string. Main stands second in "comps", and its layers have indices 0 to 6, so parent 7 matches
// none, while "keep" matches a uuid.
const char* const kNormalConfig = R"json({
  "version": "1.5.0",
  "ui_version": "2.1",
  "type": 1,
  "mod_type": 3,
  "description": "demo template",
  "fps": 25,
  "main": "Main",
  "settings": {"attr": 1},
  "assets": [
    {"key": "img_0", "name": "photo.png", "type": 1, "size": [100, 50], "num": 1, "fps": 29.97,
     "ui": {"w": 1}, "ui_key": "photo", "ui_extra": "{\"crop\":1}", "preset": ["p1.png", 3, "p2.png"]},
    {"key": "comp_1", "name": "Sub", "type": 3, "size": [10]},
    {"key": "txt_0", "name": "title", "type": 6, "text_anim": "title.json", "ui": {}, "ui_key": "title"},
    {"key": "solid", "type": 4, "ui": true, "ui_key": "photo", "fps": "30"},
    7
  ],
  "comps": [
    {"name": "Sub", "size": [10, 10], "duration": 5, "layers": []},
    {"name": "Main", "size": [1920, 1080], "bg": "#FF102030", "duration": 125,
     "layers": [
       {"source": "img_0", "parent": 1},
       {"source": "comp_1", "uuid": "keep"},
       {"source": ""},
       {"source": "txt_0", "parent": -1},
       {"parent": 7, "uuid": 42},
       {"parent": "keep"},
       {"parent": 0}
     ]}
  ],
  "sticker": {"absolute": false, "anchor": 3, "position": [10.5, 20.25], "start_time": 5, "end_time": 50,
              "loop_num": 2, "loop": true, "interval": 4, "loop_type": 2},
  "camera": {"filling": 1, "loop_type": 0, "start_time": 3, "end_time": 90, "loop_num": 4, "loop": true,
             "interval": 6, "camera_Key": "cam_src"}
})json";

// Entrance is a plain string but exit an object, and the offsets come both as a number and as an
// object.
const char* const kDynamicConfig = R"json({
  "type": 2,
  "version": "2.1.0",
  "size": [720, 1280],
  "fps": 30,
  "bg": "#000000",
  "expand": 2,
  "main": "Root",
  "settings": {"attr": 3},
  "assets": [{"key": "v0", "name": "clip.mp4", "type": 1, "ui": {}}],
  "comps": [{"name": "Ignored", "layers": [{"source": "v0"}]}],
  "sources": [{"name": "Src", "layers": [{"source": "v0"}]}],
  "segments": [{"name": "Seg1", "layers": [{"source": "Src", "parent": 0}]}, {"name": "Seg2"}],
  "others": [{"name": "Other"}],
  "entrance": "Intro",
  "exit": {"name": "Outro", "layers": [{"source": "v0"}]},
  "foreground": {"name": "Fg"},
  "offsets": {"Seg1": -10, "Seg2": {"time": 5, "style": 2}}
})json";

// The path is built from mDir, so mDir must be declared before mFolder in the class.
TemplateFolder::TemplateFolder() : mFolder(mDir.path() + "/tpl") {
    EXPECT_TRUE(makeDir(mFolder));
    EXPECT_TRUE(makeDir(mFolder + "/assets"));
    EXPECT_TRUE(makeDir(mFolder + "/datas"));
}

// Does not create folders, so a name may only lead into one that exists already.
void TemplateFolder::write(const std::string& name, const std::string& data) const {
    EXPECT_TRUE(TestUtil::writeFile(file(name), data)) << name;
}

}  // namespace TemplateTest
