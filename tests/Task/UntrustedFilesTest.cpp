// Template files that reach outside the template, or that are no regular
// files, cannot show outside content or hang a render: they count as
// missing (logged) or make the template invalid.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base/FileManager.h"
#include "Media/ImageLoader.h"
#include "Media/LocalMediaInput.h"
#include "Task/RenderTask.h"
#include "TaskFixtures.h"
#include "Template/Config.h"
#include "Template/FileCodec.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;
using TestUtil::loggedError;

namespace {

// A template of one video asset "clip.mp4" over a blue background.
const char* const kClipTemplate = R"({"version": "2.0.0", "type": 1, "fps": 25, "main": "Main",
  "assets": [{"type": 4, "key": "bg", "name": "#FF0000FF", "size": [64, 48]},
             {"type": 1, "key": "clip", "name": "clip.mp4"}],
  "comps": [{"name": "Main", "size": [64, 48], "duration": 5, "layers": [
    {"type": 1, "uuid": "bg", "source": "bg", "range": [0, 5], "transform": {"a": [32, 24, 0], "p": [32, 24, 0]}},
    {"type": 1, "uuid": "clip", "source": "clip", "range": [0, 5], "transform": {"a": [32, 24, 0], "p": [32, 24, 0]}}
  ]}]})";

// Renders in a child on a fresh thread; the task's error code, or -100 when
// the child did not end in time.
int renderCode(const std::string& folder, const std::string& output, std::string* log = nullptr) {
    // A child process lets a render that hangs be ended after 30 seconds, and collects its output
    // for the log checks.
    TestUtil::ChildResult result = TestUtil::runInChild(
        [&]() {
            int code = 0;
            std::thread render([&]() {
                RenderTask task(folder.c_str(), output.c_str(), nullptr);
                task.setUseHardwareEncoder(false);
                task.start();
                code = task.error();
            });
            // code is written by the thread and read after the join, so it needs no lock.
            render.join();
            // Flushed by hand so that buffered log lines are not lost, however the child ends.
            fflush(stdout);
            // An exit status carries just 8 bits, so 20001 would arrive as 33. It is sent as 1,
            // success as 0 and any other code as 2, and turned back below, where 2 becomes -1.
            return code == 20001 ? 1 : code == 0 ? 0 : 2;
        },
        30);
    if (log) {
        *log = result.out;
    }
    // A child ended by a signal is reported as -100 too, not just one that ran out of time.
    if (result.timedOut || !result.exited) {
        return -100;
    }
    return result.exitCode == 1 ? 20001 : result.exitCode == 0 ? 0 : -1;
}

// A red MPEG-TS segment of 64 x 48.
void makeSegment(const std::string& path) {
    // Red stands out against the template's blue background, so a pixel check can tell whether the
    // segment was shown.
    TestUtil::ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=64x48:rate=25:duration=1", "-c:v", "libx264",
                      "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-f", "mpegts", path});
}

// The segment name goes in unchanged, so a row can give a relative path, an absolute path or a
// network address.
std::string playlist(const std::string& segment) {
    return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:1.0,\n" + segment +
           "\n#EXT-X-ENDLIST\n";
}

bool opens(const std::string& path) {
    AVFormatContext* format = nullptr;
    if (LocalMediaInput::open(&format, path) < 0) {
        return false;
    }
    // Opening alone is not enough: a playlist can be recognised by its text before a segment is
    // read. Asking for the streams makes the demuxer go to the segments.
    const bool streams = avformat_find_stream_info(format, nullptr) >= 0 && format->nb_streams > 0;
    avformat_close_input(&format);
    return streams;
}

}  // namespace

