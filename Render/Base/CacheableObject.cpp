/*
 * Rebuilds derived data at most once per change, retrying if cache() throws.
 */
#include "Base/CacheableObject.h"

namespace Orvanta {
namespace Core {

bool CacheableObject::updateCache() {
    if (!mDirty) {
        return false;
    }
    cache();
    mDirty = false;
    return true;
}

}  // namespace Core
}  // namespace Orvanta
