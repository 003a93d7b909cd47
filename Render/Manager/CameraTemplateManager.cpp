#include "Manager/CameraTemplateManager.h"

namespace Orvanta {
namespace Core {

void CameraTemplateManager::checkTemplateChange() {
    std::lock_guard<std::mutex> guard(mMutex);
}

}  // namespace Core
}  // namespace Orvanta
