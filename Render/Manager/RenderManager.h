// The root composition of one render: it owns the render's settings and its
// framebuffer stack, and every layer reaches it through manager().
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "Composition/RenderComp.h"
#include "Manager/RenderSettings.h"

namespace Orvanta {
namespace Core {

class AVSource;
class Config;
class GLFrameBufferManager;
class SourceManager;
struct GLContext;

class RenderManager : public RenderComp {
public:
    // config must not be null. The root is a main composition named after
    // the configuration's main composition, sized and timed from it.
    RenderManager(Config* config, GLContext* context, bool flipOutput, unsigned int outputTexture,
                  int outputFramebuffer);
    RenderManager(Config* config, bool flipOutput, unsigned int outputTexture, int outputFramebuffer);
    // Unbinds its own layers, deletes the registered compositions, the
    // registered sources, then the decoded-frame cache. Needs the render's
    // context current.
    ~RenderManager() override;

    // The main composition has a size and a positive frame rate; an invalid
    // manager registers nothing.
    bool isValid() const { return mValid; }

    // The composition registry, which owns what it holds. False, with
    // nothing registered, for a null composition, a taken name or an
    // invalid manager.
    bool addComp(RenderComp* comp);
    // Null when no composition has the name.
    RenderComp* comp(const std::string& name);
    // Unregisters the composition, deleting it with destroy.
    void removeComp(const std::string& name, bool destroy);

    // The source registry, which owns what it holds. A taken key keeps its
    // first source; an invalid manager registers nothing.
    void addSource(AVSource* source);
    // Null when no source has the key.
    AVSource* source(const std::string& key);

    // The key of a registered copy of the source under the key; "" when
    // there is none or the manager is invalid.
    std::string duplicateSource(const std::string& key);
    // The key of a new composition source that shows comp, registered
    // under key with config as its JSON text; "" when the manager is
    // invalid.
    std::string createCompSource(RenderComp* comp, std::string key, std::string config);
    // The name of a registered copy of comp whose layers show the sources
    // that sourceMap gives (missing ones are duplicated and added); "" when
    // the manager is invalid. Dynamic compositions are copied by their own
    // classes, which come with the dynamic templates: "" for them here.
    std::string duplicateCompWithReusedSource(RenderComp* comp,
                                              std::map<std::string, std::string>& sourceMap);

    // The 10 x 10 transparent texture that sources without a texture show;
    // name 0 until initDefaultTexture makes it on first use.
    GLTexture mEmptyTexture;
    void initDefaultTexture();

    Config* config() const { return mConfig; }
    GLContext* glContext() const { return mGLContext; }
    void setGLContext(GLContext* context) { mGLContext = context; }

    // The copy of the configuration's settings taken at construction.
    RenderSettings& renderSettings() { return mSettings; }
    const RenderSettings& renderSettings() const { return mSettings; }

    GLFrameBufferManager* frameBufferManager() override;
    RenderManager* manager() override;

    // The decoded-frame cache, null while it is off (the default). Made
    // with the settings' budget when they enable it and none exists.
    void createSourceManager();
    SourceManager* sourceManager() const { return mSourceManager; }

    // Whether compositing passes may use resample modes other than 0.
    bool enableAdvanceResample() const { return mAdvanceResample; }
    void setEnableAdvanceResample(bool enable) { mAdvanceResample = enable; }

    // output: the configuration's output size (at the resolution ratio);
    // otherwise the root composition's own size.
    int width(bool output) const override;
    int height(bool output) const override;

private:
    RenderSettings mSettings;
    Config* mConfig;
    GLContext* mGLContext;
    GLFrameBufferManager* mFrameBufferManager;
    bool mAdvanceResample = true;
    bool mValid = false;
    std::mutex mCompLock;
    std::map<std::string, RenderComp*> mComps;
    std::mutex mSourceLock;
    std::map<std::string, AVSource*> mSources;
    SourceManager* mSourceManager = nullptr;
};

}  // namespace Core
}  // namespace Orvanta