TEST(UntrustedFiles, MediaReadsOnlyLocalFilesBesideIt) {
    TestUtil::TempDir dir("orvanta-untrusted");
    // outside and tpl are siblings, so "../../outside/private.ts" read from tpl/assets climbs to
    // the temporary folder and down into outside.
    mkdir(dir.file("outside").c_str(), 0755);
    mkdir(dir.file("tpl").c_str(), 0755);
    mkdir(dir.file("tpl/assets").c_str(), 0755);
    makeSegment(dir.file("outside/private.ts"));
    makeSegment(dir.file("tpl/assets/inside.ts"));
    struct Row {
        const char* name;
        std::string text;
        bool opens;
    };
    // The lists are all stored as clip.mp4, so their kind shows in the content and not in the
    // name. The last row must open: playlists as such are allowed, only where they lead is
    // limited.
    const std::vector<Row> rows = {
        {"playlist reaching outside", playlist("../../outside/private.ts"), false},
        {"playlist naming an absolute path", playlist(dir.file("outside/private.ts")), false},
        {"playlist naming a network address", playlist("http://127.0.0.1:9/x.ts"), false},
        {"concat list reaching outside", "ffconcat version 1.0\nfile '../../outside/private.ts'\n", false},
        {"playlist inside the folder", playlist("inside.ts"), true},
    };
    // Every open of the outside segment, by any process, is counted.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch is added after makeSegment(), whose own opens would count otherwise, and it also
    // sees opens made by the child processes.
    ASSERT_GE(inotify_add_watch(watch, dir.file("outside/private.ts").c_str(), IN_OPEN), 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(TestUtil::writeFile(dir.file("tpl/assets/clip.mp4"), row.text));
        TestUtil::ChildResult r = TestUtil::runInChild([&] {
            const bool opened = opens(dir.file("tpl/assets/clip.mp4"));
            fflush(stdout);
            return opened ? 1 : 0;
        });
        EXPECT_EQ(r.exitCode, row.opens ? 1 : 0);
        // FFmpeg's own safe mode refuses the concat entry before it is opened.
        if (!row.opens && row.text.find("#EXTM3U") == 0 && row.text.find("http") == std::string::npos) {
            // The message is checked just for playlists that name a local path; the network row
            // and the concat list are refused on other grounds.
            EXPECT_TRUE(loggedError(r.out, "outside its folder")) << r.out;
        }
    }
    // The outside segment was never opened, not even to look at its kind.
    alignas(struct inotify_event) char events[4096];
    // The descriptor is non-blocking, so without events read() returns -1 at once instead of
    // waiting. This has to come before the checks below, which open the segment on purpose.
    EXPECT_LE(read(watch, events, sizeof(events)), 0) << "the outside segment was opened";
    close(watch);

    // Protocols other than local files are refused for host paths too.
    EXPECT_FALSE(opens("concat:" + dir.file("outside/private.ts")));
    // The same file opens when named directly, so the refusal above is due to the "concat:" prefix
    // and not to the file.
    EXPECT_TRUE(opens(dir.file("outside/private.ts")));

    // Rendered, the outside segment never shows: the asset is missing and
    // the blue background stays.
    ASSERT_TRUE(TestUtil::writeFile(dir.file("tpl/assets/clip.mp4"), playlist("../../outside/private.ts")));
    ASSERT_TRUE(TestUtil::writeFile(dir.file("tpl/config.json"), kClipTemplate));
    const std::string output = dir.file("out.mp4");
    // A missing asset is no error: the render ends with 0 and leaves the layer out.
    ASSERT_EQ(renderCode(dir.file("tpl") + "/", output), 0);
    const std::vector<unsigned char> rgba = TaskTest::decodeRGBA(output, 2, 64, 48);
    ASSERT_EQ(rgba.size(), 64u * 48 * 4);
    // Four bytes per pixel: i is red and i + 2 is blue. The limits of 60 and 180 allow for
    // encoding loss around pure blue, while the red segment would be far beyond both.
    for (size_t i = 0; i < rgba.size(); i += 4) {
        ASSERT_LT(rgba[i], 60) << "red at pixel " << i / 4;
        ASSERT_GT(rgba[i + 2], 180) << "no blue at pixel " << i / 4;
    }
}

