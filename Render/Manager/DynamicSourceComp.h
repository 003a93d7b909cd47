// One replaceable slot of a dynamic template: a composition that shows one
// user file, fitted to the slot by its fill type.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Base/TimeUnit.h"
#include "Manager/DynamicComp.h"
#include "Template/DnReplaceableAssetInfo.h"

namespace Orvanta {
namespace Core {

class AVSource;
class RenderAVLayer;

// How the file is scaled into the slot (rw, rh: slot size over file size).
enum DynamicSourceFillType : int32_t {
    kDynamicSourceFill = 0,              // larger of rw and rh
    kDynamicSourceFitBlurred = 1,        // smaller, over a blurred fill
    kDynamicSourceFit = 2,               // smaller
    kDynamicSourceFitWidth = 3,          // rw
    kDynamicSourceFitWidthBlurred = 4,   // rw, over a blurred fill
    kDynamicSourceFitHeight = 5,         // rh
    kDynamicSourceFitHeightBlurred = 6,  // rh, over a blurred fill
    kDynamicSourceSuperFrame = 7,        // the content of a frame effect
};

class DynamicSourceComp : public DynamicComp {
public:
    DynamicSourceComp(RenderComp* parent, std::string name);
    DynamicSourceComp(RenderComp* parent, int width, int height, int frames, std::string name);
    // Copies keep the fill type and the animated flag; they show no file
    // and have drawn nothing.
    DynamicSourceComp(const DynamicSourceComp& other);
    DynamicSourceComp(DynamicSourceComp* other, std::map<std::string, std::string>& keyMap);
    ~DynamicSourceComp() override;

    // A still picture is drawn once and its output reused; videos and GIFs
    // every frame.
    void draw(GLTexture texture, const TimeUnit& time) override;

    DynamicSourceFillType fillType() const { return mFillType; }
    void setFillType(DynamicSourceFillType fill) { mFillType = fill; }
    const std::string& sourceFile() const { return mSourceFile; }
    bool animated() const { return mAnimated; }

    // The layer that shows the user's file: the audio-visual "_source_img_"
    // layer, else the "_dynamic_img_" layer or the bottom layer when that is
    // audio-visual; null otherwise.
    RenderAVLayer* getReplaceableLayer();
    // Puts the file into the slot, fitted by the fill type; the layer that
    // shows it, or null (a file that does not load stays bound).
    RenderAVLayer* setNewSourceFile(const DnReplaceableAssetInfo& file, TimeUnit start);

private:
    // The layer the file goes into when there is no "_source_img_" layer.
    RenderAVLayer* targetLayer(const std::string& path);
    // Binds a new file source of the file; the source, or null.
    AVSource* bindFile(RenderAVLayer* layer, const DnReplaceableAssetInfo& file);

    DynamicSourceFillType mFillType = kDynamicSourceFill;
    bool mDrawnStill = false;
    std::string mSourceFile;
    bool mAnimated = false;
};

}  // namespace Core
}  // namespace Orvanta
