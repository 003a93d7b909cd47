// The external text tool of draw-text mode 0: the text list it gets, how it
// is run, and the images it writes shown by the replaced text layers; a
// tool that fails leaves the template's texts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "DynamicFixtures.h"
#include "Task/RenderTask.h"
#include "TaskFixtures.h"
#include "support/FontFixtures.h"
#include "support/ImageUtil.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

namespace TextToolTest {

// textList() gives read-only access, so the const is cast away to let a test append entries to the
// very string that drawTexts() later hands to the tool. That fills the list without starting a
// render.
std::string& listOf(RenderTask& task) {
    // The task's own text list, as prepare() hands it to buildTextJson.
    return const_cast<std::string&>(task.textList());
}

// Matches whole lines, so callers pass the complete message with its "INFO " prefix and the exact
// paths.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A text tool folder: "font_list.json" with the DejaVu font and a program
// "Inkveld" that is a script recording its runs and arguments next to
// itself, then running body.
class ToolFolder {
public:
    // The font list and the program are both in place once the object exists. The folder name may
    // hold blanks, so the script below quotes its paths.
    explicit ToolFolder(const std::string& body, const std::string& name = "orvanta-tool") : mDir(name) {
        TestUtil::writeFile(mDir.file("font_list.json"),
                            "{\"default\":\"" + FontFixtures::dejavu("DejaVuSans.ttf") + "\"}");
        // The folder's path is written into the script, so recording does not depend on the
        // working directory. runs.txt is appended to, so its line count is the number of runs;
        // args.txt is overwritten and holds the last run's arguments, one per line. The text list,
        // the second argument, is copied because the render's own folder can be gone when a test
        // looks.
        writeProgram("#!/bin/sh\nd=\"" + mDir.path() +
                     "\"\necho run >> \"$d/runs.txt\"\nprintf '%s\\n' \"$@\" > \"$d/args.txt\"\n"
                     "cp \"$2\" \"$d/list-copy.json\"\n" +
                     body);
    }

    // The real tool, with its images and list kept here.
    static std::string drawing() {
        // Passes the same arguments on to the program in ORVANTA_INKVELD_DIR. Its exit code is
        // saved in rc before cp can overwrite it, so a failure still reaches the task. The images
        // lie beside the text list, hence the dirname of the second argument; cp's complaint when
        // there are none is dropped.
        return std::string("\"") + ORVANTA_INKVELD_DIR +
               "Inkveld\" \"$@\"\nrc=$?\ncp \"$(dirname \"$2\")\"/*.png \"$d/\" 2>/dev/null\nexit $rc\n";
    }

    // chmod after the write sets the permission bits exactly, whatever the umask. A mode without
    // execute bits, such as 0644, leaves a script that cannot be started.
    void writeProgram(const std::string& text, mode_t mode = 0755) {
        TestUtil::writeFile(program(), text);
        chmod(program().c_str(), mode);
    }
    std::string program() const { return mDir.file("Inkveld"); }
    // The trailing slash matters: tests append file names to this directly and expect the same
    // string in the arguments and the log.
    std::string dir() const { return mDir.path() + "/"; }
    // Tests count on a file that was never written, such as runs.txt of a tool that did not run,
    // giving an empty list.
    std::vector<std::string> lines(const std::string& name) const {
        return TestUtil::splitLines(TestUtil::readFile(mDir.file(name)));
    }
    // find also looks in subfolders and gives no fixed order, so check the count before taking an
    // image by its index.
    std::vector<std::string> pngs() const {
        std::vector<std::string> files;
        for (const std::string& line :
             TestUtil::splitLines(TestUtil::runCommand({"find", mDir.path(), "-name", "*.png"}).out)) {
            files.push_back(line);
        }
        return files;
    }

private:
    TestUtil::TempDir mDir;
};

}  // namespace TextToolTest

using TextToolTest::ToolFolder;

