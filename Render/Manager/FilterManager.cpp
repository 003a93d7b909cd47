#include "Manager/FilterManager.h"

namespace Orvanta {
namespace Core {

std::string FilterManager::addFilter(Config* config, float x, float y) {
    (void)config;
    (void)x;
    (void)y;
    return "";
}

void FilterManager::removeFilter(const std::string& key) {
    (void)key;
}

void FilterManager::removeAll() {}

void FilterManager::clearRemovedFilter(bool everything) {
    (void)everything;
}

}  // namespace Core
}  // namespace Orvanta
