// Sticker templates laid over a render: each sticker's main composition is
// one layer of the render context in the sticker group, from a start frame
// on, timed by the "sticker" block of its template. Removals and unloads
// wait for the context's next draw.
#pragma once

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Base/Mat4.h"
#include "Base/TimeUnit.h"
#include "Base/Vec2.h"
#include "Base/Vec3.h"
#include "Common.h"

namespace Orvanta {
namespace Core {

class AVSource;
class Config;
class RenderAVLayer;
class RenderComp;
class RenderContext;
class StickerMainComp;

class StickerManager {
public:
    struct StickerRenderData {
        // In the root's sticker group; owned by the record.
        RenderAVLayer* layer = nullptr;
        // Owned through the render manager's composition registry.
        StickerMainComp* mainComp = nullptr;
        // Not owned: the caller keeps it alive while the sticker exists.
        Config* config = nullptr;
        // In the order of the template's "comps", then crop compositions.
        std::vector<RenderComp*> comps;
        // Assets, the main composition's source, then replacements.
        std::vector<std::string> sourceKeys;
        // By replaceable asset index.
        std::map<int, std::vector<RenderAVLayer*>> assetLayers;
        std::map<int, RenderAVLayer*> cropLayers;
        std::map<int, std::string> replacedPaths;
        std::map<int, std::string> continuousSources;
    };

    explicit StickerManager(RenderContext* context) : mContext(context) {}
    ~StickerManager();
    DN_DISALLOW_COPY(StickerManager);

    // The sticker key (the template's main composition name), or "" when
    // nothing was added. The layer goes to the start or the end of the
    // sticker group, to an index in it, or next to another sticker. A new
    // sticker is disabled until the caller enables it.
    std::string add(Config* config, long startFrame, bool atGroupStart);
    std::string insertAt(Config* config, long startFrame, unsigned long index);
    std::string insertAbove(Config* config, long startFrame, std::string key);
    std::string insertBelow(Config* config, long startFrame, std::string key);
    // Builds or reuses the sticker and places its layer; not yet listed.
    RenderAVLayer* createStickerMainLayer(Config* config, long startFrame);
    StickerMainComp* loadStickerTemplate(Config* config);
    Vec2 calculateDefaultAnchor(Config* config);

    // Disables the layer and queues the key; the next draw removes it.
    void remove(const std::string& key);
    void removeAll();
    void clearRemovedSticker(bool everything);

    void pause(const std::string& key);
    void resume(const std::string& key);
    bool paused(const std::string& key);
    // Loops left back to "loop_num", running again; the time stays.
    void restart(const std::string& key);
    // The sticker composition's time by the sticker rules; false for a
    // composition that is no sticker.
    bool setStickerCurrentTime(RenderComp* comp, const TimeUnit& time);

    // Editing at frame 0; nothing happens for a key that names no sticker.
    RenderAVLayer* layer(const std::string& key);
    void setEnable(const std::string& key, bool enabled);
    void setTranslate(const std::string& key, float x, float y);
    void setAnchor(const std::string& key, float x, float y);
    // The z scale stays 1 so the matrix can be inverted.
    void setScale(const std::string& key, float x, float y);
    void setRotation(const std::string& key, float degrees);
    Vec3 position(const std::string& key);
    Vec3 anchor(const std::string& key);
    Vec3 rotation(const std::string& key);
    Vec3 scale(const std::string& key);
    void moveToCenter(const std::string& key);
    void resetTransform(const std::string& key);

    // Under the draw lock.
    void swap(const std::string& keyA, const std::string& keyB);
    // The topmost sticker under the point, or "".
    std::string getStickerAtPoint(float x, float y);
    int getReplaceableAssetCount(const std::string& key);
    bool replaceSource(const std::string& key, std::string path, int slot, bool keepPlaying);
    bool replaceSourceWithNoCrop(const std::string& key, std::string path, int slot);
    std::map<int, std::string> getReplacedSourcePaths(const std::string& key);
    RenderAVLayer* getCropLayer(const std::string& key, int slot);
    bool setCropLayerTransform(const std::string& key, int slot, Mat4 m);
    bool getCropLayerTransform(const std::string& key, int slot, Mat4& crop, Mat4& combined);

    RenderContext* context() const { return mContext; }

    // By key; the records are owned.
    std::map<std::string, StickerRenderData*> stickers;

private:
    enum class Placement { GroupStart, GroupEnd, Index, Above, Below };
    // nextTo: the sticker that Above and Below refer to.
    std::string insert(Config* config, long startFrame, Placement placement, unsigned long index,
                       const std::string& nextTo);
    void removeNow(const std::string& key);
    StickerRenderData* find(const std::string& key) const;
    // Under the draw lock: the slot's layers and the source they show, or
    // false.
    bool slotSource(const std::string& key, int slot, StickerRenderData*& record, AVSource*& old);
    // Points the slot's layers at the source and queues the old one.
    void bindSlot(StickerRenderData* record, int slot, const std::string& sourceKey, AVSource* old,
                  const std::string& path);
    // One warning per sticker for each rule it needs the sound reading of.
    void warnOnce(const std::string& key, const char* what);

    std::deque<std::string> mRemovalQueue;
    RenderContext* mContext;
    // Source keys that a replacement took out of use.
    std::vector<std::string> mUnloadQueue;
    std::set<std::string> mWarned;
};

}  // namespace Core
}  // namespace Orvanta
