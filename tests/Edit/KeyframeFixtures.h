// Shared helpers of the keyframe tests.
#pragma once

#include <string>

#include "Edit/Animation/QKKeyframeManagerImpl.h"

namespace KeyframeFixtures {

// The manager's JSON text.
inline std::string save(QKEdit::QKKeyframeManagerImpl& m) {
    rapidjson::StringBuffer buffer;
    QKEdit::QKJsonWriter writer(buffer);
    m.toJson(writer);
    return buffer.GetString();
}

// An S-shaped easing graph from (0, 0) to (1, 1), one cubic.
inline QKEdit::QKDNSegmentPath sPath() {
    QKEdit::QKDNSegmentPath p;
    p.moveTo(0, 0);
    p.bezierTo(0.8f, 0, 0.2f, 1, 1, 1);
    return p;
}

}  // namespace KeyframeFixtures
