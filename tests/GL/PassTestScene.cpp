/*
 * Builds the small composition that the pass tests draw in, and records what a pass sees while it
 * draws. A scene chains a configuration, a render manager and a layer, each made from a raw
 * pointer to the one before. The free functions make textures, draw into a pushed destination with
 * read-back, and query GL state.
 */
#include "PassTestScene.h"

#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "Template/TemplateType.h"
#include "support/GLTestFixture.h"

using namespace Orvanta::Core;

namespace PassTest {

Scene::Scene(int width, int height, int resolutionRatio)
    : mConfig(new Config(width, height, 25.0, 100, "main", kTemplateTypeContext)) {
    // The ratio is set before the manager is made from this configuration.
    mConfig->getSettings()->setResolutionRatio(resolutionRatio);
    mManager.reset(new RenderManager(mConfig.get(), false, 0, -1));
    mLayer.reset(new RenderLayer(mManager.get(), 0x1, false));
}

Scene::~Scene() = default;

void RecordingPass::prepareForFrame(const TimeUnit& time) {
    RenderPass::prepareForFrame(time);
    calls.push_back('p');
}

void RecordingPass::drawSelf(GLTexture input, const TimeUnit&) {
    calls.push_back('d');
    // Taken from the pass rather than from the argument, so that tests see what the pass itself
    // reports as its source during a draw.
    inputSeen = getSourceTexture();
    (void)input;
    outputSeen = getOutputTexture();
    framebufferSeen = integer(GL_FRAMEBUFFER_BINDING);
    Driver::GL()->glGetIntegerv(GL_VIEWPORT, viewportSeen);
    // Read before onDraw runs, because onDraw may paint; the pixel thus shows how the pass handed
    // over its framebuffer.
    firstPixelSeen = TestUtil::readPixelsRGBA(0, 0, 1, 1);
    if (onDraw) {
        onDraw();
    }
}

unsigned int makeTexture(const std::vector<uint8_t>& rgba, int width, int height, bool nearest) {
    // CreateTexture gets a copy of its own, so the caller's pixels stay as they are.
    std::vector<uint8_t> copy = rgba;
    unsigned int texture = CreateTexture(width, height, true, copy.data());
    if (nearest) {
        auto* gl = Driver::GL();
        gl->glBindTexture(GL_TEXTURE_2D, texture);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
    }
    return texture;
}

void deleteTexture(unsigned int texture) {
    GLuint name = texture;
    Driver::GL()->glDeleteTextures(1, &name);
}

std::vector<uint8_t> drawInto(GLFrameBufferManager* manager, GLRenderDestination* destination,
                              const std::function<void()>& draw, float r, float g, float b, float a) {
    auto* gl = Driver::GL();
    manager->pushDestination(destination);
    gl->glClearColor(r, g, b, a);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    draw();
    // The pixels come from the bound framebuffer, so they are read before the pop, and draw must
    // leave the destination bound.
    std::vector<uint8_t> pixels = TestUtil::readPixelsRGBA(0, 0, destination->width(), destination->height());
    manager->popDestination(false);
    return pixels;
}

int integer(unsigned int name) {
    // A query that GL rejects writes nothing, so -1 is returned then.
    GLint value = -1;
    Driver::GL()->glGetIntegerv(name, &value);
    return value;
}

}  // namespace PassTest
