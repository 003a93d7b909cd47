/*
 * Tests the settings, content limit, colour conversion and font handling of TextBuilder. Text and
 * a font file go into a builder; a rendering call then finds a face in that file, unless the
 * builder already keeps one, and returns a pixel buffer the caller has to release. The cache mode
 * decides when the face is loaded and whether it outlives the rendering. Font tests use a real
 * collection, damaged fonts made in a temporary directory and paths that are no regular file.
 * Error lines are compared too, so the number of load attempts matters as much as their result.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Template/TemplateLimits.h"
#include "Text/TextBuilder.h"
#include "support/FontFixtures.h"
#include "support/TestUtil.h"
#include "TextReference.h"

using FontFixtures::dejavu;
using Orvanta::Core::FontFace;
using Orvanta::Core::TemplateLimits;
using Orvanta::Core::TextBuilder;
using TestUtil::TempDir;
using Messages = std::vector<std::string>;

namespace {

const std::string kNoto = FontFixtures::kNotoSansCjkRegular;

}  // namespace

TEST(TextBuilderSettings, DefaultsAndCopies) {
    TextBuilder b(TextBuilder::KeepFace);
    EXPECT_EQ(b.getFontCacheMode(), TextBuilder::KeepFace);
    EXPECT_FLOAT_EQ(b.getFontSize(), 20.0f);
    EXPECT_EQ(b.getMaxCount(), 0xFFFFFFFFu);
    // Colours are packed as 0xAARRGGBB: the default background is fully transparent white, the
    // stroke opaque black.
    EXPECT_EQ(b.getFontColor(), 0xFFFFFFFFu);
    EXPECT_EQ(b.getBackgroundColor(), 0x00FFFFFFu);
    EXPECT_EQ(b.getStrokeColor(), 0xFF000000u);
    EXPECT_EQ(b.getStrokeStyle(), TextBuilder::StrokeUnderFill);
    EXPECT_TRUE(b.isStandardLineSpace());
    EXPECT_TRUE(b.getApplyFill());
    EXPECT_EQ(b.getTextType(), TextBuilder::PointText);
    EXPECT_EQ(b.getFontFace(), nullptr);
    EXPECT_EQ(TextBuilder("abc", TextBuilder::NoCache).getContent(), "abc");

    // The values set here differ from the defaults checked above, so a setting the copy
    // constructor missed would show up as its default.
    b.setContent("text");
    // In KeepFace mode this loads the face at once, which the ASSERT_NE below relies on; only then
    // does a null face in the copy mean anything.
    b.setFontFromFile(dejavu("DejaVuSans.ttf"), "DejaVu Sans", "Bold");
    b.setMaxCount(5);
    b.setTextType(TextBuilder::BoxText);
    b.setTextBox(1, 2, 300, 400);
    b.setCanvasSize(640, 360);
    b.setCharacterSpace(25);
    b.setLineSpace(30);
    b.setFontSize(33);
    b.setFontColor(0x80112233);
    b.setBackgroundColor(0x01020304);
    b.setTextDirection(TextBuilder::Vertical);
    b.setAlignment(TextBuilder::AlignCenter);
    b.setStrokeWidth(2.5f);
    b.setStrokeColor(0xFF00FF00);
    b.setStrokeStyle(TextBuilder::StrokeOverFill);
    b.setLayoutAsOldVersion(true);
    b.setApplyFill(false);
    b.setBoxFromArea(true);
    ASSERT_NE(b.getFontFace(), nullptr);

    // The look only: no text, font or limit.
    TextBuilder copy(b);
    EXPECT_EQ(copy.getContent(), "");
    EXPECT_EQ(copy.getFontFile(), "");
    EXPECT_EQ(copy.getFontFamily(), "");
    EXPECT_EQ(copy.getFontStyle(), "");
    EXPECT_EQ(copy.getFontFace(), nullptr);
    EXPECT_EQ(copy.getMaxCount(), 0xFFFFFFFFu);
    EXPECT_FALSE(copy.isBoxFromArea());
    EXPECT_EQ(copy.getFontCacheMode(), TextBuilder::KeepFace);
    EXPECT_EQ(copy.getTextType(), TextBuilder::BoxText);
    EXPECT_EQ(copy.getBoxX(), 1);
    EXPECT_EQ(copy.getBoxY(), 2);
    EXPECT_EQ(copy.getBoxWidth(), 300u);
    EXPECT_EQ(copy.getBoxHeight(), 400u);
    EXPECT_EQ(copy.getCanvasWidth(), 640u);
    EXPECT_EQ(copy.getCanvasHeight(), 360u);
    EXPECT_EQ(copy.getCharacterSpace(), 25);
    EXPECT_EQ(copy.getLineSpace(), 30);
    EXPECT_FALSE(copy.isStandardLineSpace());
    EXPECT_FLOAT_EQ(copy.getFontSize(), 33.0f);
    EXPECT_EQ(copy.getFontColor(), 0x80112233u);
    EXPECT_EQ(copy.getBackgroundColor(), 0x01020304u);
    EXPECT_FALSE(copy.getApplyFill());
    EXPECT_EQ(copy.getTextDirection(), TextBuilder::Vertical);
    EXPECT_EQ(copy.getAlignment(), TextBuilder::AlignCenter);
    EXPECT_FLOAT_EQ(copy.getStrokeWidth(), 2.5f);
    EXPECT_EQ(copy.getStrokeColor(), 0xFF00FF00u);
    EXPECT_EQ(copy.getStrokeStyle(), TextBuilder::StrokeOverFill);
    EXPECT_TRUE(copy.isLayoutAsOldVersion());

    // setAdaptive sets standard line spacing to its first argument.
    b.setAdaptive(true, false);
    EXPECT_TRUE(b.isStandardLineSpace());
    EXPECT_TRUE(b.isAdaptive());
    EXPECT_FALSE(b.isAdaptiveFromBox());
    b.setAdaptive(false, true);
    EXPECT_FALSE(b.isStandardLineSpace());
    EXPECT_TRUE(b.isAdaptiveFromBox());
}

TEST(TextBuilderSettings, ContentIsCutAfterTheCharacterLimit) {
    const size_t limit = TemplateLimits::kMaxTextCharacters;
    // Two and three bytes of UTF-8 for one character each, so that counting bytes instead of
    // characters would cut too early.
    const std::string e = "\xC3\xA9";
    const std::string han = "\xE4\xB8\xAD";
    struct Row {
        const char* name;
        std::string content;
        std::string kept;
    };
    std::string twoByteLimit;
    for (size_t i = 0; i < limit; ++i) {
        twoByteLimit += e;
    }
    // In the last row the three-byte character is the one that reaches the limit: limit - 1
    // letters plus one han are kept whole, and the second han goes.
    const Row rows[] = {
        {"at the limit", std::string(limit, 'a'), std::string(limit, 'a')},
        {"one past it", std::string(limit, 'a') + "b", std::string(limit, 'a')},
        {"two-byte characters past it", twoByteLimit + han + e, twoByteLimit},
        {"a character cut at the limit", std::string(limit - 1, 'a') + han + han,
         std::string(limit - 1, 'a') + han},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TextBuilder set(TextBuilder::NoCache);
        set.setContent(row.content);
        EXPECT_TRUE(set.getContent() == row.kept);
        EXPECT_EQ(TextBuilder::characterSize(set.getContent()), static_cast<uint32_t>(limit));
        TextBuilder made(row.content, TextBuilder::NoCache);
        EXPECT_TRUE(made.getContent() == row.kept);
    }
}

TEST(TextBuilderSettings, ConvertColorAndCharacterSize) {
    struct ColorCase {
        float a, r, g, b;
        uint32_t want;
    };
    // Each channel is clamped to 0..1, scaled by 255 and truncated: 0.5 gives 127.5 and so 0x7F, 2
    // gives 0xFF, and NaN and minus infinity give 0. Without the clamp a negative channel could
    // spill into its neighbours in the packed value.
    const ColorCase colors[] = {
        {1, 1, 0.5f, 0, 0xFFFF7F00u},
        {0.5f, 0.2f, 0.4f, 0.6f, 0x7F336699u},
        // A nil colour (-1) stays inside its own channel.
        {-1, -1, -1, -1, 0x00000000u},
        {1, -1, 0.5f, 2, 0xFF007FFFu},
        {NAN, 1, INFINITY, -INFINITY, 0x00FFFF00u},
    };
    for (const ColorCase& c : colors) {
        EXPECT_EQ(TextBuilder::convertColor(c.a, c.r, c.g, c.b), c.want) << c.a << " " << c.r;
    }
    EXPECT_EQ(TextBuilder::characterSize("a\nb"), 3u);
    EXPECT_EQ(TextBuilder::characterSize(""), 0u);
    EXPECT_EQ(TextBuilder::characterSize("\xC3\xA9\xE4\xB8\xAD\r"), 3u);
    // The explicit length keeps the zero byte and "cd" in the string; counting stops at the zero
    // byte, hence 2, not 5.
    EXPECT_EQ(TextBuilder::characterSize(std::string("ab\0cd", 5)), 2u);
}

TEST(TextBuilderFonts, FaceChoiceOnTheNotoCollection) {
    std::vector<FontFixtures::FcFace> faces = FontFixtures::fcQuery(kNoto);
    ASSERT_EQ(faces.size(), 10u);
    auto indexOf = [](const std::unique_ptr<FontFace>& face) {
        return face ? static_cast<int>(face->faceIndex()) : -1;
    };
    for (const FontFixtures::FcFace& fc : faces) {
        // fc-query's first face of that family and style.
        int want = -1;
        // Faces may repeat a family and style, and the loader takes the first match, so the
        // expected index is that of the first equal entry, not fc.index.
        for (const FontFixtures::FcFace& other : faces) {
            if (want < 0 && other.family == fc.family && other.style == fc.style) {
                want = other.index;
            }
        }
        EXPECT_EQ(indexOf(TextBuilder::loadFontFaceFromFile(kNoto, "", fc.family, fc.style)), want)
            << fc.family;
        // An empty style accepts any style. That this gives the same index as the exact style
        // relies on no family in the collection having two styles.
        EXPECT_EQ(indexOf(TextBuilder::loadFontFaceFromFile(kNoto, "", fc.family, "")), want) << fc.family;
        // The PostScript name is looked at first on each face, so it wins
        // over a family and style that no earlier face has.
        EXPECT_EQ(indexOf(TextBuilder::loadFontFaceFromFile(kNoto, fc.postScript, "No Such Family", "")),
                  fc.index);
        EXPECT_EQ(indexOf(TextBuilder::loadFontFaceFromFile(kNoto, fc.postScript, fc.family, "Bold")),
                  fc.index);
        // Without a family the first face is taken before the name is found.
        EXPECT_EQ(indexOf(TextBuilder::loadFontFaceFromFile(kNoto, fc.postScript, "", "")), 0);
    }
    // A request nothing matches falls back to face 0 instead of failing. A right family with a
    // wrong style counts as no match, and so does a family name short of its first letter: names
    // are compared whole.
    EXPECT_EQ(indexOf(TextBuilder::loadFontFaceFromFile(kNoto, "", "No Such Family", "")), 0);
    EXPECT_EQ(indexOf(TextBuilder::loadFontFaceFromFile(kNoto, "NoSuchName", "", "")), 0);
    EXPECT_EQ(indexOf(TextBuilder::loadFontFaceFromFile(kNoto, "", faces[3].family, "No Such Style")), 0);
    EXPECT_EQ(indexOf(TextBuilder::loadFontFaceFromFile(kNoto, "", faces[3].family.substr(1), "")), 0);
    // The name of face 6 is asked for without a family, so face 0 is taken at once and its own
    // PostScript name comes back.
    std::unique_ptr<FontFace> face = TextBuilder::loadFontFaceFromFile(kNoto, faces[6].postScript, "", "");
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->postScriptName(), faces[0].postScript);
}

TEST(TextBuilderFonts, DamagedFacesAndUnreadableFiles) {
    TempDir dir;
    const std::string sans = TestUtil::readFile(dejavu("DejaVuSans.ttf"));
    const std::string bold = TestUtil::readFile(dejavu("DejaVuSans-Bold.ttf"));
    std::string damaged = dir.file("damaged.ttc");
    // Renaming the cmap tag hides the character map, so face 0 cannot be used and the search has
    // to go on to the intact bold face at index 1.
    ASSERT_TRUE(TestUtil::writeFile(
        damaged, FontFixtures::collection({FontFixtures::withRenamedTable(sans, "cmap", "xmap"), bold})));
    std::string onlyDamaged = dir.file("nocmap.ttf");
    ASSERT_TRUE(TestUtil::writeFile(onlyDamaged, FontFixtures::withRenamedTable(sans, "cmap", "xmap")));
    std::string text = dir.file("text.ttf");
    ASSERT_TRUE(TestUtil::writeFile(text, "not a font\n"));
    std::string fifo = dir.file("fifo.ttf");
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here.
    // The loader has to turn it away, like the endless /dev/zero, without waiting or reading to
    // the end.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        std::string path;
        int faceIndex;  // -1: no face
        Messages log;
    };
    // A face that cannot be used logs err=0, a path that is missing or no regular file err=1. The
    // first row logs its error although a face is found, since the damaged one is tried first.
    const std::vector<Case> cases = {
        {damaged, 1, {"ERROR TextBuilder: Failed to load a font-face (err=0)"}},
        {onlyDamaged, -1, {"ERROR TextBuilder: Failed to load a font-face (err=0)"}},
        {dir.file("missing.ttf"), -1, {"ERROR TextBuilder: Failed to load a font (err=1)"}},
        {dir.path(), -1, {"ERROR TextBuilder: Failed to load a font (err=1)"}},
        {"/dev/zero", -1, {"ERROR TextBuilder: Failed to load a font (err=1)"}},
        {fifo, -1, {"ERROR TextBuilder: Failed to load a font (err=1)"}},
        {text, -1, {}},
    };
    for (const Case& c : cases) {
        TextReference::Logged logged = TextReference::runLogged([&]() -> int {
            std::unique_ptr<FontFace> face =
                TextBuilder::loadFontFaceFromFile(c.path, "", "DejaVu Sans", "Bold");
            int index = face ? static_cast<int>(face->faceIndex()) : -1;
            EXPECT_EQ(index, c.faceIndex);
            if (face) {
                EXPECT_EQ(face->subfamilyName(), "Bold");
            }
            // Every rendering of a builder with that file fails without a face.
            TextBuilder b("Ab", TextBuilder::NoCache);
            b.setFontFromFile(c.path, "", "");
            std::vector<TextBuilder::LayoutData> layouts;
            TextBuilder::ImageDataS* atlas = b.cacheTextureAndLayout(layouts);
            TextBuilder::ImageDataS* image = b.drawToData(nullptr, true);
            EXPECT_EQ(atlas != nullptr, c.faceIndex >= 0);
            EXPECT_EQ(image != nullptr, c.faceIndex >= 0);
            // The caller owns both parts: pixels go back with free(), the struct with delete.
            for (TextBuilder::ImageDataS* data : {atlas, image}) {
                if (data) {
                    free(data->pixels);
                    delete data;
                }
            }
            return 0;
        });
        EXPECT_TRUE(logged.ok) << c.path << logged.output;
        // An empty log marks the row whose error code is not fixed; there only the count and the
        // start of the first message are checked.
        if (c.log.empty()) {
            // FreeType's own code for data it cannot read.
            ASSERT_EQ(logged.messages.size(), 3u) << c.path;
            EXPECT_EQ(logged.messages[0].rfind("ERROR TextBuilder: Failed to load a font (err=", 0), 0u);
            continue;
        }
        // The face is looked for three times: once here, once per rendering.
        Messages want;
        for (int i = 0; i < 3; ++i) {
            want.insert(want.end(), c.log.begin(), c.log.end());
        }
        EXPECT_EQ(logged.messages, want) << c.path;
    }
}

TEST(TextBuilderFonts, SetFontFromFileByMode) {
    const std::string sans = dejavu("DejaVuSans.ttf");
    const std::string serif = dejavu("DejaVuSerif.ttf");

    TextBuilder lazy(TextBuilder::NoCache);
    // NoCache mode only records the path, so even a file that does not exist is accepted; the
    // failure would come with the first rendering.
    EXPECT_TRUE(lazy.setFontFromFile("/no/such/font.ttf", "", ""));
    EXPECT_EQ(lazy.getFontFile(), "/no/such/font.ttf");
    EXPECT_EQ(lazy.getFontFace(), nullptr);
    // A family and no style, then no family and a style.
    lazy.setFontFromFile(sans, "DejaVu Sans", "");
    lazy.setFontFromFile(sans, "", "Bold");
    // An empty argument leaves the earlier value: the second call passed no family and the first
    // no style, yet both are set.
    EXPECT_EQ(lazy.getFontFamily(), "DejaVu Sans");
    EXPECT_EQ(lazy.getFontStyle(), "Bold");

    TextReference::Logged logged = TextReference::runLogged([&]() -> int {
        TextBuilder kept(TextBuilder::KeepFace);
        EXPECT_TRUE(kept.setFontFromFile(serif, "", ""));
        EXPECT_EQ(kept.getFontFile(), serif);
        if (!kept.getFontFace()) {
            return 1;
        }
        EXPECT_EQ(kept.getFontFace()->familyName(), "DejaVu Serif");
        // A failure leaves no face and the file as it was.
        EXPECT_FALSE(kept.setFontFromFile("/no/such/font.ttf", "", ""));
        // The old face is dropped although the new file failed, while the path stays at the serif
        // font. That is what lets the next rendering load a face again.
        EXPECT_EQ(kept.getFontFace(), nullptr);
        EXPECT_EQ(kept.getFontFile(), serif);
        // A rendering loads the face of the file and keeps it.
        kept.setContent("a");
        TextBuilder::ImageDataS* data = kept.drawToData(nullptr, true);
        if (!data) {
            return 2;
        }
        free(data->pixels);
        delete data;
        const FontFace* face = kept.getFontFace();
        if (!face) {
            return 3;
        }
        EXPECT_EQ(face->familyName(), "DejaVu Serif");
        data = kept.drawToData(nullptr, true);
        if (!data) {
            return 2;
        }
        free(data->pixels);
        delete data;
        // The same pointer after a second rendering means the kept face was used again, not loaded
        // anew.
        EXPECT_EQ(kept.getFontFace(), face);

        TextBuilder lazyKeeps(TextBuilder::NoCache);
        lazyKeeps.setContent("a");
        lazyKeeps.setFontFromFile(sans, "", "");
        data = lazyKeeps.drawToData(nullptr, true);
        if (!data) {
            return 2;
        }
        free(data->pixels);
        delete data;
        // A NoCache rendering loads a face for itself and leaves none in the builder.
        EXPECT_EQ(lazyKeeps.getFontFace(), nullptr);
        return 0;
    });
    EXPECT_TRUE(logged.ok) << logged.output;
    // The single line comes from the failed call on kept; the renderings after it must log
    // nothing.
    EXPECT_EQ(logged.messages, (Messages{"ERROR TextBuilder: Failed to load a font (err=1)"}));

    // Faces handed in replace (and release) the kept one; a leak shows in
    // the sanitizer build (in this process, not a child).
    TextBuilder handed(TextBuilder::KeepFace);
    // release() gives up the unique_ptr's ownership, so from here the builder has to delete the
    // face.
    handed.setFontFace(TextBuilder::loadFontFaceFromFile(serif, "", "", "").release());
    handed.setFontFace(TextBuilder::loadFontFaceFromFile(sans, "", "", "").release());
    ASSERT_NE(handed.getFontFace(), nullptr);
    EXPECT_EQ(handed.getFontFace()->familyName(), "DejaVu Sans");
}
