// A transition package folder (module type 1).
#pragma once

#include <string>

#include "Edit/Packages/QKConfigBasedPackage.h"

namespace QKEdit {

class QKTransitionPackage : public QKConfigBasedPackage {
public:
    static constexpr int kModuleType = 1;

    explicit QKTransitionPackage(const std::string& folder);

    bool isValid() const override;
};

}  // namespace QKEdit