TEST(UntrustedFiles, TemplateFilesThatLeadOutsideOrAreNoFiles) {
    TestUtil::TempDir dir("orvanta-untrusted");
    const std::string outside = dir.file("outside.json");
    // The link target exists and holds readable JSON, so an empty result for the link comes from
    // where it leads and not from a missing file.
    ASSERT_TRUE(TestUtil::writeFile(outside, "[{\"p\": [1, 2, 0]}]"));
    const std::string folder = TaskTest::writeTemplate("untrusted", kClipTemplate);
    mkdir((folder + "datas").c_str(), 0755);
    mkdir((folder + "datas/folder.json").c_str(), 0755);
    ASSERT_EQ(symlink(outside.c_str(), (folder + "datas/link.json").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (folder + "assets/link.png").c_str()), 0);
    ASSERT_TRUE(TestUtil::writeFile(folder + "datas/plain.json", "[]"));

    // Each check has its own bit, so the exit code names what failed: 6, for example, means that
    // both links were followed. The highest sum is 31, which fits an exit status.
    TestUtil::ChildResult r = TestUtil::runInChild([&] {
        Config config(folder);
        int status = config.mValid ? 0 : 1;
        // Symbolic links out of the folder count like ".." names.
        status |= config.dataFile("link.json").empty() ? 0 : 2;
        status |= config.assetFile("link.png").empty() ? 0 : 4;
        // The control case: an ordinary file in datas is found and gives its full path.
        status |= config.dataFile("plain.json") == folder + "datas/plain.json" ? 0 : 8;
        // A data name that is a folder is skipped.
        std::unique_ptr<FileCodec> codec(config.loadDataFile("folder.json"));
        // Either no codec or one without output counts as skipped.
        status |= codec && codec->outputLength() != 0 ? 16 : 0;
        fflush(stdout);
        return status;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(loggedError(r.out, "link.json leads outside the template folder")) << r.out;
    EXPECT_TRUE(loggedError(r.out, "link.png leads outside the template folder")) << r.out;
    EXPECT_TRUE(loggedError(r.out, "folder.json is no regular file")) << r.out;
}

TEST(UntrustedFiles, RendersOfUnreadableOrSelfShowingTemplatesEndInvalid) {
    struct Row {
        // Takes the folder of a valid template and replaces its config.json. It returns nothing
        // because the ASSERT macros can only be used in void functions.
        const char* name;
        // Makes the config.json of the folder.
        std::function<void(const std::string& folder)> make;
    };
    const std::vector<Row> rows = {
        {"config.json is a FIFO",
         [](const std::string& folder) {
             // The existing file goes first, since mkfifo() fails on a name in use. Opening a FIFO
             // to read normally blocks until a writer appears, and none does here.
             unlink((folder + "config.json").c_str());
             ASSERT_EQ(mkfifo((folder + "config.json").c_str(), 0644), 0);
         }},
        {"config.json links to an endless device",
         [](const std::string& folder) {
             // /dev/zero has no end, so reading the file to its end would never finish.
             unlink((folder + "config.json").c_str());
             ASSERT_EQ(symlink("/dev/zero", (folder + "config.json").c_str()), 0);
         }},
        {"the main composition shows itself",
         [](const std::string& folder) {
             // The layer's source "self" is an asset that names "Main", the composition holding
             // the layer, so following the sources would go round for ever.
             ASSERT_TRUE(TestUtil::writeFile(folder + "config.json", R"({"version": "2.0.0", "type": 1, "fps": 25,
               "main": "Main", "assets": [{"type": 3, "key": "self", "name": "Main"}],
               "comps": [{"name": "Main", "size": [64, 48], "duration": 5,
                          "layers": [{"type": 1, "uuid": "s", "source": "self", "range": [0, 5]}]}]})"));
         }},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string folder = TaskTest::writeTemplate("unreadable" + std::to_string(n++), kClipTemplate);
        row.make(folder);
        // A hang would give -100 and a crash as well, so 20001 shows that the render ended by
        // itself and reported the template.
        EXPECT_EQ(renderCode(folder, TaskTest::scratchDir() + "out.mp4"), 20001);
    }
}

// A host path with a NUL character is refused as a whole: the C calls would
// open the file named by the part before it.
TEST(UntrustedFiles, PathsWithANulCharacterAreRefused) {
    TestUtil::TempDir dir("orvanta-untrusted");
    const std::string segment = dir.file("clip.ts");
    makeSegment(segment);
    const std::string picture = dir.file("picture.png");
    // A real picture is needed, so that a refusal can only come from the NUL in the path; the
    // template's own picture is copied for it.
    ASSERT_TRUE(TestUtil::writeFile(
        picture,
        TestUtil::readFile(TaskTest::writeTemplate("nul-paths", kClipTemplate) + "assets/picture.png")));
    const std::string tail(".mp4");
    // The NUL is added as a string of one character because a "\0" literal would be taken as an
    // empty C string. The path reads "clip.ts", NUL, ".mp4", and its first part names an existing
    // file.
    const std::string nulSegment = segment + std::string(1, '\0') + tail;
    const std::string nulPicture = picture + std::string(1, '\0') + tail;

    TestUtil::ChildResult r = TestUtil::runInChild([&] {
        int status = 0;
        AVFormatContext* format = nullptr;
        // The refusal must be EINVAL and must leave the context null, so that there is nothing to
        // close.
        status |= LocalMediaInput::open(&format, nulSegment) == AVERROR(EINVAL) && !format ? 0 : 1;
        // The control for bit 1: the same path without the NUL opens. Bit 32 does the same for the
        // picture.
        status |= opens(segment) ? 0 : 2;
        ImageLoader* loader = ImageLoader::instance();
        int width = 0, height = 0;
        ColorFormat color = kColorFormatNone;
        bool flag = false;
        unsigned char* pixels = loader->load(nulPicture, width, height, color, flag);
        status |= pixels ? 4 : 0;
        // The pixels belong to the caller; on the expected null, free() does nothing.
        free(pixels);
        status |= loader->getImageInfo(nulPicture, width, height) ? 8 : 0;
        status |= loader->getImageType(nulPicture) == 0 ? 0 : 16;
        status |= loader->getImageInfo(picture, width, height) ? 0 : 32;
        fflush(stdout);
        return status;
    });
    // Checked on its own because an exit code means something only if the child ended normally.
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(loggedError(r.out, "holds a NUL character")) << r.out;
}
