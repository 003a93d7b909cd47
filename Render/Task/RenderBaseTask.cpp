/*
 * Keeps filters and watermarks as lists in the order they were added, each entry paired with a
 * generated id that the remove methods search for. Stickers take another path: they go straight to
 * the render context's sticker manager, so they need a context first, while the two lists can be
 * filled before commit().
 */
#include "Task/RenderBaseTask.h"

#include <algorithm>

#include "Base/Unique.h"
#include "Manager/RenderContext.h"
#include "Manager/StickerManager.h"
#include "Template/Config.h"

namespace Orvanta {
namespace Core {

RenderBaseTask::RenderBaseTask() = default;

RenderBaseTask::~RenderBaseTask() = default;

std::string RenderBaseTask::addFilter(const std::string& path) {
    std::string id = Unique::GenerateID();
    mFilters.emplace_back(path, id);
    return id;
}

void RenderBaseTask::removeFilter(const std::string& id) {
    auto it = std::find_if(mFilters.begin(), mFilters.end(),
                           [&id](const std::pair<std::string, std::string>& entry) { return entry.second == id; });
    if (it != mFilters.end()) {
        mFilters.erase(it);
    }
}

void RenderBaseTask::removeAllFilter() {
    mFilters.clear();
}

std::string RenderBaseTask::addSticker(const std::string& path) {
    if (!mContext) {
        return "";
    }
    Config* config = new Config(path);
    // Listed before the manager gets it, so the pointer stays known for deletion. Removing the
    // sticker does not take it off this list, and the Config lives on.
    mStickerConfigs.push_back(config);
    return mContext->stickerManager()->add(config, 0, false);
}

void RenderBaseTask::removeSticker(const std::string& id) {
    if (mContext) {
        mContext->stickerManager()->remove(id);
    }
}

void RenderBaseTask::removeAllSticker() {
    if (mContext) {
        mContext->stickerManager()->removeAll();
    }
}

std::string RenderBaseTask::addWatermark(Watermark watermark) {
    std::string id = Unique::GenerateID();
    mWatermarks.emplace_back(std::move(watermark), id);
    return id;
}

void RenderBaseTask::removeWatermark(const std::string& id) {
    auto it = std::find_if(mWatermarks.begin(), mWatermarks.end(),
                           [&id](const std::pair<Watermark, std::string>& entry) { return entry.second == id; });
    if (it != mWatermarks.end()) {
        mWatermarks.erase(it);
    }
}

void RenderBaseTask::removeAllWatermark() {
    mWatermarks.clear();
}

}  // namespace Core
}  // namespace Orvanta
