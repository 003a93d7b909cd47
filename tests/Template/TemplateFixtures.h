// Template folders written by the tests.
#pragma once

#include <string>

#include "support/TestUtil.h"

namespace TemplateTest {

// A normal template: main composition "Main" of 1920 x 1080 at 25 fps and
// 125 frames, version 1.5.0 with a text asset, sticker and camera blocks.
extern const char* const kNormalConfig;

// A dynamic template (type 2) of 720 x 1280 at 30 fps.
extern const char* const kDynamicConfig;

// A template folder inside a temporary folder: "<tmp>/tpl/".
class TemplateFolder {
public:
    TemplateFolder();

    // The folder without its final "/".
    std::string path() const { return mFolder; }
    std::string file(const std::string& name) const { return mFolder + "/" + name; }
    // Writes a file of the template, creating "assets" and "datas".
    void write(const std::string& name, const std::string& data) const;
    void writeConfig(const std::string& data) const { write("config.json", data); }
    // The temporary folder that holds the template.
    const TestUtil::TempDir& outside() const { return mDir; }

private:
    TestUtil::TempDir mDir;
    std::string mFolder;
};

}  // namespace TemplateTest
