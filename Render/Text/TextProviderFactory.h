// Makes text source providers; always the base class. The caller owns the
// provider.
#pragma once

#include <string>

#include <rapidjson/fwd.h>

namespace Orvanta {
namespace Core {

class RenderManager;
class TextBuilder;
class TextSourceProvider;

class TextProviderFactory {
public:
    static TextSourceProvider* createTextProvider(const rapidjson::Value& json, RenderManager* manager,
                                                  bool animationFlag);
    static TextSourceProvider* createTextProvider(const std::string& path, RenderManager* manager,
                                                  bool animationFlag);
    static TextSourceProvider* createTextProvider(TextBuilder* builder, RenderManager* manager,
                                                  bool animationFlag);
};

}  // namespace Core
}  // namespace Orvanta
