/*
 * Shares shader programs by using their full source texts and attribute bindings as the lookup
 * key. A miss creates a GLShader with its bindings recorded, and compiling waits until a holder
 * first uses it. Map and holders share ownership, so dropping an entry does not invalidate a
 * program in use.
 */
#include "GL/GLProgramCache.h"

#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

namespace {

std::shared_ptr<GLShader> makeProgram(const std::string& vertexSource, const std::string& fragmentSource,
                                      const GLProgramCache::Bindings& bindings) {
    auto shader = std::make_shared<GLShader>(vertexSource, fragmentSource);
    for (const auto& binding : bindings) {
        shader->addAttributeBinding(binding.first, binding.second);
    }
    return shader;
}

}  // namespace

GLProgramCache::~GLProgramCache() {
    clear();
}

std::shared_ptr<GLShader> GLProgramCache::program(const std::string& vertexSource,
                                                  const std::string& fragmentSource,
                                                  const Bindings& bindings) {
    // Sources hold no zero byte: it separates the parts of the key.
    std::string key = vertexSource;
    key += '\0';
    key += fragmentSource;
    for (const auto& binding : bindings) {
        key += '\0';
        key += binding.first;
        key += '=';
        key += std::to_string(binding.second);
    }
    auto it = mPrograms.find(key);
    if (it != mPrograms.end()) {
        return it->second;
    }
    std::shared_ptr<GLShader> shader = makeProgram(vertexSource, fragmentSource, bindings);
    mPrograms.emplace(std::move(key), shader);
    return shader;
}

std::shared_ptr<GLShader> GLProgramCache::program(GLProgramCache* cache, const std::string& vertexSource,
                                                  const std::string& fragmentSource,
                                                  const Bindings& bindings) {
    return cache ? cache->program(vertexSource, fragmentSource, bindings)
                 : makeProgram(vertexSource, fragmentSource, bindings);
}

void GLProgramCache::clear() {
    // Only the cache's references go; later requests create new programs.
    mPrograms.clear();
}

}  // namespace Core
}  // namespace Orvanta