// Each accepted row is built twice: into an empty list, to compare the entry alone, and into the
// task's list, to check how entries are joined.
TEST(TextTool, ATextEntryIsTheConfigurationWithItsOutputAndText) {
    struct Case {
        const char* title;
        std::string config;
        // False means the configuration is refused and the list must stay as it was, here empty.
        bool built;
        std::string entry;  // as jq -c prints it
    };
    // In the first row "AB" becomes Hi "you" with its quotes escaped, while the size and font
    // stay. A ui without a default gets none added, so the text is dropped there. An output that
    // is already present gives way to the new one at the end. Refused are input that is no JSON
    // object, a ui that is missing or no object, and a ui without a font.
    const std::vector<Case> cases = {
        {"text replaced", R"({"size":[64,48],"ui":{"font":"Sans","default":"AB","size":30}})", true,
         R"({"size":[64,48],"ui":{"font":"Sans","default":"Hi \"you\"","size":30},"output":"/o/a.png"})"},
        {"no default", R"({"ui":{"font":"Sans"}})", true, R"({"ui":{"font":"Sans"},"output":"/o/a.png"})"},
        {"an output of the template is replaced", R"({"output":"/etc/x.png","ui":{"font":"F"}})", true,
         R"({"ui":{"font":"F"},"output":"/o/a.png"})"},
        {"not json", "{ui", false, ""},
        {"empty", "", false, ""},
        {"an array", R"([{"ui":{"font":"F"}}])", false, ""},
        {"ui not an object", R"({"ui":"font"})", false, ""},
        {"no font", R"({"ui":{"default":"AB"}})", false, ""},
        {"no ui", R"({"font":"F"})", false, ""},
    };
    RenderTask task(std::string(TaskTest::scratchDir() + "out.mp4").c_str(), nullptr);
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::string list;
        std::string config = c.config;
        std::string output = "/o/a.png";
        std::string text = "Hi \"you\"";
        EXPECT_EQ(task.buildTextJson(list, config, output, text), c.built);
        if (!c.built) {
            EXPECT_EQ(list, "");
            // Refused rows never reach the task's list, so the joined array at the end holds just
            // the three accepted entries.
            continue;
        }
        EXPECT_EQ(TestUtil::jqCompact({list}), std::vector<std::string>{c.entry});
        // Appended to one list, the entries form one array.
        EXPECT_TRUE(task.buildTextJson(TextToolTest::listOf(task), config, output, text));
        expected.push_back(c.entry);
    }
    // A text of 1 MB is carried whole.
    std::string config = R"({"ui":{"font":"F","default":""}})";
    std::string output = "/o/big.png";
    // 1 << 20 is 1048576 characters, the length jq has to report below.
    std::string big(1 << 20, 'x');
    std::string list;
    ASSERT_TRUE(task.buildTextJson(list, config, output, big));
    TestUtil::TempDir dir("orvanta-big-text");
    // The list goes to jq through a file because Linux limits the length of a single command
    // argument to far less than 1 MB.
    ASSERT_TRUE(TestUtil::writeFile(dir.file("big.json"), list));
    EXPECT_EQ(TestUtil::runCommand({"jq", "-r", ".ui.default | length", dir.file("big.json")}).out,
              "1048576\n");
    // textList() holds the entries separated by commas but without brackets, so both sides are
    // wrapped in "[" and "]" before comparing.
    std::string joined;
    for (const std::string& entry : expected) {
        joined += (joined.empty() ? "" : ",") + entry;
    }
    EXPECT_EQ(TestUtil::jqCompact({"[" + task.textList() + "]"}),
              std::vector<std::string>{"[" + joined + "]"});
}

