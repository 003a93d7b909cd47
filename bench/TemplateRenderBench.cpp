// Template render speed: frames per second, peak memory and the share of
// the render spent drawing, reading back and encoding, against the ffmpeg
// command encoding the same RGBA frames alone (rawvideo to libx264 with the
// software writer's settings: ultrafast, one key frame per second, bit rate
// w*h*fps*0.25, yuv420p, fast-start MP4).
//
//   bench_template_render <templates folder>
// Each render runs in a child process, so its peak memory is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Log/corelog.h"
#include "Task/RenderTask.h"
#include "Template/Config.h"

using Orvanta::Core::RenderTask;
using Clock = std::chrono::steady_clock;

namespace {

// What the parent keeps of one render. ok stays false when the pipe, the fork, the child or the
// render itself fails, and the other figures mean something only when it is true.
struct Result {
    bool ok = false;
    double render = 0;  // drawing, seconds
    double encode = 0;  // read-back and encoding (or copying), seconds
    double total = 0;
    long frames = 0;
    long peakKiB = 0;
};

// Crosses the pipe as raw bytes, which works because both ends are the same program after a fork.
// Keep it to plain values: a pointer or a std::string would be meaningless in the parent. Peak
// memory is absent because the parent gets it from wait4.
struct Shared {
    int ok;
    double render;
    double encode;
    double total;
    long frames;
};

// Renders in a child: to a file, or (rawFile non-empty) into a host buffer
// that is then written to rawFile.
Result renderInChild(const std::string& folder, const std::string& output, int ratio, const std::string& rawFile) {
    int fds[2];
    if (pipe(fds) != 0) {
        return {};
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        setLoggerLevel(5);
        Shared shared{};
        RenderTask task(folder.c_str(), output.c_str(), nullptr);
        task.setUseHardwareEncoder(false);
        task.setOutputRatio(ratio);
        std::vector<unsigned char> buffer;
        Orvanta::Core::Config* config = task.renderConfig();
        // The cast makes the product 64-bit. A 1920x1080 frame takes 8,294,400 bytes, so 300
        // frames need about 2.5 GB, more than a 32-bit int can hold.
        const unsigned long long frameBytes =
            static_cast<unsigned long long>(config->outputWidth()) * config->outputHeight() * 4;
        const unsigned long frames = config->duration();
        if (!rawFile.empty()) {
            buffer.resize(frameBytes * frames);
            task.setEnableOutputFile(false);
            task.setEnableVideoBuffer(true);
            // The task gets a bare pointer into buffer, so the vector must not be resized or
            // destroyed while the task may still write to it.
            task.setVideoBuffer(buffer.data(), buffer.size());
        }
        shared.ok = task.start() ? 1 : 0;
        shared.render = task.renderTaskInfo()->renderTime;
        shared.encode = task.renderTaskInfo()->encodeTime;
        shared.total = task.renderTaskInfo()->totalTime;
        shared.frames = static_cast<long>(frames);
        // The times were copied above, so writing this large file does not count in them.
        if (!rawFile.empty()) {
            std::ofstream raw(rawFile, std::ios::binary);
            raw.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
        }
        ssize_t written = write(fds[1], &shared, sizeof(shared));
        // Leaves without running exit handlers or flushing stdio buffers copied from the parent,
        // which could print table rows twice. A failed render still exits with 0 here and is
        // reported through shared.ok.
        _exit(written == static_cast<ssize_t>(sizeof(shared)) ? 0 : 1);
    }
    // The parent must drop its write end, or the read below would never see end of file if the
    // child died before writing.
    close(fds[1]);
    Result result;
    Shared shared{};
    const bool got = pid > 0 && read(fds[0], &shared, sizeof(shared)) == static_cast<ssize_t>(sizeof(shared));
    close(fds[0]);
    int status = 0;
    struct rusage usage {};
    // wait4 stands before the test of got so that the child is reaped even when nothing was read.
    // It also returns the usage of this one child, whose ru_maxrss is in KiB on Linux.
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid && got && WIFEXITED(status) &&
        WEXITSTATUS(status) == 0) {
        result.ok = shared.ok != 0;
        result.render = shared.render;
        result.encode = shared.encode;
        result.total = shared.total;
        result.frames = shared.frames;
        result.peakKiB = usage.ru_maxrss;
    }
    return result;
}

