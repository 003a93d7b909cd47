// Second generation of replaceable content: puts a host's media files and
// texts into the replaceable slots of a loaded template, built for one
// replacement on the caller's thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <rapidjson/fwd.h>

#include "Base/Affine.h"
#include "Base/Color.h"
#include "Base/TimeUnit.h"
#include "Base/Vec2.h"
#include "Common.h"
#include "Manager/TextImageCallback.h"
#include "Template/DnReplaceableAssetInfo.h"

namespace Orvanta {
namespace Core {

class AVSource;
class Config;
class RenderAVLayer;
class RenderComp;
class RenderContext;
class RenderLayer;
class RenderManager;

class ReplaceSourceManager2 {
public:
    enum MediaAdaptType : int32_t {
        None = 0,
        Fill = 1,
        Fit = 2,
        Stretch = 3,
        Transform = 4,
    };

    // How a media file is fitted into its slot.
    struct MediaAttr {
        MediaAttr();
        // Members of an object; others are ignored. A "transform" that is
        // not six numbers or an unknown "adapt_type" marks it unusable.
        explicit MediaAttr(const rapidjson::Value& json);

        Vec2 position;
        int32_t width = 0;
        int32_t height = 0;
        MediaAdaptType adaptType = None;
        Affine transform{true};
        DnReplaceableAssetInfo assetInfo;
        bool hasPosition = false;
        bool hasSize = false;
        // Read from a malformed object: the entry is skipped.
        bool unusable = false;
    };

    // The user's text and its look; unset members keep the template's.
    struct TextAttr {
        TextAttr();
        explicit TextAttr(const rapidjson::Value& json);

        Vec2 position;
        Color fill;
        Color stroke;
        int32_t fontSize = -1;
        float strokeWidth = 0;
        std::string fontFamily;
        std::string fontFile;
        std::string text;
        bool adapt = false;
        bool strokeOverFill = false;
        bool hasPosition = false;
        bool hasText = false;
        bool hasAdapt = false;
        bool hasStrokeWidth = false;
        bool hasStrokeOverFill = false;
    };

    // One slot item of a dynamic template's replace json with the layers
    // it changes (not owned).
    struct ReplaceableData {
        bool enabled = false;
        std::vector<RenderAVLayer*> layers;
        std::vector<RenderComp*> comps;
        std::string mainFile;
        std::string file;
        int32_t type = 0;
        MediaAttr media;
        TextAttr text;
    };

    // Works on the context; no source keys are searched by key.
    ReplaceSourceManager2(RenderContext* context, TextImageCallback callback);
    // Works on comp and its render manager; keys are the source keys
    // searched by key. Without a configuration no entry is matched to an
    // asset.
    ReplaceSourceManager2(RenderComp* comp, std::vector<std::string> keys, Config* config,
                          TextImageCallback callback);
    ReplaceSourceManager2(RenderComp* comp, std::vector<std::string> keys, TextImageCallback callback);
    // Deletes none of the sources or compositions it made.
    ~ReplaceSourceManager2();
    DN_DISALLOW_COPY(ReplaceSourceManager2);

    // Applies a replace json, then unloads the sources no layer shows. An
    // empty json does nothing at all.
    void replace(const std::string& json);
    // Only these sources and the ones the replacement makes are unloaded
    // afterwards; without it every source of the manager may be.
    void limitCleanUpTo(std::vector<std::string> keys);

    // Keys of sources and names of compositions the replacements made.
    std::vector<std::string>& getNewSources() { return mNewSources; }
    std::vector<std::string>& getNewComps() { return mNewComps; }

    // One replacement with a manager built for it.
    static void replace(RenderContext* context, const std::string& json, const TextImageCallback& callback);
    static void replace(RenderComp* comp, std::vector<std::string> keys, const std::string& json,
                        Config* config, const TextImageCallback& callback);
    static void replace(RenderComp* comp, std::vector<std::string> keys, const std::string& json,
                        const TextImageCallback& callback);

    // The source that is to fill oldSource's slot: newSource, or the source
    // of a crop composition showing it. Binds nothing.
    AVSource* replaceMediaFile(AVSource* newSource, AVSource* oldSource, const MediaAttr& attr,
                               RenderAVLayer* layer);
    // A registered composition of the slot size showing source as the
    // adapt type says; null for None.
    static RenderComp* createCompToCrop(RenderManager* manager, int32_t width, int32_t height,
                                        AVSource* source, const MediaAttr& attr, bool forReplacement);
    static RenderComp* createCompToCrop(RenderManager* manager, int32_t width, int32_t height,
                                        AVSource* source, MediaAdaptType type);
    // As above, with the crop composition lasting duration.
    static RenderComp* createCompToCrop(RenderManager* manager, int32_t width, int32_t height,
                                        AVSource* source, const MediaAttr& attr, const TimeUnit& duration);
    // Writes the attributes into the document's "ui" object and draws the
    // text to the image path the callback gives; "" when nothing was drawn.
    static std::string drawTextImage(rapidjson::Document& document, const TextAttr& attr,
                                     const TextImageCallback& callback);
    // Hands the attributes to a live text source.
    static void replacePowerText(AVSource* textSource, const TextAttr& attr, RenderAVLayer* layer);
    // Moves the layer so that its anchor corner lies at point - offset in
    // composition space, whatever its parent does; its transform animation
    // is dropped.
    static void placeLayerAt(RenderLayer* layer, const Vec2& point, const Vec2& offset);

    // A precise item ("d_key").
    void preciseReplace(const rapidjson::Value& item);
    // The records of a dynamic template's replace json.
    std::vector<ReplaceableData> getReplacedLayers(const std::string& json);
    void handleDynamicTemplate(const rapidjson::Value& entries, std::vector<ReplaceableData>& out);

    RenderManager* manager() const { return mManager; }
    RenderComp* comp() const { return mComp; }
    Config* config() const { return mConfig; }
    const std::vector<std::string>& replaceableKeys() const { return mReplaceableKeys; }

private:
    void replaceNormal(const std::string& json);
    void applyRecord(const ReplaceableData& record);
    void preciseMediaReplace(const rapidjson::Value& item, int32_t keyMode, const std::string& key);
    void preciseTextReplace(const rapidjson::Value& item, int32_t keyMode, const std::string& key);
    void precisePowerTextReplace(const rapidjson::Value& item, int32_t keyMode, const std::string& key);
    // Audio-visual layers with the ui key, nested compositions included.
    std::vector<RenderAVLayer*> layersWithKey(RenderComp* root, const std::string& key) const;
    // The sources of mReplaceableKeys whose asset has the ui key.
    std::vector<AVSource*> sourcesWithKey(const std::string& key, bool skipBom) const;
    // A new file source of path; null (and removed again) when it is
    // missing or its media did not open.
    AVSource* newFileSource(const std::string& path, const std::string& configJson);
    void cleanUp();

    RenderContext* mContext = nullptr;
    RenderManager* mManager = nullptr;
    RenderComp* mComp = nullptr;
    std::vector<std::string> mReplaceableKeys;
    Config* mConfig = nullptr;
    TextImageCallback mTextImageCallback;
    std::vector<std::string> mNewSources;
    std::vector<std::string> mNewComps;
    std::vector<std::string> mCleanUpKeys;
    bool mCleanUpLimited = false;
};

}  // namespace Core
}  // namespace Orvanta
