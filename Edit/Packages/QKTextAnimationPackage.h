// A text animation package folder (module type 8): its preset group and the
// timing choices read from "textanim".
#pragma once

#include <memory>
#include <string>

#include "Edit/Packages/QKConfigBasedPackage.h"

namespace QKEdit {

class QKEditTextAnimatorGroup;

class QKTextAnimationPackage : public QKConfigBasedPackage {
public:
    static constexpr int kModuleType = 8;

    explicit QKTextAnimationPackage(const std::string& folder);
    ~QKTextAnimationPackage() override;

    bool isValid() const override;
    // Null when the document did not give one; effects copy it.
    QKEditTextAnimatorGroup* animation() const { return mAnimation.get(); }
    // -1: not stated.
    int timeFollowType() const { return mTimeFollowType; }
    int timeExtendType() const { return mTimeExtendType; }

private:
    std::unique_ptr<QKEditTextAnimatorGroup> mAnimation;
    int mTimeFollowType = -1;
    int mTimeExtendType = -1;
};

}  // namespace QKEdit
