/*
 * Hands a new time, with the composition itself, to the sticker manager, which finds the sticker
 * by the composition's name.
 */
#include "Manager/StickerMainComp.h"

#include "Manager/StickerManager.h"

namespace Orvanta {
namespace Core {

StickerMainComp::~StickerMainComp() = default;

bool StickerMainComp::setCurrentCompTime(const TimeUnit& t) {
    if (!mStickerManager) {
        return RenderComp::setCurrentCompTime(t);
    }
    return mStickerManager->setStickerCurrentTime(this, t);
}

}  // namespace Core
}  // namespace Orvanta
