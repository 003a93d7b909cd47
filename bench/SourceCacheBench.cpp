// Frames per second of a video-heavy workload read frame by frame: three
// 640x360 H.264 clips shown at once, each frame needing one picture of each
// clip. Without the cache every picture is decoded on the calling thread
// through a VideoSourceProvider; with it the sources ask SourceManager,
// which decodes ahead on its three workers. A fixed "draw" time per frame
// can stand for the rendering that prefetching overlaps. The outside
// baseline is the ffmpeg command decoding the same clips to RGBA one after
// the other (its time includes its start-up).
//
//   bench_source_cache [frames] [draw ms]     (defaults 250 and 0 and 8)
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Log/corelog.h"
#include "Manager/RenderManager.h"
#include "Media/AVSource.h"
#include "Media/SourceManager.h"
#include "Media/VideoSourceProvider.h"
#include "Template/Config.h"

extern "C" {
#include <libavutil/log.h>
}

// Makes the test clips in a temporary folder, times ffmpeg decoding them, then plays the same
// frames without and with the cache for each draw time and prints the rates side by side. Both
// runs fill a Result, whose CPU figures are differences between per-thread counters sampled around
// the timed loop. The cached run recognises the pool's threads by comparing thread ids before and
// after the cache is created, so nothing else may start a thread in between. The clips must exist
// before any timing starts, and they are deleted once the last run is done.
extern char** environ;

using namespace Orvanta::Core;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kFps = 25.0;
constexpr int kClips = 3;
const char* const kPatterns[kClips] = {"testsrc", "testsrc2", "smptebars"};

// Searches PATH for the program and blocks until it ends, so a clock read around the call covers
// its whole life. A failed spawn, a death by signal and a non-zero exit all give false.
bool spawnAndWait(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) {
        // posix_spawnp wants non-const pointers. They borrow the strings in argv, which must stay
        // alive and unchanged until the call returns.
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Linux lists one directory per thread here, named by its id. The dot test drops "." and "..", and
// a folder that cannot be opened gives an empty set.
std::set<int> threadIds() {
    std::set<int> ids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') {
                ids.insert(std::atoi(entry->d_name));
            }
        }
        closedir(dir);
    }
    return ids;
}

