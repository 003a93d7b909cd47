// Test scene of the render-pass tests: a render manager built from a
// configuration of a given size, a 2D layer in it, textures from pixel
// arrays and an RGBA destination read back after a draw.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Composition/RenderLayer.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/RenderPass.h"
#include "Manager/RenderManager.h"
#include "Template/Config.h"

namespace PassTest {

using Orvanta::Core::Config;
using Orvanta::Core::GLRenderDestination;
using Orvanta::Core::RenderLayer;
using Orvanta::Core::RenderManager;

// Needs a current context for its whole life.
class Scene {
public:
    Scene(int width, int height, int resolutionRatio = 100);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    Config* config() const { return mConfig.get(); }
    RenderManager* manager() const { return mManager.get(); }
    // A 2D layer of the root composition, with no size of its own.
    RenderLayer* layer() const { return mLayer.get(); }

private:
    std::unique_ptr<Config> mConfig;
    std::unique_ptr<RenderManager> mManager;
    std::unique_ptr<RenderLayer> mLayer;
};

// A pass that records what its draw protocol did.
class RecordingPass : public Orvanta::Core::RenderPass {
public:
    using RenderPass::RenderPass;

    void prepareForFrame(const Orvanta::Core::TimeUnit& time) override;
    void drawSelf(Orvanta::Core::GLTexture input, const Orvanta::Core::TimeUnit& time) override;

    // Calls in order: 'p' prepare, 'd' drawSelf.
    std::vector<char> calls;
    Orvanta::Core::GLTexture inputSeen;
    Orvanta::Core::GLTexture outputSeen;
    int framebufferSeen = -1;
    int viewportSeen[4] = {0, 0, 0, 0};
    // The first pixel of the bound framebuffer at the start of drawSelf.
    std::vector<uint8_t> firstPixelSeen;
    // Runs inside drawSelf after the recording.
    std::function<void()> onDraw;
};

// An RGBA texture from width * height pixels in GL row order (bottom row
// first); nearest filtering when asked.
unsigned int makeTexture(const std::vector<uint8_t>& rgba, int width, int height, bool nearest = false);
void deleteTexture(unsigned int texture);

// Pushes the destination on the manager's stack, clears it to the colour,
// runs draw and reads the whole destination back (GL row order).
std::vector<uint8_t> drawInto(Orvanta::Core::GLFrameBufferManager* manager, GLRenderDestination* destination,
                              const std::function<void()>& draw, float r = 0, float g = 0, float b = 0,
                              float a = 0);

int integer(unsigned int name);

}  // namespace PassTest
