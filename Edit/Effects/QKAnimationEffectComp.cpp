/*
 * Main comp of an animation effect's template: each time set on it goes, with the effect, to
 * setMappedTime, whose result is returned as it is.
 */
#include "Edit/Effects/QKAnimationEffectComp.h"

#include "Edit/Effects/QKPackageEffectRender.h"

namespace QKEdit {

QKAnimationEffectComp::QKAnimationEffectComp(QKBaseEffectImpl* effect, Orvanta::Core::RenderComp* manager,
                                             const std::string& name)
    : RenderComp(manager, name), mEffect(effect) {}

QKAnimationEffectComp::~QKAnimationEffectComp() = default;

bool QKAnimationEffectComp::setCurrentCompTime(const Orvanta::Core::TimeUnit& t) {
    return QKPackageEffectRender::setMappedTime(this, mEffect, t);
}

}  // namespace QKEdit
