/*
 * Passes each time set on the template's composition to setMappedTime together with the effect,
 * whose pointer is kept but not owned and so has to stay valid.
 */
#include "Edit/Effects/QKVideoEffectComp.h"

#include "Edit/Effects/QKPackageEffectRender.h"

namespace QKEdit {

QKVideoEffectComp::QKVideoEffectComp(QKBaseEffectImpl* effect, Orvanta::Core::RenderComp* manager,
                                     const std::string& name)
    : RenderComp(manager, name), mEffect(effect) {}

QKVideoEffectComp::~QKVideoEffectComp() = default;

bool QKVideoEffectComp::setCurrentCompTime(const Orvanta::Core::TimeUnit& t) {
    return QKPackageEffectRender::setMappedTime(this, mEffect, t);
}

}  // namespace QKEdit
