// The main composition of a filter effect's template: its time follows the
// effect's extend type.
#pragma once

#include <string>

#include "Composition/RenderComp.h"

namespace QKEdit {

class QKBaseEffectImpl;

class QKFilterEffectComp : public Orvanta::Core::RenderComp {
public:
    // Registered under name with the render manager.
    QKFilterEffectComp(QKBaseEffectImpl* effect, Orvanta::Core::RenderComp* manager, const std::string& name);
    ~QKFilterEffectComp() override;

    // Loop (at the effect's speed or not), stretch over the effect's
    // duration or once; false and nothing set for another extend type.
    bool setCurrentCompTime(const Orvanta::Core::TimeUnit& t) override;

private:
    QKBaseEffectImpl* mEffect;
};

}  // namespace QKEdit
