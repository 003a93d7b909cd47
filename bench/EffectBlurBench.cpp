// Per-frame cost of the Gaussian blur effect at 1280x720 and 1920x1080:
// blur sizes 2, 8, 20 and 60 beside the bare draw of the quad and one Gamma
// 1.0 pass, with FFmpeg's gblur (sigma as the size, 6 steps) on the same
// frame size timed in the same run. Prints milliseconds per frame, the
// ratios, and the GL objects made during steady frames (none expected).
//
//   bench_effect_blur [frames] [face]   (default 60; "face": only the face
//   touch and face beauty rows, at 1280x720)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Base/ProcessUtil.h"
#include <memory>

#include <rapidjson/document.h>

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderEffectManager.h"
#include "Composition/RenderLayer.h"
#include "Effects/Blur/GaussianBlurEffect.h"
#include "Effects/Color/GammaEffect.h"
#include "Effects/Common/EffectQuad.h"
#include "Effects/Common/GaussianKernel.h"
#include "Effects/Face/FaceBeauty.h"
#include "Effects/Face/FaceTouch.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLContext.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLShader.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"
#include "Template/Config.h"
#include "Template/TemplateType.h"
#include "support/GLObjectCounter.h"

using namespace Orvanta::Core;
using Clock = std::chrono::steady_clock;

namespace {

double elapsed(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A busy picture: colour ramps with a checker.
std::vector<unsigned char> pattern(int width, int height) {
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            const bool check = ((x / 16) + (y / 16)) % 2 == 0;
            p[0] = static_cast<unsigned char>(x * 255 / width);
            p[1] = static_cast<unsigned char>(y * 255 / height);
            p[2] = check ? 230 : 20;
            p[3] = 255;
        }
    }
    return pixels;
}

// The quad copied into the effect's destination: what every effect pays.
class BareEffect : public EffectFrame {
public:
    explicit BareEffect(RenderLayer* layer) : EffectFrame(layer) {
        setShader(
            "varying highp vec2 textureCoords;\n"
            "uniform sampler2D texture_d1n;\n"
            "void main() { gl_FragColor = texture2D(texture_d1n, textureCoords); }\n");
    }
    std::string matchName() const override { return "BENCH_Bare"; }
};

struct Row {
    std::string name;
    double ms = 0;
    int objects = 0;
    double peer = 0;
};

// Milliseconds a frame over frames steady frames, after warm-up frames.
Row timeEffect(const std::string& name, RenderEffect* effect, GLTexture input, int frames) {
    OpenGLSuite* gl = Driver::GL();
    unsigned char pixel[4];
    for (int i = 0; i < 3; ++i) {
        effect->draw(input, TimeUnit(static_cast<long>(i), 25.0));
    }
    gl->glFinish();
    Row row;
    row.name = name;
    TestUtil::GLObjectCounter counter;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < frames; ++i) {
        effect->draw(input, TimeUnit(static_cast<long>(i), 25.0));
        // One pixel read back waits for the frame.
        GLRenderDestination* destination = effect->getDestination();
        if (destination) {
            gl->glBindFramebuffer(GL_FRAMEBUFFER, destination->framebuffer());
            gl->glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
            gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
        } else {
            gl->glFinish();
        }
    }
    row.ms = elapsed(start) * 1000.0 / frames;
    row.objects = counter.count();
    return row;
}

// FFmpeg's own time for a filter on frames of the size: the run with the
// filter minus the run with "null", per frame.
double ffmpegMs(int width, int height, const std::string& filter, int frames) {
    auto run = [&](const std::string& vf) {
        const std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                               "testsrc2=size=" + std::to_string(width) + "x" +
                                                   std::to_string(height) + ":rate=25,format=gbrap",
                                               "-frames:v", std::to_string(frames), "-vf", vf, "-f", "null", "-"};
        const Clock::time_point start = Clock::now();
        const int status = ProcessUtil::runProgram(argv, nullptr, "/dev/null");
        return status == 0 ? elapsed(start) : -1.0;
    };
    double best = -1;
    double base = -1;
    for (int i = 0; i < 3; ++i) {
        const double with = run(filter);
        const double without = run("null");
        if (with < 0 || without < 0) {
            return -1;
        }
        best = best < 0 ? with : std::min(best, with);
        base = base < 0 ? without : std::min(base, without);
    }
    return std::max(0.0, best - base) * 1000.0 / frames;
}

// An effect of the registry loaded from a JSON block.
std::unique_ptr<RenderEffect> loadedEffect(const std::string& text, RenderLayer* layer, Config* config) {
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    std::unique_ptr<RenderEffect> effect(RenderEffectManager::createEffect(doc["name"].GetString(), layer));
    if (effect) {
        effect->loadFromJson(doc, config);
    }
    return effect;
}

