// Templates laid whole over a render as stickers. Not part of this build
// yet: no sticker is ever added, so there is nothing to remove.
#pragma once

#include <string>

#include "Common.h"

namespace Orvanta {
namespace Core {

class Config;
class RenderContext;

class StickerManager {
public:
    explicit StickerManager(RenderContext* context) : mContext(context) {}
    ~StickerManager() { clearRemovedSticker(true); }
    DN_DISALLOW_COPY(StickerManager);

    // "" : stickers are not available in this build.
    std::string add(Config* config, long startFrame, bool atGroupStart);
    void remove(const std::string& key);
    void removeAll();
    void clearRemovedSticker(bool everything);

    RenderContext* context() const { return mContext; }

private:
    RenderContext* mContext;
};

}  // namespace Core
}  // namespace Orvanta
