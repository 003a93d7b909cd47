#include "Edit/Tracks/DnBubbleComp.h"

#include "Base/DnTime.h"

namespace QKEdit {

using namespace Orvanta::Core;

DnBubbleComp::DnBubbleComp(RenderComp* manager, const std::string& name) : RenderComp(manager, name) {}

bool DnBubbleComp::setCurrentCompTime(const TimeUnit& t) {
    const double length = duration();
    // A template of no length shows its time 0.
    const double seconds = length > 0 ? DnSecondsMod(t.seconds(), length, true) : 0.0;
    return RenderComp::setCurrentCompTime(TimeUnit(seconds, frameRate()));
}

}  // namespace QKEdit
