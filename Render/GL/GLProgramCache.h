// The programs of one GL context, one per distinct pair of sources and
// attribute bindings, built on their first use and shared by every pass
// asking for the same texts. Uniform values live in the program, so a
// holder sets every uniform it reads on each draw. A program stays while
// the cache or a holder keeps it; the context must be current when the
// last of them lets go.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Orvanta {
namespace Core {

class GLShader;

class GLProgramCache {
public:
    using Bindings = std::vector<std::pair<std::string, int>>;

    GLProgramCache() = default;
    GLProgramCache(const GLProgramCache&) = delete;
    GLProgramCache& operator=(const GLProgramCache&) = delete;
    ~GLProgramCache();

    // The shared program of these sources; bindings as addAttributeBinding takes them.
    std::shared_ptr<GLShader> program(const std::string& vertexSource, const std::string& fragmentSource,
                                      const Bindings& bindings);
    // A program of its own when there is no cache.
    static std::shared_ptr<GLShader> program(GLProgramCache* cache, const std::string& vertexSource,
                                             const std::string& fragmentSource, const Bindings& bindings);

    size_t size() const { return mPrograms.size(); }
    void clear();

private:
    std::map<std::string, std::shared_ptr<GLShader>> mPrograms;
};

}  // namespace Core
}  // namespace Orvanta
