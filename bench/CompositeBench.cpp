// Three-layer composition speed: the engine rendering a template through
// the dn_ process interface with each of its writers (the default one, the
// hardware writer's stand-in, and the software writer), interleaved in the
// same run with MLT's melt rendering the same composition (frei0r blend) with
// the software writer's x264 settings at 1, N/2 and N render threads, and
// with the ffmpeg command encoding the engine's frames alone with those
// settings. Prints frames per second, peak memory, CPU time, CPUs busy (CPU
// time over wall time) and ratios, per
// run (with the load average before it) and as medians; the ratios are
// against the fastest melt. Every output
// of the first run is compared with the other program's (PSNR): a melt that
// could not read the media renders a placeholder, fast, and the run fails.
//
//   bench_composite <folder made by make-assets.sh> [runs] [contender]
// runs defaults to 5; a contender name ("engine", "engine software",
// "melt 8 threads", "ffmpeg alone") runs that one alone (for profiling).
//
// Every contender runs as a child process; its peak memory is the largest
// resident set of it and its descendants (the render child of the engine).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Base/ProcessUtil.h"
#include "Log/corelog.h"
#include "Task/RenderProcess.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFrames = 250;
constexpr int kFps = 25;
// The engine and melt blend and convert colours differently (33 dB at
// 1280x720, 29 dB at 1920x1080); melt's placeholder frame gives 10 dB, the
// multiply layer drawn over the others 15 dB.
constexpr double kSameCompositionPsnr = 25;

struct Run {
    bool ok = false;
    double seconds = 0;
    double peakMiB = 0;
    // User and system time of the child and its descendants.
    double cpuSeconds = 0;
    // The engine's own figures (seconds): drawing, read-back and encoding, loop.
    double render = 0;
    double encode = 0;
    double loop = 0;
};

double elapsed(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Forks, runs body in the child (its result is the exit status) and times
// the child; the child's stdout and stderr go to /dev/null unless quiet is
// false.
Run timeChild(const std::function<int()>& body, bool quiet = true) {
    Run run;
    std::fflush(stdout);
    std::fflush(stderr);
    const Clock::time_point start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (quiet) {
            FILE* null = std::freopen("/dev/null", "w", stdout);
            (void)null;
            null = std::freopen("/dev/null", "w", stderr);
            (void)null;
        }
        _exit(body());
    }
    int status = 0;
    struct rusage usage {};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        run.seconds = elapsed(start);
        run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        run.peakMiB = usage.ru_maxrss / 1024.0;
        run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return run;
}

int execArgs(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(&arg[0]);
    }
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    return 127;
}

Run runProgram(const std::vector<std::string>& args) {
    return timeChild([&args]() { return execArgs(args); });
}

std::string bitRate(int width, int height) {
    return std::to_string(static_cast<long>(width) * height * kFps / 4);
}

// The engine through the process interface; the figures it reports come
// back through a pipe.
Run runEngine(const std::string& templateFolder, const std::string& output, bool hardwareWriter) {
    int fds[2];
    if (pipe(fds) != 0) {
        return {};
    }
    Run run = timeChild([&]() {
        close(fds[0]);
        setLoggerLevel(5);
        unsigned long handle = 0;
        dn_create_render_process(&handle, templateFolder.c_str(), output.c_str());
        dn_render_process_set_use_hardware_encoder(&handle, hardwareWriter);
        const int result = dn_render_process_start(&handle, nullptr);
        const bool ended = std::strcmp(dn_render_process_status(&handle) ? dn_render_process_status(&handle) : "",
                                       "end") == 0;
        std::map<std::string, std::string> info = dn_render_process_rendered_info(&handle);
        dn_render_process_release(&handle);
        const std::string text = info["renderTime"] + " " + info["encodeTime"] + " " + info["totalTime"] + "\n";
        const ssize_t written = write(fds[1], text.data(), text.size());
        return result == 0 && ended && written == static_cast<ssize_t>(text.size()) ? 0 : 1;
    });
    close(fds[1]);
    char buffer[256] = {0};
    const ssize_t got = read(fds[0], buffer, sizeof(buffer) - 1);
    close(fds[0]);
    if (got > 0) {
        std::istringstream in(std::string(buffer, static_cast<size_t>(got)));
        in >> run.render >> run.encode >> run.loop;
    }
    return run;
}

// The software writer's x264 settings (FFMediaWriter): libx264 ultrafast,
// four reference frames, one key frame per second, bit rate w*h*fps*0.25; no
// zero-latency tuning and no profile restriction (the hardware writer's).
std::vector<std::string> meltArgs(const std::string& project, const std::string& output, int width, int height,
                                  int threads) {
    return {"melt", "-silent", project, "-consumer", "avformat:" + output, "vcodec=libx264", "preset=ultrafast",
            "refs=4", "g=25", "bf=0", "vb=" + bitRate(width, height), "acodec=aac", "ab=128k",
            "real_time=-" + std::to_string(threads)};
}

