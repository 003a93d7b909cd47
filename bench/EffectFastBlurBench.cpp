// Per-frame cost of the fast blur (strength 1 and 3, radius 8 and 20) and
// of a 5-level blur pyramid at 1280x720 and 1920x1080, beside the Gaussian
// blur effect at the same radius (for the pyramid: its first level's, 3),
// timed in the same run. Prints milliseconds per frame, the ratios, and
// the GL objects made during steady frames (none expected).
//
//   bench_effect_fast_blur [frames]   (default 60)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderLayer.h"
#include "Effects/Blur/FastBlur.h"
#include "Effects/Blur/GaussianBlurEffect.h"
#include "Effects/Blur/GaussianBlurPyramid.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLContext.h"
#include "GL/GLFrameBufferManager.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"
#include "Template/Config.h"
#include "Template/TemplateType.h"
#include "support/GLObjectCounter.h"

using namespace Orvanta::Core;
using Clock = std::chrono::steady_clock;

namespace {

// Colour ramps with a checker.
std::vector<unsigned char> pattern(int width, int height) {
    // The cast to size_t comes first, so the whole product is computed in the wider type.
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            // Integer ramps stop just short of 255: at width 1280 the last column gives 1279 * 255
            // / 1280 = 254.
            p[0] = static_cast<unsigned char>(x * 255 / width);
            p[1] = static_cast<unsigned char>(y * 255 / height);
            // Squares of 16 pixels: (16, 0) sums to 1 and gives 20, (16, 16) sums to 2 and gives
            // 230. Blue so has hard edges while red and green change slowly.
            p[2] = ((x / 16) + (y / 16)) % 2 == 0 ? 230 : 20;
            p[3] = 255;
        }
    }
    return pixels;
}

// Result of one timeFrames run. ms is an average per frame, while objects is the total over all
// timed frames.
struct Timing {
    double ms = 0;
    int objects = 0;
};

// Milliseconds a frame over steady frames after three warm-up frames; a
// one-pixel read of the framebuffer waits for each frame.
Timing timeFrames(const std::function<void(long)>& frame, const std::function<unsigned int()>& framebuffer,
                  int frames) {
    OpenGLSuite* gl = Driver::GL();
    for (long i = 0; i < 3; ++i) {
        frame(i);
    }
    // Drains the GPU work queued by the warm-up, which would otherwise be waited for inside the
    // timed span.
    gl->glFinish();
    unsigned char pixel[4];
    Timing timing;
    // Made only after the warm-up, so objects an effect creates on first use stay out of the
    // count.
    TestUtil::GLObjectCounter counter;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < frames; ++i) {
        frame(3 + i);
        // framebuffer() is asked after each frame, not once up front, so the read follows the
        // destination as that frame left it.
        gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer());
        gl->glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // Seconds to milliseconds per frame: 60 frames in 0.3 s give 5 ms. frames must be at least 1,
    // which main ensures.
    timing.ms = std::chrono::duration<double>(Clock::now() - start).count() * 1000.0 / frames;
    timing.objects = counter.count();
    return timing;
}

Timing timeEffect(RenderEffect* effect, GLTexture input, int frames) {
    // The effect may have no destination, in which case 0, the default framebuffer, is read
    // instead.
    return timeFrames([&](long i) { effect->draw(input, TimeUnit(i, 25.0)); },
                      [&] { return effect->getDestination() ? effect->getDestination()->framebuffer() : 0u; },
                      frames);
}

// Needs a current GL context. Returns the number of failed object checks, not the number of
// objects.
int benchSize(int width, int height, int frames) {
    int failures = 0;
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

    // Keyed by blur size and filled before the first row, because row() looks its peer up here: 8
    // and 20 serve the fast blur, 3 the pyramid.
    std::map<int, Timing> gaussian;
    for (int size : {3, 8, 20}) {
        GaussianBlurEffect blur(layer);
        blur.setBlurScale(static_cast<float>(size));
        gaussian[size] = timeEffect(&blur, input, frames);
    }
    std::printf("\n%dx%d, %d frames each\n", width, height, frames);
    std::printf("%-32s %10s %14s %10s %8s\n", "pass", "ms/frame", "gaussian ms", "x gaussian", "objects");
    auto row = [&](const std::string& name, const Timing& timing, int size) {
        const Timing& peer = gaussian[size];
        // A ratio below 1 means cheaper than the Gaussian: 2 ms against 8 ms prints 0.25. A zero
        // peer time prints 0.00 instead of dividing by it.
        std::printf("%-32s %10.2f %14.2f %10.2f %8d\n", name.c_str(), timing.ms, peer.ms,
                    peer.ms > 0 ? timing.ms / peer.ms : 0.0, timing.objects);
        failures += timing.objects != 0 ? 1 : 0;
        // A peer is checked in each row that uses it, so a Gaussian at radius 8 that made objects
        // counts twice. main only asks whether the sum is zero.
        failures += peer.objects != 0 ? 1 : 0;
    };
    for (int radius : {8, 20}) {
        for (unsigned int strength : {1u, 3u}) {
            FastBlur fast(layer);
            fast.setBlurStrength(strength);
            fast.setBlurRadius(static_cast<float>(radius));
            const Timing timing = timeEffect(&fast, input, frames);
            row("fast blur strength " + std::to_string(strength) + " radius " + std::to_string(radius), timing,
                radius);
        }
    }
    {
        // Pyramid and destination are built outside the frame function, so that their construction
        // is neither timed nor counted.
        GaussianBlurPyramid pyramid(width, height, 5, 5);
        GLRenderDestination destination(width, height);
        const Timing timing = timeFrames(
            [&](long) {
                // Needed every frame, since timeFrames leaves framebuffer 0 bound after its read.
                destination.bindDestination();
                Driver::GL()->glDisable(GL_BLEND);
                pyramid.createPyramid(&destination, input, 2, 0.5f);
            },
            [&] { return destination.framebuffer(); }, frames);
        row("pyramid 5 levels (scales 3..7)", timing, 3);
    }
    GLuint name = input.id;
    Driver::GL()->glDeleteTextures(1, &name);
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    setLoggerLevel(4);
    // Clamped to 1..10000: text that atoi reads as 0 becomes 1, and 50000 becomes 10000.
    const int frames = argc > 1 ? std::max(1, std::min(std::atoi(argv[1]), 10000)) : 60;
    GLContext* context = GLContextGet(64, 64, nullptr);
    if (!context || !GLContextMakeCurrent(context)) {
        std::fprintf(stderr, "no GL context\n");
        return 1;
    }
    std::printf("Fast blur and blur pyramid against the Gaussian blur effect at the same radius\n");
    int failures = 0;
    failures += benchSize(1280, 720, frames);
    failures += benchSize(1920, 1080, frames);
    // Comes after both benchSize calls have returned, so their effects and managers are destroyed
    // while the context is still in use.
    GLContextDoneUse(context);
    if (failures > 0) {
        std::printf("\nGL objects were made during steady frames\n");
    }
    return failures == 0 ? 0 : 1;
}
