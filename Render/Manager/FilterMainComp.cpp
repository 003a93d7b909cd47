#include "Manager/FilterMainComp.h"

#include "Base/DnTime.h"

namespace Orvanta {
namespace Core {

FilterMainComp::~FilterMainComp() = default;

bool FilterMainComp::setCurrentCompTime(const TimeUnit& t) {
    const double length = duration();
    // A composition without length has only its start to show.
    const double seconds = length > 0 ? DnSecondsMod(t.seconds(), length, true) : 0.0;
    mCurrentTime = TimeUnit(seconds, frameRate());
    return true;
}

}  // namespace Core
}  // namespace Orvanta
