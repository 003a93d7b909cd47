// First frame (shader compile and link included) and later frames of the
// face touch at its largest blur (841 taps) and at the default (81 taps),
// and of the bilateral blur effect at sizes 9, 29 and 63, at 1280x720 on an
// all-skin picture (every pixel smoothed). Each row also draws the previous
// form of the shader (kept with the tests) on the same input and prints the
// largest channel difference of the two outputs.
//
//   bench_effect_face_touch [frames] [previous]   (default 10; "previous":
//   also time the previous form)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderLayer.h"
#include "Effects/Blur/BilateralBlurEffect.h"
#include "Effects/Face/FaceTouch.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLContext.h"
#include "GL/GLFrameBufferManager.h"
#include "Manager/RenderManager.h"
#include "Template/Config.h"
#include "Template/TemplateType.h"

// The previous shaders, kept with the tests.
#include "Effects/Common/PreviousBilateralShaders.h"

using namespace Orvanta::Core;
using EffectsTest::previousBilateralShader;
using EffectsTest::previousFaceTouchShader;
using Clock = std::chrono::steady_clock;

namespace {

// Seconds since start, from the steady clock, so a change of the system time cannot disturb a
// measurement.
double elapsed(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A noisy skin tone with darker blotches: every pixel passes the hue test.
std::vector<unsigned char> skin(int width, int height) {
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    // The fixed seed gives the same picture on every run, which keeps the printed differences
    // comparable between runs.
    uint32_t seed = 7;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A linear congruential step that relies on unsigned 32-bit wrap-around. The low bits
            // of such a sequence are its weakest, so the next line uses the upper 24 and maps them
            // to -0.5 up to, but not including, 0.5.
            seed = seed * 1664525u + 1013904223u;
            const double noise = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
            // Tiles of 40 pixels with one of five darkness steps, 0 to 0.16. Tile (1, 0) gives 7 %
            // 5 = 2, so 0.08. With the noise, level stays between 0.63 and 0.91, and the clamps
            // below act only if these constants change.
            const double blotch = ((x / 40) * 7 + (y / 40) * 3) % 5 * 0.04;
            const double level = 0.85 - blotch + noise * 0.12;
            unsigned char* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            // The three channels keep the ratio 1 : 0.72 : 0.6 at every level, so brightness
            // varies while the hue stays near 60 * 0.12 / 0.4 = 18 degrees, apart from rounding.
            // Adding noise to each channel separately would break that.
            p[0] = static_cast<unsigned char>(std::lround(std::min(1.0, std::max(0.0, level)) * 255));
            p[1] = static_cast<unsigned char>(std::lround(std::min(1.0, std::max(0.0, level * 0.72)) * 255));
            p[2] = static_cast<unsigned char>(std::lround(std::min(1.0, std::max(0.0, level * 0.6)) * 255));
            p[3] = 255;
        }
    }
    return pixels;
}

// The face touch drawing a fixed fragment stage.
class PreviousFaceTouch : public FaceTouch {
public:
    // The same blur goes into the shader text and into the base class's setting, so the two cannot
    // disagree.
    PreviousFaceTouch(RenderLayer* layer, int blur) : FaceTouch(layer), mText(previousFaceTouchShader(blur)) {
        setBlurAmount(static_cast<float>(blur));
    }
    void drawSelf(GLTexture input, const TimeUnit& time) override {
        // The shader is set inside the first draw, not in the constructor, so its compile falls
        // into the first-frame time. Later draws find mShader filled and skip this.
        if (!mShader) {
            setShader(mText, kVertexShader);
        }
        // Calls the grandparent's drawSelf on purpose. FaceTouch's own version is passed over, so
        // the fixed text above remains the shader that draws.
        GeneralEffectBase::drawSelf(input, time);
    }

private:
    std::string mText;
};

