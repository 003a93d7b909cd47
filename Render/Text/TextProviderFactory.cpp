/*
 * Picks the TextSourceProvider constructor by the kind of input: a JSON value, a JSON file's path
 * or a ready builder.
 */
#include "Text/TextProviderFactory.h"

#include "Text/TextSourceProvider.h"

namespace Orvanta {
namespace Core {

TextSourceProvider* TextProviderFactory::createTextProvider(const rapidjson::Value& json,
                                                            RenderManager* manager, bool animationFlag) {
    return new TextSourceProvider(json, manager, animationFlag);
}

TextSourceProvider* TextProviderFactory::createTextProvider(const std::string& path, RenderManager* manager,
                                                            bool animationFlag) {
    return new TextSourceProvider(path, manager, animationFlag);
}

// The provider borrows this builder, which has to outlive it or be replaced through setBuilder;
// the other overloads make their own.
TextSourceProvider* TextProviderFactory::createTextProvider(TextBuilder* builder, RenderManager* manager,
                                                            bool animationFlag) {
    return new TextSourceProvider(builder, manager, animationFlag);
}

}  // namespace Core
}  // namespace Orvanta
