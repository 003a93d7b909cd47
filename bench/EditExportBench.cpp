// Frames per second of the edit's own export (a video clip fitted into the
// edit), split into drawing, read-back and encoding, against the ffmpeg
// command encoding the same RGBA frames with the same settings (libx264
// ultrafast, 4 reference frames, one key frame per second, bit rate
// w*h*fps*0.25, bicubic conversion to yuv420p). The frames come from
// decoding the export; ffmpeg's time includes its start-up.
//
//   bench_edit_export [seconds]     (default 4)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Edit/Model/QKEditManagerInternal.h"
#include "Edit/Model/QKEditWriter.h"
#include "GL/GLContext.h"
#include "Log/corelog.h"
#include "QKDNEditManager.h"
#include "QKDNMediaTrack.h"
#include "QKDNResource.h"
#include "QKDNTrackGroup.h"

extern "C" {
#include <libavutil/log.h>
}

// POSIX leaves this declaration to the program. It is passed to posix_spawnp so that the child
// gets this process's environment.
extern char** environ;

using namespace QKEdit;
using Clock = std::chrono::steady_clock;

namespace {

// Shared by the edit, the ffmpeg input rate, the key frame distance and the bit rate. The source
// clip spells its rate of 30 out in the filter text, so a change here needs one there too.
constexpr int kFps = 30;

// Runs the command with its output and errors discarded; true when it
// exited with 0.
bool runQuietly(const std::vector<std::string>& argv) {
    // The pointers borrow the text of argv's strings, which outlive the spawn. The list must end
    // with a null pointer, as for any exec call.
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp searches PATH for the program and returns an error number directly, with 0 for
    // success.
    const int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return false;
    }
    int status = 0;
    // Waiting here is what lets the caller time the whole command. A child ended by a signal fails
    // WIFEXITED and counts as a failure.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Gives the form "320x240", which both the testsrc2 filter and the -s option take.
std::string sizeText(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 4.0;
    // Written as a negation so that NaN also falls back to 4 seconds, along with 0, negative
    // numbers and text.
    if (!(seconds > 0)) {
        seconds = 4.0;
    }
    setLoggerLevel(4);
    av_log_set_level(AV_LOG_ERROR);
    // mkdtemp replaces the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/orvanta-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        return 1;
    }
    const std::string dir = folder;
    Orvanta::Core::GLContext* context = Orvanta::Core::GLContextGet(64, 64, nullptr);
    if (!context || !Orvanta::Core::GLContextMakeCurrent(context)) {
        fprintf(stderr, "no GL context\n");
        return 1;
    }

    printf("Edit export against ffmpeg -f rawvideo -pix_fmt rgba ... -c:v libx264, %.1f s at %d fps\n", seconds,
           kFps);
    printf("%-10s %10s %10s %10s %10s %10s %8s\n", "size", "export fps", "draw fps", "read fps", "encode fps",
           "ffmpeg fps", "ratio");
    const int sizes[][2] = {{320, 240}, {1280, 720}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        const std::string clip = dir + "/clip.mp4";
        const std::string out = dir + "/export.mp4";
        const std::string raw = dir + "/frames.rgba";
        const std::string again = dir + "/ffmpeg.mp4";
        // The clip has the same size as the edit and is made before any clock starts.
        if (!runQuietly({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                         "testsrc2=size=" + sizeText(w, h) + ":rate=30:duration=" + std::to_string(seconds),
                         "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", clip})) {
            fprintf(stderr, "cannot make the clip\n");
            return 1;
        }
        QKDNEditManager edit(QKDNOptions(w, h, kFps), true, 0, -1);
        QKDNMediaTrack* track = edit.createMediaTrack(QKDNResource(QKDNResourceTypeMediaFile, clip), nullptr);
        if (!track) {
            fprintf(stderr, "clip refused\n");
            return 1;
        }
        track->fitToComposite(false, 0);
        edit.addGroupAtIndex(0)->addTrack(track, 0);
        edit.setDuration(seconds);
        // Read after setDuration, since this count is the numerator of every rate in the row.
        const long frames = edit.frames();

        // The clock starts before the writer is constructed, so its set-up counts towards the
        // export, just as process start-up counts towards ffmpeg's time.
        const auto begin = Clock::now();
        QKEditWriter writer(edit.internal(), out);
        const bool written = writer.saveVideo();
        const double total = std::chrono::duration<double>(Clock::now() - begin).count();
        if (!written) {
            fprintf(stderr, "export failed\n");
            return 1;
        }
        // A reference into the writer, which stays in scope until the row is printed. It is read
        // only after saveVideo has returned.
        const QKEditWriter::Timing& t = writer.timing();

        // Decoding lies outside both timed stretches. The raw file holds w * h * 4 bytes a frame:
        // 3,686,400 at 1280x720, so 120 frames need about 442 MB in the temporary folder.
        if (!runQuietly({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", out, "-f", "rawvideo", "-pix_fmt", "rgba",
                         raw})) {
            fprintf(stderr, "cannot decode the export\n");
            return 1;
        }
        // At 320x240 this is 76800 * 30 * 0.25 = 576000 bits per second; at 1280x720 it is
        // 6912000.
        const long bitRate = static_cast<long>(static_cast<float>(w * h) * kFps * 0.25f);
        const auto ffBegin = Clock::now();
        const bool encoded = runQuietly(
            {"ffmpeg", "-nostats", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "rawvideo",
             "-pix_fmt", "rgba", "-s", sizeText(w, h), "-r", std::to_string(kFps), "-i", raw, "-c:v", "libx264",
             "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-refs", "4", "-g", std::to_string(kFps), "-b:v",
             std::to_string(bitRate), "-sws_flags", "bicubic", "-movflags", "faststart", again});
        const double ffSeconds = std::chrono::duration<double>(Clock::now() - ffBegin).count();
        const double exportFps = frames / total;
        // A failed ffmpeg encode does not stop the bench: its rate and the ratio are printed as 0.
        const double ffFps = encoded ? frames / ffSeconds : 0.0;
        // Turns the seconds of one stage into the rate it would reach alone; a stage with no
        // recorded time gives 0 instead of a division by zero.
        auto rate = [&](double s) { return s > 0 ? frames / s : 0.0; };
        // Export over ffmpeg: 150 fps against 100 fps prints 1.50, so above 1 the edit's export is
        // the faster one.
        printf("%-10s %10.1f %10.1f %10.1f %10.1f %10.1f %8.2f\n", sizeText(w, h).c_str(), exportFps, rate(t.draw),
               rate(t.readBack), rate(t.encode), ffFps, ffFps > 0 ? exportFps / ffFps : 0.0);
        fflush(stdout);
        // All four files go before the next size reuses their names, and rmdir after the loop can
        // only remove an empty folder.
        for (const std::string& path : {clip, out, raw, again}) {
            unlink(path.c_str());
        }
    }
    Orvanta::Core::GLContextDoneUse(context);
    rmdir(folder);
    return 0;
}
