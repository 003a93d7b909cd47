// Frames per second of the software H.264 writer against the ffmpeg command
// encoding the same RGBA frames with the same settings (libx264 ultrafast,
// 4 reference frames, one key frame per second, bit rate w*h*fps*0.25,
// bicubic conversion to yuv420p, fast-start MP4). The frames reach ffmpeg
// through a pipe; its time includes its start-up. With frames behind, the
// writer encodes behind the caller as a render task's does, on its default
// converters.
//
//   bench_h264_writer [frames] [behind]     (default 120 and 0)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Log/corelog.h"
#include "Media/FFMediaWriter.h"

extern "C" {
#include <libavutil/log.h>
}

extern char** environ;

using Orvanta::Core::FFMediaWriter;
using Clock = std::chrono::steady_clock;

namespace {

// The ffmpeg arguments spell this rate out as "25" for both -r and -g, so a new value here has to
// be carried over there.
constexpr float kFps = 25.0f;
// The frames are cycled to bound memory: a 1920x1080 RGBA frame takes 8,294,400 bytes, so eight
// take about 66 MB whatever the frame count.
constexpr int kDistinctFrames = 8;

std::vector<std::vector<uint8_t>> makeFrames(int width, int height) {
    std::vector<std::vector<uint8_t>> frames(kDistinctFrames);
    for (int f = 0; f < kDistinctFrames; ++f) {
        auto& rgba = frames[f];
        rgba.resize(static_cast<size_t>(width) * height * 4);
        // The marker moves right by a twentieth of the width per frame. At 1280 it starts at 40
        // and reaches 40 + 7 * 64 = 488; being 128 wide it ends at 616, inside the picture.
        int mx = 40 + f * width / 20, my = height / 3;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
                bool marker = x >= mx && x < mx + width / 10 && y >= my && y < my + height / 6;
                p[0] = marker ? 240 : static_cast<uint8_t>(x * 255 / width);
                p[1] = marker ? 220 : static_cast<uint8_t>(y * 255 / height);
                // The shift of 7 per frame changes blue in every pixel from one frame to the next,
                // so the encoder sees no still areas.
                p[2] = static_cast<uint8_t>((x + y + f * 7) & 0xFF);
                p[3] = 255;
            }
        }
    }
    return frames;
}

double benchWriter(const std::string& path, int width, int height, int count, int behind,
                   const std::vector<std::vector<uint8_t>>& frames) {
    // The clock covers set-up and close as well as the frames, to match the ffmpeg run, which is
    // timed from spawn to exit. A failure returns 0.
    auto begin = Clock::now();
    FFMediaWriter writer(path.c_str());
    writer.setEncodeBehind(behind);
    int error = 0;
    if (!writer.addVideoInput(width, height, kFps, &error) || !writer.start()) {
        fprintf(stderr, "writer setup failed (%d)\n", error);
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        auto& frame = frames[i % kDistinctFrames];
        writer.writeVideoFrameData(const_cast<unsigned char*>(frame.data()), i, static_cast<int>(kFps),
                                   &error);
    }
    // Inside the timed span, so frames still being encoded behind the caller are paid for.
    if (writer.close() != 0) {
        fprintf(stderr, "writer close failed\n");
        return 0;
    }
    double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    return count / seconds;
}

double benchFFmpeg(const std::string& path, int width, int height, int count,
                   const std::vector<std::vector<uint8_t>>& frames) {
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    // At 1280x720 this is 921600 * 25 * 0.25 = 5,760,000 bits per second, at 1920x1080 it is
    // 12,960,000.
    long bitRate = static_cast<long>(static_cast<float>(width * height) * kFps * 0.25f);
    // Order matters to ffmpeg: options before -i describe the raw input, those after it the
    // output. That is why -pix_fmt appears twice.
    std::vector<std::string> argv = {
        "ffmpeg",     "-nostats", "-hide_banner", "-loglevel",
        "error",      "-y",       "-f",           "rawvideo",
        "-pix_fmt",   "rgba",     "-s",           std::to_string(width) + "x" + std::to_string(height),
        "-r",         "25",       "-i",           "-",
        "-c:v",       "libx264",  "-preset",      "ultrafast",
        "-pix_fmt",   "yuv420p",  "-refs",        "4",
        "-g",         "25",       "-b:v",         std::to_string(bitRate),
        "-sws_flags", "bicubic",  "-movflags",    "faststart",
        path};
    // Holds only pointers into the strings of argv, so argv must stay unchanged until the spawn.
    // The list has to end with a null pointer.
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    // The child must not keep the write end, or it would hold its own input open and never see the
    // end of the stream.
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    auto begin = Clock::now();
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's read end closed, a write fails once ffmpeg has exited, instead of blocking
    // on a full pipe.
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        fprintf(stderr, "cannot start ffmpeg\n");
        return 0;
    }
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        const auto& frame = frames[i % kDistinctFrames];
        size_t done = 0;
        // A pipe may take only part of a frame per write, so the loop carries on from the bytes
        // already sent.
        while (done < frame.size()) {
            ssize_t n = write(fds[1], frame.data() + done, frame.size() - done);
            if (n <= 0) {
                ok = false;
                break;
            }
            done += static_cast<size_t>(n);
        }
    }
    // Closing the pipe tells ffmpeg the input is over. It has to precede waitpid, or each process
    // would wait for the other.
    close(fds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "ffmpeg failed\n");
        return 0;
    }
    double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    return count / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 120;
    if (count <= 0)
        count = 120;
    const int behind = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
    // Without this, a write to an ffmpeg that has exited would kill the bench; now write returns
    // an error and benchFFmpeg returns 0.
    signal(SIGPIPE, SIG_IGN);
    setLoggerLevel(4);
    av_log_set_level(AV_LOG_ERROR);
    char folder[] = "/tmp/orvanta-bench-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    std::string dir = folder;

    printf("H.264 writer (%d frames behind) against ffmpeg -f rawvideo -pix_fmt rgba ... -c:v libx264, %d frames at "
           "%.0f fps\n",
           behind, count, kFps);
    printf("%-10s %14s %14s %8s\n", "size", "writer fps", "ffmpeg fps", "ratio");
    int sizes[][2] = {{1280, 720}, {1920, 1080}};
    for (auto& size : sizes) {
        auto frames = makeFrames(size[0], size[1]);
        std::string writerOut = dir + "/writer.mp4";
        std::string ffmpegOut = dir + "/ffmpeg.mp4";
        double writer = benchWriter(writerOut, size[0], size[1], count, behind, frames);
        double ffmpeg = benchFFmpeg(ffmpegOut, size[0], size[1], count, frames);
        // Above 1 the writer is faster. A failure on either side prints 0.00.
        printf("%4dx%-5d %14.1f %14.1f %8.2f\n", size[0], size[1], writer, ffmpeg,
               ffmpeg > 0 ? writer / ffmpeg : 0.0);
        fflush(stdout);
        // Both outputs are deleted after each size, which also leaves the folder empty for rmdir.
        unlink(writerOut.c_str());
        unlink(ffmpegOut.c_str());
    }
    rmdir(folder);
    return 0;
}
