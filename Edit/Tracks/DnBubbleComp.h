// The main composition of a text bubble's template: it loops the template
// for as long as the track shows it.
#pragma once

#include <string>

#include "Composition/RenderComp.h"

namespace QKEdit {

class DnBubbleComp : public Orvanta::Core::RenderComp {
public:
    // Registered under name with the render manager.
    DnBubbleComp(Orvanta::Core::RenderComp* manager, const std::string& name);

    // The time wrapped into one pass of the composition.
    bool setCurrentCompTime(const Orvanta::Core::TimeUnit& t) override;
};

}  // namespace QKEdit
