/*
 * Loads an effect's parameter block, owns the parameters and resolves the layers they name.
 * loadFromJson reads the header members, then the parameter list either inline or from a data
 * file, and last calls loadParams, where a subclass binds its parameters through bindParam. The
 * load log exists only during that call, so bindParam notes a missing parameter then and stays
 * silent at other times. At render time the layer helpers turn a layer id into a visible layer of
 * the parent's composition, its picture or its source times.
 */
#include "Effects/Common/GeneralEffectBase.h"

#include <utility>

#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "Composition/RenderLayer.h"
#include "Effects/Common/EffectData.h"
#include "Effects/Common/EffectLoadLog.h"

namespace Orvanta {
namespace Core {

GeneralEffectBase::GeneralEffectBase(RenderLayer* layer, std::string registeredName)
    : EffectFrame(layer), mRegisteredName(std::move(registeredName)) {}

GeneralEffectBase::GeneralEffectBase(RenderManager* manager, bool useNewDestination, std::string registeredName)
    : EffectFrame(manager, useNewDestination), mRegisteredName(std::move(registeredName)) {}

// The parameters are cloned because each effect deletes its own. Their order is kept, so lookups
// that take the first match give the same answer in the copy. The load log and the source time
// flag start fresh. loadParams is not called, since a virtual call from a base constructor would
// not reach the subclass.
GeneralEffectBase::GeneralEffectBase(const GeneralEffectBase& other)
    : EffectFrame(other),
      mDefineVersion(other.mDefineVersion),
      mName(other.mName),
      mOriginalSize(other.mOriginalSize),
      mRegisteredName(other.mRegisteredName) {
    mParams.reserve(other.mParams.size());
    for (const GeneralEffectParam1* param : other.mParams) {
        mParams.push_back(new GeneralEffectParam1(*param));
    }
}

// Pointers handed out by paramForIndex, paramForName and bindParam end here with their parameters.
GeneralEffectBase::~GeneralEffectBase() {
    for (GeneralEffectParam1* param : mParams) {
        delete param;
    }
}

std::string GeneralEffectBase::matchName() const {
    return mName.empty() ? mRegisteredName : mName;
}

void GeneralEffectBase::loadFromJson(const rapidjson::Value& json, Config* config) {
    // The log needs a name before the block has been checked or mName has been read, so the name
    // is looked up ahead here; without a usable one matchName stands in.
    auto nameOf = [&]() {
        if (json.IsObject()) {
            auto name = json.FindMember("name");
            if (name != json.MemberEnd() && name->value.IsString()) {
                return std::string(name->value.GetString());
            }
        }
        return matchName();
    };
    EffectLoadLog log(nameOf());
    // Points at a local object, so it has to be cleared again before this function returns.
    mLoadLog = &log;
    if (!json.IsObject()) {
        log.note("effect block is not an object");
    } else {
        auto version = json.FindMember("define_version");
        if (version != json.MemberEnd() && !EffectData::toFloat(version->value, mDefineVersion)) {
            log.note("\"define_version\" is not a number");
        }
        auto name = json.FindMember("name");
        if (name != json.MemberEnd()) {
            if (name->value.IsString()) {
                mName = name->value.GetString();
            } else {
                log.note("\"name\" is not a string");
            }
        }
        auto size = json.FindMember("original_size");
        if (size != json.MemberEnd()) {
            int32_t w = 0;
            int32_t h = 0;
            // Both numbers go into locals first, so a pair with one bad element leaves
            // mOriginalSize untouched. Elements after the second are ignored.
            if (size->value.IsArray() && size->value.Size() >= 2 && EffectData::toInt(size->value[0], w) &&
                EffectData::toInt(size->value[1], h)) {
                mOriginalSize.set(w, h);
            } else {
                log.note("\"original_size\" is not two numbers");
            }
        }
        auto data = json.FindMember("data");
        if (data != json.MemberEnd()) {
            if (data->value.IsArray()) {
                readParams(data->value, log);
            } else if (data->value.IsString()) {
                // Owns the parsed values, so it must live until readParams has built the
                // parameters from them.
                rapidjson::Document document;
                const std::string file = data->value.GetString();
                if (EffectData::readDocument(file, config, document, log)) {
                    if (document.IsArray()) {
                        readParams(document, log);
                    } else {
                        log.note("data file \"" + file + "\" holds no array");
                    }
                }
            } else {
                log.note("\"data\" is neither a list nor a file name");
            }
        }
    }
    // Runs even when the block was unusable, so a subclass gets to bind in that case too, with
    // null for what is missing. It must come after the parameters are read and before the log is
    // detached.
    loadParams();
    mLoadLog = nullptr;
}

void GeneralEffectBase::readParams(const rapidjson::Value& list, EffectLoadLog& log) {
    int skipped = 0;
    for (const rapidjson::Value& element : list.GetArray()) {
        if (!element.IsObject()) {
            ++skipped;
            continue;
        }
        // Appends without clearing or checking for duplicates; with two parameters of one index or
        // name the lookups return the earlier one.
        mParams.push_back(new GeneralEffectParam1(element, &log));
    }
    // Counted and noted once, so a long bad list gives one line instead of one per element.
    if (skipped > 0) {
        log.note(std::to_string(skipped) + " parameter(s) are not objects");
    }
}

GeneralEffectParam1* GeneralEffectBase::paramForIndex(int index) const {
    for (GeneralEffectParam1* param : mParams) {
        if (param->paramIndex() == index) {
            return param;
        }
    }
    return nullptr;
}

GeneralEffectParam1* GeneralEffectBase::paramForName(const std::string& name) const {
    for (GeneralEffectParam1* param : mParams) {
        if (param->name() == name) {
            return param;
        }
    }
    return nullptr;
}

GeneralEffectParam1* GeneralEffectBase::bindParam(int index) {
    GeneralEffectParam1* param = paramForIndex(index);
    // Outside a load there is no log, so a subclass can bind again from its copy constructor with
    // the same call.
    if (!param && mLoadLog) {
        mLoadLog->note("no parameter " + std::to_string(index));
    }
    return param;
}

GeneralEffectParam1* GeneralEffectBase::bindParam(const std::string& name) {
    GeneralEffectParam1* param = paramForName(name);
    if (!param && mLoadLog) {
        mLoadLog->note("no parameter \"" + name + "\"");
    }
    return param;
}

RenderLayer* GeneralEffectBase::getLayerFromParam(const std::string& layerId, const TimeUnit& time) const {
    if (layerId.empty() || !mParent || !mParent->parentComp()) {
        return nullptr;
    }
    RenderLayer* layer = mParent->parentComp()->layer(layerId);
    if (!layer || !layer->visibleAt(time)) {
        return nullptr;
    }
    return layer;
}

GLTexture GeneralEffectBase::layerPictureFromParam(const std::string& layerId, GLTexture input,
                                                  const TimeUnit& time, GLTexture fallback, RenderLayer** found) {
    if (found) {
        *found = nullptr;
    }
    RenderLayer* layer = mParent ? getLayerFromParam(layerId, time) : nullptr;
    if (!layer) {
        return fallback;
    }
    if (found) {
        *found = layer;
    }
    // The effect's own layer is not prepared again. As an adjustment layer its picture is the
    // input handed in; otherwise its source is read below like that of another layer.
    if (layer == mParent) {
        if (layer->isAdjustmentLayer()) {
            return input;
        }
    } else {
        layer->prepareForFrame(time);
    }
    // A layer without a source picture gives the fallback, yet found has already received it, so a
    // non-null found does not prove that the texture came from the layer.
    auto* av = dynamic_cast<RenderAVLayer*>(layer);
    return av ? av->getPureSourceTexture() : fallback;
}

void GeneralEffectBase::layerSourceTimesFromParam(const std::string& layerId, const TimeUnit& time,
                                                  std::map<std::string, std::vector<double>>& sourceTimes) const {
    // Stops the recursion when layers name each other: if the layer asked leads back to this
    // effect, the second call returns here.
    if (mInLayerSourceTimes) {
        return;
    }
    auto* av = dynamic_cast<RenderAVLayer*>(getLayerFromParam(layerId, time));
    // mParent needs no null check once av is set, because getLayerFromParam returns null without a
    // parent. The ids are compared as well, so a different object carrying the parent's id is also
    // left out.
    if (av && av != mParent && av->layerID() != mParent->layerID()) {
        mInLayerSourceTimes = true;
        av->generateSourceTime(time, sourceTimes);
        mInLayerSourceTimes = false;
    }
}

void GeneralEffectBase::loadParams() {}

}  // namespace Core
}  // namespace Orvanta
