// An application GL texture: 3.0 seconds long, always valid.
#pragma once

#include "Edit/Packages/QKPackage.h"

namespace QKEdit {

class QKTexturePackage : public QKPackage {
public:
    QKTexturePackage(unsigned int textureId, int width, int height, bool flip);

    bool isValid() const override;
    unsigned int textureId() const;
    bool shouldFlip() const;
};

}  // namespace QKEdit
