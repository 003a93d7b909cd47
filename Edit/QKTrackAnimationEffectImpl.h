// A track animation package that moves a track's layer.
// The lists of a track hold objects of this class; the effect packages
// give it its operations.
#pragma once

#include "Edit/QKBaseEffectImpl.h"
#include "QKDNTrackAnimationEffect.h"

namespace QKEdit {

class QKTrackAnimationEffectImpl : public virtual QKDNTrackAnimationEffect, public QKBaseEffectImpl {
public:
    ~QKTrackAnimationEffectImpl() override = default;
};

}  // namespace QKEdit
