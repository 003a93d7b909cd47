// A text bubble package folder (module type 6).
#pragma once

#include <string>

#include "Edit/Packages/QKConfigBasedPackage.h"

namespace QKEdit {

class QKTextBubblePackage : public QKConfigBasedPackage {
public:
    static constexpr int kModuleType = 6;

    explicit QKTextBubblePackage(const std::string& folder);

    bool isValid() const override;
};

}  // namespace QKEdit