TEST(TextTool, TheToolRunsOnceWithItsFontListAndTheTextList) {
    // The blanks and the dash in the folder name show that each path arrives as one argument.
    // Split at blanks, it would give more than the two lines expected in args.txt.
    ToolFolder tool("exit 0\n", "orvanta tool -dir");
    RenderTask task(std::string(TaskTest::scratchDir() + "out.mp4").c_str(), nullptr);
    task.setInkveldDir(tool.dir());
    // The mode is not set here: running the external tool has to be the default.
    EXPECT_EQ(task.drawTextMode(), 0);
    // Nothing to draw: no list, no run.
    EXPECT_FALSE(task.drawTexts());
    EXPECT_TRUE(tool.lines("runs.txt").empty());

    // Two entries but one expected run: the tool is started once for the whole list, not once per
    // text.
    for (const char* text : {"one", "two"}) {
        std::string config = R"({"ui":{"font":"Sans","default":"x"}})";
        std::string output = task.textImageDir() + text + ".png";
        std::string value = text;
        ASSERT_TRUE(task.buildTextJson(TextToolTest::listOf(task), config, output, value));
    }
    ASSERT_TRUE(task.drawTexts());
    EXPECT_EQ(tool.lines("runs.txt").size(), 1u);
    const std::string listPath = task.textImageDir() + "text_list.json";
    EXPECT_EQ(tool.lines("args.txt"), (std::vector<std::string>{tool.dir() + "font_list.json", listPath}));
    // The copy was taken by the script while it ran, so it shows the list as the tool saw it.
    EXPECT_EQ(TestUtil::jqCompact({TestUtil::readFile(tool.dir() + "list-copy.json")}),
              std::vector<std::string>{"[" + task.textList() + "]"});
    // The list file is still there after the run; it goes with the folder in removeTextImageDir().
    EXPECT_EQ(TestUtil::runCommand({"jq", "-r", ".[] | .output + \" \" + .ui.default", listPath}).out,
              task.textImageDir() + "one.png one\n" + task.textImageDir() + "two.png two\n");
    // The list lies in the render's own folder only.
    EXPECT_FALSE(TaskTest::fileExists(tool.dir() + "text_list.json"));
    // The path is kept before the removal so that the check afterwards looks at the folder that
    // was used.
    const std::string folder = task.textImageDir();
    task.removeTextImageDir();
    EXPECT_FALSE(TaskTest::fileExists(folder));
}

