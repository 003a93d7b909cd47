// Text images of a render: the text tool exchange, the dynamic and
// script-data sub texts and the sub images. Only the two text handlers are
// part of this build; the other steps find nothing to draw or to give.
#include <rapidjson/document.h>

#include "Base/Unique.h"
#include "Task/RenderTask.h"

namespace Orvanta {
namespace Core {

bool RenderTask::buildTextJson(std::string& textList, std::string& textConfigJson, std::string& outputPath,
                               std::string& text) {
    (void)textList;
    (void)textConfigJson;
    (void)outputPath;
    (void)text;
    return false;
}

bool RenderTask::drawTexts() {
    return false;
}

bool RenderTask::processAssetsReplace() {
    return false;
}

void RenderTask::buildDynamicSubTexts(std::vector<SubAssetInfo>& out) {
    (void)out;
}

void RenderTask::parseSubImgJson() {}

void RenderTask::replaceDynamicSubImgs() {}

void RenderTask::buildScriptDataSubTexts(std::map<std::string, std::string>& out) {
    (void)out;
}

TextImageCallback RenderTask::corePainterTextHandler(const std::string& defaultFont) {
    const std::string assetDir = mAssetDir;
    const bool drawn = defaultFont.empty();
    return [assetDir, drawn](const rapidjson::Value&) {
        return std::make_pair(assetDir + Unique::GenerateID() + "-temp" + ".png", drawn);
    };
}

TextImageCallback RenderTask::textToolTextHandler() {
    return [](const rapidjson::Value&) { return std::make_pair(std::string(), true); };
}

}  // namespace Core
}  // namespace Orvanta