// The bilateral blur drawing a fixed fragment stage.
class PreviousBilateral : public BilateralBlurEffect {
public:
    // The text arrives complete, with the blur size and sigma already worked in by the caller.
    PreviousBilateral(RenderLayer* layer, const std::string& text) : BilateralBlurEffect(layer), mText(text) {}
    void drawSelf(GLTexture input, const TimeUnit& time) override {
        if (!mShader) {
            setShader(mText);
        }
        // As in PreviousFaceTouch, the direct parent's drawSelf is bypassed. Here setShader gets
        // only the fragment text, without a vertex shader.
        EffectFrame::drawSelf(input, time);
    }

private:
    std::string mText;
};

// Reads the whole destination of the effect's latest draw, so the effect must have drawn and still
// be alive. Four bytes a pixel keep the rows packed under GL's default alignment. Without a
// destination the result is empty, which largestDifference reports as 255.
std::vector<unsigned char> readOutput(RenderEffect* effect, int width, int height) {
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    OpenGLSuite* gl = Driver::GL();
    GLRenderDestination* destination = effect->getDestination();
    if (!destination) {
        return {};
    }
    gl->glBindFramebuffer(GL_FRAMEBUFFER, destination->framebuffer());
    gl->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return pixels;
}

// The result of one timeEffect run. output holds the pixels of the last draw made, which is the
// first draw when no further frames were asked for.
struct Timing {
    double firstMs = 0;
    double frameMs = 0;
    std::vector<unsigned char> output;
};

// The first draw with its compile, then frames draws, each waited for by a
// one-pixel read.
Timing timeEffect(RenderEffect* effect, GLTexture input, int width, int height, int frames) {
    OpenGLSuite* gl = Driver::GL();
    Timing timing;
    Clock::time_point start = Clock::now();
    effect->draw(input, TimeUnit(0L, 25.0));
    // GL calls may return before the work is done; glFinish waits, so firstMs covers the compile
    // and the drawing itself.
    gl->glFinish();
    timing.firstMs = elapsed(start) * 1000.0;
    unsigned char pixel[4];
    // The clock restarts here, so the first draw does not weigh on the mean of the later ones.
    start = Clock::now();
    for (int i = 1; i <= frames; ++i) {
        effect->draw(input, TimeUnit(static_cast<long>(i), 25.0));
        GLRenderDestination* destination = effect->getDestination();
        if (destination) {
            gl->glBindFramebuffer(GL_FRAMEBUFFER, destination->framebuffer());
            // Reading one pixel forces the frame to finish at little transfer cost. Without a wait
            // in each round the loop could measure only the queueing of commands.
            gl->glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
            gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
        } else {
            gl->glFinish();
        }
    }
    // With frames at 0 the loop does not run, and the max avoids a division by zero. frameMs is
    // then no measurement, and main prints a dash for it.
    timing.frameMs = elapsed(start) * 1000.0 / std::max(1, frames);
    // The full read-back comes after the time is taken, so it is not charged to the effect.
    timing.output = readOutput(effect, width, height);
    return timing;
}

// Buffers of different size, or empty ones, count as the worst case of 255. A failed read
// therefore fails the comparison instead of passing as equal.
int largestDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.size() != b.size() || a.empty()) {
        return 255;
    }
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        largest = std::max(largest, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
    }
    return largest;
}

