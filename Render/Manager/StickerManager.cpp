#include "Manager/StickerManager.h"

namespace Orvanta {
namespace Core {

std::string StickerManager::add(Config* config, long startFrame, bool atGroupStart) {
    (void)config;
    (void)startFrame;
    (void)atGroupStart;
    return "";
}

void StickerManager::remove(const std::string& key) {
    (void)key;
}

void StickerManager::removeAll() {}

void StickerManager::clearRemovedSticker(bool everything) {
    (void)everything;
}

}  // namespace Core
}  // namespace Orvanta
