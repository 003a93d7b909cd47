/*
 * Takes a destination's colour texture on construction, points its framebuffer at other textures
 * while passes run, and puts the texture back on giveBack or destruction. The flag mLent ties
 * these together: once giveBack has run, another call does nothing until retarget sets the flag
 * again.
 */
#include "Effects/Common/DestinationBorrow.h"

#include "GL/Driver.h"
#include "GL/GLFrameBufferManager.h"

namespace Orvanta {
namespace Core {

DestinationBorrow::DestinationBorrow(GLRenderDestination* destination) : mDestination(destination) {
    if (!mDestination) {
        return;
    }
    // Read before the peel, which ends that ownership and would lose the answer.
    mOwned = mDestination->ownsTexture();
    mTexture = mDestination->peelTexture();
    mLent = true;
}

DestinationBorrow::~DestinationBorrow() {
    giveBack();
}

void DestinationBorrow::retarget(unsigned int texture) {
    if (!mDestination) {
        return;
    }
    Driver::GL()->glBindFramebuffer(GL_FRAMEBUFFER, mDestination->framebuffer());
    mDestination->setTexture(texture, false, true);
    mLent = true;
}

void DestinationBorrow::giveBack() {
    if (!mDestination || !mLent) {
        return;
    }
    Driver::GL()->glBindFramebuffer(GL_FRAMEBUFFER, mDestination->framebuffer());
    mDestination->setTexture(mTexture, mOwned, true);
    mLent = false;
}

}  // namespace Core
}  // namespace Orvanta
