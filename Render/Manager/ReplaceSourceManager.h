// First generation of replaceable content: reads the configuration's
// replace json into records of the layers each entry feeds, and applies
// such records. Every render manager owns one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <rapidjson/fwd.h>

#include "Common.h"
#include "Manager/ReplaceableData.h"

namespace Orvanta {
namespace Core {

class AVSource;
class RenderAVLayer;
class RenderComp;
class RenderManager;

class ReplaceSourceManager {
public:
    explicit ReplaceSourceManager(RenderManager* manager);
    ~ReplaceSourceManager();
    DN_DISALLOW_COPY(ReplaceSourceManager);

    // How a file fills a frame of another size; other values act as Cover.
    enum MediaAdaptType : int32_t {
        Cover = 0,
        Contain = 1,
        Stretch = 2,
    };

    RenderManager* manager() const { return mManager; }

    // Dynamic templates: one record per replace entry; normal templates:
    // power texts applied, no records.
    std::vector<ReplaceableData> getReplacedLayers();
    // Applies the enabled records with layers. Texts drawn to an image
    // (type 2) are written to a temporary folder of this manager, removed
    // with it.
    void replace(std::vector<ReplaceableData>& records);
    void parseReplaceAssetJson(const rapidjson::Value& entry, ReplaceAssetData& out);
    void handleNormalTemplate(rapidjson::Value& array, std::vector<ReplaceableData>& out);
    void handleDynamicTemplate(rapidjson::Value& array, std::vector<ReplaceableData>& out);

    // The advance replaceable json: an array of media and text entries
    // matched by ui key. Anything else does nothing.
    void replace_s(const std::string& json);
    void replace_s(const rapidjson::Value& array);
    void processMediaFile_s(const rapidjson::Value& entry);
    void processText_s(const rapidjson::Value& entry);
    // A registered composition of width x height showing source fitted by
    // adapt; null when it cannot be made.
    RenderComp* createCompToCrop(int width, int height, AVSource* source, MediaAdaptType adapt);

private:
    // The layers of the replace entry at position (from 1) in the slots of
    // the file with that index.
    void collectSlotLayers(const rapidjson::Value& entry, long fileIndex, int position,
                           ReplaceableData& record);
    // Sources whose asset carries the ui key, in key order.
    std::vector<AVSource*> sourcesWithUiKey(const std::string& key) const;
    // Audio-visual layers of the root composition with the ui key.
    std::vector<RenderAVLayer*> layersWithUiKey(const std::string& key) const;
    // A new file source of path with a new key; null when none was made.
    AVSource* newFileSource(const std::string& path);
    // The source to show in a w x h frame: file itself, or a crop of it.
    AVSource* fitted(AVSource* file, int width, int height, MediaAdaptType adapt,
                     const std::string& configJson);
    // Removes source (with its composition) unless a layer still shows it.
    void dropIfUnused(AVSource* source);
    // Draws the record's text into an image for its layers (type 2).
    void replaceTextImage(const rapidjson::Value& entry, const ReplaceableData& record);
    // The folder of the text images, made on first use; "" when none.
    const std::string& imageDir();

    RenderManager* mManager;
    std::string mImageDir;
};

}  // namespace Core
}  // namespace Orvanta
