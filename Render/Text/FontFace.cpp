/*
 * Opens one face of a font file and keeps what callers need from its tables: names in UTF-8,
 * design metrics with y pointing down, and diagnostic bits. createFromData() runs the whole path:
 * readName() ranks the name entries and decodes the best one, and readDesignMetrics() converts the
 * metric tables. A missing character map only sets a bit and still returns 0, so success alone
 * does not mean that the face is usable.
 */
#include "Text/FontFace.h"

#include <initializer_list>

#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

namespace Orvanta {
namespace Core {

namespace {

// Mac Roman 0x80..0xFF as Unicode.
const uint16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Writes one to four bytes depending on the size of cp: U+00E9 becomes C3 A9. Surrogates are not
// checked here; callers must pass real code points.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-16 big endian; a lone surrogate becomes U+FFFD.
std::string fromUtf16BE(const FT_Byte* bytes, FT_UInt length) {
    std::string out;
    // Testing i + 1 drops an odd last byte instead of reading past the end.
    for (FT_UInt i = 0; i + 1 < length; i += 2) {
        uint32_t unit = (static_cast<uint32_t>(bytes[i]) << 8) | bytes[i + 1];
        // A high surrogate is paired only if two more bytes exist and form a low one. D83D DE00
        // gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < length) {
            uint32_t low = (static_cast<uint32_t>(bytes[i + 2]) << 8) | bytes[i + 3];
            if (low >= 0xDC00 && low < 0xE000) {
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                // Together with the loop's own step this skips all four bytes of the pair.
                i += 2;
                continue;
            }
        }
        // Only one unit is consumed, so whatever follows a lone surrogate is still decoded by
        // itself.
        appendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
    }
    return out;
}

std::string fromMacRoman(const FT_Byte* bytes, FT_UInt length) {
    std::string out;
    for (FT_UInt i = 0; i < length; ++i) {
        appendUtf8(out, bytes[i] < 0x80 ? bytes[i] : kMacRoman[bytes[i] - 0x80]);
    }
    return out;
}

// Tells whether the bytes of a name are UTF-16. readName() relies on it to choose the decoder: any
// entry that rank() accepts and this refuses is Mac Roman.
bool isUnicodeEntry(const FT_SfntName& entry) {
    if (entry.platform_id == TT_PLATFORM_MICROSOFT) {
        return entry.encoding_id == TT_MS_ID_UNICODE_CS || entry.encoding_id == TT_MS_ID_UCS_4 ||
               entry.encoding_id == TT_MS_ID_SYMBOL_CS;
    }
    return entry.platform_id == TT_PLATFORM_APPLE_UNICODE;
}

// Entry rank for one name id: lower is better; -1 when not usable.
int rank(const FT_SfntName& entry) {
    // Windows entries in other languages still beat the other platforms, so a font without a US
    // English name yields a localised one.
    if (entry.platform_id == TT_PLATFORM_MICROSOFT && isUnicodeEntry(entry)) {
        return entry.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES ? 0 : 1;
    }
    if (entry.platform_id == TT_PLATFORM_APPLE_UNICODE) {
        return 2;
    }
    if (entry.platform_id == TT_PLATFORM_MACINTOSH && entry.encoding_id == TT_MAC_ID_ROMAN &&
        entry.language_id == TT_MAC_LANGID_ENGLISH) {
        return 3;
    }
    return -1;
}

// The first of the name ids that the face has, decoded to UTF-8.
std::string readName(FT_Face face, std::initializer_list<FT_UShort> ids) {
    FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    // The order of the ids outweighs the rank of the entries: a Mac Roman entry for the first id
    // wins over a US English Windows entry for the second.
    for (FT_UShort id : ids) {
        int bestRank = -1;
        FT_SfntName best{};
        for (FT_UInt i = 0; i < count; ++i) {
            FT_SfntName entry;
            if (FT_Get_Sfnt_Name(face, i, &entry) != 0 || entry.name_id != id || entry.string_len == 0) {
                continue;
            }
            int r = rank(entry);
            // The strict comparison keeps the first of several entries with equal rank.
            if (r >= 0 && (bestRank < 0 || r < bestRank)) {
                bestRank = r;
                // Copies only the record; its string still points to memory owned by the face, so
                // it must be decoded while the face is open.
                best = entry;
            }
        }
        if (bestRank >= 0) {
            std::string text = isUnicodeEntry(best) ? fromUtf16BE(best.string, best.string_len)
                                                    : fromMacRoman(best.string, best.string_len);
            // Decoding can leave nothing, for example from a single byte of UTF-16; the next id is
            // then tried.
            if (!text.empty()) {
                return text;
            }
        }
    }
    return std::string();
}

// Each table may be absent, in which case its fields keep their default of 0. Fonts store y
// upwards, so heights are negated where the metrics count downwards.
FontDesignMetrics readDesignMetrics(FT_Face face) {
    FontDesignMetrics m;
    m.unitsPerEm = face->units_per_EM;
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto* vhea = static_cast<const TT_VertHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_VHEA));
    const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
    const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
    // FreeType marks a missing OS/2 table with version 0xFFFF, so a non-null pointer is not
    // enough.
    bool hasOs2 = os2 && os2->version != 0xFFFF;
    if (hasOs2 && (os2->fsSelection & (1 << 7))) {
        m.ascent = os2->sTypoAscender;
        // Descenders are normally stored as negative numbers: -200 becomes a descent of 200.
        m.descent = -os2->sTypoDescender;
        m.lineGap = os2->sTypoLineGap;
    } else if (hhea) {
        m.ascent = hhea->Ascender;
        m.descent = -hhea->Descender;
        m.lineGap = hhea->Line_Gap;
    }
    if (vhea && FT_HAS_VERTICAL(face)) {
        // The descender keeps its sign: vAscent - vDescent is the column pitch.
        m.vAscent = vhea->Ascender;
        m.vDescent = vhea->Descender;
    }
    if (hasOs2 && os2->version >= 2) {
        m.xHeight = os2->sxHeight;
        m.capHeight = os2->sCapHeight;
    }
    if (head) {
        m.xMin = head->xMin;
        m.xMax = head->xMax;
        // Flipping the axis swaps the two limits: a box from -200 to 900 becomes -900 to 200,
        // which keeps yMin below yMax.
        m.yMin = -head->yMax;
        m.yMax = -head->yMin;
    }
    if (post) {
        // A stored position of -100, below the baseline, becomes 100. The strikethrough runs the
        // other way: 250 above the baseline becomes -250.
        m.underlinePosition = -post->underlinePosition;
        m.underlineThickness = post->underlineThickness;
    }
    if (hasOs2) {
        m.strikethroughPosition = -os2->yStrikeoutPosition;
        m.strikethroughThickness = os2->yStrikeoutSize;
    }
    return m;
}

}  // namespace

