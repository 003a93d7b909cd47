/*
 * Decides from the parsed JSON alone whether a template stays within the engine's limits on side
 * lengths, layer and effect counts and composition nesting. The check gathers the composition
 * objects, runs the tests one after another and stops at the first that fails, which logs its
 * reason. Members that are missing or of another type are passed over rather than refused. The
 * helpers work on pointers into the document, which must stay alive and unchanged while they run.
 */
#include "Template/TemplateLimits.h"

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Log/corelog.h"
#include "Template/AssetConfig.h"

namespace Orvanta {
namespace Core {

namespace {

using rapidjson::Value;

std::string stringOf(const Value& value) {
    // Built from pointer and length, so a NUL inside a JSON string does not cut it short.
    return std::string(value.GetString(), value.GetStringLength());
}

const Value* member(const Value& object, const char* name) {
    // RapidJSON's FindMember requires an object, so this test lets callers pass any value. Null
    // stands for both a missing member and a value that has none.
    if (!object.IsObject()) {
        return nullptr;
    }
    auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

// The composition objects of a template: "comps" of a normal one, the
// lists and blocks of a dynamic one.
std::vector<const Value*> compositions(const Value& root, bool dynamic) {
    std::vector<const Value*> comps;
    auto addArray = [&](const char* name) {
        const Value* list = member(root, name);
        if (list && list->IsArray()) {
            for (const Value& element : list->GetArray()) {
                if (element.IsObject()) {
                    comps.push_back(&element);
                }
            }
        }
    };
    if (!dynamic) {
        addArray("comps");
        return comps;
    }
    // The order matters to nestingDepth, where the first composition of a name wins: a "sources"
    // entry goes before a segment or block of the same name.
    addArray("sources");
    addArray("others");
    addArray("segments");
    for (const char* name : {"entrance", "exit", "foreground", "background"}) {
        const Value* block = member(root, name);
        if (block && block->IsObject()) {
            comps.push_back(block);
        }
    }
    return comps;
}

// Whether an integer "size" of an object lies within [low, kMaxSide] per
// side; what is not an integer is not checked.
bool sizeWithin(const Value& object, int low, const char* what) {
    const Value* size = member(object, "size");
    if (!size || !size->IsArray()) {
        return true;
    }
    // Only width and height are looked at; a shorter array is checked as far as it goes.
    for (rapidjson::SizeType i = 0; i < size->Size() && i < 2; ++i) {
        const Value& side = (*size)[i];
        if (!side.IsInt()) {
            continue;
        }
        const int value = side.GetInt();
        if (value < low || value > TemplateLimits::kMaxSide) {
            // For the log only: an object with a "key" is named by it, others by "name".
            const Value* name = member(object, object.HasMember("key") ? "key" : "name");
            DNLogError("Template %s %s: size %d is outside %d..%d, the template is invalid", what,
                       name && name->IsString() ? name->GetString() : "", value, low, TemplateLimits::kMaxSide);
            return false;
        }
    }
    return true;
}

// Whether a layer shows the main composition through a composition asset:
// the main composition would show itself, which the layers' own check
// cannot see (the main composition is the render manager, no source).
bool showsMain(const Value& root) {
    const Value* main = member(root, "main");
    const Value* assets = member(root, "assets");
    if (!main || !main->IsString() || !assets || !assets->IsArray()) {
        return false;
    }
    // Several assets may show the main composition under different keys, so all their keys are
    // collected before any layer is looked at.
    std::map<std::string, bool> mainKeys;
    for (const Value& asset : assets->GetArray()) {
        const Value* type = member(asset, "type");
        const Value* key = member(asset, "key");
        const Value* name = member(asset, "name");
        if (type && type->IsInt() && type->GetInt() == AssetConfig::kComposition && key && key->IsString() &&
            name && name->IsString() && *name == *main) {
            mainKeys[stringOf(*key)] = true;
        }
    }
    if (mainKeys.empty()) {
        return false;
    }
    // Every composition is searched, not just the main one, so a layer deep inside a nested
    // composition is found too.
    for (const Value* comp : compositions(root, false)) {
        const Value* layers = member(*comp, "layers");
        if (!layers || !layers->IsArray()) {
            continue;
        }
        for (const Value& layer : layers->GetArray()) {
            const Value* source = member(layer, "source");
            if (source && source->IsString() && mainKeys.count(stringOf(*source)) != 0) {
                DNLogError("Template layer shows the main composition %s through %s: the template is invalid",
                           main->GetString(), source->GetString());
                return true;
            }
        }
    }
    return false;
}

// Whether the compositions hold at most kMaxLayers layers and their layers
// at most kMaxEffects effects.
bool countsWithin(const std::vector<const Value*>& comps) {
    long layers = 0;
    long effects = 0;
    for (const Value* comp : comps) {
        const Value* list = member(*comp, "layers");
        if (!list || !list->IsArray()) {
            continue;
        }
        // Counted per composition as written: one shown by five layers still adds its own layers
        // once.
        layers += static_cast<long>(list->Size());
        for (const Value& layer : list->GetArray()) {
            const Value* layerEffects = member(layer, "effects");
            if (layerEffects && layerEffects->IsArray()) {
                effects += static_cast<long>(layerEffects->Size());
            }
        }
    }
    // Exactly the limit is accepted; the first value refused is one above it.
    if (layers > TemplateLimits::kMaxLayers) {
        DNLogError("Template holds %ld layers, more than %ld: the template is invalid", layers,
                   TemplateLimits::kMaxLayers);
        return false;
    }
    if (effects > TemplateLimits::kMaxEffects) {
        DNLogError("Template holds %ld layer effects, more than %ld: the template is invalid", effects,
                   TemplateLimits::kMaxEffects);
        return false;
    }
    return true;
}

}  // namespace

bool TemplateLimits::check(const Value& root, bool dynamic) {
    // A root that is no object has nothing to measure and passes; rejecting it is left to the
    // caller.
    if (!root.IsObject()) {
        return true;
    }
    // Only a dynamic template has its root "size" checked, as the output size. Here and for
    // compositions a side must be at least 1.
    if (dynamic && !sizeWithin(root, 1, "output")) {
        return false;
    }
    for (const Value* comp : compositions(root, dynamic)) {
        if (!sizeWithin(*comp, 1, "composition")) {
            return false;
        }
    }
    const Value* assets = member(root, "assets");
    if (assets && assets->IsArray()) {
        for (const Value& asset : assets->GetArray()) {
            // The lower bound is 0 here, so an asset of size [0, 0] passes where a composition
            // would not.
            if (asset.IsObject() && !sizeWithin(asset, 0, "asset")) {
                return false;
            }
        }
    }
    if (!dynamic && showsMain(root)) {
        return false;
    }
    if (!countsWithin(compositions(root, dynamic))) {
        return false;
    }
    const int depth = nestingDepth(root, dynamic);
    if (depth > kMaxNesting) {
        DNLogError("Template compositions nest %d levels deep, more than %d: the template is invalid", depth,
                   kMaxNesting);
        return false;
    }
    return true;
}

// Resolves each layer's source through the composition assets to a composition index, then finds
// the longest chain in that graph. A composition that shows no other has depth 1, and a template
// without compositions has depth 0.
int TemplateLimits::nestingDepth(const Value& root, bool dynamic) {
    const std::vector<const Value*> comps = compositions(root, dynamic);
    // Composition names to indices; the first of a name holds.
    std::map<std::string, size_t> byName;
    for (size_t i = 0; i < comps.size(); ++i) {
        const Value* name = member(*comps[i], "name");
        if (name && name->IsString()) {
            // emplace keeps an existing entry, so a later composition of the same name is not
            // reachable by name, though it still counts as a starting point below.
            byName.emplace(stringOf(*name), i);
        }
    }
    // Composition asset keys to the compositions they show.
    std::map<std::string, size_t> shownBy;
    const Value* assets = member(root, "assets");
    if (assets && assets->IsArray()) {
        for (const Value& asset : assets->GetArray()) {
            const Value* type = member(asset, "type");
            const Value* key = member(asset, "key");
            const Value* name = member(asset, "name");
            if (!type || !type->IsInt() || type->GetInt() != AssetConfig::kComposition || !key ||
                !key->IsString() || !name || !name->IsString()) {
                continue;
            }
            auto comp = byName.find(stringOf(*name));
            // An asset naming an unknown composition is dropped, so layers using its key add no
            // nesting.
            if (comp != byName.end()) {
                shownBy.emplace(stringOf(*key), comp->second);
            }
        }
    }
    // nested[i] lists the compositions that i shows, once per layer, so duplicates occur; they
    // cost a step but do not change the depth.
    std::vector<std::vector<size_t>> nested(comps.size());
    for (size_t i = 0; i < comps.size(); ++i) {
        const Value* layers = member(*comps[i], "layers");
        if (!layers || !layers->IsArray()) {
            continue;
        }
        for (const Value& layer : layers->GetArray()) {
            const Value* source = member(layer, "source");
            if (!source || !source->IsString()) {
                continue;
            }
            auto shown = shownBy.find(stringOf(*source));
            if (shown != shownBy.end()) {
                nested[i].push_back(shown->second);
            }
        }
    }

    // Depth-first without recursion; a composition still on the path is a
    // circle and adds nothing.
    enum State : char { kNew, kOnPath, kDone };
    std::vector<State> state(comps.size(), kNew);
    // depth[i] is the longest chain found so far from i down, counting i itself. If A shows B and
    // B shows C, C ends at 1, B at 2 and A at 3.
    std::vector<int> depth(comps.size(), 1);
    int deepest = comps.empty() ? 0 : 1;
    for (size_t start = 0; start < comps.size(); ++start) {
        if (state[start] != kNew) {
            continue;
        }
        // Each path element pairs a composition with the position of its next child. The explicit
        // stack keeps a long chain in the template from using up the call stack.
        std::vector<std::pair<size_t, size_t>> path{{start, 0}};
        state[start] = kOnPath;
        while (!path.empty()) {
            const size_t comp = path.back().first;
            size_t& next = path.back().second;
            if (next < nested[comp].size()) {
                // next refers into path, so it is advanced before emplace_back below, which may
                // move the elements and leave the reference dangling.
                const size_t child = nested[comp][next++];
                if (state[child] == kNew) {
                    state[child] = kOnPath;
                    path.emplace_back(child, 0);
                } else if (state[child] == kDone && depth[child] + 1 > depth[comp]) {
                    // A finished child is not walked again; its final depth is reused, which keeps
                    // the work proportional to compositions plus layers even when many layers
                    // share a child.
                    depth[comp] = depth[child] + 1;
                }
                continue;
            }
            // Reached only when all children are handled, so depth[comp] is final from here on.
            state[comp] = kDone;
            if (depth[comp] > deepest) {
                deepest = depth[comp];
            }
            path.pop_back();
            if (!path.empty()) {
                const size_t parent = path.back().first;
                // A child walked just now reports its depth to the composition that pushed it.
                // With A showing B and B showing A, B finishes at 1 because A is still on the
                // path, and A at 2.
                if (depth[comp] + 1 > depth[parent]) {
                    depth[parent] = depth[comp] + 1;
                }
            }
        }
    }
    return deepest;
}

}  // namespace Core
}  // namespace Orvanta
