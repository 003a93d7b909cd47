// The main composition of a video effect's template: its time follows the
// effect's extend type.
#pragma once

#include <string>

#include "Composition/RenderComp.h"

namespace QKEdit {

class QKBaseEffectImpl;

class QKVideoEffectComp : public Orvanta::Core::RenderComp {
public:
    // Registered under name with the render manager.
    QKVideoEffectComp(QKBaseEffectImpl* effect, Orvanta::Core::RenderComp* manager, const std::string& name);
    ~QKVideoEffectComp() override;

    // Loop (at the effect's speed or not), stretch over the effect's
    // duration or once; false and nothing set for another extend type.
    bool setCurrentCompTime(const Orvanta::Core::TimeUnit& t) override;

private:
    QKBaseEffectImpl* mEffect;
};

}  // namespace QKEdit
