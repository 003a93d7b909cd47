/*
 * Makes and copies effects by name through two process-wide maps of functions, which
 * registerEffect fills together. createEffect looks up the name it is given, while cloneEffect
 * looks up the name the effect itself reports, and the two can differ. A fixed table of known
 * names ties them together: it tells which name the copies of an effect go by, and it separates a
 * known effect that has no constructor, which is logged once, from an unknown name, which is
 * passed over silently. Registration has to come before the lookups that depend on it.
 */
#include "Composition/RenderEffectManager.h"

#include <mutex>
#include <set>

#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

namespace {

// Names whose class is not available yet that were already reported.
std::mutex& reportedLock() {
    // A local static is built on the first call, and the language makes that first construction
    // safe between threads.
    static std::mutex lock;
    return lock;
}

std::set<std::string>& reportedNames() {
    static std::set<std::string> names;
    return names;
}

}  // namespace

// Built on first use, so registering from another file's static initialiser works whatever order
// the files are initialised in. The mutex above covers only the reported names, so registering
// must not overlap with lookups on other threads.
std::map<std::string, RenderEffectManager::CreateFunc>& RenderEffectManager::constructors() {
    static std::map<std::string, CreateFunc> map;
    return map;
}

std::map<std::string, RenderEffectManager::CloneFunc>& RenderEffectManager::copyConstructors() {
    static std::map<std::string, CloneFunc> map;
    return map;
}

// Registering a name again replaces both functions. A null function may be stored, and lookups
// then treat it like a missing entry.
void RenderEffectManager::registerEffect(std::string name, CreateFunc create, CloneFunc clone) {
    constructors()[name] = create;
    copyConstructors()[name] = clone;
}

// The name is used exactly as given, without going through canonicalName, so every alias needs a
// registration of its own: "ADBE Fast Blur" is not found just because "DN_Gaussian_Blur" is
// registered. Returns null when there is no constructor, so callers must be ready to go on without
// the effect.
RenderEffect* RenderEffectManager::createEffect(const std::string& name, RenderLayer* layer) {
    auto it = constructors().find(name);
    if (it == constructors().end() || !it->second) {
        if (findMatchName(name)) {
            std::lock_guard<std::mutex> guard(reportedLock());
            // insert reports true only for a name not yet in the set, so the warning appears once
            // per name for the whole process. If "DN_Glow" has no constructor, the first layer
            // asking for it logs the warning and later ones just get null.
            if (reportedNames().insert(name).second) {
                DNLogWarn("Effect \"%s\" is not available, layers are drawn without it", name.c_str());
            }
        }
        return nullptr;
    }
    // The cast is not checked at run time, so a registered function must return an object that
    // really is a RenderEffect.
    return static_cast<RenderEffect*>(it->second(layer));
}

// The copy is found under the name the effect reports, not the one it was created with. By the
// table, an effect created as "ADBE Box Blur2" reports "DN_Gaussian_Blur", so the clone function
// must be registered under that second name too. A missing one gives null without any log, unlike
// createEffect.
RenderEffect* RenderEffectManager::cloneEffect(RenderEffect* effect, RenderLayer* layer) {
    if (!effect) {
        return nullptr;
    }
    auto it = copyConstructors().find(effect->matchName());
    if (it == copyConstructors().end() || !it->second) {
        return nullptr;
    }
    return static_cast<RenderEffect*>(it->second(effect, layer));
}

