// The text tool of draw-text mode 0: draws every entry of a text list into
// the PNG its "output" names, with the engine's text builder.
//
//   Inkveld <font_list.json> <text_list.json>
//
// font_list.json: {"default": "<font file>", "fonts": {"<name>": "<font file>", ...}}.
// An entry's "ui"."font" picks the font of that name, else the default
// one. Relative font files lie in the folder of font_list.json.
// text_list.json: an array of text configurations, each with "output" and
// its "ui" description ("default" is the text).
//
// Exit status: 0 when every entry was written, 1 when one was not, 2 when a
// list cannot be read.
#include <cstdio>
#include <map>
#include <string>

#include <rapidjson/document.h>

#include "Template/JsonRead.h"
#include "Text/TextBuilder.h"

using namespace Orvanta::Core;

namespace {

bool readJson(const char* path, rapidjson::Document& doc) {
    std::string text;
    if (!readJsonText(path, text)) {
        std::fprintf(stderr, "Inkveld: cannot read %s\n", path);
        return false;
    }
    if (!parseJsonDocument(doc, text)) {
        std::fprintf(stderr, "Inkveld: %s is not JSON\n", path);
        return false;
    }
    return true;
}

std::string stringOf(const rapidjson::Value& value) {
    return std::string(value.GetString(), value.GetStringLength());
}

struct FontList {
    std::string fallback;
    std::map<std::string, std::string> files;

    bool load(const char* path) {
        rapidjson::Document doc;
        if (!readJson(path, doc) || !doc.IsObject()) {
            return false;
        }
        std::string folder = path;
        const size_t slash = folder.rfind('/');
        folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
        auto resolved = [&folder](const rapidjson::Value& value) {
            const std::string file = stringOf(value);
            return !file.empty() && file[0] != '/' ? folder + file : file;
        };
        auto fallbackMember = doc.FindMember("default");
        if (fallbackMember != doc.MemberEnd() && fallbackMember->value.IsString()) {
            fallback = resolved(fallbackMember->value);
        }
        auto fonts = doc.FindMember("fonts");
        if (fonts != doc.MemberEnd() && fonts->value.IsObject()) {
            for (auto it = fonts->value.MemberBegin(); it != fonts->value.MemberEnd(); ++it) {
                if (it->value.IsString()) {
                    files[stringOf(it->name)] = resolved(it->value);
                }
            }
        }
        return true;
    }

    std::string fileFor(const rapidjson::Value& ui) const {
        auto font = ui.FindMember("font");
        if (font != ui.MemberEnd() && font->value.IsString()) {
            auto found = files.find(stringOf(font->value));
            if (found != files.end()) {
                return found->second;
            }
        }
        return fallback;
    }
};

// Draws one entry; false when it cannot be drawn or written.
bool drawEntry(const rapidjson::Value& entry, const FontList& fonts) {
    if (!entry.IsObject()) {
        return false;
    }
    auto output = entry.FindMember("output");
    auto ui = entry.FindMember("ui");
    if (output == entry.MemberEnd() || !output->value.IsString() || ui == entry.MemberEnd() ||
        !ui->value.IsObject()) {
        return false;
    }
    const std::string font = fonts.fileFor(ui->value);
    const std::string path = stringOf(output->value);
    if (font.empty()) {
        std::fprintf(stderr, "Inkveld: no font for %s\n", path.c_str());
        return false;
    }
    TextBuilder::ImageDataS* image = TextBuilder::drawImage(ui->value, font, nullptr, false);
    const bool saved = image && TextBuilder::saveImage(*image, path);
    TextBuilder::releaseImage(image);
    if (!saved) {
        std::fprintf(stderr, "Inkveld: %s not written\n", path.c_str());
    }
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: Inkveld <font_list.json> <text_list.json>\n");
        return 2;
    }
    FontList fonts;
    rapidjson::Document list;
    if (!fonts.load(argv[1]) || !readJson(argv[2], list) || !list.IsArray()) {
        return 2;
    }
    bool all = true;
    for (const rapidjson::Value& entry : list.GetArray()) {
        all = drawEntry(entry, fonts) && all;
    }
    return all ? 0 : 1;
}
