// Lends the framebuffer of the destination a multi-pass effect draws into
// to the effect's own textures: notes whether the destination owns its
// colour texture, takes the texture out of its ownership (peelTexture),
// retargets the framebuffer, and at the end gives the texture back,
// attached, with the noted ownership.
#pragma once

namespace Orvanta {
namespace Core {

class GLRenderDestination;

class DestinationBorrow {
public:
    // The destination must be the bound one; null gives a borrow that is
    // not valid and does nothing.
    explicit DestinationBorrow(GLRenderDestination* destination);
    // Gives the texture back when that was not done yet.
    ~DestinationBorrow();
    DestinationBorrow(const DestinationBorrow&) = delete;
    DestinationBorrow& operator=(const DestinationBorrow&) = delete;

    bool valid() const { return mDestination != nullptr; }
    GLRenderDestination* destination() const { return mDestination; }
    // The destination's own colour texture.
    unsigned int texture() const { return mTexture; }
    bool ownedTexture() const { return mOwned; }

    // Binds the destination's framebuffer and attaches texture (not owned)
    // as its colour buffer; the viewport is left as it is.
    void retarget(unsigned int texture);
    // Attaches the destination's own texture again with its ownership.
    void giveBack();

private:
    GLRenderDestination* mDestination;
    unsigned int mTexture = 0;
    bool mOwned = false;
    bool mLent = false;
};

}  // namespace Core
}  // namespace Orvanta
