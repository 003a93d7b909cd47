/*
 * Loads real, foreign and damaged font files, opens their faces and sizes fonts from them,
 * checking each stage against a separate reading of the same bytes. Face counts and names are
 * compared with fontconfig, metrics and advances with the raw tables. The order is fixed: FontData
 * reads a file, FontFace takes one face of it by index, and Font takes a face and a size. A failed
 * step returns a nonzero code and leaves its object invalid, while later objects keep the data
 * alive when earlier ones are reset. Loads that could hang, and the threaded ones, run in a child
 * process with a time limit.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "Text/Font.h"
#include "Text/FontData.h"
#include "Text/FontFace.h"
#include "support/FontFixtures.h"
#include "support/TestUtil.h"
#include "TextReference.h"

using FontFixtures::FcFace;
using FontFixtures::Sfnt;
using Orvanta::Core::Font;
using Orvanta::Core::FontData;
using Orvanta::Core::FontDesignMetrics;
using Orvanta::Core::FontFace;
using Orvanta::Core::FontMetrics;
using TestUtil::TempDir;
using TextReference::tableMetrics;

namespace {

// The names test needs each of these files to load, so a file that is not installed fails that
// test instead of being skipped.
const std::vector<std::string> kDejaVuFiles = {
    "DejaVuSans.ttf",          "DejaVuSans-Bold.ttf",
    "DejaVuSans-Oblique.ttf",  "DejaVuSans-BoldOblique.ttf",
    "DejaVuSansMono.ttf",      "DejaVuSansMono-Bold.ttf",
    "DejaVuSerif.ttf",         "DejaVuSerif-Bold.ttf",
    "DejaVuSansCondensed.ttf", "DejaVuSans-ExtraLight.ttf",
    "DejaVuMathTeXGyre.ttf",
};

// A one-glyph bitmap font in BDF, a format that FreeType reads but that is
// not TrueType or OpenType.
const char* const kBdfFont =
    "STARTFONT 2.1\n"
    "FONT -misc-orvanta-medium-r-normal--8-80-75-75-c-80-iso10646-1\n"
    "SIZE 8 75 75\n"
    "FONTBOUNDINGBOX 8 8 0 0\n"
    "STARTPROPERTIES 3\n"
    "FAMILY_NAME \"Orvanta\"\n"
    "FONT_ASCENT 8\n"
    "FONT_DESCENT 0\n"
    "ENDPROPERTIES\n"
    "CHARS 1\n"
    "STARTCHAR A\n"
    "ENCODING 65\n"
    "SWIDTH 500 0\n"
    "DWIDTH 8 0\n"
    "BBX 8 8 0 0\n"
    "BITMAP\n"
    "FF\n81\n81\n81\n81\n81\n81\nFF\n"
    "ENDCHAR\n"
    "ENDFONT\n";

// Compares field by field and exactly, since both sides hold table values in design units and
// nothing has been scaled. The checks do not stop at the first mismatch, so one run shows each
// field that differs. A field added to FontDesignMetrics needs its own line here, or nothing
// compares it.
void expectSameMetrics(const FontDesignMetrics& got, const FontDesignMetrics& want, const std::string& what) {
    EXPECT_EQ(got.unitsPerEm, want.unitsPerEm) << what;
    EXPECT_EQ(got.ascent, want.ascent) << what;
    EXPECT_EQ(got.descent, want.descent) << what;
    EXPECT_EQ(got.lineGap, want.lineGap) << what;
    EXPECT_EQ(got.vAscent, want.vAscent) << what;
    EXPECT_EQ(got.vDescent, want.vDescent) << what;
    EXPECT_EQ(got.xHeight, want.xHeight) << what;
    EXPECT_EQ(got.capHeight, want.capHeight) << what;
    EXPECT_EQ(got.xMin, want.xMin) << what;
    EXPECT_EQ(got.yMin, want.yMin) << what;
    EXPECT_EQ(got.xMax, want.xMax) << what;
    EXPECT_EQ(got.yMax, want.yMax) << what;
    EXPECT_EQ(got.underlinePosition, want.underlinePosition) << what;
    EXPECT_EQ(got.underlineThickness, want.underlineThickness) << what;
    EXPECT_EQ(got.strikethroughPosition, want.strikethroughPosition) << what;
    EXPECT_EQ(got.strikethroughThickness, want.strikethroughThickness) << what;
}

}  // namespace

TEST(FontData, FaceCountOfSingleFontsAndCollections) {
    std::vector<std::string> files = {FontFixtures::dejavu("DejaVuSans.ttf"),
                                      FontFixtures::dejavu("DejaVuSerif-Bold.ttf"),
                                      FontFixtures::kNotoSansCjkRegular};
    for (const std::string& path : files) {
        FontData data;
        // Stops the test on failure, because the checks after it read from the loaded data.
        ASSERT_EQ(data.createFromFile(path), 0u) << path;
        EXPECT_TRUE(data.isValid());
        EXPECT_EQ(data.path(), path);
        EXPECT_EQ(data.faceCount(), FontFixtures::fcQuery(path).size()) << path;
        // A second count, taken from the font offsets in the file's bytes, so the result does not
        // rest on fontconfig alone.
        EXPECT_EQ(data.faceCount(), FontFixtures::fontOffsets(TestUtil::readFile(path)).size()) << path;
    }
    // Makes sure the collection really holds several faces; otherwise the loop would have covered
    // single fonts only. The thread test relies on the same ten when it picks indices from 0 to 9.
    EXPECT_EQ(FontFixtures::fcQuery(FontFixtures::kNotoSansCjkRegular).size(), 10u);
}

TEST(FontData, RefusesWhatIsNotTrueTypeOrOpenType) {
    TempDir dir;
    std::string bdf = dir.file("bitmap.bdf");
    ASSERT_TRUE(TestUtil::writeFile(bdf, kBdfFont));
    // fontconfig reads it as a font.
    ASSERT_EQ(FontFixtures::fcQuery(bdf).size(), 1u);
    // Plain text under a .ttf name: the content decides, not the extension.
    std::string text = dir.file("notes.ttf");
    ASSERT_TRUE(TestUtil::writeFile(text, "not a font at all\n"));
    std::string empty = dir.file("empty.ttf");
    ASSERT_TRUE(TestUtil::writeFile(empty, ""));
    // The first 64 bytes hold the 12-byte header, three table records of 16 bytes and 4 bytes of a
    // fourth. The file starts like a font, but the tables its header announces are absent.
    std::string truncated = dir.file("truncated.ttf");
    ASSERT_TRUE(TestUtil::writeFile(
        truncated, TestUtil::readFile(FontFixtures::dejavu("DejaVuSans.ttf")).substr(0, 64)));

    // 0 accepts any error: FreeType's own code for data it cannot read.
    struct Case {
        std::string path;
        uint32_t error;
    };
    // Code 1 covers paths that give no regular file, here a missing one and a directory. Code 2 is
    // for a font that can be read but has a format that is not accepted.
    const Case cases[] = {
        {dir.file("missing.ttf"), 1}, {dir.path(), 1}, {bdf, 2}, {text, 0}, {empty, 0}, {truncated, 0},
    };
    for (const Case& c : cases) {
        FontData data;
        uint32_t error = data.createFromFile(c.path);
        if (c.error) {
            EXPECT_EQ(error, c.error) << c.path;
        } else {
            EXPECT_NE(error, 0u) << c.path;
        }
        // Whatever the reason for the refusal, the object must end up invalid and without faces.
        EXPECT_FALSE(data.isValid()) << c.path;
        EXPECT_EQ(data.faceCount(), 0u) << c.path;
    }
}

TEST(FontData, ReadsRegularFilesOnly) {
    TempDir dir;
    std::string fifo = dir.file("font.ttf");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading would wait for a writer; /dev/zero never
    // ends.
    auto result = TestUtil::runInChild(
        [&] {
            // Checks inside the child would not reach the parent's test result, so the child
            // reports through its exit code. Each path must be refused with code 1, as a missing
            // file is, and before any read that could block or run on.
            for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/null")}) {
                FontData data;
                if (data.createFromFile(path) != 1 || data.isValid()) {
                    return 1;
                }
            }
            return 0;
        },
        30);
    // Three separate checks, to tell a hang from a crash and a crash from a wrong return code.
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0);
}

TEST(FontFace, NamesAgreeWithFcQuery) {
    std::vector<std::string> files;
    for (const std::string& name : kDejaVuFiles) {
        files.push_back(FontFixtures::dejavu(name));
    }
    files.push_back(FontFixtures::kNotoSansCjkRegular);
    for (const std::string& path : files) {
        std::vector<FcFace> want = FontFixtures::fcQuery(path);
        // An empty list would let the loop over the faces pass without checking anything.
        ASSERT_FALSE(want.empty()) << path;
        FontData data;
        ASSERT_EQ(data.createFromFile(path), 0u) << path;
        ASSERT_EQ(data.faceCount(), want.size()) << path;
        // Opens the index that fontconfig reports with each entry, not the entry's place in the
        // list, so names are compared for the same face of a collection.
        for (const FcFace& fc : want) {
            FontFace face;
            ASSERT_EQ(face.createFromData(data, static_cast<uint32_t>(fc.index)), 0u) << path;
            EXPECT_TRUE(face.isUsable()) << path;
            // A healthy font raises no diagnostic; the flags are for faces that open but lack
            // something.
            EXPECT_EQ(face.diagFlags(), 0u) << path;
            EXPECT_EQ(face.faceIndex(), static_cast<uint32_t>(fc.index));
            EXPECT_EQ(face.familyName(), fc.family) << path << " #" << fc.index;
            EXPECT_EQ(face.subfamilyName(), fc.style) << path << " #" << fc.index;
            EXPECT_EQ(face.postScriptName(), fc.postScript) << path << " #" << fc.index;
            EXPECT_GT(face.glyphCount(), 0u);
        }
    }
}

TEST(FontFace, DesignMetricsAreTheTableValues) {
    struct Case {
        std::string path;
        uint32_t index;
        bool vertical;
    };
    // Index 7 reaches a later face of the collection, whose table directory starts at another
    // offset than face 0. The two DejaVu fonts cover the case without vertical metrics.
    const Case cases[] = {
        {FontFixtures::dejavu("DejaVuSans.ttf"), 0, false},
        {FontFixtures::dejavu("DejaVuSerif-Bold.ttf"), 0, false},
        {FontFixtures::kNotoSansCjkRegular, 0, true},
        {FontFixtures::kNotoSansCjkRegular, 7, true},
    };
    for (const Case& c : cases) {
        std::string bytes = TestUtil::readFile(c.path);
        FontFixtures::Sfnt font(bytes, FontFixtures::fontOffsets(bytes).at(c.index));
        // Confirms that the file has, or lacks, a vhea table as the case says. Without this a
        // changed font file could quietly drop one of the two branches from the test.
        ASSERT_EQ(font.has("vhea"), c.vertical) << c.path;
        FontData data;
        ASSERT_EQ(data.createFromFile(c.path), 0u);
        FontFace face;
        ASSERT_EQ(face.createFromData(data, c.index), 0u);
        expectSameMetrics(face.designMetrics(),
                          tableMetrics(bytes, FontFixtures::fontOffsets(bytes)[c.index]),
                          c.path + " #" + std::to_string(c.index));
        if (c.vertical) {
            // vhea's descender keeps its sign: the column pitch is one em.
            EXPECT_EQ(face.designMetrics().vAscent - face.designMetrics().vDescent, 1000);
        }
    }
}

TEST(FontFace, WrongIndexAndMissingCharacterMap) {
    std::string path = FontFixtures::dejavu("DejaVuSans.ttf");
    FontData data;
    ASSERT_EQ(data.createFromFile(path), 0u);
    FontFace face;
    // The file holds a single face, so 0 is its only valid index.
    EXPECT_NE(face.createFromData(data, 1), 0u);
    EXPECT_FALSE(face.isValid());
    EXPECT_FALSE(face.isUsable());
    FontData empty;
    // Data that was never loaded gives an error too, and the face stays invalid.
    EXPECT_NE(face.createFromData(empty, 0), 0u);
    EXPECT_FALSE(face.isValid());

    TempDir dir;
    // Renaming the table's tag leaves the rest of the file intact: it still loads, but no table
    // answers to cmap any more.
    std::string noCmap = dir.file("nocmap.ttf");
    ASSERT_TRUE(TestUtil::writeFile(
        noCmap, FontFixtures::withRenamedTable(TestUtil::readFile(path), "cmap", "xmap")));
    FontData damaged;
    ASSERT_EQ(damaged.createFromFile(noCmap), 0u);
    // Reuses the face object that failed twice above. Valid and usable part ways here: the face
    // opens and its names can be read, but without a character map it is not usable for text.
    ASSERT_EQ(face.createFromData(damaged, 0), 0u);
    EXPECT_TRUE(face.isValid());
    EXPECT_FALSE(face.isUsable());
    EXPECT_EQ(face.diagFlags(), FontFace::kDiagNoCharacterMap);
    EXPECT_EQ(face.familyName(), "DejaVu Sans");
    EXPECT_EQ(face.subfamilyName(), "Book");
}

// Data, face and font share ownership of the file's bytes, so they can be released in any order.
TEST(FontFace, FacesAndFontsKeepTheDataAlive) {
    FontFace face;
    Font font;
    {
        FontData data;
        ASSERT_EQ(data.createFromFile(FontFixtures::kNotoSansCjkRegular), 0u);
        ASSERT_EQ(face.createFromData(data, 2), 0u);
        ASSERT_EQ(font.createFromFace(face, 32), 0u);
        // Drops this handle's share while the face and the font still need the bytes; the end of
        // the block then destroys the handle itself.
        data.reset();
    }
    EXPECT_EQ(face.postScriptName(), "NotoSansCJKsc-Regular");
    FontFace again;
    // The data taken back from the face is complete: it opens a different face of the collection,
    // not just the one in use.
    ASSERT_EQ(again.createFromData(face.data(), 4), 0u);
    EXPECT_EQ(again.postScriptName(), "NotoSansCJKhk-Regular");
    // Now the font is left without the face it was made from.
    face.reset();
    EXPECT_FALSE(face.isValid());
    EXPECT_EQ(face.familyName(), "");
    ASSERT_TRUE(font.isValid());
    EXPECT_EQ(font.faceIndex(), 2u);
    // Loading a glyph reads the font's tables, so it would fail or touch freed memory if the font
    // had not kept the data. FreeType returns 0 on success.
    EXPECT_EQ(FT_Load_Char(font.ftFace(), 0x4E2D, FT_LOAD_NO_BITMAP), 0);
}

TEST(Font, MetricsAreDesignMetricsTimesScale) {
    std::string path = FontFixtures::dejavu("DejaVuSans.ttf");
    std::string bytes = TestUtil::readFile(path);
    FontDesignMetrics design = tableMetrics(bytes, 0);
    FontData data;
    ASSERT_EQ(data.createFromFile(path), 0u);
    FontFace face;
    ASSERT_EQ(face.createFromData(data, 0), 0u);
    for (float size : {12.0f, 20.5f, 64.0f, 300.0f}) {
        Font font;
        ASSERT_EQ(font.createFromFace(face, size), 0u) << size;
        // The scale turns design units into pixels: for an em of 2048 units, size 64 gives 64 /
        // 2048 = 0.03125, so 1000 units become 31.25 pixels.
        const float s = size / static_cast<float>(design.unitsPerEm);
        const FontMetrics& m = font.metrics();
        EXPECT_FLOAT_EQ(font.scale(), s);
        EXPECT_FLOAT_EQ(m.size, size);
        EXPECT_FLOAT_EQ(m.ascent, design.ascent * s);
        EXPECT_FLOAT_EQ(m.descent, design.descent * s);
        EXPECT_FLOAT_EQ(m.lineGap, design.lineGap * s);
        EXPECT_FLOAT_EQ(m.xHeight, design.xHeight * s);
        EXPECT_FLOAT_EQ(m.capHeight, design.capHeight * s);
        EXPECT_FLOAT_EQ(m.yMax, design.yMax * s);
        EXPECT_FLOAT_EQ(m.underlinePosition, design.underlinePosition * s);
        // FreeType keeps pixels per em as a whole number, so size 20.5 is stored as 21. The
        // metrics above still use the unrounded 20.5.
        EXPECT_EQ(font.ftFace()->size->metrics.x_ppem, static_cast<FT_UShort>(std::lround(size)));
    }
    Font font;
    // Refused sizes: zero, negative, not a number, infinite, and 70000, which is more than the 16
    // bits of x_ppem can hold. A refusal leaves no HarfBuzz font behind.
    for (float size : {0.0f, -3.0f, NAN, INFINITY, 70000.0f}) {
        EXPECT_NE(font.createFromFace(face, size), 0u) << size;
        EXPECT_FALSE(font.isValid());
        EXPECT_EQ(font.hbFont(), nullptr);
    }
    // A face that was never created is refused even with a good size.
    FontFace none;
    EXPECT_NE(font.createFromFace(none, 12), 0u);
}

TEST(Font, HarfBuzzAdvancesAreTheHmtxAdvances) {
    std::string path = FontFixtures::dejavu("DejaVuSans.ttf");
    std::string bytes = TestUtil::readFile(path);
    FontFixtures::Sfnt tables(bytes, 0);
    // Offset 18 of head holds the units per em. Offset 34 of hhea holds the number of full records
    // in hmtx.
    const int unitsPerEm = tables.u16("head", 18);
    const uint16_t longMetrics = tables.u16("hhea", 34);
    FontData data;
    ASSERT_EQ(data.createFromFile(path), 0u);
    FontFace face;
    ASSERT_EQ(face.createFromData(data, 0), 0u);
    const float size = 40;
    Font font;
    ASSERT_EQ(font.createFromFace(face, size), 0u);

    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, "AVaW", -1, 0, -1);
    // Shaping needs a direction, a script and a language, which are derived here from the text
    // itself.
    hb_buffer_guess_segment_properties(buffer);
    // Kerning would move pairs such as AV closer together, and the advances would no longer equal
    // those in hmtx. The range from 0 to the largest unsigned value covers the whole buffer.
    hb_feature_t noKerning = {HB_TAG('k', 'e', 'r', 'n'), 0, 0, static_cast<unsigned>(-1)};
    hb_shape(font.hbFont(), buffer, &noKerning, 1);
    unsigned count = 0;
    hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    // One glyph per letter is needed below, where the same index is used for the glyph and for its
    // character.
    ASSERT_EQ(count, 4u);
    const char* text = "AVaW";
    for (unsigned i = 0; i < count; ++i) {
        uint32_t glyph = infos[i].codepoint;
        EXPECT_EQ(glyph, FT_Get_Char_Index(font.ftFace(), static_cast<FT_ULong>(text[i])));
        // A full record takes 4 bytes, the advance first. Glyphs past the last full record share
        // its advance, hence the limit of longMetrics - 1.
        uint16_t advance = tables.u16("hmtx", 4 * std::min<uint32_t>(glyph, longMetrics - 1u));
        // HarfBuzz positions count 64ths of a pixel here. An advance of 1024 units at size 40 in a
        // 2048-unit em gives 1024 * 40 * 64 / 2048 = 1280, which is 20 pixels. The tolerance of 1
        // allows for rounding to a whole 64th.
        double want = advance * size * 64.0 / unitsPerEm;
        EXPECT_NEAR(positions[i].x_advance, want, 1.0) << text[i];
    }
    hb_buffer_destroy(buffer);
}

// Four threads open faces and fonts from one shared FontData without a lock of their own, which
// needs creation from shared data to be thread-safe. Exit code 2 means the file did not load, 1
// that a thread failed.
TEST(FontLayerTsan, FacesAndFontsFromOneDataOnManyThreads) {
    auto result = TestUtil::runInChild(
        [] {
            FontData data;
            if (data.createFromFile(FontFixtures::kNotoSansCjkRegular) != 0) {
                return 2;
            }
            // One slot per thread, sized before the threads start, so the counters need no lock
            // and the vector never moves.
            std::vector<int> failures(4, 0);
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t) {
                threads.emplace_back([&data, &failures, t] {
                    for (int i = 0; i < 6; ++i) {
                        FontFace face;
                        Font font;
                        // Neighbouring threads overlap: thread 0 takes faces 0 to 5 and thread 3
                        // takes 3 to 8. The same face is therefore opened by several threads as
                        // well as different ones.
                        uint32_t index = static_cast<uint32_t>((t + i) % 10);
                        if (face.createFromData(data, index) != 0 || face.postScriptName().empty() ||
                            font.createFromFace(face, 10.0f + i) != 0) {
                            ++failures[t];
                        }
                    }
                });
            }
            // The counters may be read only after each thread has been joined.
            for (auto& thread : threads) {
                thread.join();
            }
            for (int f : failures) {
                if (f) {
                    return 1;
                }
            }
            return 0;
        },
        120);
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
}
