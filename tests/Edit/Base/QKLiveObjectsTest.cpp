// The live sets follow every construction, copy and destruction of the
// objects that handles from outside may name.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

#include "Edit/Base/QKLiveObjects.h"
#include "QKDNNoneCopyable.h"
#include "QKDNOptions.h"
#include "QKDNResource.h"
#include "QKDNShape.h"

using namespace QKEdit;

namespace {

// Adds nothing to its base, so a Plain can only be followed through the base's own constructor and
// destructor.
struct Plain : QKDNNoneCopyable {};

// Built in place, so that its storage outlives it.
template <class T, class... Args>
void expectFollowed(QKLiveKind kind, Args... args) {
    alignas(T) unsigned char storage[sizeof(T)];
    T* object = new (storage) T(args...);
    EXPECT_TRUE(QKLiveObjects::contains(kind, object));
    {
        // A copy has its own address and must be entered by the copy constructor, as the other
        // constructors do not run for it.
        T copy(*object);
        EXPECT_TRUE(QKLiveObjects::contains(kind, &copy));
        std::vector<T> copies(3, *object);
        for (const T& c : copies) EXPECT_TRUE(QKLiveObjects::contains(kind, &c));
    }
    // The byte array does not destroy the object, so this call must be reached. An ASSERT above it
    // could return early and leave a dead address in the set.
    object->~T();
    EXPECT_FALSE(QKLiveObjects::contains(kind, storage));
}

}  // namespace

TEST(QKLiveObjects, ResourcesShapesAndOptionsAreFollowed) {
    // The argument lists select different constructors, and an object is missed if the one that
    // built it does not enter it.
    expectFollowed<QKDNResource>(QKLiveKind::Resource);
    expectFollowed<QKDNResource>(QKLiveKind::Resource, QKDNResourceTypeMediaFile, std::string("/no/such.mp4"));
    expectFollowed<QKDNResource>(QKLiveKind::Resource, QKDNResourceTypeComposite, std::string("x"));
    expectFollowed<QKDNResource>(QKLiveKind::Resource, 7u, 16, 16, false);
    expectFollowed<QKDNShape>(QKLiveKind::Shape);
    expectFollowed<QKDNOptions>(QKLiveKind::Options, 64, 32);
    expectFollowed<QKDNOptions>(QKLiveKind::Options, 64, 32, 25);
}

TEST(QKLiveObjects, ModelObjectsAreFollowedAsTheirBase) {
    alignas(Plain) unsigned char storage[sizeof(Plain)];
    Plain* object = new (storage) Plain;
    // The lookup uses the address of the base part, which is what the base's constructor knows.
    const QKDNNoneCopyable* base = object;
    EXPECT_TRUE(QKLiveObjects::contains(QKLiveKind::Object, base));
    EXPECT_FALSE(QKLiveObjects::contains(QKLiveKind::Resource, base));
    object->~Plain();
    EXPECT_FALSE(QKLiveObjects::contains(QKLiveKind::Object, storage));
    EXPECT_FALSE(QKLiveObjects::contains(QKLiveKind::Object, nullptr));
}

TEST(QKLiveObjects, KindsAreSeparate) {
    int marker = 0;
    // An int has no constructor to enter it, so it is added by hand and must be removed before
    // marker goes out of scope.
    QKLiveObjects::add(QKLiveKind::JavaOwned, &marker);
    EXPECT_TRUE(QKLiveObjects::contains(QKLiveKind::JavaOwned, &marker));
    EXPECT_FALSE(QKLiveObjects::contains(QKLiveKind::Shape, &marker));
    QKLiveObjects::remove(QKLiveKind::JavaOwned, &marker);
    EXPECT_FALSE(QKLiveObjects::contains(QKLiveKind::JavaOwned, &marker));
}
