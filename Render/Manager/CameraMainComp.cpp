/*
 * Hands a requested time to the template manager, or to the base class when there is none.
 */
#include "Manager/CameraMainComp.h"

#include "Manager/CameraTemplateManager.h"

namespace Orvanta {
namespace Core {

bool CameraMainComp::setCurrentCompTime(const TimeUnit& t) {
    if (!mManager) {
        return RenderComp::setCurrentCompTime(t);
    }
    mManager->setCurrentTime(this, t);
    return true;
}

}  // namespace Core
}  // namespace Orvanta