FontFace::~FontFace() {
    reset();
}

void FontFace::reset() {
    // closeFace() needs the shared data to release the face, so mData is emptied only afterwards.
    if (mFace) {
        mData.closeFace(mFace);
        mFace = nullptr;
    }
    mData.reset();
    mFaceIndex = 0;
    mDiagFlags = 0;
    mFamilyName.clear();
    mSubfamilyName.clear();
    mPostScriptName.clear();
    mDesignMetrics = FontDesignMetrics();
}

uint32_t FontFace::createFromData(const FontData& data, uint32_t faceIndex) {
    // data must not be this object's own data(), since reset() empties that before openFace()
    // reads it.
    reset();
    FT_Face face = nullptr;
    uint32_t error = data.openFace(faceIndex, &face);
    if (error) {
        return error;
    }
    mData = data;
    mFace = face;
    mFaceIndex = faceIndex;
    mFamilyName = readName(face, {TT_NAME_ID_TYPOGRAPHIC_FAMILY, TT_NAME_ID_FONT_FAMILY});
    mSubfamilyName = readName(face, {TT_NAME_ID_TYPOGRAPHIC_SUBFAMILY, TT_NAME_ID_FONT_SUBFAMILY});
    const char* postScript = FT_Get_Postscript_Name(face);
    // FreeType returns null when the face has no PostScript name, and a std::string must not be
    // assigned from null.
    mPostScriptName = postScript ? postScript : "";
    mDesignMetrics = readDesignMetrics(face);
    // Without a cmap table FreeType can only guess characters from glyph
    // names.
    FT_ULong cmapLength = 0;
    // A null buffer with length 0 asks FreeType only for the size of the table; nothing is loaded.
    // An empty table counts as missing.
    if (FT_Load_Sfnt_Table(face, TTAG_cmap, 0, nullptr, &cmapLength) != 0 || cmapLength == 0) {
        mDiagFlags |= kDiagNoCharacterMap;
    }
    return 0;
}

uint32_t FontFace::glyphCount() const {
    // num_glyphs is signed, so a value of 0 or less is reported as 0, as is a closed face.
    return mFace && mFace->num_glyphs > 0 ? static_cast<uint32_t>(mFace->num_glyphs) : 0;
}

}  // namespace Core
}  // namespace Orvanta
