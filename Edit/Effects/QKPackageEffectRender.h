// The template-package mechanism of the package effects: a template
// instance built in the edit's render manager (compositions, sources, an
// overlay layer that shows the main composition), the pending and current
// instance of an effect with their hand-over to the drawing thread, and the
// extend-type time mapping of the main composition.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Base/TimeUnit.h"
#include "QKDNErrorCode.h"
#include "QKDNResourceType.h"
#include "QKJsonTypes.h"

namespace Orvanta {
namespace Core {
class AVSource;
class RenderAVLayer;
class RenderComp;
class RenderManager;
}  // namespace Core
}  // namespace Orvanta

namespace QKEdit {

class QKBaseEffectImpl;
class QKConfigBasedPackage;
class QKDNResource;
class QKPackage;
class QKEffectTrack;

// One built template; the compositions and sources belong to the render
// manager, the record names them. The overlay layer is the record's.
struct QKPackageRenderData {
    std::vector<std::string> compNames;
    std::vector<std::string> sourceKeys;
    Orvanta::Core::AVSource* placeholderSource = nullptr;
    Orvanta::Core::RenderComp* effectComp = nullptr;
    Orvanta::Core::RenderAVLayer* overlayLayer = nullptr;
    std::string overlaySourceKey;
    // The overlay layer's parent, joined when the render is swapped in.
    Orvanta::Core::RenderComp* overlayParent = nullptr;
    // Bit 0 of the template's settings, given to every composition.
    bool oitBlend = false;
    // The texture source in place of a second placeholder, or null.
    Orvanta::Core::AVSource* secondSource = nullptr;
    // The key of a placeholder replaced by a composition source: its layers
    // are bound again when the render is swapped in.
    std::string adaptedKey;
};

// What differs between the kinds of package effect.
struct QKPackageRenderSpec {
    // Logged on a template error.
    const char* errorText = "template error";
    // JSON pointers into the template; null when the kind reads none.
    const char* placeholderPointer = nullptr;
    const char* followPointer = nullptr;
    const char* extendPointer = nullptr;
    // Makes the main composition, registered under name.
    std::function<Orvanta::Core::RenderComp*(Orvanta::Core::RenderComp* manager, const std::string& name)>
        makeMainComp;
    // The overlay layer's parent and the size it is stretched over.
    Orvanta::Core::RenderComp* overlayParent = nullptr;
    int targetWidth = 0;
    int targetHeight = 0;
    // A second placeholder, replaced like the first (null: none).
    const char* secondPlaceholderPointer = nullptr;
    // Further settings of the template, read with the follow and extend
    // types.
    std::function<void(const rapidjson::Value& doc)> readSettings;
    // Takes the place of the plain texture replacement of the placeholder
    // asset; gives the source fed with the input picture.
    std::function<Orvanta::Core::AVSource*(Orvanta::Core::RenderManager* manager, Orvanta::Core::AVSource* asset,
                                           QKPackageRenderData* render)>
        replacePlaceholder;
    // False: no overlay layer is made with the render.
    bool makeOverlay = true;
};

namespace QKPackageEffectRender {

// Builds a template instance of package for effect on track; null (with
// spec.errorText logged) when the configuration is missing or not valid.
QKPackageRenderData* create(QKConfigBasedPackage* package, QKBaseEffectImpl* effect, QKEffectTrack* track,
                            const QKPackageRenderSpec& spec);
// Replaces the source registered under key (one of sourceKeys) by a texture
// source of its size; gives the texture source, or null.
Orvanta::Core::AVSource* replaceWithTexture(QKEffectTrack* track, Orvanta::Core::RenderManager* manager,
                                            const std::vector<std::string>& sourceKeys,
                                            const std::string& key);
// The edit's render manager of track.
Orvanta::Core::RenderManager* renderManagerOf(QKEffectTrack* track);
// Deletes the overlay layer, the compositions and the sources; nothing for
// null.
void destroy(QKPackageRenderData* render, Orvanta::Core::RenderManager* manager);
// Anchor at the resource's centre, position at the target's centre, scale
// target / resource, as keyframes at frame 0, marking the layer's parent
// dirty when markParent is set. False (nothing set) when a size is not
// positive.
bool fitOverlay(Orvanta::Core::RenderAVLayer* layer, int resourceWidth, int resourceHeight, int targetWidth,
                int targetHeight, bool markParent = true);
// Sets comp's time from t by the effect's extend type: false, nothing set,
// for an unknown type; otherwise RenderComp::setCurrentCompTime's result.
bool setMappedTime(Orvanta::Core::RenderComp* comp, QKBaseEffectImpl* effect,
                   const Orvanta::Core::TimeUnit& t);
// Start time, in point and duration of an overlay layer from the effect's
// raw placement at fps.
void placeOverlay(Orvanta::Core::RenderAVLayer* layer, QKBaseEffectImpl* effect, double fps);

}  // namespace QKPackageEffectRender

// The package and the renders of one package effect. setResource may run on
// any thread; prepare, drawing and destruction run on the drawing thread.
// Replaced renders and packages are freed by the next prepare, so the
// drawing thread never loses what it holds.
class QKPackageEffectCore {
public:
    using Create = std::function<QKPackageRenderData*(QKConfigBasedPackage*)>;

