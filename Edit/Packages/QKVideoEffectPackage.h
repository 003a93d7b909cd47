// A video effect package folder (module type 3).
#pragma once

#include <string>

#include "Edit/Packages/QKConfigBasedPackage.h"

namespace QKEdit {

class QKVideoEffectPackage : public QKConfigBasedPackage {
public:
    static constexpr int kModuleType = 3;

    explicit QKVideoEffectPackage(const std::string& folder);

    bool isValid() const override;
};

}  // namespace QKEdit