// Every kind of failure must look the same to the caller: drawTexts() returns false and logs one
// form of message.
TEST(TextTool, AToolThatFailsIsMissingOrCannotRunGivesFalse) {
    struct Case {
        const char* title;
        std::string body;
        mode_t mode;
        bool remove;
        // Whether the script got as far as recording its run. It does so before the body, so a
        // tool that exits 1, is killed or hangs still counts as run, while one that cannot be
        // started does not.
        bool ran;
    };
    // The hanging row uses exec so that sleep takes the place of the shell: killing the started
    // process then ends the sleep itself and leaves no child behind.
    const std::vector<Case> cases = {
        {"exits 1", "exit 1\n", 0755, false, true},
        {"killed", "kill -9 $$\n", 0755, false, true},
        // Killed at its time limit (about ten seconds for one text).
        {"hangs", "exec sleep 600\n", 0755, false, true},
        {"not executable", "exit 0\n", 0644, false, false},
        {"missing", "exit 0\n", 0755, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ToolFolder tool(c.body);
        // The constructor has already written the program with mode 0755, so other modes are
        // applied afterwards.
        if (c.mode != 0755) {
            chmod(tool.program().c_str(), c.mode);
        }
        if (c.remove) {
            unlink(tool.program().c_str());
        }
        RenderTask task(std::string(TaskTest::scratchDir() + "out.mp4").c_str(), nullptr);
        task.setInkveldDir(tool.dir());
        std::string config = R"({"ui":{"font":"Sans"}})";
        std::string output = task.textImageDir() + "a.png";
        std::string text = "a";
        ASSERT_TRUE(task.buildTextJson(TextToolTest::listOf(task), config, output, text));
        // Capturing starts after the entry is built and ends before the checks, so the messages
        // are those of drawTexts() alone.
        testing::internal::CaptureStdout();
        const auto begin = std::chrono::steady_clock::now();
        const bool drawn = task.drawTexts();
        const auto took = std::chrono::steady_clock::now() - begin;
        const std::vector<std::string> messages =
            TestUtil::logMessages(testing::internal::GetCapturedStdout());
        EXPECT_FALSE(drawn);
        // 60 seconds leaves ample room above the time limit yet is far below the 600 seconds of
        // the sleep, so passing proves the tool was not waited for.
        EXPECT_LT(took, std::chrono::seconds(60));
        EXPECT_EQ(tool.lines("runs.txt").size(), c.ran ? 1u : 0u);
        // The logged command is joined with plain blanks and no quotes, and is the same whether or
        // not the program could be started.
        const std::string command =
            tool.dir() + "Inkveld " + tool.dir() + "font_list.json " + task.textImageDir() + "text_list.json";
        EXPECT_TRUE(TextToolTest::contains(messages, "INFO Run inkveld : " + command + " : ret : fail"))
            << testing::PrintToString(messages);
    }
}

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
// Where the replaced text layer lies, and its text box.
constexpr int kTextX = 8;
// Must agree with "p":[8,10,0] in titleFolder().
constexpr int kTextY = 10;
// Width and height must agree with "area":[0,0,48,24] in titleFolder(). The box then ends at (56,
// 34), inside the 64 x 48 frame.
constexpr int kTextWidth = 48;
constexpr int kTextHeight = 24;

// A dynamic template of one segment whose picture slot is covered at
// (kTextX, kTextY) by a text layer with the ui key "title".
std::string titleFolder() {
    // The asset's ui block has the form buildTextJson() accepts, an object with a font; without
    // the font the entry would be refused and the tool would get nothing to draw. The text "AB"
    // stands both there and in caption.json.
    ManagerTest::DynamicTemplate text(kWidth, kHeight);
    text.segment("A", 1, 4)
        .layers("A", R"({"type":1,"uuid":"title","ui_key":"title","source":"caption","range":[0,0,4],)"
                     R"("transform":{"a":[0,0,0],"p":[8,10,0]}})")
        .assets(R"({"key":"caption","type":6,"text_anim":"caption.json",)"
                R"("ui":{"type":2,"font":"DejaVu Sans","default":"AB","size":20,"fill":"#FFFFFF",)"
                R"("area":[0,0,48,24]}})");
    const std::string folder = TaskTest::writeTemplate("text-tool-title", text.json());
    // The result is not checked: renderTitle() uses the same template name on each call, and an
    // existing folder serves as well.
    mkdir((folder + "datas").c_str(), 0755);
    TestUtil::writeFile(folder + "datas/caption.json",
                        R"({"text_property":{"default":"AB","size":20,"font_family":"DejaVu Sans",)"
                        R"("fill":"#FFFFFFFF"},"fps":25,"duration":4})");
    return folder;
}

const std::string& grayPicture() {
    // Both statics are set up on the first call, so ffmpeg makes the picture once per process. dir
    // has to come before path, whose initializer uses it.
    static TestUtil::TempDir dir("orvanta-text-tool-media");
    static const std::string path = [] {
        const std::string file = dir.file("gray.png");
        TestUtil::ffmpeg({"-f", "lavfi", "-i", "color=c=0x404040:size=64x48", "-frames:v", "1", file});
        return file;
    }();
    return path;
}

// Renders the title template with the picture and, when given, a text
// replace entry; the first frame.
std::vector<unsigned char> renderTitle(const std::string& toolDir, bool replaceText, int* error) {
    const std::string folder = titleFolder();
    // Each call writes to this same file, so the frame is decoded before returning and a later
    // render cannot change it.
    const std::string output = TaskTest::scratchDir() + "title.mp4";
    RenderTask task(folder.c_str(), output.c_str(), nullptr);
    // Software encoding keeps the pixel comparisons independent of the machine's graphics
    // hardware.
    task.setUseHardwareEncoder(false);
    std::string json = R"([{"main_file":")" + grayPicture() + "\"}";
    if (replaceText) {
        // The slashes in the prefix are deliberate: "../x/" and "title" form the key from which
        // the image's file name is made.
        json += R"(,{"replaces":[{"type":2,"d_key":"title","d_key_prefix":"../x/","text":"Hi"}]})";
    }
    EXPECT_TRUE(task.setReplaceableConfigJson(json + "]", false));
    if (!toolDir.empty()) {
        task.setInkveldDir(toolDir);
    }
    // The error code is handed out even when the render fails; the frame is then empty, which the
    // callers' size checks catch.
    const bool rendered = task.start();
    *error = task.error();
    if (!rendered) {
        return {};
    }
    return TaskTest::decodeRGBA(output, 0, kWidth, kHeight);
}

}  // namespace

