// A host that reaches the still-image and cut renders only through the
// library's exports: each runs in a forked child and reports through its
// exit status; killed or terminated children fail and leave nothing.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "HostSupport.h"
#include "Task/MediaChecks.h"
#include "Task/RenderCutProcess.h"
#include "Task/RenderCutTask.h"
#include "Task/RenderImageProcess.h"
#include "support/TestUtil.h"

using HostSupport::childPids;
using HostSupport::QueueCheck;
using HostSupport::startBounded;
using HostSupport::waitFor;
using Orvanta::Core::RenderCutTask;
using TestUtil::filesIn;
using TestUtil::TempDir;

namespace {

// Uses stat, so a failure of any kind counts as absent. It takes the path by reference and builds
// no string of its own, which lets a killer thread poll it while a fork may be under way.
bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Made at the first call and kept until the program exits, so the cut tests share one folder and
// the source in it.
TempDir& mediaDir() {
    static TempDir dir("orvanta-host-media");
    return dir;
}

// "source.mp4": 10 s, 320x240, with its chirp.
const std::string& cutSource() {
    // The file is made at the first use, then the tests read the same one; none of them may change
    // it.
    return TestUtil::madeOnce(mediaDir(), "source.mp4",
                              [](const std::string&, const std::string& path) { MediaChecks::makeCutSource(path); });
}

// Whether the process runs (a zombie does not).
bool running(pid_t pid) {
    // The stat text reads like "1234 (sleep) S 1 ...". The name in parentheses may itself hold
    // spaces or ')', so the last ')' is the one searched for. There it is at index 11 and the
    // state letter two further on, at 13. A text with no ')', such as an empty one, gives false.
    const std::string stat = TestUtil::readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

}  // namespace

TEST(ImageProcessHost, NullHandles) {
    unsigned long zero = 0;
    EXPECT_EQ(dn_create_render_image_process(nullptr, {"a.png"}, "/tmp"), -1);
    // Both kinds of missing handle are tried: no pointer at all, and a pointer to a handle that
    // holds 0.
    for (unsigned long* handle : {static_cast<unsigned long*>(nullptr), &zero}) {
        EXPECT_EQ(dn_render_image_process_set_filters(handle, {"f"}), -1);
        EXPECT_EQ(dn_render_image_process_add_filter(handle, "f"), -1);
        EXPECT_EQ(dn_render_image_process_set_watermarks(handle, {}), -1);
        EXPECT_EQ(dn_render_image_process_add_watermark(handle, {"w.png"}, 0, 0, 0, 0, 1, 1), -1);
        // Nothing was rendered: not a success.
        EXPECT_EQ(dn_render_image_process_start(handle), -1);
        // Release returns nothing to check; it has to put up with both kinds of missing handle.
        dn_render_image_process_release(handle);
    }
    EXPECT_EQ(zero, 0u);
}

TEST(ImageProcessHost, ImagesThroughTheFilterAndWatermarkInAChild) {
    QueueCheck queues;
    TempDir dir("orvanta-host-image");
    TempDir out("orvanta-host-image-out");
    // The colours are alpha first, then red, green and blue: half-transparent red here, opaque
    // green on the next line.
    const std::string red = MediaChecks::writeFilterTemplate(dir.file("red"), 24, 16, "#80FF0000");
    const std::string green = MediaChecks::writeFilterTemplate(dir.file("green"), 24, 16, "#FF00FF00");
    const std::string mark = dir.file("mark.png");
    TestUtil::ffmpeg({"-f", "lavfi", "-i", "color=c=blue:size=8x8", "-frames:v", "1", mark});
    // One source picture, with the name and codec expected of its rendered copy.
    struct Input {
        std::string name;
        int width;
        int height;
        std::string output;
        std::string codec;
    };
    // The sizes all differ from the 24x16 template. In the 48x32 picture the centre is pixel (24,
    // 16), just beyond a template laid unscaled at the top left, so green there shows that the
    // filter was fitted to the picture.
    const std::vector<Input> inputs = {{"photo.png", 48, 32, "photo.png", "png"},
                                       {"snap.jpg", 40, 24, "snap.jpg", "mjpeg"},
                                       {"scan.tga", 32, 32, "scan.tga", "targa"}};
    std::vector<std::string> images;
    for (const Input& input : inputs) {
        images.push_back(dir.file(input.name));
        MediaChecks::makeImage(images.back(), input.width, input.height);
    }
    // Starts at 0 so that the check after the create call proves a handle was stored.
    unsigned long handle = 0;
    ASSERT_EQ(dn_create_render_image_process(&handle, images, out.path()), 0);
    ASSERT_NE(handle, 0u);
    // The list set last is the one applied.
    EXPECT_EQ(dn_render_image_process_add_filter(&handle, red), 0);
    EXPECT_EQ(dn_render_image_process_add_filter(&handle, red), 0);
    EXPECT_EQ(dn_render_image_process_set_filters(&handle, {green}), 0);
    // A watermark for the whole render in the top-left corner.
    EXPECT_EQ(dn_render_image_process_add_watermark(&handle, {mark}, 0, 0, 0, 0, 1, 1), 0);
    EXPECT_EQ(startBounded([&] { return dn_render_image_process_start(&handle); }), 0);
    dn_render_image_process_release(&handle);
    // Release also clears the caller's variable, so a later call through it meets the zero handle
    // case and not a stale address.
    EXPECT_EQ(handle, 0u);
    EXPECT_TRUE(childPids().empty());

    // Collected in input order and sorted below to match the folder listing. Comparing whole lists
    // also catches a stray extra file.
    std::vector<std::string> names;
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        names.push_back(input.output);
        const std::string written = out.file(input.output);
        const MediaChecks::Probe probe = MediaChecks::probe(written);
        EXPECT_EQ(probe.codec, input.codec);
        EXPECT_EQ(probe.width, input.width);
        EXPECT_EQ(probe.height, input.height);
        const std::vector<uint8_t> rgba = MediaChecks::decodeRGBA(written, input.width, input.height);
        // Four bytes per pixel in rows: pixel (1, 1) of the 48-wide picture starts at (48 + 1) * 4
        // = 196. It lies within the 8x8 mark. Index 0 is red, 1 green, 2 blue; limits are used,
        // not exact values, because JPEG is lossy.
        const uint8_t* corner = &rgba[(1 * input.width + 1) * 4];
        EXPECT_LT(corner[0], 40);
        EXPECT_GT(corner[2], 200) << "watermark";
        // For 48x32 this is (16 * 48 + 24) * 4 = 3168. Even the smallest centre, (20, 12), is
        // clear of the 8x8 mark, so the filter alone colours it.
        const uint8_t* centre = &rgba[((input.height / 2) * input.width + input.width / 2) * 4];
        EXPECT_LT(centre[0], 40);
        EXPECT_GT(centre[1], 200) << "green filter";
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(filesIn(out.path()), names);
    // The process's JPEG quality: 50.
    EXPECT_EQ(MediaChecks::firstQuantTable(TestUtil::readFile(out.file("snap.jpg"))),
              MediaChecks::ijgLuminanceTable(50));
    // Byte 2 of a TGA header is the image type; 10 is run-length encoded true colour.
    EXPECT_EQ(static_cast<uint8_t>(TestUtil::readFile(out.file("scan.tga"))[2]), 10);
}

TEST(ImageProcessHost, InvalidRecordsFailAndWriteNothing) {
    QueueCheck queues;
    TempDir dir("orvanta-host-image");
    TempDir out("orvanta-host-image-out");
    const std::string image = dir.file("photo.png");
    MediaChecks::makeImage(image, 16, 16);
    const std::string filter = MediaChecks::writeFilterTemplate(dir.file("red"), 16, 16, "#80FF0000");
    // The arguments of one render that must fail.
    struct Case {
        std::vector<std::string> images;
        std::string folder;
        std::vector<std::string> filters;
    };
    const std::vector<Case> cases = {
        {{image}, out.path(), {}},                          // no filter
        {{}, out.path(), {filter}},                         // no image
        {{image}, "", {filter}},                            // no output folder
        {{dir.file("missing.png")}, out.path(), {filter}},  // no valid image
        {{image}, out.file("missing-folder"), {filter}},    // cannot be written
    };
    for (const Case& c : cases) {
        unsigned long handle = 0;
        // Creating accepts even an unusable record. The fault shows at start, which then returns
        // 1, while -1 is kept for a missing handle.
        ASSERT_EQ(dn_create_render_image_process(&handle, c.images, c.folder), 0);
        dn_render_image_process_set_filters(&handle, c.filters);
        EXPECT_EQ(startBounded([&] { return dn_render_image_process_start(&handle); }), 1);
        dn_render_image_process_release(&handle);
        // The same output folder serves all the cases, so a file left by one of them would also
        // fail those after it.
        EXPECT_TRUE(filesIn(out.path()).empty());
    }
}

TEST(ImageProcessHost, ATerminatedOrKilledChildFailsAndLeavesOnlyWholeImages) {
    QueueCheck queues;
    TempDir dir("orvanta-host-image");
    const std::string first = dir.file("image0.png");
    MediaChecks::makeImage(first, 256, 256);
    const std::string bytes = TestUtil::readFile(first);
    std::vector<std::string> images = {first};
    // With 400 images the render still has most of its work ahead when the third one appears. The
    // rest are byte copies of the first, so they need no making of their own.
    for (int i = 1; i < 400; ++i) {
        images.push_back(dir.file("image" + std::to_string(i) + ".png"));
        TestUtil::writeFile(images.back(), bytes);
    }
    const std::string filter = MediaChecks::writeFilterTemplate(dir.file("red"), 16, 16, "#80FF0000");
    for (int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        TempDir out("orvanta-host-image-out");
        unsigned long handle = 0;
        ASSERT_EQ(dn_create_render_image_process(&handle, images, out.path()), 0);
        dn_render_image_process_add_filter(&handle, filter);
        // The killer allocates nothing while the fork may be under way: a
        // child forked while another thread allocates can hang under the
        // address sanitizer.
        const std::string third = out.file("image2.png");
        // Runs beside start, which does not return until the child has ended. The path is built
        // before the thread begins, and the signal is copied in.
        std::thread killer([&third, signal] {
            // Once the third image exists the fork is over, so listing the children may allocate.
            // If the wait runs out the signal is sent all the same.
            waitFor([&third] { return exists(third); }, 120);
            for (pid_t pid : childPids()) kill(pid, signal);
        });
        // A child ended by either signal gives 1, the same result as a render that failed by
        // itself.
        EXPECT_EQ(startBounded([&] { return dn_render_image_process_start(&handle); }), 1);
        // The thread holds a reference to the path above, and a std::thread destroyed before its
        // join ends the program.
        killer.join();
        dn_render_image_process_release(&handle);
        EXPECT_TRUE(childPids().empty());
        const std::vector<std::string> names = filesIn(out.path());
        // Fewer files than inputs proves that the child was stopped midway and had not finished
        // before the signal.
        EXPECT_LT(names.size(), images.size());
        for (const std::string& name : names) {
            // Only finished images carry a name; each one reads whole.
            EXPECT_EQ(name.rfind("image", 0), 0u) << name;
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        }
        // Stops the test here when nothing was written, since back() on an empty vector is
        // undefined.
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(MediaChecks::probe(out.file(names.back())).width, 256);
    }
}

TEST(CutProcessHost, NullHandlesAndStoredSettings) {
    unsigned long zero = 0;
    EXPECT_EQ(dn_create_render_cut_process(nullptr, "a.mp4", "b.mp4", Orvanta::Core::RenderCutTaskTypeVideo), -1);
    for (unsigned long* handle : {static_cast<unsigned long*>(nullptr), &zero}) {
        EXPECT_EQ(dn_render_cut_process_set_size(handle, 64, 64), -1);
        EXPECT_EQ(dn_render_cut_process_set_transform(handle, 1, 2, 3, 4, 1, 0), -1);
        EXPECT_EQ(dn_render_cut_process_set_start_time(handle, 1), -1);
        EXPECT_EQ(dn_render_cut_process_set_duration(handle, 1), -1);
        EXPECT_EQ(dn_render_cut_process_start(handle), -1);
        dn_render_cut_process_release(handle);
    }
    unsigned long handle = 0;
    ASSERT_EQ(dn_create_render_cut_process(&handle, "a.mp4", "b.mp4", Orvanta::Core::RenderCutTaskTypeVideo), 0);
    // The arguments are anchor x and y, position x and y, one scale, and a rotation. The reads
    // below show how they are stored: the scale goes to both x and y with z left at 1, and the
    // rotation turns about z.
    EXPECT_EQ(dn_render_cut_process_set_transform(&handle, 10, 20, 30, 40, 1.5f, 90), 0);
    EXPECT_EQ(dn_render_cut_process_set_size(&handle, 64, 48), 0);
    EXPECT_EQ(dn_render_cut_process_set_start_time(&handle, 2.5f), 0);
    // A negative duration is accepted, but stored as 0, as the read below shows.
    EXPECT_EQ(dn_render_cut_process_set_duration(&handle, -2), 0);
    // The handle's value is the address of the task, so the settings can be read straight from it.
    // The pointer is good until the release.
    const RenderCutTask* task = reinterpret_cast<RenderCutTask*>(handle);
    EXPECT_FLOAT_EQ(task->anchor().x, 10);
    EXPECT_FLOAT_EQ(task->anchor().y, 20);
    EXPECT_FLOAT_EQ(task->anchor().z, 0);
    EXPECT_FLOAT_EQ(task->position().x, 30);
    EXPECT_FLOAT_EQ(task->position().y, 40);
    EXPECT_FLOAT_EQ(task->scale().x, 1.5f);
    EXPECT_FLOAT_EQ(task->scale().y, 1.5f);
    EXPECT_FLOAT_EQ(task->scale().z, 1);
    EXPECT_FLOAT_EQ(task->rotation().z, 90);
    EXPECT_EQ(task->width(), 64);
    EXPECT_EQ(task->height(), 48);
    EXPECT_FLOAT_EQ(task->startTime(), 2.5f);
    EXPECT_FLOAT_EQ(task->duration(), 0);
    dn_render_cut_process_release(&handle);
    EXPECT_EQ(handle, 0u);
}

TEST(CutProcessHost, ACutInAChild) {
    QueueCheck queues;
    TempDir out("orvanta-host-cut");
    const std::string output = out.file("cut.mp4");
    unsigned long handle = 0;
    ASSERT_EQ(dn_create_render_cut_process(&handle, cutSource(), output, Orvanta::Core::RenderCutTaskTypeVideo), 0);
    // Start 2 and duration 3 select seconds 2 to 5 of the 10 s source, inside its length.
    dn_render_cut_process_set_start_time(&handle, 2);
    dn_render_cut_process_set_duration(&handle, 3);
    EXPECT_EQ(startBounded([&] { return dn_render_cut_process_start(&handle); }), 0);
    // The parent's task keeps its settings and may be started again.
    EXPECT_FLOAT_EQ(reinterpret_cast<RenderCutTask*>(handle)->startTime(), 2);
    dn_render_cut_process_release(&handle);
    EXPECT_TRUE(childPids().empty());
    // The cut is the sole file left: no working file of the render stays beside it.
    EXPECT_EQ(filesIn(out.path()), std::vector<std::string>{"cut.mp4"});

    EXPECT_EQ(MediaChecks::probe(output, "v").codec, "h264");
    EXPECT_EQ(MediaChecks::probe(output, "a").codec, "aac");
    EXPECT_NEAR(MediaChecks::formatDuration(output), 3.0, 0.05);
    // The cut's opening picture must match the source at 2 s. Encoding loses detail, so the two
    // are compared by PSNR, with 30 dB as the least, and not byte by byte.
    EXPECT_GE(MediaChecks::psnr(MediaChecks::decodeRGBA(output, 320, 240),
                                MediaChecks::decodeRGBA(cutSource(), 320, 240, 2.0)),
              30);
    // Sound at 0.1 s in the cut comes from 2.1 s in the source. The source window begins at 1.5 s,
    // so the best match should lie 2.1 - 1.5 = 0.6 s into it.
    const std::vector<float> cut = MediaChecks::decodeAudio(output, 0.1, 0.5);
    const std::vector<float> source = MediaChecks::decodeAudio(cutSource(), 1.5, 1.2);
    // The search goes up to 0.7 s, or 30870 samples: the 1.2 s window less the 0.5 s piece, so the
    // piece stays inside the window. Dividing by 44100 turns the lag from samples to seconds.
    EXPECT_NEAR(MediaChecks::bestLag(source, cut, 44100 * 7 / 10) / 44100.0, 0.6, 0.03);
}

TEST(CutProcessHost, AHostTaskAndAFailedCut) {
    QueueCheck queues;
    TempDir out("orvanta-host-cut");
    // A task the host built, with settings this family has no function for.
    auto* task = new RenderCutTask(cutSource(), out.file("own.mp4"), Orvanta::Core::RenderCutTaskTypeVideo);
    task->setSize(96, 96);
    task->setDuration(0.4f);
    task->setFillType(Orvanta::Core::RenderCutFillContain);
    task->setBackgroundColor("#FF00FF00");
    task->setRetainAudioOfVideo(false);
    unsigned long handle = 0;
    ASSERT_EQ(dn_create_render_cut_process_from_cut_task(&handle, task), 0);
    EXPECT_EQ(startBounded([&] { return dn_render_cut_process_start(&handle); }), 0);
    dn_render_cut_process_release(&handle);
    EXPECT_EQ(MediaChecks::probe(out.file("own.mp4"), "v").width, 96);
    // An empty codec means that no audio stream was found, as asked by
    // setRetainAudioOfVideo(false).
    EXPECT_EQ(MediaChecks::probe(out.file("own.mp4"), "a").codec, "");

    // A cut that fails in the child is a failure of start.
    ASSERT_EQ(dn_create_render_cut_process(&handle, cutSource(), out.file("cut.mov"),
                                           Orvanta::Core::RenderCutTaskTypeVideo), 0);
    // The create call took the .mov name without complaint; the failure comes from the child and
    // reaches the caller as 1.
    EXPECT_EQ(startBounded([&] { return dn_render_cut_process_start(&handle); }), 1);
    dn_render_cut_process_release(&handle);
    // The failed cut adds no file and leaves the earlier result in place.
    EXPECT_EQ(filesIn(out.path()), std::vector<std::string>{"own.mp4"});
}

TEST(CutProcessHost, ATerminatedOrKilledChildFailsAndLeavesNothing) {
    QueueCheck queues;
    for (int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        // A child that ended before the signal reached it (on a busy machine)
        // tells nothing: that attempt is made again, three at most.
        for (int attempt = 1;; ++attempt) {
            // A new folder for each attempt, so a finished cut from an earlier one cannot upset
            // the checks for an empty folder.
            TempDir out("orvanta-host-cut");
            const std::string output = out.file("whole.mp4");
            unsigned long handle = 0;
            ASSERT_EQ(dn_create_render_cut_process(&handle, cutSource(), output,
                                                   Orvanta::Core::RenderCutTaskTypeVideo),
                      0);
            // Frames are being written. The killer allocates nothing while the
            // fork may be under way (see the image test).
            const std::string folder = out.path();
            // A plain bool is enough: the killer thread writes it, and this thread reads it after
            // the join, which orders the two.
            bool signalled = false;
            std::thread killer([&folder, &signalled, signal] {
                waitFor([&folder] { return HostSupport::holdsFileEndingWith(folder.c_str(), ".h264", 0); }, 120);
                for (pid_t pid : childPids()) {
                    // Asked before the kill, since a child already ended is a zombie and must not
                    // count. The result stays true once one running child has been found.
                    signalled = signalled || running(pid);
                    kill(pid, signal);
                }
            });
            const int started = startBounded([&] { return dn_render_cut_process_start(&handle); });
            killer.join();
            // Tried again just when the cut succeeded and no running child was signalled. A
            // success despite a signal falls through and fails below, as does a third attempt that
            // came too late.
            if (started == 0 && !signalled && attempt < 3) {
                dn_render_cut_process_release(&handle);
                continue;
            }
            EXPECT_EQ(started, 1);
            dn_render_cut_process_release(&handle);
            EXPECT_TRUE(childPids().empty());
            EXPECT_TRUE(filesIn(out.path()).empty());
            EXPECT_FALSE(exists(output));
            break;
        }
    }
}

// A cut child that ends during its mux takes the mux program with it. The
// mux program here is a stand-in "ffmpeg" first in PATH that never ends.
TEST(CutProcessHost, AChildEndedDuringItsMuxLeavesNoMuxRunning) {
    QueueCheck queues;
    const std::string source = cutSource();
    TempDir tools("orvanta-host-tools");
    const std::string pidFile = tools.file("ffmpeg.pid");
    // The script writes its process id to a ".part" file and renames it, so the final name never
    // shows a half-written number. exec then keeps that same id for the sleep, which makes the
    // recorded id the one to watch.
    ASSERT_TRUE(TestUtil::writeFile(tools.file("ffmpeg"), "#!/bin/sh\necho $$ > \"" + pidFile + ".part\"\nmv \"" +
                                                              pidFile + ".part\" \"" + pidFile + "\"\nexec sleep 600\n"));
    chmod(tools.file("ffmpeg").c_str(), 0755);
    const char* oldPath = getenv("PATH");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string savedPath = oldPath ? oldPath : "";
    setenv("PATH", (tools.path() + ":" + savedPath).c_str(), 1);
    for (int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal);
        // Otherwise the second round would find the first round's file, and its killer would fire
        // before the new mux had started.
        std::remove(pidFile.c_str());
        TempDir out("orvanta-host-cut");
        const std::string output = out.file("muxed.mp4");
        unsigned long handle = 0;
        ASSERT_EQ(dn_create_render_cut_process(&handle, source, output, Orvanta::Core::RenderCutTaskTypeVideo), 0);
        dn_render_cut_process_set_duration(&handle, 0.4f);
        std::thread killer([&pidFile, signal] {
            waitFor([&pidFile] { return exists(pidFile); }, 120);
            for (pid_t pid : childPids()) kill(pid, signal);
        });
        EXPECT_EQ(startBounded([&] { return dn_render_cut_process_start(&handle); }), 1);
        killer.join();
        dn_render_cut_process_release(&handle);
        const pid_t mux = static_cast<pid_t>(atol(TestUtil::readFile(pidFile).c_str()));
        // An empty or unreadable file gives 0 through atol. That must not reach the kill below,
        // where 0 would mean the test's whole process group.
        ASSERT_GT(mux, 0);
        // The mux is not waited for by start, so its end may come a little after the child's;
        // hence the polling. A zombie counts as ended.
        EXPECT_TRUE(waitFor([mux] { return !running(mux); }, 30)) << "mux " << mux << " still runs";
        // The check above does not stop the test, so a mux that outlived its child is ended here
        // and does not sleep out its 600 seconds.
        if (running(mux)) kill(mux, SIGKILL);
        EXPECT_TRUE(childPids().empty());
        EXPECT_TRUE(filesIn(out.path()).empty());
    }
    // The environment belongs to the whole test program, so tests that run later need the real
    // ffmpeg back.
    setenv("PATH", savedPath.c_str(), 1);
}