std::string numberParam(const std::string& key, const std::string& id, double value) {
    return "{\"" + key + "\": " + id + ", \"type\": 5, \"frames\": 1, \"value\": " + std::to_string(value) + "}";
}

// The glow, the neon and the radial blur beside the Gaussian blur effect.
std::vector<Row> stylizeRows(RenderLayer* layer, Config* config, GLTexture input, int frames) {
    struct Case {
        std::string name;
        std::string block;
    };
    const std::vector<Case> cases{
        {"glow", "{\"name\": \"DN_Glow\", \"data\": [" + numberParam("param_index", "1", 50) + "]}"},
        {"neon quality 0", "{\"name\": \"DN_Neon\", \"data\": [" + numberParam("name", "\"Quality\"", 1) + "]}"},
        {"neon quality 3", "{\"name\": \"DN_Neon\", \"data\": [" + numberParam("name", "\"Quality\"", 4) + "]}"},
        {"radial quality 10", "{\"name\": \"CC Radial Blur\", \"data\": [" + numberParam("param_index", "2", 30) +
                                  ", " + numberParam("param_index", "3", 10) + "]}"},
        {"radial quality 100", "{\"name\": \"CC Radial Blur\", \"data\": [" + numberParam("param_index", "2", 30) +
                                   ", " + numberParam("param_index", "3", 100) + "]}"},
    };
    std::vector<Row> rows;
    for (const Case& c : cases) {
        std::unique_ptr<RenderEffect> effect = loadedEffect(c.block, layer, config);
        if (effect) {
            rows.push_back(timeEffect(c.name, effect.get(), input, frames));
        }
    }
    return rows;
}

// Milliseconds of the first draw (shader compile and link included) and a
// frame after that, over frames steady frames.
struct FaceRow {
    std::string name;
    double firstMs = 0;
    Row steady;
    int64_t radius = 0;
    double blurMs = 0;
};

double firstFrameMs(RenderEffect* effect, GLTexture input) {
    const Clock::time_point start = Clock::now();
    effect->draw(input, TimeUnit(0L, 25.0));
    Driver::GL()->glFinish();
    return elapsed(start) * 1000.0;
}

// The Gaussian blur effect whose sample radius is the first at least radius.
double gaussianMsForRadius(RenderLayer* layer, GLTexture input, int64_t radius, int frames) {
    float size = 1;
    while (size < 69 && GaussianKernel::sampleRadius(size) < radius) {
        size += 1;
    }
    GaussianBlurEffect blur(layer);
    blur.setBlurScale(size);
    return timeEffect("blur", &blur, input, frames).ms;
}

void printFaceRow(const FaceRow& row) {
    std::printf("%-22s %12.1f %10.2f %8lld %10.2f %10.2f %10d\n", row.name.c_str(), row.firstMs, row.steady.ms,
                static_cast<long long>(row.radius), row.blurMs, row.blurMs > 0 ? row.steady.ms / row.blurMs : 0.0,
                row.steady.objects);
    std::fflush(stdout);
}

// Face touch at 81 and 841 taps and the face beauty pipeline beside the
// Gaussian blur effect of about the same reach, each row printed when
// measured; the rows that made GL objects in steady frames.
int faceRows(RenderLayer* layer, GLTexture input, int frames) {
    std::printf("%-22s %12s %10s %8s %10s %10s %10s\n", "effect", "first ms", "ms/frame", "radius", "blur ms",
                "x blur", "objects");
    int failures = 0;
    for (float amount : {9.0f, 29.0f}) {
        FaceTouch touch(layer);
        touch.setBlurAmount(amount);
        FaceRow row;
        const int k = (static_cast<int>(amount) - 1) / 2;
        row.name = "face touch " + std::to_string((2 * k + 1) * (2 * k + 1)) + " taps";
        row.firstMs = firstFrameMs(&touch, input);
        // The large kernel costs seconds a frame here: fewer frames.
        const int count = amount > 9 ? std::max(2, frames / 20) : std::max(2, frames / 4);
        row.steady = timeEffect(row.name, &touch, input, count);
        row.radius = k;
        row.blurMs = gaussianMsForRadius(layer, input, k, frames);
        printFaceRow(row);
        failures += row.steady.objects != 0 ? 1 : 0;
    }
    FaceBeauty beauty(layer);
    FaceRow row;
    row.name = "face beauty 50/50";
    row.firstMs = firstFrameMs(&beauty, input);
    row.steady = timeEffect(row.name, &beauty, input, frames);
    // Eleven taps at half size reach ten pixels of the layer.
    row.radius = 10;
    row.blurMs = gaussianMsForRadius(layer, input, row.radius, frames);
    printFaceRow(row);
    failures += row.steady.objects != 0 ? 1 : 0;
    return failures;
}

