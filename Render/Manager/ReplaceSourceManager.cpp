#include "Manager/ReplaceSourceManager.h"

#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

namespace {

void notBuilt(const char* operation) {
    DNLogError("ReplaceSourceManager::%s is not supported by this build", operation);
}

}  // namespace

ReplaceSourceManager::ReplaceSourceManager(RenderManager* manager) : mManager(manager) {}

ReplaceSourceManager::~ReplaceSourceManager() = default;

std::vector<ReplaceableData> ReplaceSourceManager::getReplacedLayers() {
    notBuilt("getReplacedLayers");
    return {};
}

void ReplaceSourceManager::replace(std::vector<ReplaceableData>& records) {
    (void)records;
    notBuilt("replace");
}

void ReplaceSourceManager::parseReplaceAssetJson(const rapidjson::Value& entry, ReplaceAssetData& out) {
    (void)entry;
    (void)out;
    notBuilt("parseReplaceAssetJson");
}

void ReplaceSourceManager::handleNormalTemplate(rapidjson::Value& array, std::vector<ReplaceableData>& out) {
    (void)array;
    (void)out;
    notBuilt("handleNormalTemplate");
}

void ReplaceSourceManager::handleDynamicTemplate(rapidjson::Value& array, std::vector<ReplaceableData>& out) {
    (void)array;
    (void)out;
    notBuilt("handleDynamicTemplate");
}

}  // namespace Core
}  // namespace Orvanta
