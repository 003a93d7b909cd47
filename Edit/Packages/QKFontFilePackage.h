// A font file; only its existence is checked.
#pragma once

#include <string>

#include "Edit/Packages/QKPackage.h"

namespace QKEdit {

class QKFontFilePackage : public QKPackage {
public:
    explicit QKFontFilePackage(const std::string& path);

    bool isValid() const override;
    const std::string& fontFile() const;
};

}  // namespace QKEdit
