/*
 * Supplies fallback bodies, so a provider overrides these calls only when it can seek by time,
 * keeps its texture or tracks timestamps.
 */
#include "Media/BaseVideoSourceProvider.h"

namespace Orvanta {
namespace Core {

bool BaseVideoSourceProvider::readFrame(RenderManager*, const TimeUnit&) {
    return false;
}

bool BaseVideoSourceProvider::ownTexture() {
    return false;
}

TimeUnit BaseVideoSourceProvider::getCurrentTimeStamp() {
    return TimeUnit(0.0, 30.0);
}

BaseVideoSourceProvider::~BaseVideoSourceProvider() = default;

}  // namespace Core
}  // namespace Orvanta
