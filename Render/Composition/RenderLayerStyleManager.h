// The layer-style registry: match names to the functions that create a
// style for an audio-visual layer and clone one into another layer. Style
// classes register their names from their own source files when the
// library loads (DN_REGISTER_LAYER_STYLE); afterwards the maps are only
// read.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <rapidjson/fwd.h>

#include "Composition/RenderAVLayer.h"
#include "Composition/RenderLayerStyle.h"

namespace Orvanta {
namespace Core {

class Config;

class RenderLayerStyleManager {
public:
    using CreateFunc = RenderLayerStyle* (*)(RenderAVLayer*);
    using CloneFunc = RenderLayerStyle* (*)(RenderLayerStyle*, RenderAVLayer*);

    // Created on first use; they live until the program ends.
    static std::map<std::string, CreateFunc>& constructors();
    static std::map<std::string, CloneFunc>& copyConstructors();

    // Stores both functions under the name, replacing an earlier entry.
    static void registerLayerStyle(std::string name, CreateFunc create, CloneFunc clone);
    // A new style for the layer, owned by the caller; null for a name that
    // is not registered (compared exactly).
    static RenderLayerStyle* createLayerStyle(const std::string& name, RenderAVLayer* layer);
    // A copy of the style owned by the layer, made by the style's match
    // name; null when that name is not registered.
    static RenderLayerStyle* cloneLayerStyle(RenderLayerStyle* style, RenderAVLayer* layer);

    // The styles of a layer's "layerStyles" array: each element is created
    // by its "name" and reads the element; an unknown name is logged and
    // skipped, and of several styles of one kind the first stays. The
    // result, owned by the caller, is in ascending kind.
    static std::vector<RenderLayerStyle*> loadLayerStyles(const rapidjson::Value& styles,
                                                          RenderAVLayer* layer, Config* config);
};

// create and clone functions of one match name for a style class with a
// constructor from RenderAVLayer* and a copy constructor.
template <class Style>
struct RenderLayerStyleFunctions {
    static RenderLayerStyle* creatObjFunc(RenderAVLayer* layer) { return new Style(layer); }
    // The copy keeps the source's settings and per-frame data and belongs
    // to the layer.
    static RenderLayerStyle* cloneObjFunc(RenderLayerStyle* style, RenderAVLayer* layer) {
        Style* copy = new Style(*static_cast<Style*>(style));
        copy->RenderPass::setParent(layer);
        return copy;
    }
};

// Registers at static initialisation.
struct RenderLayerStyleRegistration {
    RenderLayerStyleRegistration(const char* name, RenderLayerStyleManager::CreateFunc create,
                                 RenderLayerStyleManager::CloneFunc clone) {
        RenderLayerStyleManager::registerLayerStyle(name, create, clone);
    }
};

}  // namespace Core
}  // namespace Orvanta

// In a style's source file, at namespace scope:
//   DN_REGISTER_LAYER_STYLE(StrokeLayerStyleHelper, "frameFX/enabled", StrokeLayerStyle)
#define DN_REGISTER_LAYER_STYLE(Helper, Name, Style)                                                      \
    namespace {                                                                                           \
    struct Helper : ::Orvanta::Core::RenderLayerStyleFunctions<Style> {};                                 \
    const ::Orvanta::Core::RenderLayerStyleRegistration Helper##Registration(Name, &Helper::creatObjFunc, \
                                                                             &Helper::cloneObjFunc);      \
    }
