// The main composition of a sticker template laid over a render: its time
// follows the sticker's looping rules instead of the composition's clock.
#pragma once

#include <string>

#include "Composition/RenderComp.h"

namespace Orvanta {
namespace Core {

class StickerManager;

class StickerMainComp : public RenderComp {
public:
    // Registers under its name with the parent's render manager.
    StickerMainComp(RenderComp* parent, std::string name) : RenderComp(parent, std::move(name)) {}
    ~StickerMainComp() override;
    StickerMainComp(const StickerMainComp&) = delete;
    StickerMainComp& operator=(const StickerMainComp&) = delete;

    // The sticker rules of the manager; the plain clock without one.
    bool setCurrentCompTime(const TimeUnit& t) override;

    void setStickerManager(StickerManager* manager) { mStickerManager = manager; }
    StickerManager* stickerManager() const { return mStickerManager; }

    // For the manager, which owns the sticker rules.
    void setTimeFrame(int64_t frame) { mCurrentTime.set(static_cast<long>(frame), frameRate()); }

private:
    StickerManager* mStickerManager = nullptr;
};

}  // namespace Core
}  // namespace Orvanta
