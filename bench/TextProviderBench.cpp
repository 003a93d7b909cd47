// Milliseconds per frame of a template text layer's provider: 200
// characters in four lines at 32 pixels, 3 animators of 4 properties and 2
// selectors each, over 250 frames. The frame read (selectors, properties,
// layout, instance data) and the draw (upload and one instanced draw,
// waited for) are timed apart, for frames whose animation changes, for
// frames that also rebuild the glyph atlas, and for clean frames (the same
// frame again). The outside baseline is FFmpeg's drawtext filter drawing
// the same text on the processor, 250 frames of the same size, with the
// cost of making the plain frames taken off; the fastest of five runs of
// each. The provider is given the same: each kind of frame is timed over
// five passes of all the frames, and the fastest pass counts (the slowest
// is printed beside it).
//
// Then the precise back end, which composites every character over the
// ones before it, against the base provider for 100 characters on one line
// of about 1920 x 200 pixels: milliseconds per draw of each and the ratio,
// the precise cost growing with characters times output size.
//
//   bench_text_provider [frames]   (default 250)
#include <rapidjson/document.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "Base/ProcessUtil.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLContext.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"
#include "Manager/RenderSettings.h"
#include "Template/Config.h"
#include "Template/TemplateType.h"
#include "Text/TextSourceProvider.h"
#include "Text/TextSourceProviderPrecise.h"

using namespace Orvanta::Core;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kSize = 32;
constexpr int kLines = 4;
constexpr int kPerLine = 50;
constexpr int kDrawtextRuns = 5;
constexpr int kPasses = kDrawtextRuns;

std::string sampleLine(int line) {
    const std::string sample = "The quick brown fox jumps over the lazy dog; PACK MY BOX WITH FIVE DOZEN JUGS ";
    std::string text;
    for (int i = 0; static_cast<int>(text.size()) < kPerLine; ++i) {
        text += sample[static_cast<size_t>(line * 7 + i) % sample.size()];
    }
    return text;
}

// One baked value per frame: fn(frame).
std::string series(int frames, const std::function<std::string(int)>& fn) {
    std::ostringstream s;
    s << R"({"index": 0, "value": [)";
    for (int f = 0; f < frames; ++f) {
        s << (f ? ", " : "") << fn(f);
    }
    s << "]}";
    return s.str();
}

std::string pair(double x, double y) {
    std::ostringstream s;
    s << "[" << x << ", " << y << "]";
    return s.str();
}

