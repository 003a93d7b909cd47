// A replaceable asset with the spans of the finished video that show it.
#pragma once

#include <vector>

#include "Template/TemplateAsset.h"
#include "Template/TimeRange.h"

namespace Orvanta {
namespace Core {

struct TemplateAssetTimeRange : TemplateAsset {
    TemplateAssetTimeRange() = default;
    explicit TemplateAssetTimeRange(const TemplateAsset& asset) : TemplateAsset(asset) {}

    std::vector<TimeRange> ranges;
};

}  // namespace Core
}  // namespace Orvanta