// The same settings, bicubic conversion to yuv420p.
std::vector<std::string> ffmpegArgs(const std::string& raw, const std::string& output, int width, int height) {
    return {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt",
            "rgba", "-s", std::to_string(width) + "x" + std::to_string(height), "-r", std::to_string(kFps), "-i",
            raw, "-sws_flags", "bicubic", "-c:v", "libx264", "-preset", "ultrafast", "-refs", "4", "-g",
            std::to_string(kFps), "-bf", "0", "-b:v", bitRate(width, height), "-pix_fmt", "yuv420p", output};
}

// Average PSNR (dB) of b's frames against a's, from ffmpeg's psnr filter,
// whose summary goes to log (removed after); 0 when it cannot be measured.
double averagePsnr(const std::string& a, const std::string& b, const std::string& log) {
    const int status = Orvanta::Core::ProcessUtil::runProgram(
        {"ffmpeg", "-nostdin", "-hide_banner", "-i", a, "-i", b, "-lavfi", "psnr", "-f", "null", "-"}, nullptr,
        log);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    unlink(log.c_str());
    const std::string output = text.str();
    const size_t at = output.rfind("average:");
    return status != 0 || at == std::string::npos ? 0 : std::atof(output.c_str() + at + 8);
}

// The 1, 5 and 15 minute load averages: the machine may be shared.
std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool readSize(const std::string& folder, int& width, int& height) {
    std::ifstream config(folder + "/template/config.json");
    std::stringstream text;
    text << config.rdbuf();
    const std::string s = text.str();
    const size_t at = s.find("\"size\": [");
    return at != std::string::npos && std::sscanf(s.c_str() + at, "\"size\": [%d, %d]", &width, &height) == 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <composition folder> [runs] [contender]\n", argv[0]);
        return 2;
    }
    setLoggerLevel(5);
    const std::string folder = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string only = argc > 3 ? argv[3] : "";
    int width = 0;
    int height = 0;
    if (!readSize(folder, width, height)) {
        std::fprintf(stderr, "%s: no template made by make-assets.sh\n", folder.c_str());
        return 1;
    }
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    cpu_set_t affinity;
    int allowed = static_cast<int>(cpus);
    if (sched_getaffinity(0, sizeof(affinity), &affinity) == 0) {
        allowed = CPU_COUNT(&affinity);
    }
    char scratch[] = "/tmp/orvanta-composite-XXXXXX";
    if (!mkdtemp(scratch)) {
        return 1;
    }
    const std::string dir = scratch;
    const std::string templateFolder = folder + "/template/";
    const std::string engineOut = dir + "/engine.mp4";
    const std::string softwareOut = dir + "/engine-software.mp4";
    const std::string raw = dir + "/frames.rgba";
    const std::string ffmpegOut = dir + "/ffmpeg.mp4";
    // What the warm-up and ffmpeg alone write, also when a contender runs
    // alone; the contenders' outputs are removed with them.
    auto removeScratch = [&]() {
        for (const std::string& file : {engineOut, raw, ffmpegOut}) {
            unlink(file.c_str());
        }
        rmdir(dir.c_str());
    };

    // The engine's frames for ffmpeg alone, decoded once from a first render
    // (also a warm-up of the file cache).
    Run warm = runEngine(templateFolder, engineOut, true);
    Run decoded = runProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", engineOut, "-f", "rawvideo",
                              "-pix_fmt", "rgba", raw});
    if (!warm.ok || !decoded.ok) {
        std::fprintf(stderr, "warm-up render failed\n");
        removeScratch();
        return 1;
    }

    struct Contender {
        std::string name;
        std::function<Run()> run;
        // The output compared with the other program's in the first run.
        std::string output;
        bool melt = false;
        std::vector<Run> results;
    };
    std::vector<Contender> contenders;
    contenders.push_back({"engine", [&]() { return runEngine(templateFolder, engineOut, true); }, engineOut, false, {}});
    contenders.push_back(
        {"engine software", [&]() { return runEngine(templateFolder, softwareOut, false); }, softwareOut, false, {}});
    std::vector<int> meltThreads{1, allowed / 2, allowed};
    std::sort(meltThreads.begin(), meltThreads.end());
    meltThreads.erase(std::unique(meltThreads.begin(), meltThreads.end()), meltThreads.end());
    meltThreads.erase(std::remove(meltThreads.begin(), meltThreads.end(), 0), meltThreads.end());
    for (int threads : meltThreads) {
        const std::string out = dir + "/melt-" + std::to_string(threads) + ".mp4";
        contenders.push_back({"melt " + std::to_string(threads) + (threads == 1 ? " thread" : " threads"),
                              [&, threads, out]() {
                                  return runProgram(meltArgs(folder + "/frei0r.mlt", out, width, height, threads));
                              },
                              out, true, {}});
    }
    contenders.push_back(
        {"ffmpeg alone", [&]() { return runProgram(ffmpegArgs(raw, ffmpegOut, width, height)); }, "", false, {}});
    if (!only.empty()) {
        contenders.erase(std::remove_if(contenders.begin(), contenders.end(),
                                        [&only](const Contender& c) { return only != c.name; }),
                         contenders.end());
    }

    std::printf("%dx%d, %d frames, %d of %ld CPUs, %d interleaved runs\n", width, height, kFrames, allowed, cpus,
                runs);
    for (int r = 0; r < runs; ++r) {
        std::printf("run %d (load %s):", r + 1, loadAverage().c_str());
        for (Contender& c : contenders) {
            Run result = c.run();
            c.results.push_back(result);
            if (result.ok) {
                std::printf("  %s %.1f fps", c.name.c_str(), kFrames / result.seconds);
            } else {
                std::printf("  %s failed", c.name.c_str());
            }
            std::fflush(stdout);
        }
        std::printf("\n");
        if (r > 0) {
            continue;
        }
        // Each melt output against each engine output: the same composition.
        for (Contender& m : contenders) {
            for (const Contender& e : contenders) {
                if (!m.melt || e.melt || e.output.empty() || !m.results[0].ok || !e.results[0].ok) {
                    continue;
                }
                const double psnr = averagePsnr(e.output, m.output, dir + "/psnr.log");
                std::printf("  PSNR %s against %s: %.1f dB", m.name.c_str(), e.name.c_str(), psnr);
                if (psnr < kSameCompositionPsnr) {
                    std::printf(" not the same composition");
                    m.results[0].ok = false;
                }
                std::printf("\n");
            }
        }
    }

    std::printf("%-16s %8s %9s %8s %8s %9s %9s %9s %9s\n", "median", "fps", "peak MiB", "seconds", "CPU s",
                "CPUs busy", "draw s", "encode s", "loop s");
    std::map<std::string, double> fps;
    std::map<std::string, double> peak;
    std::map<std::string, double> cpuTime;
    int failures = 0;
    std::string bestMelt;
    for (Contender& c : contenders) {
        std::vector<double> seconds, peaks, cpu, render, encode, loop;
        for (const Run& result : c.results) {
            if (!result.ok) {
                ++failures;
                continue;
            }
            seconds.push_back(result.seconds);
            peaks.push_back(result.peakMiB);
            cpu.push_back(result.cpuSeconds);
            render.push_back(result.render);
            encode.push_back(result.encode);
            loop.push_back(result.loop);
        }
        if (seconds.empty()) {
            std::printf("%-16s failed\n", c.name.c_str());
            continue;
        }
        fps[c.name] = kFrames / median(seconds);
        peak[c.name] = median(peaks);
        cpuTime[c.name] = median(cpu);
        if (c.melt && (bestMelt.empty() || fps[c.name] > fps[bestMelt])) {
            bestMelt = c.name;
        }
        std::printf("%-16s %8.1f %9.0f %8.2f %8.2f %9.2f", c.name.c_str(), fps[c.name], median(peaks),
                    median(seconds), median(cpu), median(cpu) / median(seconds));
        if (c.name.compare(0, 6, "engine") == 0) {
            std::printf(" %9.2f %9.2f %9.2f", median(render), median(encode), median(loop));
        }
        std::printf("\n");
    }
    if (!bestMelt.empty()) {
        std::printf("best melt: %s\n", bestMelt.c_str());
    }
    for (const char* engine : {"engine", "engine software"}) {
        if (fps[engine] <= 0) {
            continue;
        }
        for (const std::string& peer : {bestMelt, std::string("ffmpeg alone")}) {
            if (!peer.empty() && fps[peer] > 0) {
                std::printf("%s / %-15s fps %.2f, peak memory %.2f, CPU time %.2f\n", engine, peer.c_str(),
                            fps[engine] / fps[peer], peak[engine] / peak[peer], cpuTime[engine] / cpuTime[peer]);
            }
        }
    }
    for (const Contender& c : contenders) {
        if (!c.output.empty()) {
            unlink(c.output.c_str());
        }
    }
    removeScratch();
    return failures == 0 ? 0 : 1;
}