// Returns wall seconds including the start of the process, or -1 on failure. The bit rate for
// 1280x720 at 25 fps is 1280 * 720 * 25 * 0.25 = 5,760,000.
double ffmpegSeconds(const std::string& raw, int width, int height, double fps, const std::string& output) {
    const long bitRate = static_cast<long>(static_cast<double>(width) * height * fps * 0.25);
    // Raw frames carry no header, so pixel format, size and rate must stand before -i, where
    // ffmpeg applies them to the input.
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                     "-f", "rawvideo", "-pix_fmt", "rgba",
                                     "-s", std::to_string(width) + "x" + std::to_string(height),
                                     "-r", std::to_string(static_cast<int>(fps)), "-i", raw,
                                     "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                     "-g", std::to_string(static_cast<int>(fps)), "-b:v", std::to_string(bitRate),
                                     "-movflags", "faststart", output};
    const Clock::time_point start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(&arg[0]);
        }
        argv.push_back(nullptr);
        execvp("ffmpeg", argv.data());
        // Reached only when execvp fails; the non-zero status makes the parent return -1.
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <templates folder>\n", argv[0]);
        return 2;
    }
    setLoggerLevel(5);
    const std::string root = std::string(argv[1]) + "/";
    char scratch[] = "/tmp/orvanta-bench-XXXXXX";
    if (!mkdtemp(scratch)) {
        return 1;
    }
    const std::string dir = scratch;
    std::printf("%-8s %-10s %7s %8s %9s %7s %9s %9s %10s\n", "template", "size", "frames", "fps", "peak MiB",
                "draw %", "readback%", "encode %", "vs ffmpeg");
    int failures = 0;
    for (const char* name : {"basic", "still"}) {
        const std::string folder = root + name + "/";
        Orvanta::Core::Config probe(folder);
        if (!probe.mValid) {
            std::fprintf(stderr, "%s: not a template\n", folder.c_str());
            ++failures;
            continue;
        }
        for (int targetWidth : {1280, 1920}) {
            // A whole percentage, rounded down: a composition 1920 wide gives 66 for 1280 and 100
            // for 1920. The true size can miss the target, so it is read back from the probe and
            // used for ffmpeg and the table.
            const int ratio = targetWidth * 100 / probe.mainCompWidth();
            probe.getSettings()->setResolutionRatio(ratio);
            const int width = probe.outputWidth();
            const int height = probe.outputHeight();
            const std::string video = dir + "/render.mp4";
            const std::string raw = dir + "/frames.rgba";
            // Empties the stdout buffer before the forks below copy it.
            std::fflush(stdout);
            const Result file = renderInChild(folder, video, ratio, "");
            // The second render leaves out the encoder and leaves its frames in raw, which
            // ffmpegSeconds then reads, so it must come first. Peak memory is taken from the first
            // render, as this one also holds all the frames.
            const Result buffer = renderInChild(folder, dir + "/unused.mp4", ratio, raw);
            const double ffmpeg = ffmpegSeconds(raw, width, height, probe.frameRate(), dir + "/ffmpeg.mp4");
            if (!file.ok || !buffer.ok || ffmpeg <= 0 || file.total <= 0) {
                std::printf("%-8s %4dx%-5d failed\n", name, width, height);
                ++failures;
                continue;
            }
            // Encoding alone is the difference between the two runs: 3.0 s to file and 0.5 s to
            // memory leave 2.5 s. Timing noise could push it below zero, hence the clamp.
            const double encoding = std::max(0.0, file.encode - buffer.encode);
            std::printf("%-8s %4dx%-5d %7ld %8.1f %9.1f %7.1f %9.1f %9.1f %10.2f\n", name, width, height,
                        file.frames, file.frames / file.total, file.peakKiB / 1024.0,
                        100.0 * file.render / file.total, 100.0 * buffer.encode / file.total,
                        100.0 * encoding / file.total, file.total / ffmpeg);
            unlink(video.c_str());
            unlink(raw.c_str());
            unlink((dir + "/ffmpeg.mp4").c_str());
        }
    }
    std::printf("vs ffmpeg: whole render time / time of ffmpeg encoding the same frames alone\n");
    unlink((dir + "/unused.mp4").c_str());
    rmdir(dir.c_str());
    // One failed template or size is enough for exit status 1, though the remaining ones are still
    // measured.
    return failures == 0 ? 0 : 1;
}
