/*
 * Lays filter templates over a render context, each as one layer, under the name of the template's
 * main composition. addFilter makes the layer, lets loadFilterTemplate build the compositions and
 * sources, and binds the layer to the main composition by that name. The three maps share this
 * key, which is how removeNow finds all that belongs to a filter. removeFilter and removeAll only
 * queue keys, so a filter stays in the map and can still be changed until clearRemovedFilter runs.
 */
#include "Manager/FilterManager.h"

#include "Base/Mat4.h"
#include "Base/Quaternion.h"
#include "Base/TimeUnit.h"
#include "Base/Vec3.h"
#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "Manager/FilterMainComp.h"
#include "Manager/RenderContext.h"
#include "Template/Config.h"
#include "Template/JsonRead.h"
#include "Template/TemplateType.h"

namespace Orvanta {
namespace Core {

namespace {

constexpr long kFilterLayerType =
    RenderLayer::kLayerTypeAudioVisual | RenderLayer::kLayerTypeComp | RenderLayer::kLayerTypeCollapse;

}  // namespace

// Removal calls into the context, which must therefore still be alive when the manager is
// destroyed.
FilterManager::~FilterManager() { clearRemovedFilter(true); }

void FilterManager::placeLayer(RenderAVLayer* layer, const Config* config, float positionX, float positionY) {
    const float width = static_cast<float>(mContext->width(false));
    const float height = static_cast<float>(mContext->height(false));
    const float w = static_cast<float>(config->mainCompWidth());
    const float h = static_cast<float>(config->mainCompHeight());
    // The anchor is the template's centre, so position is where that centre lands in the context.
    // A 720x1280 template over a 1080x1920 context gets anchor (360, 640) and scale 1.5 on both
    // axes; other proportions are stretched. The template's width and height must not be zero, as
    // both are divisors.
    layer->setTransformAtTime(Vec3(w / 2, h / 2, 0), Vec3(positionX, positionY, 0), Vec3(0, 0, 0),
                              Vec3(width / w, height / h, 1), 0);
}

std::string FilterManager::addFilter(Config* config, float x, float y) {
    if (!config || (config->templateType() & kTemplateTypeFilter) == 0) {
        return "";
    }
    const std::string key = config->mainCompName();
    const float width = static_cast<float>(mContext->width(false));
    const float height = static_cast<float>(mContext->height(false));
    auto present = filters.find(key);
    if (present != filters.end()) {
        RenderAVLayer* layer = present->second.first;
        // The stored configuration is used, not the one passed in, since the layer was built from
        // it.
        placeLayer(layer, present->second.second, width / 2 + x, height / 2 + y);
        // removeLayer only detaches the layer (removeNow deletes it separately), so the same
        // object can be added again at its new place.
        mContext->removeLayer(layer);
        mContext->addLayer(layer, true, GroupFilters);
        return key;
    }

    auto* layer = new RenderAVLayer(mContext);
    filters[key] = std::make_pair(layer, config);
    // Comes before setSourceID so that the main composition is already registered under key when
    // the layer is bound to it.
    loadFilterTemplate(config);
    layer->setSourceID(key, true);
    layer->setLayerType(kFilterLayerType, false);
    placeLayer(layer, config, width / 2 + x, height / 2 + y);
    const double fps = mContext->frameRate();
    layer->setLayerInPoint(TimeUnit(0L, fps));
    layer->setLayerDuration(TimeUnit(static_cast<long>(mContext->durationFrame()), fps));
    mContext->addLayer(layer, false, GroupFilters);
    layer->contentLoaded();
    return key;
}

void FilterManager::loadFilterTemplate(Config* config) {
    if (!config) {
        return;
    }
    const std::string key = config->mainCompName();
    // References into a std::map stay valid while other keys are added. A second load under the
    // same key appends to these lists.
    std::vector<RenderComp*>& comps = mFilterComps[key];
    std::vector<std::string>& sourceKeys = mFilterSourceKeys[key];

    forEachNamedComp(config->configContent(), [&](const rapidjson::Value& element, const std::string& name) {
        RenderComp* comp = nullptr;
        // Only the main composition is shown by a context layer, so it alone loops and gets a
        // composition source; the others are plain compositions registered in the context.
        if (name == key) {
            comp = new FilterMainComp(mContext, name);
            const std::string sourceKey = mContext->createCompSource(comp, name, "");
            if (!sourceKey.empty()) {
                sourceKeys.push_back(sourceKey);
            }
        } else {
            comp = new RenderComp(mContext, name);
        }
        comp->loadFromJson(element, config);
        comps.push_back(comp);
    });
    // Asset keys join the same list so that removeNow also takes the template's assets out of the
    // context.
    for (const std::string& assetKey : RenderManager::loadTemplateAsset(mContext, config)) {
        sourceKeys.push_back(assetKey);
    }
    // A second pass, so that all compositions and assets of the template are there before the
    // first contentLoaded, whatever their order in the template.
    for (RenderComp* comp : comps) {
        comp->setOITBlend(false);
        comp->contentLoaded();
    }
}

void FilterManager::removeFilter(const std::string& key) { mRemovalQueue.push_back(key); }

void FilterManager::removeAll() {
    // The map is left as it is; only keys are queued, and a key queued twice does no harm because
    // removeNow skips what it does not find.
    for (const auto& entry : filters) {
        mRemovalQueue.push_back(entry.first);
    }
}

// Takes the layer down first, then the compositions and sources it shows. Each map is searched on
// its own, so a template loaded without a layer is removed too.
void FilterManager::removeNow(const std::string& key) {
    auto filter = filters.find(key);
    if (filter != filters.end()) {
        RenderAVLayer* layer = filter->second.first;
        mContext->removeLayer(layer);
        delete layer;
        filters.erase(filter);
    }
    auto comps = mFilterComps.find(key);
    if (comps != mFilterComps.end()) {
        for (RenderComp* comp : comps->second) {
            mContext->removeComp(comp->name(), true);
        }
        mFilterComps.erase(comps);
    }
    auto sources = mFilterSourceKeys.find(key);
    if (sources != mFilterSourceKeys.end()) {
        for (const std::string& sourceKey : sources->second) {
            mContext->removeSource(sourceKey, true);
        }
        mFilterSourceKeys.erase(sources);
    }
}

void FilterManager::clearRemovedFilter(bool everything) {
    if (everything) {
        // Keys are collected first because removeNow erases from the maps being walked. A key
        // found in both maps is listed twice, and its second removal finds nothing.
        std::vector<std::string> keys;
        for (const auto& entry : filters) {
            keys.push_back(entry.first);
        }
        for (const auto& entry : mFilterComps) {
            keys.push_back(entry.first);
        }
        for (const std::string& key : keys) {
            removeNow(key);
        }
        filters.clear();
        mFilterComps.clear();
        mFilterSourceKeys.clear();
        mRemovalQueue.clear();
        return;
    }
    while (!mRemovalQueue.empty()) {
        // A copy, since pop_front destroys the queued string before removeNow uses it.
        const std::string key = mRemovalQueue.front();
        mRemovalQueue.pop_front();
        removeNow(key);
    }
}

void FilterManager::setFilterEnable(const std::string& key, bool enabled) {
    auto filter = filters.find(key);
    if (filter != filters.end()) {
        filter->second.first->setEnabled(enabled);
    }
}

void FilterManager::setFilterAlpha(const std::string& key, float alpha) {
    auto filter = filters.find(key);
    if (filter != filters.end()) {
        filter->second.first->setAlphaAtTime(alpha, 0);
    }
}

float FilterManager::getFilterAlpha(const std::string& key) {
    auto filter = filters.find(key);
    return filter != filters.end() ? filter->second.first->getAlpha(0) : 0.0f;
}

void FilterManager::translateFilter(const std::string& key, float x, float y) {
    auto filter = filters.find(key);
    if (filter == filters.end()) {
        return;
    }
    const float width = static_cast<float>(mContext->width(false));
    const float height = static_cast<float>(mContext->height(false));
    // Measured from the frame's centre, not from the last position: two calls with x = 10 leave
    // the filter 10 pixels right, not 20.
    placeLayer(filter->second.first, filter->second.second, width / 2 + x, height / 2 + y);
}

void FilterManager::translateFilter(const std::string& key, FilterTranslateDirection direction, float amount) {
    auto filter = filters.find(key);
    if (filter == filters.end()) {
        return;
    }
    const float width = static_cast<float>(mContext->width(false));
    const float height = static_cast<float>(mContext->height(false));
    // An amount of 0 centres the filter; 0.25 on a frame 1080 wide puts its centre at 810, 270
    // pixels to the right. The other axis goes back to the middle, and other direction values
    // change nothing.
    if (direction == FilterTranslateX) {
        placeLayer(filter->second.first, filter->second.second, width * (amount + 0.5f), height / 2);
    } else if (direction == FilterTranslateY) {
        placeLayer(filter->second.first, filter->second.second, width / 2, height * (amount + 0.5f));
    }
}

bool FilterManager::hasVisibleFilter() {
    const float width = static_cast<float>(mContext->width(false));
    const float height = static_cast<float>(mContext->height(false));
    for (const auto& entry : filters) {
        RenderAVLayer* layer = entry.second.first;
        if (!layer->enabled()) {
            continue;
        }
        const Config* config = entry.second.second;
        const Vec3 pivot(static_cast<float>(config->mainCompWidth()) / 2,
                         static_cast<float>(config->mainCompHeight()) / 2, 0);
        Vec3 t;
        Quaternion rotation;
        Vec3 scale;
        layer->getAETransform(0, false).decompose(pivot, t, rotation, scale);
        // A filter is as large as the frame, so it leaves the picture once its centre is half a
        // frame beyond an edge. For width 1080 the centre must lie between -540 and 1618, the
        // upper limit being two pixels short of 1620. Alpha plays no part: an enabled filter with
        // alpha 0 still counts.
        if (-width / 2 < t.x && t.x < 3 * width / 2 - 2 && -height / 2 < t.y && t.y < 3 * height / 2 - 2) {
            return true;
        }
    }
    return false;
}

}  // namespace Core
}  // namespace Orvanta
