// The base of the effects whose template block is a list of indexed
// parameters ("data": inline or a data file), each with one value or one
// value per frame. It owns the parameters and finds them by index or name;
// subclasses bind theirs in loadParams and read them per frame with
// GeneralEffectParam1::LoadParamValueForFrame.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Base/Vec2i.h"
#include "Effects/Common/EffectFrame.h"
#include "Effects/Common/GeneralEffectParam1.h"

namespace Orvanta {
namespace Core {

class EffectLoadLog;

class GeneralEffectBase : public EffectFrame {
public:
    // registeredName is what matchName reports while the block gave no
    // "name" (an effect made without JSON, such as by a setter-driven
    // host), so copies stay clonable.
    explicit GeneralEffectBase(RenderLayer* layer, std::string registeredName = "");
    GeneralEffectBase(RenderManager* manager, bool useNewDestination, std::string registeredName = "");
    // "define_version", "name", "original_size" and a deep copy of every
    // parameter; subclass copies bind their parameters again.
    GeneralEffectBase(const GeneralEffectBase& other);
    ~GeneralEffectBase() override;

    // Reads the block, appends its parameters, calls loadParams and logs
    // what was wrong as one warning.
    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    // Two or more parameters (not values).
    bool hasAnimation() override { return mParams.size() > 1; }
    // The block's "name", else the registered name.
    std::string matchName() const override;

    float defineVersion() const { return mDefineVersion; }
    const std::string& name() const { return mName; }
    const Vec2i& originalSize() const { return mOriginalSize; }
    const std::vector<GeneralEffectParam1*>& params() const { return mParams; }

    // The first parameter of the index or of the name (exact bytes); null
    // when there is none.
    GeneralEffectParam1* paramForIndex(int index) const;
    GeneralEffectParam1* paramForName(const std::string& name) const;
    // The layer of the parent's composition with the id, when it is visible
    // at time; null for an empty id, an unknown or hidden layer.
    RenderLayer* getLayerFromParam(const std::string& layerId, const TimeUnit& time) const;
    // The picture of the layer with the id for two-layer effects: the input
    // itself for the effect's own adjustment layer, else the layer's source
    // before its effects (another layer is prepared for the time first);
    // fallback when the effect has no layer or the id names none. found
    // (when given) receives the layer.
    GLTexture layerPictureFromParam(const std::string& layerId, GLTexture input, const TimeUnit& time,
                                    GLTexture fallback, RenderLayer** found = nullptr);
    // Asks the layer with the id, when it is visible and not the effect's
    // own, for its source times as well.
    void layerSourceTimesFromParam(const std::string& layerId, const TimeUnit& time,
                                   std::map<std::string, std::vector<double>>& sourceTimes) const;

protected:
    // Binds the subclass's parameters: called at the end of every
    // loadFromJson; subclass copy constructors call their own. Nothing here.
    virtual void loadParams();
    // paramForIndex and paramForName that note a missing parameter in the
    // warning of the load under way.
    GeneralEffectParam1* bindParam(int index);
    GeneralEffectParam1* bindParam(const std::string& name);
    // The load under way, null outside loadFromJson.
    EffectLoadLog* loadLog() const { return mLoadLog; }

    float mDefineVersion = 0;
    std::string mName;
    Vec2i mOriginalSize;
    std::vector<GeneralEffectParam1*> mParams;

private:
    void readParams(const rapidjson::Value& list, EffectLoadLog& log);

    std::string mRegisteredName;
    EffectLoadLog* mLoadLog = nullptr;
    // Set while another layer is asked for its source times, so layers
    // that name each other ask only once.
    mutable bool mInLayerSourceTimes = false;
};

}  // namespace Core
}  // namespace Orvanta
