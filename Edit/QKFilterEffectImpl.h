// A filter package drawn over a track's picture.
// The lists of a track hold objects of this class; the effect packages
// give it its operations.
#pragma once

#include "QKDNFilterEffect.h"

namespace QKEdit {

class QKFilterEffectImpl : public virtual QKDNFilterEffect {
public:
    ~QKFilterEffectImpl() override = default;
};

}  // namespace QKEdit
