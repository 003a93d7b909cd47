/*
 * Lets the engine draw a composite as one of its comps: size, frame count and name go to
 * RenderComp, and draw ignores its texture and time and calls the composite's own draw.
 */
#include "Edit/CompositeComp.h"

#include "Edit/QKCompositeImpl.h"
#include "Edit/QKEditManagerInternal.h"
#include "Manager/RenderManager.h"

namespace QKEdit {

CompositeComp::CompositeComp(QKCompositeImpl* composite, int width, int height, long frames, std::string name)
    : RenderComp(composite->internalEditManager()->render(), width, height, static_cast<unsigned long>(frames),
                 std::move(name)),
      mComposite(composite) {}

void CompositeComp::draw(Orvanta::Core::GLTexture texture, const Orvanta::Core::TimeUnit& time) {
    (void)texture;
    (void)time;
    mComposite->draw();
}

}  // namespace QKEdit
