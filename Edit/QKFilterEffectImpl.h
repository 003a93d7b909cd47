// A filter package drawn over a track's picture.
// The lists of a track hold objects of this class; the effect packages
// give it its operations.
#pragma once

#include "Edit/QKBaseEffectImpl.h"
#include "QKDNFilterEffect.h"

namespace QKEdit {

class QKFilterEffectImpl : public virtual QKDNFilterEffect, public QKBaseEffectImpl {
public:
    ~QKFilterEffectImpl() override = default;
};

}  // namespace QKEdit
