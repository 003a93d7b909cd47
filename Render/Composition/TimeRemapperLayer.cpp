// The remap document reader of TimeRemapper, which clips the table to a
// layer's span; kept with the composition model so that the foundation does
// not depend on it.
#include <algorithm>

#include <rapidjson/document.h>

#include "Base/TimeRemapper.h"
#include "Composition/RenderComp.h"
#include "Composition/RenderLayer.h"

namespace Orvanta {
namespace Core {

void TimeRemapper::updateAnimationData(const rapidjson::Value& remap, RenderLayer* layer) {
    resetRemap();
    if (!remap.IsObject()) {
        finishTable();
        return;
    }
    long index = 0;
    std::vector<double> values;
    const bool hasValues = readRemapDocument(remap, index, values);
    RenderComp* comp = layer ? layer->parentComp() : nullptr;
    if (!comp || !hasValues) {
        mStartFrame = index;
        mTable = values;
        finishTable();
        return;
    }
    const long duration = static_cast<long>(comp->durationFrame());
    long in = std::min(std::max(layer->layerInPoint().frame(false), 0L), duration);
    long out = std::min(std::max(layer->layerOutPoint().frame(false), 0L), duration);
    if (out < in) {
        std::swap(in, out);
    }
    const long count = static_cast<long>(values.size());
    if (count == 0) {
        finishTable();
        return;
    }
    const long first = std::max(in, index);
    // min(out, index + count - 1) without overflow.
    const long last = index > out - (count - 1) ? out : index + count - 1;
    const double fps = comp->frameRate();
    auto local = [layer, fps](long frame) {
        return layer->parentTimeToLocalTime(TimeUnit(frame, fps)).frame(false);
    };
    if (first > last) {
        // The values do not reach into the layer's span: no mapping.
    } else if (first == last) {
        mStartFrame = local(last);
        mTable.push_back(values[static_cast<size_t>(last - index)]);
    } else if (layer->stretch() < 0) {
        mStartFrame = local(last);
        for (long k = last; k >= first; --k) {
            mTable.push_back(values[static_cast<size_t>(k - index)]);
        }
    } else {
        mStartFrame = local(first);
        for (long k = first; k <= last; ++k) {
            mTable.push_back(values[static_cast<size_t>(k - index)]);
        }
    }
    finishTable();
}

}  // namespace Core
}  // namespace Orvanta
