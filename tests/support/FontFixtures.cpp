/*
 * Reads and patches font files held in memory as byte strings. Tables are found through the font's
 * directory, and reads go through readU16, which throws past the end instead of returning garbage.
 * The altering functions take a font by value and return the changed copy; they overwrite fields
 * in place so that no table moves, except that collection rewrites the table offsets to suit each
 * font's new position.
 */
#include "support/FontFixtures.h"

#include <cstring>
#include <stdexcept>

#include "support/TestUtil.h"

namespace FontFixtures {

const char* const kNotoSansCjkRegular = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

std::string dejavu(const std::string& fileName) {
    return "/usr/share/fonts/truetype/dejavu/" + fileName;
}

std::vector<FcFace> fcQuery(const std::string& path) {
    auto result = TestUtil::runCommand(
        {"fc-query", "-f", "%{index}\\t%{family[0]}\\t%{style[0]}\\t%{postscriptname}\\n", path}, 60);
    std::vector<FcFace> faces;
    // A run that fails gives an empty list, not an exception.
    if (!result.exited || result.exitCode != 0) {
        return faces;
    }
    for (const std::string& line : TestUtil::splitLines(result.out)) {
        std::vector<std::string> fields;
        size_t start = 0;
        // Splits at tabs and keeps empty fields, so a face without a PostScript name still has
        // four.
        for (;;) {
            size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) {
                break;
            }
            start = tab + 1;
        }
        if (fields.size() == 4) {
            faces.push_back({std::stoi(fields[0]), fields[1], fields[2], fields[3]});
        }
    }
    return faces;
}

uint16_t readU16(const std::string& bytes, size_t at) {
    if (at + 2 > bytes.size()) {
        throw std::out_of_range("font read past the end");
    }
    // The casts matter where char is signed: in the bytes 01 F4 (500), F4 would otherwise extend
    // to a negative number and spoil the high byte.
    return static_cast<uint16_t>((static_cast<uint8_t>(bytes[at]) << 8) |
                                 static_cast<uint8_t>(bytes[at + 1]));
}

uint32_t readU32(const std::string& bytes, size_t at) {
    return (static_cast<uint32_t>(readU16(bytes, at)) << 16) | readU16(bytes, at + 2);
}

namespace {

// The bytes written must already exist; unlike readU16 this checks no range.
void writeU16(std::string& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<char>(value >> 8);
    bytes[at + 1] = static_cast<char>(value & 0xFF);
}

void writeU32(std::string& bytes, size_t at, uint32_t value) {
    writeU16(bytes, at, static_cast<uint16_t>(value >> 16));
    writeU16(bytes, at + 2, static_cast<uint16_t>(value & 0xFFFF));
}

// Offset of the directory record of the table in a single font; 0 when absent.
size_t recordOf(const std::string& bytes, uint32_t fontOffset, const char* tag) {
    // The directory holds the table count at 4 and 16-byte records from 12 on, each with tag,
    // checksum, offset and length. The third record of a font at 0 is therefore at 44, and no
    // record can be at 0, which leaves 0 free to mean absent.
    uint16_t tables = readU16(bytes, fontOffset + 4);
    for (uint16_t i = 0; i < tables; ++i) {
        size_t record = fontOffset + 12 + 16u * i;
        if (bytes.compare(record, 4, tag, 4) == 0) {
            return record;
        }
    }
    return 0;
}

}  // namespace

Sfnt::Sfnt(const std::string& bytes, uint32_t fontOffset) : mBytes(bytes), mFontOffset(fontOffset) {}

uint32_t Sfnt::tableOffset(const char* tag) const {
    size_t record = recordOf(mBytes, mFontOffset, tag);
    // The stored offset counts from the start of the file, so mFontOffset is not added, even
    // inside a collection.
    return record ? readU32(mBytes, record + 8) : 0;
}

uint16_t Sfnt::u16(const char* tag, uint32_t at) const {
    uint32_t table = tableOffset(tag);
    if (!table) {
        throw std::runtime_error(std::string("no table ") + tag);
    }
    return readU16(mBytes, table + at);
}

int16_t Sfnt::s16(const char* tag, uint32_t at) const {
    return static_cast<int16_t>(u16(tag, at));
}

std::vector<uint32_t> fontOffsets(const std::string& bytes) {
    if (bytes.compare(0, 4, "ttcf") != 0) {
        return {0};
    }
    std::vector<uint32_t> offsets;
    // After the tag and the version, the header has the font count at 8 and one 32-bit offset per
    // font from 12 on.
    uint32_t count = readU32(bytes, 8);
    for (uint32_t i = 0; i < count; ++i) {
        offsets.push_back(readU32(bytes, 12 + 4 * i));
    }
    return offsets;
}

std::string withoutNames(std::string font, const std::vector<uint16_t>& nameIds) {
    size_t record = recordOf(font, 0, "name");
    if (!record) {
        throw std::runtime_error("no name table");
    }
    uint32_t table = readU32(font, record + 8);
    uint16_t count = readU16(font, table + 2);
    for (uint16_t i = 0; i < count; ++i) {
        // Name records are 12 bytes each, after a 6-byte header, with the name id at 6 within the
        // record. The id of the second record is at table + 24.
        size_t entry = table + 6 + 12u * i;
        uint16_t id = readU16(font, entry + 6);
        for (uint16_t removed : nameIds) {
            if (id == removed) {
                // Only the id changes; the record and its text stay, so the count and all offsets
                // remain valid.
                writeU16(font, entry + 6, 0x7FFF);
            }
        }
    }
    return font;
}

std::string withRenamedTable(std::string font, const char* tag, const char* newTag) {
    size_t record = recordOf(font, 0, tag);
    if (!record) {
        throw std::runtime_error(std::string("no table ") + tag);
    }
    // Copies exactly four bytes, so newTag must have at least four characters.
    memcpy(&font[record], newTag, 4);
    return font;
}

std::string collection(const std::vector<std::string>& fonts) {
    std::string out = "ttcf";
    // The length is given because the literal begins with a zero byte and would otherwise be taken
    // as empty.
    out.append("\x00\x01\x00\x00", 4);
    out.append(4, '\0');
    writeU32(out, 8, static_cast<uint32_t>(fonts.size()));
    // Room for all offsets is made before any font is appended, since the first font starts right
    // after them.
    out.append(4 * fonts.size(), '\0');
    for (size_t i = 0; i < fonts.size(); ++i) {
        // Each font starts on a 4-byte boundary. With two fonts the first is at 20; if it is 101
        // bytes long, it ends at 121 and the second starts at 124.
        while (out.size() % 4) {
            out += '\0';
        }
        uint32_t base = static_cast<uint32_t>(out.size());
        writeU32(out, 12 + 4 * i, base);
        std::string font = fonts[i];
        // Table offsets count from the start of the collection.
        uint16_t tables = readU16(font, 4);
        for (uint16_t t = 0; t < tables; ++t) {
            size_t record = 12 + 16u * t;
            // A table at 300 in a font placed at 20 is recorded at 320.
            writeU32(font, record + 8, readU32(font, record + 8) + base);
        }
        out += font;
    }
    return out;
}

}  // namespace FontFixtures
