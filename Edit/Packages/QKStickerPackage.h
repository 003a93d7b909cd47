// A sticker package folder (module type 66).
#pragma once

#include <string>

#include "Edit/Packages/QKConfigBasedPackage.h"

namespace QKEdit {

class QKStickerPackage : public QKConfigBasedPackage {
public:
    static constexpr int kModuleType = 66;

    explicit QKStickerPackage(const std::string& folder);

    bool isValid() const override;
};

}  // namespace QKEdit
