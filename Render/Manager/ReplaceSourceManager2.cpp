#include "Manager/ReplaceSourceManager2.h"

#include "Composition/RenderComp.h"
#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

ReplaceSourceManager2::ReplaceSourceManager2(RenderComp* comp, std::vector<std::string> keys, Config* config,
                                             TextImageCallback callback)
    : mManager(comp ? comp->manager() : nullptr),
      mComp(comp),
      mReplaceableKeys(std::move(keys)),
      mConfig(config),
      mTextImageCallback(std::move(callback)) {}

ReplaceSourceManager2::ReplaceSourceManager2(RenderComp* comp, std::vector<std::string> keys,
                                             TextImageCallback callback)
    : ReplaceSourceManager2(comp, std::move(keys), nullptr, std::move(callback)) {}

ReplaceSourceManager2::~ReplaceSourceManager2() = default;

void ReplaceSourceManager2::replace(const std::string& json) {
    if (json.empty()) {
        return;
    }
    DNLogError("Replace json not applied: content replacement is not supported by this build");
}

void ReplaceSourceManager2::replace(RenderComp* comp, std::vector<std::string> keys, const std::string& json,
                                    Config* config, const TextImageCallback& callback) {
    ReplaceSourceManager2 manager(comp, std::move(keys), config, callback);
    manager.replace(json);
}

void ReplaceSourceManager2::replace(RenderComp* comp, std::vector<std::string> keys, const std::string& json,
                                    const TextImageCallback& callback) {
    ReplaceSourceManager2 manager(comp, std::move(keys), callback);
    manager.replace(json);
}

}  // namespace Core
}  // namespace Orvanta
