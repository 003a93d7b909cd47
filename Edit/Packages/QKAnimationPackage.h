// An animation package folder (module type 4).
#pragma once

#include <string>

#include "Edit/Packages/QKConfigBasedPackage.h"

namespace QKEdit {

class QKAnimationPackage : public QKConfigBasedPackage {
public:
    static constexpr int kModuleType = 4;

    explicit QKAnimationPackage(const std::string& folder);

    bool isValid() const override;
};

}  // namespace QKEdit
