// An animation package that the composite draws over a track's picture.
// The lists of a track hold objects of this class; the effect packages
// give it its operations.
#pragma once

#include "Edit/QKBaseEffectImpl.h"
#include "QKDNAnimationEffect.h"

namespace QKEdit {

class QKAnimationEffectImpl : public virtual QKDNAnimationEffect, public QKBaseEffectImpl {
public:
    ~QKAnimationEffectImpl() override = default;
};

}  // namespace QKEdit