TEST(TextTool, DrawTextModeZeroShowsTheImagesTheToolWrote) {
    ToolFolder tool(ToolFolder::drawing());
    // Starts at -1 so that a 0 afterwards must come from the render.
    int error = -1;
    const std::vector<unsigned char> frame = renderTitle(tool.dir(), true, &error);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(frame.size(), static_cast<size_t>(kWidth * kHeight * 4));
    EXPECT_EQ(tool.lines("runs.txt").size(), 1u);
    ASSERT_EQ(tool.lines("args.txt").size(), 2u);
    EXPECT_EQ(tool.lines("args.txt")[0], tool.dir() + "font_list.json");

    // One entry per text slot, with its output and the replaced text; the
    // key's "/" are dropped from the name.
    const std::string list = TestUtil::readFile(tool.dir() + "list-copy.json");
    EXPECT_EQ(TestUtil::runCommand(
                  {"jq", "-r", "length, .[0].ui.default, .[0].ui.font", tool.dir() + "list-copy.json"})
                  .out,
              "1\nHi\nDejaVu Sans\n");
    const std::string written =
        TestUtil::runCommand({"jq", "-r", ".[0].output", tool.dir() + "list-copy.json"}).out;
    // The prefix "../x/" followed by "title" becomes "..xtitle" once the slashes are dropped, so
    // the key cannot lead to another folder. The final newline is jq's.
    EXPECT_TRUE(TestUtil::matchesRegex(written, "/.*/[A-Za-z0-9]+-[0-9]+-[0-9]+-\\.\\.xtitle\\.png\n"))
        << written;

    const std::vector<std::string> images = tool.pngs();
    ASSERT_EQ(images.size(), 1u);
    const std::string reference = TaskTest::scratchDir() + "reference.png";
    // The reference is made without the renderer: ffmpeg lays the tool's image over the gray
    // picture at (8, 10). The comparison covers the text box only, and 30 dB allows for the loss
    // of video encoding.
    TestUtil::ffmpeg({"-i", grayPicture(), "-i", images[0], "-filter_complex",
                      "overlay=" + std::to_string(kTextX) + ":" + std::to_string(kTextY), "-frames:v", "1",
                      reference});
    const std::vector<unsigned char> expected = TaskTest::decodeRGBA(reference, 0, kWidth, kHeight);
    EXPECT_GE(TestUtil::psnrRgbRegion(frame, expected, kWidth, kTextX, kTextY, kTextX + kTextWidth,
                                      kTextY + kTextHeight),
              30.0);

    // Without the replacement the slot shows the template's own text.
    const std::vector<unsigned char> plain = renderTitle("", false, &error);
    // The counter-check: the template's "AB" must stay below 25 dB against the same reference,
    // which shows that the 30 dB above really tells the two texts apart.
    ASSERT_EQ(plain.size(), frame.size());
    EXPECT_LT(TestUtil::psnrRgbRegion(plain, expected, kWidth, kTextX, kTextY, kTextX + kTextWidth,
                                      kTextY + kTextHeight),
              25.0);
}

TEST(TextTool, AToolThatFailsOrWritesNothingLeavesTheTemplatesText) {
    int error = -1;
    // The baseline has neither a tool nor a replaced text, so it shows what the template itself
    // draws.
    const std::vector<unsigned char> plain = renderTitle("", false, &error);
    ASSERT_EQ(error, 0);
    // One body reports failure, the other success without an image. Neither may fail the render.
    for (const char* body : {"exit 1\n", "exit 0\n"}) {
        SCOPED_TRACE(body);
        ToolFolder tool(body);
        testing::internal::CaptureStdout();
        const std::vector<unsigned char> frame = renderTitle(tool.dir(), true, &error);
        const std::vector<std::string> messages =
            TestUtil::logMessages(testing::internal::GetCapturedStdout());
        EXPECT_EQ(error, 0);
        EXPECT_EQ(tool.lines("runs.txt").size(), 1u);
        ASSERT_EQ(frame.size(), plain.size());
        // Both frames go through the same renderer and encoder, so a much stricter 45 dB over the
        // whole frame is fair.
        EXPECT_GE(TestUtil::psnrRgb(frame.data(), plain.data(), kWidth, kHeight), 45.0);
        EXPECT_TRUE(
            TextToolTest::contains(messages, "INFO Use inkveld to draw text, inkveld path : " + tool.dir()));
        // Only the start and the end of the message are matched, as the command between them holds
        // paths of the render's own folder.
        const bool failed = std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
            return m.find("INFO Run inkveld : ") == 0 && m.find(" : ret : fail") != std::string::npos;
        });
        // A tool that exits 0 is not logged as failed even though it wrote no image.
        EXPECT_EQ(failed, std::string(body) == "exit 1\n");
    }
}
