// The base of every GPU effect in a layer's effect list: a pass that
// always draws into an output destination of its own, sized each frame from
// the layer it belongs to (or from its own size when made for a render
// manager).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "GL/RenderPass.h"

namespace Orvanta {
namespace Core {

class RenderManager;
struct LayerSizeExtendData;

class RenderEffect : public RenderPass {
public:
    // Draws for the layer at the layer's extended size.
    explicit RenderEffect(RenderLayer* layer);
    // Draws for the manager at the pass's own size (the manager's unless
    // set).
    RenderEffect(RenderManager* manager, bool useNewDestination);
    // No input texture and no destination until the next draw.
    RenderEffect(const RenderEffect& other);
    RenderEffect& operator=(const RenderEffect&) = delete;
    ~RenderEffect() override;

    // Sizes the output destination: made again only when the size changes.
    void prepareForFrame(const TimeUnit& time) override;

    // The name under which the effect's class is registered for cloning.
    virtual std::string matchName() const = 0;
    // Grows data.finalSize from data.previousSize and adds the content's
    // shift to the offsets; true when it did. The base changes nothing.
    virtual bool willExtendLayerSize(LayerSizeExtendData& data, long frame);
    // How far, in template pixels, the effect reads around a pixel of its
    // output, so that a layer may draw only the part of it that shows;
    // false when the result depends on more (the whole layer, its size or
    // places in it). The base gives false.
    virtual bool localReach(long frame, float& pixels);
    // Adds the source times of other layers that drawing at time needs.
    virtual void generateSourceTime(const TimeUnit& time,
                                    std::map<std::string, std::vector<double>>& sourceTimes);

    RenderManager* manager() const { return mManager; }
    bool usesOwnSize() const { return mUseOwnSize; }

protected:
    RenderManager* mManager;
    bool mUseOwnSize;
};

}  // namespace Core
}  // namespace Orvanta
