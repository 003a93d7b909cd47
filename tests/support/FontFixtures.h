// Font fixtures of the text and font registry tests: the installed DejaVu
// and Noto CJK files, fc-query's view of a file, raw reads of TrueType
// tables, and altered copies of a font (names or a table removed, fonts
// joined into a collection).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace FontFixtures {

// Installed by scripts/setup.sh (fonts-dejavu-core, fonts-noto-cjk).
std::string dejavu(const std::string& fileName);
extern const char* const kNotoSansCjkRegular;  // a collection of 10 faces

// One face as fc-query reports it: the first family and style and the
// PostScript name.
struct FcFace {
    int index = 0;
    std::string family;
    std::string style;
    std::string postScript;
};
std::vector<FcFace> fcQuery(const std::string& path);

// Big-endian reads of one font of a file, by table tag.
class Sfnt {
public:
    // Keeps a reference to bytes. fontOffset: where the font's table
    // directory starts in the file.
    Sfnt(const std::string& bytes, uint32_t fontOffset);
    bool has(const char* tag) const { return tableOffset(tag) != 0; }
    // Offset of the table in the file; 0 when absent.
    uint32_t tableOffset(const char* tag) const;
    uint16_t u16(const char* tag, uint32_t at) const;
    int16_t s16(const char* tag, uint32_t at) const;

private:
    const std::string& mBytes;
    uint32_t mFontOffset;
};

uint16_t readU16(const std::string& bytes, size_t at);
uint32_t readU32(const std::string& bytes, size_t at);
// Where each font's table directory starts: {0} for a single font, the
// offsets of the header of a collection.
std::vector<uint32_t> fontOffsets(const std::string& bytes);

// A single font whose name records with these ids are given an unused id.
std::string withoutNames(std::string font, const std::vector<uint16_t>& nameIds);
// A single font whose table tag is changed, so the table is not found.
std::string withRenamedTable(std::string font, const char* tag, const char* newTag);
// Single fonts joined into one collection, in order.
std::string collection(const std::vector<std::string>& fonts);

}  // namespace FontFixtures