    explicit QKPackageEffectCore(QKEffectTrack* track);
    ~QKPackageEffectCore();
    QKPackageEffectCore(const QKPackageEffectCore&) = delete;
    QKPackageEffectCore& operator=(const QKPackageEffectCore&) = delete;

    // -201 for an invalid resource, -202 for another type (nothing changes);
    // otherwise the package and a render built by create become pending.
    bool setResource(const QKDNResource& resource, QKDNResourceType type, QKDN_ERROR_CODE* error,
                     const Create& create);
    // Swaps a pending render in and frees what was replaced.
    void swap();
    // The package and the pending render go (freed by the next swap, which
    // also frees the current render).
    void clearPackage();
    QKPackage* package();
    QKDNResource* resource();
    // The pending render, else the current one.
    QKPackageRenderData* latestRender();
    QKPackageRenderData* current() const { return mCurrent; }
    // Runs f(package, latest render) with the mutex held.
    void withLatest(const std::function<void(QKConfigBasedPackage*, QKPackageRenderData*)>& f);
    // The latest render's overlay layer and main composition, or null.
    Orvanta::Core::RenderAVLayer* latestLayer();
    Orvanta::Core::RenderComp* latestComp();
    // The current render's overlay layer lets go of its GPU state.
    void unprepareCurrent();
    // Every composition of the current render is marked dirty.
    void markCurrentDirty();
    // The latest overlay layer, placed for effect at fps, adds its source
    // times at seconds; nothing without a layer.
    void generateSourceTime(QKBaseEffectImpl* effect, double seconds, double fps,
                            std::map<std::string, std::vector<double>>& times);
    // The latest overlay layer moves under parent and is fitted to the size.
    void refit(Orvanta::Core::RenderComp* parent, int width, int height);
    // The edit's resource named by the string at pointer in a saved effect,
    // or null when the key is absent, not a string or not in the edit.
    static QKDNResource* savedResource(QKEffectTrack* track, const rapidjson::Value& json,
                                       const char* pointer);

private:
    void freeRetired();

    QKEffectTrack* mTrack;
    std::atomic<bool> mRenderChanged{false};
    std::mutex mMutex;
    QKPackageRenderData* mCurrent = nullptr;
    QKPackageRenderData* mPending = nullptr;
    QKConfigBasedPackage* mPackage = nullptr;
    std::vector<QKPackageRenderData*> mRetiredRenders;
    std::vector<QKPackage*> mRetiredPackages;
};

}  // namespace QKEdit
