// An engine effect with named attributes in a track's effect chain.
// The lists of a track hold objects of this class; the effect packages
// give it its operations.
#pragma once

#include "Edit/QKBaseEffectImpl.h"
#include "QKDNGenericEffect.h"

namespace QKEdit {

class QKGenericEffectImpl : public virtual QKDNGenericEffect, public QKBaseEffectImpl {
public:
    ~QKGenericEffectImpl() override = default;
};

}  // namespace QKEdit
