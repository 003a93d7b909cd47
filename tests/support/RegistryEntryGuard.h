// Saves the effect registry's entry of a name and puts it back afterwards,
// so a test can register functions of its own under a real name.
#pragma once

#include <string>

#include "Composition/RenderEffectManager.h"

namespace TestUtil {

class RegistryEntryGuard {
public:
    explicit RegistryEntryGuard(const std::string& name) : mName(name) {
        auto& create = Orvanta::Core::RenderEffectManager::constructors();
        auto& clone = Orvanta::Core::RenderEffectManager::copyConstructors();
        mHadCreate = create.count(name) != 0;
        mHadClone = clone.count(name) != 0;
        if (mHadCreate) {
            mCreate = create[name];
        }
        if (mHadClone) {
            mClone = clone[name];
        }
    }
    ~RegistryEntryGuard() {
        auto& create = Orvanta::Core::RenderEffectManager::constructors();
        auto& clone = Orvanta::Core::RenderEffectManager::copyConstructors();
        if (mHadCreate) {
            create[mName] = mCreate;
        } else {
            create.erase(mName);
        }
        if (mHadClone) {
            clone[mName] = mClone;
        } else {
            clone.erase(mName);
        }
    }
    RegistryEntryGuard(const RegistryEntryGuard&) = delete;
    RegistryEntryGuard& operator=(const RegistryEntryGuard&) = delete;

private:
    std::string mName;
    bool mHadCreate = false;
    bool mHadClone = false;
    Orvanta::Core::RenderEffectManager::CreateFunc mCreate = nullptr;
    Orvanta::Core::RenderEffectManager::CloneFunc mClone = nullptr;
};

}  // namespace TestUtil
