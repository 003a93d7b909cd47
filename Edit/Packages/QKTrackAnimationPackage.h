// A track animation package folder (module type 5): the asset size and the
// timing choices read from "trackanim".
#pragma once

#include <string>

#include "Edit/Packages/QKConfigBasedPackage.h"

namespace QKEdit {

class QKTrackAnimationPackage : public QKConfigBasedPackage {
public:
    static constexpr int kModuleType = 5;

    explicit QKTrackAnimationPackage(const std::string& folder);

    bool isValid() const override;
    int assetWidth() const { return mAssetWidth; }
    int assetHeight() const { return mAssetHeight; }
    // -1: not stated.
    int timeFollowType() const { return mTimeFollowType; }
    int timeExtendType() const { return mTimeExtendType; }
    // The configuration's JSON text as loaded.
    std::string configContent();

private:
    int mAssetWidth = 0;
    int mAssetHeight = 0;
    int mTimeFollowType = -1;
    int mTimeExtendType = -1;
};

}  // namespace QKEdit
