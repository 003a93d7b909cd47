/*
 * Passes each time set on a filter template's main composition to setMappedTime together with the
 * effect. The effect is borrowed, not deleted here, and must outlive its use.
 */
#include "Edit/Effects/QKFilterEffectComp.h"

#include "Edit/Effects/QKPackageEffectRender.h"

namespace QKEdit {

QKFilterEffectComp::QKFilterEffectComp(QKBaseEffectImpl* effect, Orvanta::Core::RenderComp* manager,
                                       const std::string& name)
    : RenderComp(manager, name), mEffect(effect) {}

QKFilterEffectComp::~QKFilterEffectComp() = default;

bool QKFilterEffectComp::setCurrentCompTime(const Orvanta::Core::TimeUnit& t) {
    return QKPackageEffectRender::setMappedTime(this, mEffect, t);
}

}  // namespace QKEdit