// User plus system CPU seconds of one thread of this process.
double threadCpu(int tid) {
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The thread name sits in parentheses and may itself hold spaces or a ')', so the fields are
    // counted from the last ')'. A thread that has already ended leaves the text empty and counts
    // as 0.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    // Fields after the name start at the state (field 3); utime is 14.
    for (int i = 3; i <= 15 && (fields >> field); ++i) {
        if (i == 14) {
            utime = std::strtoull(field.c_str(), nullptr, 10);
        } else if (i == 15) {
            stime = std::strtoull(field.c_str(), nullptr, 10);
        }
    }
    // The counters are in clock ticks: at 100 ticks per second, 200 user and 50 system ticks give
    // 2.5 seconds.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Sums the threads alive at this moment; the time of a thread that has ended drops out. Both runs
// therefore take their second sample while their providers or cache still exist.
double processCpu() {
    double total = 0;
    for (int tid : threadIds()) {
        total += threadCpu(tid);
    }
    return total;
}

// Spins instead of sleeping, so the simulated drawing keeps a core busy and shows up in the
// process CPU figure.
void draw(double milliseconds) {
    if (milliseconds <= 0) {
        return;
    }
    const auto end = Clock::now() + std::chrono::duration<double, std::milli>(milliseconds);
    while (Clock::now() < end) {
    }
}

// The root composition of the workload: every frame shows each clip at the
// frame's own time.
class WorkloadManager : public RenderManager {
public:
    explicit WorkloadManager(Config* config) : RenderManager(config, false, 0, -1) {}
    void generateSourceTime(const TimeUnit& t, std::map<std::string, std::vector<double>>& times) override {
        for (int i = 0; i < kClips; ++i) {
            // The "clip<i>" names tie three places together: these keys, the AVSource names and
            // the names passed to getDataFromManager. Change them together.
            times["clip" + std::to_string(i)].push_back(t.seconds());
        }
    }
};

struct Result {
    double fps = 0;
    double workerUse = 0;  // pool workers' CPU / (3 x wall)
    double cores = 0;      // process CPU / wall
    size_t bytes = 0;
};

// The providers are constructed before the clock starts, so that cost stays out of the rate.
Result runWithoutCache(const std::vector<std::string>& clips, int frames, double drawMs) {
    std::vector<std::unique_ptr<VideoSourceProvider>> providers;
    for (const std::string& clip : clips) {
        providers.emplace_back(new VideoSourceProvider(clip, nullptr));
    }
    Result result;
    const double cpuBefore = processCpu();
    const auto begin = Clock::now();
    for (int f = 0; f < frames; ++f) {
        const TimeUnit t(static_cast<long>(f), kFps);
        for (auto& provider : providers) {
            provider->readFrame(nullptr, t);
            // The caller owns the returned buffer and must free it for every picture. A null
            // picture adds no bytes, and free accepts null.
            unsigned char* pixels = provider->getCurrentFrameData();
            result.bytes += pixels ? 640u * 360u * 4u : 0u;
            free(pixels);
        }
        draw(drawMs);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
    result.fps = frames / wall;
    // CPU seconds over wall seconds: 6 s of CPU in a 4 s run is 1.5 cores.
    result.cores = (processCpu() - cpuBefore) / wall;
    return result;
}

Result runWithCache(const std::string& folder, const std::vector<std::string>& clips, int frames,
                    double drawMs) {
    // The composition has no layers of its own, because the clips are registered by hand below.
    // Its duration equals the number of frames that will be read.
    const std::string text =
        "{\"version\": \"1.5.0\", \"type\": 1, \"fps\": 25, \"main\": \"Main\", \"comps\": "
        "[{\"name\": \"Main\", \"size\": [640, 360], \"duration\": " +
        std::to_string(frames) + ", \"layers\": []}]}";
    Config config(text, folder);
    config.getSettings()->enableSourceCache(true);
    Result result;
    {
        WorkloadManager manager(&config);
        // Must be taken before createSourceManager: workers already in this set would not be
        // recognised as new, and worker use would read 0.
        const std::set<int> before = threadIds();
        manager.createSourceManager();
        SourceManager* cache = manager.sourceManager();
        if (!cache) {
            fprintf(stderr, "no cache\n");
            return result;
        }
        // The pool starts with the cache; its three workers are the threads
        // that appeared.
        std::vector<int> workers;
        for (int tid : threadIds()) {
            if (before.count(tid) == 0) {
                workers.push_back(tid);
            }
        }
        for (int i = 0; i < kClips; ++i) {
            new AVSource("clip" + std::to_string(i), &manager, clips[i], 0.0);
        }
        // The workers' counters may already be above zero here, so the starting sum is subtracted
        // later and the figure covers the loop alone.
        double workerBefore = 0;
        for (int tid : workers) {
            workerBefore += threadCpu(tid);
        }
        const double cpuBefore = processCpu();
        const auto begin = Clock::now();
        for (int f = 0; f < frames; ++f) {
            const TimeUnit t(static_cast<long>(f), kFps);
            for (int i = 0; i < kClips; ++i) {
                std::shared_ptr<QKPixelData> frame =
                    cache->getDataFromManager("clip" + std::to_string(i), t.seconds());
                result.bytes += frame ? static_cast<size_t>(frame->byteSize) : 0u;
            }
            draw(drawMs);
            // The cache is moved on after the draw, ready for the next read. The test keeps the
            // index inside the composition: with 250 frames the last index set is 249.
            if (f + 1 < frames) {
                cache->setFrameIndex(f + 1);
            }
        }
        const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
        double workerAfter = 0;
        for (int tid : workers) {
            workerAfter += threadCpu(tid);
        }
        result.fps = frames / wall;
        result.cores = (processCpu() - cpuBefore) / wall;
        // Share of the pool's possible time: three workers using 9 s of CPU in a 4 s run give 9 /
        // 12 = 0.75, printed as 75.0. An empty list would divide by zero.
        result.workerUse = workers.empty() ? 0 : (workerAfter - workerBefore) / (workers.size() * wall);
        // Comes after the figures are computed, so this wait does not lower the rate.
        cache->waitIdle(60);
    }
    return result;
}

// Since a workload frame needs one picture of each clip, the rate is the frame count over the time
// of all the decodes together: 250 frames in 0.5 s is 500 frames/s. A failure returns 0, which
// main tests before dividing.
double ffmpegBaseline(const std::vector<std::string>& clips, int frames) {
    const auto begin = Clock::now();
    for (const std::string& clip : clips) {
        if (!spawnAndWait({"ffmpeg", "-nostdin", "-v", "error", "-i", clip, "-frames:v",
                           std::to_string(frames), "-f", "rawvideo", "-pix_fmt", "rgba", "-y",
                           "/dev/null"})) {
            fprintf(stderr, "ffmpeg failed on %s\n", clip.c_str());
            return 0;
        }
    }
    return frames / std::chrono::duration<double>(Clock::now() - begin).count();
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number becomes 0 and, like a negative count, falls back to 250.
    int frames = argc > 1 ? std::atoi(argv[1]) : 250;
    if (frames <= 0) {
        frames = 250;
    }
    std::vector<double> draws = {0, 8};
    if (argc > 2) {
        draws = {std::atof(argv[2])};
    }
    signal(SIGPIPE, SIG_IGN);
    setLoggerLevel(4);
    av_log_set_level(AV_LOG_ERROR);
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char folder[] = "/tmp/orvanta-cache-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        return 1;
    }
    const std::string dir = folder;
    std::vector<std::string> clips;
    // One second more than is read: 250 frames need 10 s and the clips last 11 s, so the last
    // reads stay clear of the end of the clip.
    const double seconds = frames / kFps + 1;
    printf("making %d clips of 640x360 at %.0f fps, %.1f s\n", kClips, kFps, seconds);
    fflush(stdout);
    for (int i = 0; i < kClips; ++i) {
        clips.push_back(dir + "/clip" + std::to_string(i) + ".mp4");
        const std::string source =
            std::string(kPatterns[i]) + "=size=640x360:rate=25:duration=" + std::to_string(seconds);
        if (!spawnAndWait({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-c:v",
                           "libx264", "-preset", "veryfast", "-g", "50", "-pix_fmt", "yuv420p",
                           clips.back()})) {
            fprintf(stderr, "cannot make %s\n", clips.back().c_str());
            return 1;
        }
    }

    const double baseline = ffmpegBaseline(clips, frames);
    printf("baseline: ffmpeg -i clip -f rawvideo -pix_fmt rgba, the three clips in a row: %.1f frames/s\n",
           baseline);
    printf("%d frames, each needing one picture of each clip\n", frames);
    printf("%-8s %-6s %12s %10s %14s %12s\n", "draw ms", "cache", "frames/s", "vs ffmpeg", "worker use %",
           "cores used");
    for (double drawMs : draws) {
        const Result off = runWithoutCache(clips, frames, drawMs);
        printf("%-8.1f %-6s %12.1f %10.2f %14s %12.2f\n", drawMs, "off", off.fps,
               baseline > 0 ? off.fps / baseline : 0.0, "-", off.cores);
        fflush(stdout);
        const Result on = runWithCache(dir, clips, frames, drawMs);
        printf("%-8.1f %-6s %12.1f %10.2f %14.1f %12.2f\n", drawMs, "on", on.fps,
               baseline > 0 ? on.fps / baseline : 0.0, on.workerUse * 100.0, on.cores);
        printf("%-8s %-6s %12.2f  (cache on / off)\n", "", "ratio", off.fps > 0 ? on.fps / off.fps : 0.0);
        fflush(stdout);
    }
    // rmdir removes only an empty folder, so the clips have to go first.
    for (const std::string& clip : clips) {
        unlink(clip.c_str());
    }
    rmdir(folder);
    return 0;
}
