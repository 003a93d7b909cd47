// A video effect package in a track's effect chain.
// The lists of a track hold objects of this class; the effect packages
// give it its operations.
#pragma once

#include "Edit/QKBaseEffectImpl.h"
#include "QKDNVideoEffect.h"

namespace QKEdit {

class QKVideoEffectImpl : public virtual QKDNVideoEffect, public QKBaseEffectImpl {
public:
    ~QKVideoEffectImpl() override = default;
};

}  // namespace QKEdit
