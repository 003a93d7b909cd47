// Second generation of replaceable content: puts a host's media files and
// texts into the replaceable slots of a loaded template, built for one
// replacement on the caller's thread.
#pragma once

#include <string>
#include <vector>

#include "Common.h"
#include "Manager/TextImageCallback.h"

namespace Orvanta {
namespace Core {

class Config;
class RenderComp;
class RenderContext;
class RenderManager;

class ReplaceSourceManager2 {
public:
    // Works on comp and its render manager; keys are the source keys
    // searched by key. Without a configuration no entry is matched to an
    // asset.
    ReplaceSourceManager2(RenderComp* comp, std::vector<std::string> keys, Config* config,
                          TextImageCallback callback);
    ReplaceSourceManager2(RenderComp* comp, std::vector<std::string> keys, TextImageCallback callback);
    // Deletes none of the sources or compositions it made.
    ~ReplaceSourceManager2();
    DN_DISALLOW_COPY(ReplaceSourceManager2);

    // Applies a replace json. Not part of this build yet: an empty json
    // does nothing, any other logs an error and changes nothing.
    void replace(const std::string& json);

    // Keys of sources and names of compositions the replacements made.
    std::vector<std::string>& getNewSources() { return mNewSources; }
    std::vector<std::string>& getNewComps() { return mNewComps; }

    // One replacement with a manager built for it.
    static void replace(RenderComp* comp, std::vector<std::string> keys, const std::string& json, Config* config,
                        const TextImageCallback& callback);
    static void replace(RenderComp* comp, std::vector<std::string> keys, const std::string& json,
                        const TextImageCallback& callback);

    RenderManager* manager() const { return mManager; }
    RenderComp* comp() const { return mComp; }
    Config* config() const { return mConfig; }
    const std::vector<std::string>& replaceableKeys() const { return mReplaceableKeys; }

private:
    RenderContext* mContext = nullptr;
    RenderManager* mManager = nullptr;
    RenderComp* mComp = nullptr;
    std::vector<std::string> mReplaceableKeys;
    Config* mConfig = nullptr;
    TextImageCallback mTextImageCallback;
    std::vector<std::string> mNewSources;
    std::vector<std::string> mNewComps;
};

}  // namespace Core
}  // namespace Orvanta
