// Templates laid whole over a render as filters. Not part of this build
// yet: no filter is ever added, so there is nothing to remove.
#pragma once

#include <string>

#include "Common.h"

namespace Orvanta {
namespace Core {

class Config;
class RenderContext;

class FilterManager {
public:
    explicit FilterManager(RenderContext* context) : mContext(context) {}
    ~FilterManager() { clearRemovedFilter(true); }
    DN_DISALLOW_COPY(FilterManager);

    // "" : filters are not available in this build.
    std::string addFilter(Config* config, float x, float y);
    void removeFilter(const std::string& key);
    void removeAll();
    void clearRemovedFilter(bool everything);

    RenderContext* context() const { return mContext; }

private:
    RenderContext* mContext;
};

}  // namespace Core
}  // namespace Orvanta