// previous may be null, which puts dashes in its two columns. The difference is printed either
// way, because the previous form is drawn at least once.
void printRow(const std::string& name, const Timing& now, const Timing* previous, int difference) {
    std::printf("%-30s %10.1f %10.1f", name.c_str(), now.firstMs, now.frameMs);
    if (previous) {
        std::printf(" %12.1f %12.1f", previous->firstMs, previous->frameMs);
    } else {
        std::printf(" %12s %12s", "-", "-");
    }
    std::printf(" %6d\n", difference);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const bool timePrevious = argc > 2 && std::strcmp(argv[2], "previous") == 0;
    const int width = 1280;
    const int height = 720;
    GLContext* context = GLContextGet(64, 64, nullptr);
    if (!context || !GLContextMakeCurrent(context)) {
        std::fprintf(stderr, "no GL context\n");
        return 1;
    }
    int failures = 0;
    {
        // This block ends before the context is given up, so the manager and the effects are
        // destroyed while GL is still current. config is declared ahead of the manager, which
        // holds its address, and so outlives it.
        Config config(width, height, 25.0, 100, "main", kTemplateTypeContext);
        RenderManager manager(&config, false, 0, -1);
        auto* layer = new RenderLayer(&manager, RenderLayer::kLayerTypeAudioVisual, false);
        manager.addLayer(layer, false, GroupLayers);
        layer->setWidth(width);
        layer->setHeight(height);
        layer->layerSizeExtendData().finalSize.set(width, height);

        std::printf("%dx%d, %d frames; previous form in the last columns (its frames timed with 'previous'),\n"
                    "diff = largest channel difference of the outputs\n",
                    width, height, frames);
        std::printf("%-30s %10s %10s %12s %12s %6s\n", "effect", "first ms", "ms/frame", "prev first", "prev ms",
                    "diff");
        struct Picture {
            const char* name;
            std::vector<unsigned char> pixels;
        };
        // A list of one. A further picture needs only an entry here, since its name becomes part
        // of each row's label.
        const Picture pictures[] = {{"skin", skin(width, height)}};
        for (const Picture& picture : pictures) {
            std::vector<unsigned char> pixels = picture.pixels;
            GLTexture input;
            input.id = CreateTexture(width, height, true, pixels.data());
            for (int blur : {9, 29}) {
                // The kernel reaches k pixels to each side: 9 gives k = 4 and 9 * 9 = 81 taps, 29
                // gives k = 14 and 29 * 29 = 841.
                const int k = (blur - 1) / 2;
                const std::string name = std::string("face touch ") + std::to_string((2 * k + 1) * (2 * k + 1)) +
                                         " taps, " + picture.name;
                // A new effect for each row, so no shader object is carried over from the row
                // before and the first draw includes setting one up.
                FaceTouch touch(layer);
                touch.setBlurAmount(static_cast<float>(blur));
                const Timing now = timeEffect(&touch, input, width, height, frames);
                PreviousFaceTouch previous(layer, blur);
                // With 0 frames the previous form is drawn just once, for its picture. Its output
                // then comes from time 0 and the current one's from the last frame, so the
                // comparison relies on a picture that does not change with time.
                const Timing before = timeEffect(&previous, input, width, height, timePrevious ? frames : 0);
                const int difference = largestDifference(now.output, before.output);
                printRow(name, now, timePrevious ? &before : nullptr, difference);
                // A difference of 1 in 255 is accepted as rounding; 2 or more marks the row as
                // failed.
                failures += difference > 1 ? 1 : 0;
            }
            for (int size : {9, 29, 63}) {
                const std::string name = "bilateral " + std::to_string(size) + ", " + picture.name;
                BilateralBlurEffect blur(layer);
                blur.setBlurScale(static_cast<float>(size));
                const Timing now = timeEffect(&blur, input, width, height, frames);
                // The text is built with the same size and with the current effect's own kSigma,
                // so both forms describe the same blur and the difference shows only the change of
                // shader.
                PreviousBilateral previous(layer, previousBilateralShader(size, BilateralBlurEffect::kSigma));
                const Timing before = timeEffect(&previous, input, width, height, timePrevious ? frames : 0);
                const int difference = largestDifference(now.output, before.output);
                printRow(name, now, timePrevious ? &before : nullptr, difference);
                failures += difference > 1 ? 1 : 0;
            }
            GLuint id = input.id;
            Driver::GL()->glDeleteTextures(1, &id);
        }
    }
    GLContextDoneUse(context);
    // The exit status follows the picture differences alone. Slow timings do not fail the run.
    return failures == 0 ? 0 : 1;
}
