/*
 * Stands at the root of an edit's render tree and turns the render manager's draw and source-time
 * requests into calls on the root composite.
 */
#include "Edit/Model/DnEditRender.h"

#include "Edit/Model/QKCompositeImpl.h"
#include "GL/Driver.h"

namespace QKEdit {

using namespace Orvanta::Core;

DnEditRender::DnEditRender(QKCompositeImpl* edit, Config* config, bool outputOrientation,
                           unsigned int outputTexture, int outputFramebuffer)
    : RenderManager(config, outputOrientation, outputTexture, outputFramebuffer), mEdit(edit) {}

DnEditRender::~DnEditRender() = default;

void DnEditRender::draw(GLTexture target) {
    initDefaultTexture();
    if (!isValid()) {
        return;
    }
    draw(target, currentLocalTime());
}

void DnEditRender::draw(GLTexture target, const TimeUnit& time) {
    (void)target;
    (void)time;
    Driver::GL()->glDisable(GL_CULL_FACE);
    // The qualified name binds to the composite's own draw even when the edit's class overrides
    // it, so the call cannot be routed back through such an override.
    mEdit->QKCompositeImpl::draw();
}

void DnEditRender::generateSourceTime(const TimeUnit& time, std::map<std::string, std::vector<double>>& times) {
    mEdit->QKCompositeImpl::generateSourceTime(time, times);
}

}  // namespace QKEdit
