/*
 * Keeps two maps from match name to function, one for creating styles and one for cloning them,
 * and turns a layer's JSON style array into style objects. Registration fills both maps under one
 * name; loading goes through the first, cloning through the second.
 */
#include "Composition/RenderLayerStyleManager.h"

#include <rapidjson/document.h>

#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

std::map<std::string, RenderLayerStyleManager::CreateFunc>& RenderLayerStyleManager::constructors() {
    // A function-local static is built on the first call, so registrations running during static
    // initialisation find a usable map whatever order the source files are initialised in.
    static std::map<std::string, CreateFunc> map;
    return map;
}

std::map<std::string, RenderLayerStyleManager::CloneFunc>& RenderLayerStyleManager::copyConstructors() {
    static std::map<std::string, CloneFunc> map;
    return map;
}

void RenderLayerStyleManager::registerLayerStyle(std::string name, CreateFunc create, CloneFunc clone) {
    constructors()[name] = create;
    copyConstructors()[name] = clone;
}

RenderLayerStyle* RenderLayerStyleManager::createLayerStyle(const std::string& name, RenderAVLayer* layer) {
    auto it = constructors().find(name);
    // find() is used because operator[] would insert an empty entry for an unknown name.
    if (it == constructors().end() || !it->second) {
        return nullptr;
    }
    return it->second(layer);
}

RenderLayerStyle* RenderLayerStyleManager::cloneLayerStyle(RenderLayerStyle* style, RenderAVLayer* layer) {
    if (!style) {
        return nullptr;
    }
    // The lookup uses matchName(), so a class must be registered under the same string that its
    // matchName() returns.
    auto it = copyConstructors().find(style->matchName());
    if (it == copyConstructors().end() || !it->second) {
        return nullptr;
    }
    return it->second(style, layer);
}

std::vector<RenderLayerStyle*> RenderLayerStyleManager::loadLayerStyles(const rapidjson::Value& styles,
                                                                        RenderAVLayer* layer,
                                                                        Config* config) {
    // The map both sorts by kind and detects duplicates: elements of kinds 9, 2, 9 give the kind 2
    // style, then the first of kind 9.
    std::map<uint32_t, RenderLayerStyle*> byKind;
    if (styles.IsArray()) {
        for (const rapidjson::Value& element : styles.GetArray()) {
            std::string name;
            if (element.IsObject()) {
                auto it = element.FindMember("name");
                if (it != element.MemberEnd() && it->value.IsString()) {
                    name = it->value.GetString();
                }
            }
            RenderLayerStyle* style = createLayerStyle(name, layer);
            if (!style) {
                DNLogWarn("Can not find layer style named %s", name.c_str());
                continue;
            }
            style->loadFromJson(element, config);
            // emplace leaves an existing entry alone. The rejected style has no other owner here,
            // so it is deleted.
            if (!byKind.emplace(style->styleKind(), style).second) {
                delete style;
            }
        }
    }
    std::vector<RenderLayerStyle*> result;
    result.reserve(byKind.size());
    for (const auto& entry : byKind) {
        result.push_back(entry.second);
    }
    return result;
}

}  // namespace Core
}  // namespace Orvanta
