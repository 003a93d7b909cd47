// Process-wide sets of the live objects that handles from outside the
// library may name, so that a released or unknown handle is recognised.
// Model objects enter as their QKDNNoneCopyable part.
#pragma once

namespace QKEdit {

// JavaOwned: resources, shapes and options that Java made and must release.
enum class QKLiveKind { Object, Resource, Shape, Options, JavaOwned, ExportTask, GLContext };

class QKLiveObjects {
public:
    static void add(QKLiveKind kind, const void* object);
    static void remove(QKLiveKind kind, const void* object);
    static bool contains(QKLiveKind kind, const void* object);
};

}  // namespace QKEdit
