// The effect registry: match names to the functions that create an effect
// for a layer and clone one into another layer. Effect classes register
// their names from their own source files when the library loads
// (DN_REGISTER_EFFECT); afterwards the maps are only read.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Composition/RenderEffect.h"

namespace Orvanta {
namespace Core {

class RenderLayer;

class RenderEffectManager {
public:
    using CreateFunc = void* (*)(RenderLayer*);
    using CloneFunc = void* (*)(RenderEffect*, RenderLayer*);

    // One name of the engine's match-name table.
    struct MatchName {
        const char* matchName;
        // The class holding the create and clone functions of the name.
        const char* helperClass;
        // The effect class constructed.
        const char* effectClass;
        // The name the effect reports and is cloned by; null where the
        // class reports the "name" of its JSON.
        const char* cloneName;
    };

    // Created on first use.
    static std::map<std::string, CreateFunc>& constructors();
    static std::map<std::string, CloneFunc>& copyConstructors();

    // Stores both functions under the name, replacing an earlier entry.
    static void registerEffect(std::string name, CreateFunc create, CloneFunc clone);
    // A new effect for the layer, owned by the caller; null for a name that
    // is not registered (compared exactly). A name of the table whose class
    // is not available is logged once.
    static RenderEffect* createEffect(const std::string& name, RenderLayer* layer);
    // A copy of the effect drawing for the layer, made by the name the
    // effect reports; null when that name is not registered.
    static RenderEffect* cloneEffect(RenderEffect* effect, RenderLayer* layer);

    // The 56 match names in registration order.
    static const std::vector<MatchName>& matchNameTable();
    // The table entry of the name, null for a name outside the table.
    static const MatchName* findMatchName(const std::string& name);
    // The name an effect created under a table name reports when its JSON
    // names it by that same name: cloning goes through this entry. "" for
    // names outside the table.
    static std::string canonicalName(const std::string& name);
};

// create and clone functions of one match name for an effect class with a
// constructor from RenderLayer* and a copy constructor.
template <class Effect>
struct RenderEffectFunctions {
    static void* creatObjFunc(RenderLayer* layer) { return new Effect(layer); }
    // The copy keeps the source's render manager and draws for the layer.
    static void* cloneObjFunc(RenderEffect* effect, RenderLayer* layer) {
        Effect* copy = new Effect(*static_cast<Effect*>(effect));
        copy->RenderPass::setParent(layer);
        return copy;
    }
};

// Registers at static initialisation.
struct RenderEffectRegistration {
    RenderEffectRegistration(const char* name, RenderEffectManager::CreateFunc create,
                             RenderEffectManager::CloneFunc clone) {
        RenderEffectManager::registerEffect(name, create, clone);
    }
};

}  // namespace Core
}  // namespace Orvanta

// In an effect's source file, at namespace scope:
//   DN_REGISTER_EFFECT(PowerPinEffect, "CC Power Pin", CornerPinEffect)
#define DN_REGISTER_EFFECT(Helper, Name, Effect)                                                      \
    namespace {                                                                                       \
    struct Helper : ::Orvanta::Core::RenderEffectFunctions<Effect> {};                                \
    const ::Orvanta::Core::RenderEffectRegistration Helper##Registration(Name, &Helper::creatObjFunc, \
                                                                         &Helper::cloneObjFunc);      \
    }
