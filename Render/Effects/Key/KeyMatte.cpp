/*
 * Wraps a caller's key pass with up to two passes that work on its edge. With no edge pass the key
 * goes straight into the bound destination; otherwise it is drawn into a texture, then thinned,
 * then feathered, and the last pass lands in the bound destination. The textures are kept between
 * draws and remade when the size changes, while the two renderers are made on first use.
 */
#include "Effects/Key/KeyMatte.h"

#include <algorithm>

#include "Effects/Common/EffectQuad.h"
#include "Effects/Key/KeyEdgeRender.h"
#include "Effects/Key/KeyMatteBlurRender.h"
#include "GL/Driver.h"
#include "GL/GLFrameBufferManager.h"
#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

namespace {

// Keeps a destination of the size when needed, else deletes it.
void follow(GLRenderDestination*& destination, bool needed, const Vec2i& size) {
    if (destination && (!needed || destination->width() != size.x || destination->height() != size.y)) {
        delete destination;
        destination = nullptr;
    }
    if (needed && !destination) {
        destination = new GLRenderDestination(size.x, size.y, -1, true, -1);
    }
}

}  // namespace

KeyMatte::~KeyMatte() {
    deleteDestinations();
    delete mEdgeRender;
    delete mBlurRender;
}

void KeyMatte::deleteDestinations() {
    delete mKeyDestination;
    mKeyDestination = nullptr;
    delete mEdgeDestination;
    mEdgeDestination = nullptr;
}

void KeyMatte::unprepare() {
    deleteDestinations();
    if (mBlurRender) {
        mBlurRender->unprepare();
    }
}

void KeyMatte::draw(EffectQuad& quad, const Vec2i& size, float edgeThin, float edgeFeather,
                    GLFrameBufferManager* buffers, const std::function<void()>& keyPass) {
    quad.create();
    Driver::GL()->glDisable(GL_BLEND);
    const bool thin = thins(edgeThin);
    const bool feather = feathers(edgeFeather);
    // An empty size rules out the edge passes, since their destinations are made at that size.
    const bool edges = (thin || feather) && size.x > 0 && size.y > 0;
    if (edges && !buffers && !mReportedNoBuffers) {
        DNLogError("Key has no framebuffer stack for its edge passes; the edge is left as keyed");
        mReportedNoBuffers = true;
    }
    const bool staged = edges && buffers;
    follow(mKeyDestination, staged, size);
    // Only when both passes run does a middle texture hold the thinned picture. With thinning
    // alone mEdgeDestination stays null, and KeyEdgeRender draws into the bound destination.
    follow(mEdgeDestination, staged && thin && feather, size);

    if (!staged) {
        keyPass();
        return;
    }
    buffers->pushDestination(mKeyDestination);
    keyPass();
    buffers->popDestination(false);

    if (thin && !mEdgeRender) {
        mEdgeRender = new KeyEdgeRender();
    }
    if (feather && !mBlurRender) {
        mBlurRender = new KeyMatteBlurRender();
    }
    unsigned int matte = mKeyDestination->texture();
    if (thin) {
        mEdgeRender->draw(quad, size, edgeThin, matte, mEdgeDestination, buffers);
        // The 0 comes up only when thinning was the last pass, so the feathering below does not
        // get it.
        matte = mEdgeDestination ? mEdgeDestination->texture() : 0;
    }
    if (feather) {
        // A width of 0.3 already counts as feathering but would round to 0, so the blur is asked
        // for at least 1 pixel.
        mBlurRender->setBlurScale(std::max(edgeFeather, 1.0f));
        mBlurRender->draw(quad, size, matte, buffers);
    }
}

}  // namespace Core
}  // namespace Orvanta
