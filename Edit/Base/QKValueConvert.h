// Member-by-member conversions between the public value types and the
// engine's vectors, colour and affine.
#pragma once

#include "Base/Affine.h"
#include "Base/Color.h"
#include "Base/Vec2.h"
#include "Base/Vec3.h"
#include "Base/Vec4.h"
#include "QKDNAffine.h"
#include "QKDNColor.h"
#include "QKDNVec2.h"
#include "QKDNVec3.h"
#include "QKDNVec4.h"

namespace QKEdit {

inline Orvanta::Core::Vec2 toCore(const QKDNVec2& v) {
    return Orvanta::Core::Vec2(v.x, v.y);
}
inline Orvanta::Core::Vec3 toCore(const QKDNVec3& v) {
    return Orvanta::Core::Vec3(v.x, v.y, v.z);
}
inline Orvanta::Core::Vec4 toCore(const QKDNVec4& v) {
    return Orvanta::Core::Vec4(v.x, v.y, v.z, v.w);
}
inline Orvanta::Core::Color toCore(const QKDNColor& c) {
    return Orvanta::Core::Color(c.r, c.g, c.b, c.a);
}
// The engine keeps rows (a, c, tx, b, d, ty); its constructor takes the
// public order.
inline Orvanta::Core::Affine toCore(const QKDNAffine& t) {
    return Orvanta::Core::Affine(t.a, t.b, t.c, t.d, t.tx, t.ty);
}

inline QKDNVec2 toPublic(const Orvanta::Core::Vec2& v) {
    return QKDNVec2(v.x, v.y);
}
inline QKDNVec3 toPublic(const Orvanta::Core::Vec3& v) {
    return QKDNVec3(v.x, v.y, v.z);
}
inline QKDNVec4 toPublic(const Orvanta::Core::Vec4& v) {
    return QKDNVec4(v.x, v.y, v.z, v.w);
}
inline QKDNColor toPublic(const Orvanta::Core::Color& c) {
    return QKDNColor(c.r(), c.g(), c.b(), c.a());
}
inline QKDNAffine toPublic(const Orvanta::Core::Affine& t) {
    return QKDNAffine(t.a, t.b, t.c, t.d, t.tx, t.ty);
}

}  // namespace QKEdit
