// A filter package folder (module type 2).
#pragma once

#include <string>

#include "Edit/Packages/QKConfigBasedPackage.h"

namespace QKEdit {

class QKFilterPackage : public QKConfigBasedPackage {
public:
    static constexpr int kModuleType = 2;

    explicit QKFilterPackage(const std::string& folder);

    bool isValid() const override;
};

}  // namespace QKEdit