// Several names can lead to one class, as the five blur entries that share GaussianBlurEffect
// show. The last column must equal what that class returns from matchName(), since cloneEffect
// searches by that result.
const std::vector<RenderEffectManager::MatchName>& RenderEffectManager::matchNameTable() {
    // A null clone name: the class reports the "name" of its JSON.
    static const std::vector<MatchName> table = {
        {"ADBE Corner Pin", "NormalCornerPinEffect", "CornerPinEffect", "DN_Corner_Pin"},
        {"CC Power Pin", "PowerPinEffect", "CornerPinEffect", "DN_Corner_Pin"},
        {"DN_Corner_Pin", "AECornerPinEffect", "CornerPinEffect", "DN_Corner_Pin"},
        {"ADBE BEZMESH", "NormalBezierWarpEffect", "BezierWarpEffect", "DN_Bezier_Warp"},
        {"DN_Gaussian_Blur", "GaussianBlurEffectHelper", "GaussianBlurEffect", "DN_Gaussian_Blur"},
        {"ADBE Fast Blur", "FastBlurEffect", "GaussianBlurEffect", "DN_Gaussian_Blur"},
        {"ADBE Box Blur2", "FastBoxBlurEffect", "GaussianBlurEffect", "DN_Gaussian_Blur"},
        {"ADBE Gaussian Blur 2", "AEGaussianBlurEffect", "GaussianBlurEffect", "DN_Gaussian_Blur"},
        {"ADBE Gaussian Blur", "AEGaussianBlurEffectOld", "GaussianBlurEffect", "DN_Gaussian_Blur"},
        {"DN_Bezier_Warp", "BezierWarpEffectHelper", "BezierWarpEffect", "DN_Bezier_Warp"},
        {"DN_Contrast", "ContrastEffectHelper", "ContrastEffect", "DN_Contrast"},
        {"DN_Gamma", "GammaEffectHelper", "GammaEffect", "DN_Gamma"},
        {"DN_Hue_And_Saturation", "HueAndSaturationEffectHelper", "HueAndSaturationEffect",
         "DN_Hue_And_Saturation"},
        {"DN_Look_Up_Image", "LookUpImageEffectHelper", "LookUpImageEffect", "DN_Look_Up_Image"},
        {"DN_Color_Channel_Adjustment", "ColorChannelAdjustmentHelper", "ColorChannelAdjustment",
         "DN_Color_Channel_Adjustment"},
        {"DN_Level_Adjustment", "LevelAdjustmentHelper", "LevelAdjustment", "DN_Level_Adjustment"},
        // Reports the name it loaded, "DN_Chroma_Key" while that is empty.
        {"DN_Chroma_Key", "ChromaKeyEffectHelper", "ChromaKeyEffect", nullptr},
        {"DN_Face_Landmark_Display", "FaceLandmarkDisplayHelper", "FaceLandmarkDisplay",
         "DN_Face_Landmark_Display"},
        {"DN_Face_ReShape", "FaceReshapeEffectHelper", "FaceReshapeEffect", "DN_Face_ReShape"},
        {"ADBE Remove Color Matting", "RemoveColorMatteEffectHelper", "RemoveColorMatteEffect",
         "ADBE Remove Color Matting"},
        {"DN_Vignette", "VignetteEffectHelper", "VignetteEffect", "DN_Vignette"},
        {"DN_EdgeChokerEffect", "EdgeChokerEffectHelper", "EdgeChokerEffect", "DN_EdgeChokerEffect"},
        {"DN_Bilateral_Blur", "BilateralBlurEffectHelper", "BilateralBlurEffect", "DN_Bilateral_Blur"},
        {"ADBE Tint", "TintEffectHelper", "TintEffect", "ADBE Tint"},
        {"ADBE Tritone", "TritoneEffectHelper", "TritoneEffect", "ADBE Tritone"},
        {"ADBE Tile", "MotionTileEffectHelper", "MotionTileEffect", "ADBE Tile"},
        {"DN_Channel_Shift", "ChannelShiftHelper", "ChannelShift", "DN_Channel_Shift"},
        {"DN_Super_Frame", "SuperFrameHelper", "SuperFrame", "DN_Super_Frame"},
        {"VIDEOCOPILOT VCReflect", "ReflectHelper", "Reflect", "VIDEOCOPILOT VCReflect"},
        {"ADBE Motion Blur", "DirectionalBlurEffectHelper", "DirectionalBlurEffect", "ADBE Motion Blur"},
        {"DN_Super_Mosaic", "SuperMosaicHelper", "SuperMosaic", "DN_Super_Mosaic"},
        {"DN_Super_Glitch", "SuperGlitchHelper", "SuperGlitch", "DN_Super_Glitch"},
        {"ADBE Venetian Blinds", "VenetianBlindsEffectHelper", "VenetianBlindsEffect",
         "ADBE Venetian Blinds"},
        {"CC Radial Blur", "CCRadialBlurHelper", "CCRadialBlur", nullptr},
        {"DN_Face_Touch", "FaceTouchHelper", "FaceTouch", "DN_Face_Touch"},
        {"DN_Shape_Echo", "ShapeEchoHelper", "ShapeEcho", nullptr},
        {"DN_Half_Tone", "HalfToneHelper", "HalfTone", nullptr},
        {"DN_Lego", "LegoHelper", "Lego", nullptr},
        {"DN_Money_Filter", "MoneyFilterHelper", "MoneyFilter", nullptr},
        {"DN_Multi_Color_Adjust", "MultiColorAdjustEffectHelper", "MultiColorAdjustEffect",
         "DN_Multi_Color_Adjust"},
        {"DN_Simple_Cylinder", "SimpleCylinderHelper", "SimpleCylinder", nullptr},
        {"DN_Fill", "DNFillHelper", "DNFill", nullptr},
        {"DN_Super_Pattern", "SuperPatternHelper", "SuperPattern", nullptr},
        {"DN_Transition_Kit", "TransitionKitHelper", "TransitionKit", nullptr},
        {"DN_Simple_Box", "SimpleBoxHelper", "SimpleBox", nullptr},
        {"DN_Displacement_Map", "DisplacementMapHelper", "DisplacementMap", nullptr},
        {"DN_Glow", "GlowEffectHelper", "GlowEffect", nullptr},
        {"DN_Fast_Blur", "FastBlurHelper", "FastBlur", nullptr},
        {"DN_Face_ReShape_Mediapipe", "FaceReshapeHelper", "FaceReshape", "DN_Face_ReShape_Mediapipe"},
        {"DN_Face_Landmark_Tessellation", "FaceLandmarkTessellationHelper", "FaceLandmarkTessellation",
         "DN_Face_Landmark_Tessellation"},
        {"DN_Face_Beauty", "FaceBeautyHelper", "FaceBeauty", "DN_Face_Beauty"},
        {"DN_Linear_Wipe", "LinearWipeHelper", "LinearWipe", nullptr},
        {"DN_Neon", "NeonEffectHelper", "NeonEffect", nullptr},
        {"DN_Face_Sticker", "FaceStickerHelper", "FaceSticker", "DN_Face_Sticker"},
        {"DN_Slicer", "SlicerHelper", "Slicer", nullptr},
        {"ADBE Linear Wipe", "AdbeLinearWipeHelper", "AdbeLinearWipe", nullptr},
    };
    return table;
}

// Compares the whole name, case included, and goes through the table in order, so the first of any
// equal entries would win. The pointer leads into the static table: it stays valid until the
// program ends and must not be deleted.
const RenderEffectManager::MatchName* RenderEffectManager::findMatchName(const std::string& name) {
    for (const MatchName& entry : matchNameTable()) {
        if (name == entry.matchName) {
            return &entry;
        }
    }
    return nullptr;
}

// Gives the name under which copies of the effect are looked up, or an empty string for a name
// outside the table. "CC Power Pin" gives "DN_Corner_Pin", while "DN_Glow", whose clone name is
// null, gives "DN_Glow" back.
std::string RenderEffectManager::canonicalName(const std::string& name) {
    const MatchName* entry = findMatchName(name);
    if (!entry) {
        return "";
    }
    // The null test has to come first, because a std::string must not be built from a null
    // pointer.
    return entry->cloneName ? entry->cloneName : entry->matchName;
}

}  // namespace Core
}  // namespace Orvanta
