/*
 * Checks the font registry of RenderSettings against real font files, damaged copies and a
 * replaced fc-list. A test prepares its paths and files in the parent, then hands a body to
 * inFreshProcess, which runs it in a child where the registry starts empty. The body loads fonts,
 * looks them up and prints marks between its steps. Back in the parent, logAfter cuts the child's
 * output at those marks, so that the messages of one step can be compared exactly. Registry checks
 * therefore belong inside the body, and log checks after it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Manager/RenderSettings.h"
#include "support/FontFixtures.h"
#include "support/TestUtil.h"

using FontFixtures::dejavu;
using FontFixtures::FcFace;
using Orvanta::Core::RenderSettings;
using TestUtil::TempDir;

namespace {

// The registry is process-wide: every case runs in a child of its own.
// Checks inside the child count there; its exit status reports them. The
// child's standard output (log lines and marks) is returned.
std::string inFreshProcess(const std::function<void()>& body) {
    auto result = TestUtil::runInChild(
        [&] {
            body();
            // Flushed by hand, so the returned output does not depend on how the child closes its
            // streams.
            std::cout.flush();
            // A failed check in the child is only known there, so it is turned into exit code 1
            // for the parent to see.
            return ::testing::Test::HasFailure() ? 1 : 0;
        },
        240);
    // These checks don't stop the function: the output is still returned and the caller's log
    // checks run too. The child's output is printed with a wrong exit code because its own failure
    // messages are in it.
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    return result.out;
}

// The leading "@" is what logAfter looks for, so a mark must start its own line. Ending with endl
// flushes it at once, which keeps it in order with log lines written by other means.
void mark(const std::string& name) {
    std::cout << "@" << name << std::endl;
}

// The messages logged after a mark up to the next one, as "LEVEL message".
std::vector<std::string> logAfter(const std::string& out, const std::string& name) {
    std::string section;
    bool inside = false;
    for (const std::string& line : TestUtil::splitLines(out)) {
        if (!line.empty() && line[0] == '@') {
            // Each mark line decides anew: the wanted one opens the section and any other closes
            // it.
            inside = line == "@" + name;
        } else if (inside) {
            section += line + "\n";
        }
    }
    return TestUtil::logMessages(section);
}

using Messages = std::vector<std::string>;

// The name may hold subfolders, which must exist already. A failed copy is reported but the path
// is still returned.
std::string copyTo(const TempDir& dir, const std::string& name, const std::string& source) {
    std::string path = dir.file(name);
    EXPECT_TRUE(TestUtil::writeFile(path, TestUtil::readFile(source))) << path;
    return path;
}

}  // namespace

TEST(FontRegistry, LoadingAFileTwiceRegistersItOnce) {
    const std::string sans = dejavu("DejaVuSans.ttf");
    std::string out = inFreshProcess([&] {
        mark("load");
        EXPECT_TRUE(RenderSettings::loadFontFile(sans));
        EXPECT_FALSE(RenderSettings::loadFontFile(sans));
        EXPECT_EQ(RenderSettings::getFontLength(), 1);
        EXPECT_EQ(RenderSettings::findFontByFontName("DejaVu Sans", "Book", ""), sans);
        // The empty style is no hindrance when the PostScript name matches.
        EXPECT_EQ(RenderSettings::findFontByFontName("DejaVu Sans", "", "DejaVuSans"), sans);
        EXPECT_EQ(RenderSettings::findFontByFileName("DejaVuSans.ttf"), sans);
        // File names must match in full: the extension, the case and the absence of a folder all
        // count, so even the path that was loaded finds nothing.
        EXPECT_EQ(RenderSettings::findFontByFileName("DejaVuSans"), "");
        EXPECT_EQ(RenderSettings::findFontByFileName("dejavusans.ttf"), "");
        EXPECT_EQ(RenderSettings::findFontByFileName(sans), "");
        mark("missing");
        // A missing file and a folder fail alike: each returns false, logs one warning and leaves
        // the count at 1.
        EXPECT_FALSE(RenderSettings::loadFontFile("/no/such/font.ttf"));
        EXPECT_FALSE(RenderSettings::loadFontFile("/usr/share/fonts"));
        EXPECT_EQ(RenderSettings::getFontLength(), 1);
    });
    // Refusing a file that is already registered is silent, as are lookups that find nothing.
    EXPECT_EQ(logAfter(out, "load"), Messages{});
    EXPECT_EQ(logAfter(out, "missing"),
              (Messages{"WARNING RenderSettings: Failed to load font:/no/such/font.ttf",
                        "WARNING RenderSettings: Failed to load font:/usr/share/fonts"}));
}

TEST(FontRegistry, LookupByFamilyStyleAndPostScriptName) {
    const std::string book = dejavu("DejaVuSans.ttf");
    const std::string bold = dejavu("DejaVuSans-Bold.ttf");
    const std::string condensed = dejavu("DejaVuSansCondensed.ttf");
    const std::string serif = dejavu("DejaVuSerif.ttf");
    std::string out = inFreshProcess([&] {
        mark("empty");
        // With nothing registered, even a lookup by name that would otherwise match gives an empty
        // path, and this one logs a warning.
        EXPECT_EQ(RenderSettings::findFontByFontName("DejaVu Sans", "Book", "DejaVuSans"), "");
        mark("lookups");
        RenderSettings::loadFontFiles({book, bold, condensed, serif});
        EXPECT_EQ(RenderSettings::getFontLength(), 4);
        struct Case {
            const char* family;
            const char* style;
            const char* postScript;
            std::string expected;
        };
        // "DejaVu Sans" has the styles Bold, Book and Condensed here. Bold sorts first, so it
        // answers for Oblique, for an empty style and for "book", which differs from Book by case.
        // The fallback needs a known family: "Unknown" and the name with a trailing space get
        // nothing.
        const Case cases[] = {
            {"DejaVu Sans", "Book", "", book},
            {"DejaVu Sans", "Bold", "", bold},
            {"DejaVu Sans", "Condensed", "", condensed},  // typographic family and style
            {"DejaVu Serif", "Book", "", serif},
            // A registered PostScript name wins over family and style.
            {"DejaVu Sans", "Bold", "DejaVuSans", book},
            {"Any Family", "", "DejaVuSans-Bold", bold},
            {"DejaVu Serif", "Book", "DejaVuSansCondensed", condensed},
            // No family: nothing, whatever the PostScript name.
            {"", "Bold", "DejaVuSans-Bold", ""},
            {"", "", "DejaVuSans", ""},
            // A style the family lacks: its first style by name.
            {"DejaVu Sans", "Oblique", "", bold},
            {"DejaVu Sans", "", "NoSuchName", bold},
            {"DejaVu Serif", "Bold", "", serif},
            // Names are exact.
            {"dejavu sans", "Book", "", ""},
            {"DejaVu Sans ", "Book", "", ""},
            {"Unknown", "Book", "", ""},
            {"DejaVu Sans", "book", "dejavusans", bold},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(RenderSettings::findFontByFontName(c.family, c.style, c.postScript), c.expected)
                << c.family << "/" << c.style << "/" << c.postScript;
        }
    });
    EXPECT_EQ(logAfter(out, "empty"), Messages{"WARNING RenderSettings: Font not set"});
    // Misses are silent once the registry holds a font.
    EXPECT_EQ(logAfter(out, "lookups"), Messages{});
}

TEST(FontRegistry, FacesWithoutFamilyOrAnyName) {
    TempDir dir;
    // The family names (ids 1 and 16) removed; the PostScript name (6) kept.
    std::string noFamily = dir.file("nofamily.ttf");
    ASSERT_TRUE(TestUtil::writeFile(
        noFamily, FontFixtures::withoutNames(TestUtil::readFile(dejavu("DejaVuSans-Oblique.ttf")), {1, 16})));
    // Without the PostScript name as well, the face has nothing it could be registered under.
    std::string noNames = dir.file("nonames.ttf");
    ASSERT_TRUE(TestUtil::writeFile(
        noNames, FontFixtures::withoutNames(TestUtil::readFile(dejavu("DejaVuSerif.ttf")), {1, 6, 16})));
    std::string out = inFreshProcess([&] {
        mark("nofamily");
        // The PostScript name alone is enough to register the face.
        EXPECT_TRUE(RenderSettings::loadFontFile(noFamily));
        mark("nonames");
        // Nothing was registered, so the load counts as failed; the checks below show that neither
        // the count nor the lookup by file name knows the file.
        EXPECT_FALSE(RenderSettings::loadFontFile(noNames));
        mark("checks");
        EXPECT_EQ(RenderSettings::getFontLength(), 1);
        // The family need not exist for a PostScript match, but it must not be empty, or the
        // lookup would give up at once.
        EXPECT_EQ(RenderSettings::findFontByFontName("Anything", "", "DejaVuSans-Oblique"), noFamily);
        EXPECT_EQ(RenderSettings::findFontByFontName("DejaVu Sans", "Oblique", ""), "");
        EXPECT_EQ(RenderSettings::findFontByFontName("DejaVu Serif", "Book", ""), "");
        EXPECT_EQ(RenderSettings::findFontByFileName("nonames.ttf"), "");
        EXPECT_EQ(RenderSettings::findFontByFileName("nofamily.ttf"), noFamily);
    });
    // Both loads log this same message, and the one that fails adds no warning of its own.
    const Messages noFamilyInfo = {"INFO RenderSettings: There is a font without family name"};
    EXPECT_EQ(logAfter(out, "nofamily"), noFamilyInfo);
    EXPECT_EQ(logAfter(out, "nonames"), noFamilyInfo);
    EXPECT_EQ(logAfter(out, "checks"), Messages{});
}

TEST(FontRegistry, CollectionRegistersEveryFace) {
    const std::string noto = FontFixtures::kNotoSansCjkRegular;
    // The expected names come from fontconfig's own tools, so they are independent of the code
    // under test.
    std::vector<FcFace> faces = FontFixtures::fcQuery(noto);
    ASSERT_EQ(faces.size(), 10u);
    std::string out = inFreshProcess([&] {
        mark("load");
        EXPECT_TRUE(RenderSettings::loadFontFile(noto));
        EXPECT_FALSE(RenderSettings::loadFontFile(noto));
        // The length counts files, not faces: ten faces in one collection still make 1.
        EXPECT_EQ(RenderSettings::getFontLength(), 1);
        for (const FcFace& face : faces) {
            EXPECT_EQ(RenderSettings::findFontByFontName(face.family, face.style, ""), noto) << face.family;
            // Any style asked of these families leads to the same path, since all the faces lie in
            // one file.
            EXPECT_EQ(RenderSettings::findFontByFontName(face.family, "Bold", ""), noto) << face.family;
            // "x" is no real family; it only keeps the argument from being empty, so that the
            // PostScript name decides.
            EXPECT_EQ(RenderSettings::findFontByFontName("x", "", face.postScript), noto) << face.postScript;
        }
    });
    EXPECT_EQ(logAfter(out, "load"), Messages{});
}

TEST(FontRegistry, DamagedFaceOfACollectionIsSkipped) {
    TempDir dir;
    // The face loses its character map under the expected table name, while its names stay
    // readable, which is how the warning below can still say "Book".
    std::string noCmap =
        FontFixtures::withRenamedTable(TestUtil::readFile(dejavu("DejaVuSans.ttf")), "cmap", "xmap");
    std::string path = dir.file("pair.ttc");
    ASSERT_TRUE(TestUtil::writeFile(
        path, FontFixtures::collection({noCmap, TestUtil::readFile(dejavu("DejaVuSans-Bold.ttf"))})));
    // fontconfig reads both faces of the built collection.
    std::vector<FcFace> faces = FontFixtures::fcQuery(path);
    // Both faces must be readable here, or the skipped face could be blamed on a badly built
    // collection.
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[1].postScript, "DejaVuSans-Bold");
    std::string out = inFreshProcess([&] {
        mark("load");
        // One good face is enough for the load to succeed.
        EXPECT_TRUE(RenderSettings::loadFontFile(path));
        mark("checks");
        EXPECT_EQ(RenderSettings::findFontByFontName("DejaVu Sans", "Bold", ""), path);
        // No name of the damaged face may remain, or a lookup would lead to a face that can't be
        // used.
        EXPECT_EQ(RenderSettings::findFontByFontName("x", "", "DejaVuSans"), "");
        EXPECT_EQ(RenderSettings::findFontByFontName("DejaVu Sans", "Book", ""), path);  // first style: Bold
    });
    EXPECT_EQ(logAfter(out, "load"),
              Messages{"WARNING RenderSettings: Failed to load a font-face:" + path + ",Book"});
    EXPECT_EQ(logAfter(out, "checks"), Messages{});
}

TEST(FontRegistry, DefaultFontRulesAndClearing) {
    const std::string book = dejavu("DejaVuSans.ttf");
    const std::string bold = dejavu("DejaVuSans-Bold.ttf");
    std::string out = inFreshProcess([&] {
        mark("nothing");
        EXPECT_EQ(RenderSettings::getDefaultFont(), "");
        mark("first");
        EXPECT_TRUE(RenderSettings::loadFontFile(book));
        EXPECT_EQ(RenderSettings::getDefaultFont(), book);  // the first registered
        // The path was not registered before: this call loads the file and, as that succeeds,
        // makes it the default in place of the first font.
        RenderSettings::setDefaultFont(bold);
        EXPECT_EQ(RenderSettings::getDefaultFont(), bold);
        // Already registered: loading it registers nothing, so it is not made the default.
        RenderSettings::setDefaultFont(book);
        EXPECT_EQ(RenderSettings::getDefaultFont(), bold);
        mark("missing");
        // A failed load leaves the earlier default in place.
        RenderSettings::setDefaultFont("/no/such/font.ttf");
        EXPECT_EQ(RenderSettings::getDefaultFont(), bold);
        mark("cleared");
        // Clearing empties the lookups and the count but not the default path, so the two can
        // differ from here on.
        RenderSettings::clearFonts();
        EXPECT_EQ(RenderSettings::getFontLength(), 0);
        EXPECT_EQ(RenderSettings::getDefaultFont(), bold);  // kept
        EXPECT_EQ(RenderSettings::findFontByFileName("DejaVuSans-Bold.ttf"), "");
        EXPECT_EQ(RenderSettings::findFontByFontName("DejaVu Sans", "Bold", ""), "");
        mark("reload");
        // The names are forgotten, so the same file registers again.
        EXPECT_TRUE(RenderSettings::loadFontFile(book));
        // Only the style Book is registered again, so Bold falls back to it.
        EXPECT_EQ(RenderSettings::findFontByFontName("DejaVu Sans", "Bold", ""), book);
        // The first font loaded after clearing doesn't take over, because a default is still set.
        EXPECT_EQ(RenderSettings::getDefaultFont(), bold);
    });
    EXPECT_EQ(logAfter(out, "nothing"), Messages{"WARNING RenderSettings: Font not set"});
    EXPECT_EQ(logAfter(out, "first"), Messages{});
    EXPECT_EQ(logAfter(out, "missing"),
              Messages{"WARNING RenderSettings: Failed to load font:/no/such/font.ttf"});
    // Just one warning for the whole step: the lookup by font name logs it, as on an empty
    // registry before, while the lookup by file name and getDefaultFont stay silent.
    EXPECT_EQ(logAfter(out, "cleared"), Messages{"WARNING RenderSettings: Font not set"});
    EXPECT_EQ(logAfter(out, "reload"), Messages{});
}

TEST(FontRegistry, FolderAndTwoLevelsBelowIt) {
    TempDir dir;
    // The folders are made from the top down, since mkdir creates one level at a time.
    ASSERT_EQ(mkdir(dir.file("one").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("one/two").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("one/two/three").c_str(), 0755), 0);
    // Each place gets a different font, so a lookup by name tells which places were read.
    std::string top = copyTo(dir, "top.ttf", dejavu("DejaVuSans.ttf"));
    std::string hidden = copyTo(dir, ".hidden.ttf", dejavu("DejaVuSerif.ttf"));
    std::string first = copyTo(dir, "one/a.ttf", dejavu("DejaVuSans-Bold.ttf"));
    std::string second = copyTo(dir, "one/two/b.ttf", dejavu("DejaVuSansMono.ttf"));
    std::string deep = copyTo(dir, "one/two/three/c.ttf", dejavu("DejaVuSerif-Bold.ttf"));
    inFreshProcess([&] {
        RenderSettings::loadFontFromFolder(dir.path());
        // The three are top.ttf, one/a.ttf and one/two/b.ttf. The hidden file is passed over, and
        // one/two/three lies a level too deep, so both serif fonts stay unknown.
        EXPECT_EQ(RenderSettings::getFontLength(), 3);
        EXPECT_EQ(RenderSettings::findFontByFontName("DejaVu Sans", "Book", ""), top);
        EXPECT_EQ(RenderSettings::findFontByFontName("DejaVu Sans", "Bold", ""), first);
        EXPECT_EQ(RenderSettings::findFontByFontName("DejaVu Sans Mono", "Book", ""), second);
        EXPECT_EQ(RenderSettings::findFontByFontName("DejaVu Serif", "Book", ""), "");
        EXPECT_EQ(RenderSettings::findFontByFontName("DejaVu Serif", "Bold", ""), "");
        EXPECT_EQ(RenderSettings::findFontByFileName("c.ttf"), "");
    });
}

TEST(FontRegistry, SystemFontsAsFcListAndFcQueryReportThem) {
    // The expected registry from fc-list's files and fc-query's names.
    auto listing = TestUtil::runCommand({"fc-list"}, 120);
    ASSERT_EQ(listing.exitCode, 0);
    std::vector<std::string> files;
    std::set<std::string> seen;
    for (const std::string& line : TestUtil::splitLines(listing.out)) {
        // A line has the path up to the first colon; without a colon, find gives npos and the
        // whole line is the path.
        std::string path = line.substr(0, line.find(':'));
        std::string suffix = path.substr(path.rfind('.') + 1);
        // Collections are listed once per face, so paths repeat and only the first is kept. The
        // suffix comparison minds case.
        if (path.empty() || suffix == "dfont" || suffix == "pfb" || !seen.insert(path).second) {
            continue;
        }
        files.push_back(path);
    }
    // Names can clash between files. Since emplace never overwrites, the first file in fc-list's
    // order keeps the name, and the registry must settle clashes the same way.
    std::map<std::pair<std::string, std::string>, std::string> byStyle;
    std::map<std::string, std::string> byPostScript;
    int registered = 0;
    for (const std::string& path : files) {
        bool added = false;
        for (const FcFace& face : FontFixtures::fcQuery(path)) {
            // Two separate statements, so both maps are filled even when the first insertion has
            // already succeeded.
            added |= byPostScript.emplace(face.postScript, path).second;
            added |= byStyle.emplace(std::make_pair(face.family, face.style), path).second;
        }
        // A file counts once however many names it adds, and not at all if earlier files took all
        // of them. That is the rule getFontLength is held to below.
        registered += added ? 1 : 0;
    }
    // Proves that the expected maps hold known fonts before they are used; a name that is absent
    // makes at() throw.
    ASSERT_EQ(byPostScript.at("DejaVuSans"), dejavu("DejaVuSans.ttf"));
    ASSERT_EQ(byPostScript.at("NotoSansCJKjp-Regular"), FontFixtures::kNotoSansCjkRegular);

    std::string out = inFreshProcess([&] {
        mark("load");
        RenderSettings::loadSystemFont();
        mark("checks");
        // The whole registry is compared: first the number of files, then every family with style,
        // then every PostScript name.
        EXPECT_EQ(RenderSettings::getFontLength(), registered);
        for (const auto& entry : byStyle) {
            EXPECT_EQ(RenderSettings::findFontByFontName(entry.first.first, entry.first.second, ""),
                      entry.second)
                << entry.first.first << "/" << entry.first.second;
        }
        for (const auto& entry : byPostScript) {
            EXPECT_EQ(RenderSettings::findFontByFontName("x", "", entry.first), entry.second) << entry.first;
        }
        EXPECT_EQ(RenderSettings::findFontByFontName("DejaVu Sans", "Book", ""), dejavu("DejaVuSans.ttf"));
        EXPECT_EQ(RenderSettings::findFontByFontName("DejaVu Sans", "", "DejaVuSans-Bold"),
                  dejavu("DejaVuSans-Bold.ttf"));
        EXPECT_EQ(RenderSettings::findFontByFileName("DejaVuSerif.ttf"), dejavu("DejaVuSerif.ttf"));
    });
    EXPECT_EQ(logAfter(out, "load"), Messages{});
}

TEST(FontRegistry, FcListOutputRules) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("bin").c_str(), 0755), 0);
    // Copies of fonts that would register if they were loaded.
    std::string dfont = copyTo(dir, "mac.dfont", dejavu("DejaVuSans.ttf"));
    std::string pfb = copyTo(dir, "type1.pfb", dejavu("DejaVuSans-Oblique.ttf"));
    // Only the lower-case suffix is skipped, so this copy must be loaded.
    std::string upper = copyTo(dir, "upper.PFB", dejavu("DejaVuSans-Bold.ttf"));
    std::string plain = copyTo(dir, "plain.ttf", dejavu("DejaVuSerif.ttf"));
    std::string missing = dir.file("missing.ttf");
    // Covers the shapes a line can take: two skipped suffixes, an upper-case one, a path with no
    // colon, an empty line and a file that doesn't exist.
    std::string listing = dfont + ": Mac:style=Regular\n" + pfb + ": Type1:style=Regular\n" + upper +
                          ": DejaVu Sans:style=Bold\n" + plain + "\n\n" + missing + ": Missing:style=Book\n";
    std::string fcList = dir.file("bin/fc-list");
    // A shell script stands in for fc-list. The quoted EOF keeps the shell from expanding anything
    // in the listing.
    ASSERT_TRUE(TestUtil::writeFile(fcList, "#!/bin/sh\ncat <<'EOF'\n" + listing + "EOF\n"));
    ASSERT_EQ(chmod(fcList.c_str(), 0755), 0);
    std::string failingDir = dir.file("failing");
    ASSERT_EQ(mkdir(failingDir.c_str(), 0755), 0);
    std::string failing = failingDir + "/fc-list";
    // Prints a font that would load and then fails, to show that the output of a failed command is
    // not used.
    ASSERT_TRUE(TestUtil::writeFile(failing, "#!/bin/sh\necho '" + plain + ": x'\nexit 1\n"));
    ASSERT_EQ(chmod(failing.c_str(), 0755), 0);
    std::string emptyDir = dir.file("empty");
    ASSERT_EQ(mkdir(emptyDir.c_str(), 0755), 0);

    std::string out = inFreshProcess([&] {
        std::string path = std::string(getenv("PATH") ? getenv("PATH") : "");
        // Put in front, so the script is found before the real fc-list, while the rest of the path
        // still supplies cat. The change is made in the child and doesn't reach the parent's
        // environment.
        setenv("PATH", (dir.file("bin") + ":" + path).c_str(), 1);
        mark("listed");
        RenderSettings::loadSystemFont();
        mark("checks");
        // The two are upper.PFB and plain.ttf.
        EXPECT_EQ(RenderSettings::getFontLength(), 2);
        EXPECT_EQ(RenderSettings::findFontByFontName("DejaVu Sans", "Bold", ""), upper);
        EXPECT_EQ(RenderSettings::findFontByFontName("DejaVu Serif", "Book", ""), plain);
        // Neither Book nor that PostScript name is known, so the family's only style, Bold,
        // answers. Had mac.dfont been loaded, its path would come back instead.
        EXPECT_EQ(RenderSettings::findFontByFontName("DejaVu Sans", "Book", "DejaVuSans"), upper);
        EXPECT_EQ(RenderSettings::findFontByFontName("x", "", "DejaVuSans-Oblique"), "");
        // Emptied first, so a length of 0 below means that the failing command added nothing.
        RenderSettings::clearFonts();
        setenv("PATH", (failingDir + ":" + path).c_str(), 1);
        mark("failing");
        RenderSettings::loadSystemFont();
        EXPECT_EQ(RenderSettings::getFontLength(), 0);
        // The path now holds one empty folder, so there is no fc-list to run at all.
        setenv("PATH", emptyDir.c_str(), 1);
        mark("absent");
        RenderSettings::loadSystemFont();
        EXPECT_EQ(RenderSettings::getFontLength(), 0);
    });
    EXPECT_EQ(logAfter(out, "listed"), Messages{"WARNING RenderSettings: Failed to load font:" + missing});
    EXPECT_EQ(logAfter(out, "checks"), Messages{});
    EXPECT_EQ(logAfter(out, "failing"), Messages{"ERROR Load system fonts failed!"});
    const Messages absent = logAfter(out, "absent");
    // Must hold before back() is called. Only the last message is compared, which leaves room for
    // others ahead of it when the command can't be started.
    ASSERT_FALSE(absent.empty());
    EXPECT_EQ(absent.back(), "ERROR Load system fonts failed!");
}

TEST(FontRegistryTsan, ConcurrentLoadsAndLookups) {
    const std::vector<std::string> files = {
        dejavu("DejaVuSans.ttf"),          dejavu("DejaVuSans-Bold.ttf"),    dejavu("DejaVuSerif.ttf"),
        dejavu("DejaVuSerif-Bold.ttf"),    dejavu("DejaVuSansMono.ttf"),     dejavu("DejaVuSans-Oblique.ttf"),
        dejavu("DejaVuSansMono-Bold.ttf"), dejavu("DejaVuSerif-Italic.ttf"),
    };
    inFreshProcess([&] {
        // One slot per thread, so the counting itself shares no element between threads.
        std::vector<int> newLoads(4, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // The index is captured by value, because the loop goes on changing it while the
            // thread runs.
            threads.emplace_back([&, t] {
                for (size_t i = 0; i < files.size(); ++i) {
                    // Every thread goes through all eight files, starting two further on than the
                    // one before: 0, 2, 4 and 6. The same file is thus asked for by several
                    // threads at different points of their runs.
                    const std::string& file = files[(i + static_cast<size_t>(t) * 2) % files.size()];
                    newLoads[t] += RenderSettings::loadFontFile(file) ? 1 : 0;
                    // These results are ignored, as they depend on what is loaded so far; the
                    // calls are there to read while other threads write.
                    RenderSettings::findFontByFontName("DejaVu Sans", "Book", "");
                    RenderSettings::findFontByFileName("DejaVuSerif.ttf");
                    RenderSettings::getDefaultFont();
                }
            });
        }
        for (auto& thread : threads) {
            // All threads are joined before the counts are read.
            thread.join();
        }
        // Of the 32 loads, each file may be new for exactly one thread, so the sum is 8. A higher
        // sum would mean that two threads had both registered the same file.
        EXPECT_EQ(newLoads[0] + newLoads[1] + newLoads[2] + newLoads[3], static_cast<int>(files.size()));
        EXPECT_EQ(RenderSettings::getFontLength(), static_cast<int>(files.size()));
        EXPECT_EQ(RenderSettings::findFontByFontName("DejaVu Serif", "Italic", ""),
                  dejavu("DejaVuSerif-Italic.ttf"));
    });
}
