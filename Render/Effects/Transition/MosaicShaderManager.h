// The programs of one super mosaic effect, one per MosaicRenderParam, made
// when a combination is first drawn and kept until purgeAllShaders.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Effects/Transition/MosaicRenderParam.h"

namespace Orvanta {
namespace Core {

class GLShader;

class MosaicShaderManager {
public:
    MosaicShaderManager() = default;
    // Deletes every shader.
    ~MosaicShaderManager();
    MosaicShaderManager(const MosaicShaderManager&) = delete;
    MosaicShaderManager& operator=(const MosaicShaderManager&) = delete;

    // The cached shader of an equal key, else a new one that the cache
    // keeps.
    GLShader* getShader(const MosaicRenderParam& param);
    // A new shader for the key; the caller owns it.
    GLShader* createShader(const MosaicRenderParam& param);
    void purgeAllShaders();

    size_t size() const { return mShaders.size(); }

    // The generated program text.
    static std::string fragmentShader(const MosaicRenderParam& param);

private:
    std::vector<std::pair<MosaicRenderParam*, GLShader*>> mShaders;
};

}  // namespace Core
}  // namespace Orvanta