std::string number(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// A ramp running across the text and a square window, both moving.
std::string selectors(int frames, int phase) {
    const std::string ramp = R"({"type": 1, "options": {"shape": 2}, "start": {"value": [0]}, "end": {"value": [40]},)"
                             R"( "offset": )" +
                             series(frames, [&](int f) { return number(-40 + 140.0 * ((f + phase) % frames) / frames); }) +
                             "}";
    const std::string window = R"({"type": 1, "options": {"shape": 1, "mode": {"value": [3]}}, "start": )" +
                               series(frames, [&](int f) { return number((f + phase) % 50); }) +
                               R"(, "end": )" + series(frames, [&](int f) { return number(50 + (f + phase) % 50); }) +
                               "}";
    return "[" + ramp + ", " + window + "]";
}

std::string description(int frames) {
    std::string content;
    for (int line = 0; line < kLines; ++line) {
        content += (line ? "\\n" : "") + sampleLine(line);
    }
    auto wave = [frames](int f, double amplitude) { return amplitude * ((f % 25) - 12) / 12.0; };
    std::ostringstream d;
    d << R"({"text_property": {"default": ")" << content << R"(", "size": )" << kSize
      << R"(, "font_family": "DejaVu Sans", "fill": "#FFFFFFFF", "stroke": "#FF2040E0", "width": 2},)"
      << R"("fps": 25, "duration": )" << frames << R"(, "animator": [)";
    // Place and turn.
    d << R"({"position": )" << series(frames, [&](int f) { return pair(0, wave(f, 20)); })
      << R"(, "scale": )" << series(frames, [&](int f) { return pair(100 + wave(f, 30), 100 + wave(f, 30)); })
      << R"(, "rotate": )" << series(frames, [&](int f) { return number(wave(f, 15)); })
      << R"(, "opacity": )" << series(frames, [&](int f) { return number(50 + wave(f, 50)); })
      << R"(, "selector": )" << selectors(frames, 0) << "},";
    // Colour and shear.
    d << R"({"text_fill": {"color": {"value": ["#FFC040"]}, "opacity": )"
      << series(frames, [&](int f) { return number(50 + wave(f, 50)); }) << R"(})"
      << R"(, "skew": )" << series(frames, [&](int f) { return number(wave(f, 20)); })
      << R"(, "anchor": )" << series(frames, [&](int f) { return pair(wave(f, 4), 0); })
      << R"(, "position": )" << series(frames, [&](int f) { return pair(wave(f, 6), 0); })
      << R"(, "selector": )" << selectors(frames, 80) << "},";
    // Stroke and a second turn.
    d << R"({"text_stroke": {"color": {"value": ["#FF4080"]}})"
      << R"(, "scale": )" << series(frames, [&](int f) { return pair(100 - wave(f, 20), 100); })
      << R"(, "rotate": )" << series(frames, [&](int f) { return number(-wave(f, 10)); })
      << R"(, "opacity": )" << series(frames, [&](int f) { return number(100 - wave(f, 30)); })
      << R"(, "selector": )" << selectors(frames, 160) << "}";
    d << "]}";
    return d.str();
}

// One line of 100 characters at 32 pixels, each turned a little, so every
// frame draws again.
std::string preciseDescription(int frames) {
    std::string content = sampleLine(0) + sampleLine(1);
    std::ostringstream d;
    d << R"({"text_property": {"default": ")" << content << R"(", "size": 32, "font_family": "DejaVu Sans",)"
      << R"( "fill": "#FFFFFFFF"}, "fps": 25, "duration": )" << frames << R"(, "animator": [{"rotate": )"
      << series(frames, [](int f) { return number(((f % 10) - 5) * 0.5); })
      << R"(, "scale": {"value": [[100, 420]]}}]})";
    return d.str();
}

// Milliseconds per draw over frames that all change, waited for.
template <typename P>
double timeDraws(P& provider, RenderManager& manager, int frames) {
    OpenGLSuite* gl = Driver::GL();
    GLTexture texture;
    double draw = 0;
    for (int i = 0; i < frames; ++i) {
        provider.readNextFrame(i, i / 25.0, true);
        const Clock::time_point t0 = Clock::now();
        provider.updateTextureWithCurrentFrameData(&manager, &texture);
        gl->glFinish();
        draw += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    return draw / frames;
}

int benchPrecise(int frames) {
    Config config(1920, 1080, 25.0, static_cast<unsigned long>(frames), "main", kTemplateTypeContext);
    RenderManager manager(&config, false, 0, -1);
    rapidjson::Document json;
    json.Parse(preciseDescription(frames).c_str());
    TextSourceProvider base(json, &manager, true);
    TextSourceProviderPrecise precise(json, &manager, true);
    base.readNextFrame(0, 0, true);
    precise.readNextFrame(0, 0, true);
    GLTexture texture;
    base.updateTextureWithCurrentFrameData(&manager, &texture);
    precise.updateTextureWithCurrentFrameData(&manager, &texture);
    const Rect rect = precise.getTextRect();
    const double baseMs = timeDraws(base, manager, frames);
    const double preciseMs = timeDraws(precise, manager, frames);
    std::printf("\nPrecise compositing: %zu characters, %.0f x %.0f pixels, %d frames\n",
                precise.getLayoutData().size(), rect.width, rect.height, frames);
    std::printf("%-36s %10s %10s\n", "draw", "ms", "x base");
    std::printf("%-36s %10.3f %10.2f\n", "base: one instanced draw", baseMs, 1.0);
    std::printf("%-36s %10.3f %10.2f\n", "precise: a draw and a copy each", preciseMs,
                baseMs > 0 ? preciseMs / baseMs : 0.0);
    return precise.getLayoutData().size() == 100 ? 0 : 1;
}

struct Timing {
    double readMs = 0;
    double drawMs = 0;
    double total() const { return readMs + drawMs; }
};

// The fastest and the slowest of kPasses passes of pass().
struct Passes {
    Timing fastest;
    Timing slowest;
};

Passes timePasses(const std::function<Timing()>& pass) {
    Passes p;
    for (int i = 0; i < kPasses; ++i) {
        const Timing t = pass();
        if (i == 0 || t.total() < p.fastest.total()) {
            p.fastest = t;
        }
        if (i == 0 || t.total() > p.slowest.total()) {
            p.slowest = t;
        }
    }
    return p;
}

// frameOf(i): the frame read at step i; before(i): what to mark first.
Timing timeFrames(TextSourceProvider& provider, RenderManager& manager, int frames,
                  const std::function<long(int)>& frameOf, const std::function<void(int)>& before) {
    OpenGLSuite* gl = Driver::GL();
    double read = 0;
    double draw = 0;
    GLTexture texture;
    for (int i = 0; i < frames; ++i) {
        before(i);
        const long frame = frameOf(i);
        const Clock::time_point t0 = Clock::now();
        provider.readNextFrame(frame, frame / 25.0, true);
        const Clock::time_point t1 = Clock::now();
        provider.updateTextureWithCurrentFrameData(&manager, &texture);
        gl->glFinish();
        const Clock::time_point t2 = Clock::now();
        read += std::chrono::duration<double, std::milli>(t1 - t0).count();
        draw += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    return Timing{read / frames, draw / frames};
}

// FFmpeg's milliseconds per frame to draw the text on frames of that size;
// negative when it fails.
double drawtextMs(int width, int height, int frames) {
    std::string text;
    for (int line = 0; line < kLines; ++line) {
        text += (line ? "\n" : "") + sampleLine(line);
    }
    const std::string textFile = "/tmp/orvanta-bench-drawtext-" + std::to_string(getpid()) + ".txt";
    FILE* out = std::fopen(textFile.c_str(), "w");
    if (!out) {
        return -1;
    }
    std::fputs(text.c_str(), out);
    std::fclose(out);
    const std::string source = "color=c=black:size=" + std::to_string(width) + "x" + std::to_string(height) +
                               ":rate=25";
    auto run = [&](bool withText) {
        std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", source,
                                         "-frames:v", std::to_string(frames)};
        if (withText) {
            argv.push_back("-vf");
            argv.push_back("drawtext=fontfile=" + std::string(kFont) + ":textfile=" + textFile +
                           ":fontsize=" + std::to_string(kSize) +
                           ":fontcolor=white:borderw=2:bordercolor=0x2040E0:x='10+mod(n\\,25)':y=10");
        }
        argv.insert(argv.end(), {"-f", "null", "-"});
        const Clock::time_point t0 = Clock::now();
        const int status = ProcessUtil::runProgram(argv, nullptr);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        return status == 0 ? ms : -1.0;
    };
    // FFmpeg at its best: the fastest of a few runs each, taken in turns,
    // so that a run slowed by the machine counts for neither side.
    double plain = -1;
    double drawn = -1;
    for (int i = 0; i < kDrawtextRuns; ++i) {
        const double p = run(false);
        const double d = run(true);
        if (p < 0 || d < 0) {
            plain = drawn = -1;
            break;
        }
        plain = plain < 0 ? p : std::min(plain, p);
        drawn = drawn < 0 ? d : std::min(drawn, d);
    }
    std::remove(textFile.c_str());
    if (plain < 0 || drawn < 0) {
        return -1;
    }
    return std::max(0.0, drawn - plain) / frames;
}

}  // namespace

int main(int argc, char** argv) {
    setLoggerLevel(4);
    const int frames = argc > 1 ? std::max(1, std::min(std::atoi(argv[1]), 10000)) : 250;
    if (!RenderSettings::loadFontFile(kFont)) {
        std::fprintf(stderr, "cannot register %s\n", kFont);
        return 1;
    }
    GLContext* context = GLContextGet(64, 64, nullptr);
    if (!context || !GLContextMakeCurrent(context)) {
        std::fprintf(stderr, "no GL context\n");
        return 1;
    }
    int status = 0;
    {
        Config config(1920, 1080, 25.0, static_cast<unsigned long>(frames), "main", kTemplateTypeContext);
        RenderManager manager(&config, false, 0, -1);
        rapidjson::Document json;
        json.Parse(description(frames).c_str());
        if (json.HasParseError()) {
            std::fprintf(stderr, "bad description\n");
            return 1;
        }
        TextSourceProvider provider(json, &manager, true);
        provider.readNextFrame(0, 0, true);
        GLTexture texture;
        provider.updateTextureWithCurrentFrameData(&manager, &texture);
        const Rect rect = provider.getTextRect();
        std::printf("%zu characters in %d lines at %d px, 3 animators x 4 properties x 2 selectors, %d frames\n",
                    provider.getLayoutData().size(), kLines, kSize, frames);
        std::printf("text rect %.0f x %.0f, instance stride %d floats\n\n", rect.width, rect.height,
                    provider.instanceStride());

        const Passes animated = timePasses([&] {
            return timeFrames(
                provider, manager, frames, [](int i) { return static_cast<long>(i); }, [](int) {});
        });
        const Passes atlas = timePasses([&] {
            return timeFrames(
                provider, manager, frames, [](int i) { return static_cast<long>(i); },
                [&](int) { provider.markRebuildTextMap(); });
        });
        const Passes clean = timePasses([&] {
            return timeFrames(
                provider, manager, frames, [frames](int) { return static_cast<long>(frames - 1); },
                [](int) {});
        });
        const int w = static_cast<int>(rect.width) + 20;
        const int h = static_cast<int>(rect.height) + 20;
        const double baseline = drawtextMs(w + (w % 2), h + (h % 2), frames);

        std::printf("fastest of %d passes; the slowest pass's total beside it\n", kPasses);
        std::printf("%-36s %10s %10s %10s %12s %12s\n", "frames", "read ms", "draw ms", "total ms",
                    "x drawtext", "slowest ms");
        auto row = [&](const char* name, const Passes& p) {
            const Timing& t = p.fastest;
            std::printf("%-36s %10.3f %10.3f %10.3f %12.2f %12.3f\n", name, t.readMs, t.drawMs, t.total(),
                        baseline > 0 ? t.total() / baseline : 0.0, p.slowest.total());
        };
        row("dirty: animation changes", animated);
        row("dirty: atlas rebuilt every frame", atlas);
        row("clean: the same frame again", clean);
        if (baseline > 0) {
            std::printf("%-36s %32.3f\n", "ffmpeg drawtext, same text", baseline);
        } else {
            std::printf("ffmpeg drawtext failed: no baseline\n");
            status = 1;
        }
    }
    status |= benchPrecise(std::min(frames, 100));
    GLContextDoneUse(context);
    return status;
}
