// Text images of a render: the text tool exchange, the dynamic and
// script-data sub texts and the sub images. Only the two text handlers are
// part of this build; the other steps find nothing to draw or to give.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <rapidjson/document.h>

#include "Base/FileManager.h"
#include "Log/corelog.h"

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
    // Without a default font nothing can be drawn: the path is handed back
    // undrawn and the replacement keeps the template's text. The folder is
    // made for the first text; the callback is used while this task
    // prepares its render only.
    const bool noFont = defaultFont.empty();
    return [this, noFont](const rapidjson::Value&) {
        const std::string& folder = textImageDir();
        if (folder.empty()) {
            return std::make_pair(std::string(), true);
        }
        return std::make_pair(folder + Unique::GenerateID() + "-temp" + ".png", noFont);
    };
}

const std::string& RenderTask::textImageDir() {
    if (mTextImageDir.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/orvanta-text-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data())) {
            mTextImageDir = std::string(buffer.data()) + "/";
        } else {
            DNLogError("Text images: no temporary folder could be made under %s", pattern.c_str());
        }
    }
    return mTextImageDir;
}

void RenderTask::removeTextImageDir() {
    if (mTextImageDir.empty()) {
        return;
    }
    std::vector<std::string> files;
    FileManager::listDir(mTextImageDir, 0, files);
    for (const std::string& file : files) {
        std::remove(file.c_str());
    }
    rmdir(mTextImageDir.c_str());
    mTextImageDir.clear();
}

TextImageCallback RenderTask::textToolTextHandler() {
    return [](const rapidjson::Value&) { return std::make_pair(std::string(), true); };
}

}  // namespace Core
}  // namespace Orvanta