int benchSize(int width, int height, int frames, bool faceOnly) {
    GLContext* context = GLContextGet(64, 64, nullptr);
    if (!context || !GLContextMakeCurrent(context)) {
        std::fprintf(stderr, "no GL context\n");
        return 1;
    }
    int failures = 0;
    {
        Config config(width, height, 25.0, 100, "main", kTemplateTypeContext);
        RenderManager manager(&config, false, 0, -1);
        auto* layer = new RenderLayer(&manager, RenderLayer::kLayerTypeAudioVisual, false);
        manager.addLayer(layer, false, GroupLayers);
        layer->setWidth(width);
        layer->setHeight(height);
        layer->layerSizeExtendData().finalSize.set(width, height);
        std::vector<unsigned char> pixels = pattern(width, height);
        GLTexture input;
        input.id = CreateTexture(width, height, true, pixels.data());

        std::vector<Row> rows;
        if (faceOnly) {
            std::printf("\n%dx%d, face touch and face beauty against the Gaussian blur of about the same reach\n",
                        width, height);
            failures += faceRows(layer, input, frames);
        }
        if (!faceOnly) {
            BareEffect bare(layer);
            rows.push_back(timeEffect("bare draw", &bare, input, frames));
        }
        if (!faceOnly) {
            GammaEffect gamma(layer);
            rows.push_back(timeEffect("gamma 1.0", &gamma, input, frames));
        }
        for (int size : {2, 8, 20, 60}) {
            if (faceOnly) {
                break;
            }
            GaussianBlurEffect blur(layer);
            blur.setBlurScale(static_cast<float>(size));
            Row row = timeEffect("blur " + std::to_string(size) + " (radius " + std::to_string(blur.sampleRadius()) +
                                     ")",
                                 &blur, input, frames);
            row.peer = ffmpegMs(width, height, "gblur=sigma=" + std::to_string(size) + ":steps=6", 30);
            rows.push_back(row);
        }
        const double bare = rows.empty() ? 0 : rows[0].ms;
        if (faceOnly) {
            GLuint name = input.id;
            Driver::GL()->glDeleteTextures(1, &name);
            GLContextDoneUse(context);
            return failures;
        }
        std::printf("\n%dx%d, %d frames each\n", width, height, frames);
        std::printf("%-22s %10s %10s %12s %12s %10s\n", "pass", "ms/frame", "x bare", "gblur ms", "x gblur",
                    "objects");
        for (const Row& row : rows) {
            std::printf("%-22s %10.2f %10.2f", row.name.c_str(), row.ms, bare > 0 ? row.ms / bare : 0.0);
            if (row.peer > 0) {
                std::printf(" %12.2f %12.2f", row.peer, row.ms / row.peer);
            } else {
                std::printf(" %12s %12s", "-", "-");
            }
            std::printf(" %10d\n", row.objects);
            failures += row.objects != 0 ? 1 : 0;
        }
        if (width == 1280) {
            // The blur of size 20 is the yardstick.
            const double blur = rows[4].ms;
            std::printf("\n%dx%d, glow, neon and radial blur against the Gaussian blur (size 20)\n", width, height);
            std::printf("%-22s %10s %10s %10s\n", "effect", "ms/frame", "x blur 20", "objects");
            for (const Row& row : stylizeRows(layer, &config, input, frames)) {
                std::printf("%-22s %10.2f %10.2f %10d\n", row.name.c_str(), row.ms, blur > 0 ? row.ms / blur : 0.0,
                            row.objects);
                failures += row.objects != 0 ? 1 : 0;
            }
            std::printf("\n%dx%d, face touch and face beauty against the Gaussian blur of about the same reach\n",
                        width, height);
            failures += faceRows(layer, input, frames);
        }
        GLuint name = input.id;
        Driver::GL()->glDeleteTextures(1, &name);
    }
    GLContextDoneUse(context);
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    setLoggerLevel(4);
    // First-frame times include compiling: no shader cache unless asked for.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    const int frames = argc > 1 ? std::max(1, std::min(std::atoi(argv[1]), 10000)) : 60;
    std::printf("Gaussian blur effect against FFmpeg gblur (steps=6), gblur timed on the same frame size\n");
    int failures = 0;
    if (argc > 2 && std::strcmp(argv[2], "face") == 0) {
        failures += benchSize(1280, 720, frames, true);
    } else {
        failures += benchSize(1280, 720, frames, false);
        failures += benchSize(1920, 1080, frames, false);
    }
    if (failures > 0) {
        std::printf("\nGL objects were made during steady frames\n");
    }
    return failures == 0 ? 0 : 1;
}
