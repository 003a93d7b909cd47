// Filter templates laid whole over a render: each filter's main composition
// is one collapsed layer of the render context in the filter group,
// stretched over the frame. Removals wait for the context's next draw.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Common.h"

namespace Orvanta {
namespace Core {

class Config;
class RenderAVLayer;
class RenderComp;
class RenderContext;

enum FilterTranslateDirection : int32_t {
    FilterTranslateX = 0,
    FilterTranslateY = 1,
};

class FilterManager {
public:
    explicit FilterManager(RenderContext* context) : mContext(context) {}
    ~FilterManager();
    DN_DISALLOW_COPY(FilterManager);

    // The filter key (the template's main composition name), or "" for a
    // configuration that is no filter template. A filter that is present is
    // placed again with the offset and moved to the bottom of the group.
    // The configuration must outlive the filter.
    std::string addFilter(Config* config, float x, float y);
    // Builds the filter's compositions and sources in the context.
    void loadFilterTemplate(Config* config);
    // Queued; carried out at the start of the context's next draw.
    void removeFilter(const std::string& key);
    void removeAll();
    // everything: every filter at once (the destructor's case).
    void clearRemovedFilter(bool everything);

    // Keys that name no filter are ignored; the alpha of none is 0.
    void setFilterEnable(const std::string& key, bool enabled);
    void setFilterAlpha(const std::string& key, float alpha);
    float getFilterAlpha(const std::string& key);
    // Absolute offsets in context pixels.
    void translateFilter(const std::string& key, float x, float y);
    // amount is a fraction of the frame's width (x) or height (y).
    void translateFilter(const std::string& key, FilterTranslateDirection direction, float amount);
    // Some enabled filter still covers part of the frame.
    bool hasVisibleFilter();

    RenderContext* context() const { return mContext; }

    // By key: the layer (owned) and the configuration (not owned).
    std::map<std::string, std::pair<RenderAVLayer*, Config*>> filters;

private:
    // The transform of the stretched filter, centred on position.
    void placeLayer(RenderAVLayer* layer, const Config* config, float positionX, float positionY);
    void removeNow(const std::string& key);

    std::map<std::string, std::vector<RenderComp*>> mFilterComps;
    std::map<std::string, std::vector<std::string>> mFilterSourceKeys;
    std::deque<std::string> mRemovalQueue;
    RenderContext* mContext;
};

}  // namespace Core
}  // namespace Orvanta
