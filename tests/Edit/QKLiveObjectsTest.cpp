// The live sets follow every construction, copy and destruction of the
// objects that handles from outside may name.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Edit/QKLiveObjects.h"
#include "QKDNNoneCopyable.h"
#include "QKDNOptions.h"
#include "QKDNResource.h"
#include "QKDNShape.h"

using namespace QKEdit;

namespace {

// Adds nothing of its own, so an entry found for it can only come from its QKDNNoneCopyable base.
struct Plain : QKDNNoneCopyable {};

template <class T, class... Args>
void expectFollowed(QKLiveKind kind, Args... args) {
    auto object = std::make_unique<T>(args...);
    // Kept as a number: the address is only compared once the object is gone.
    const auto address = reinterpret_cast<std::uintptr_t>(object.get());
    EXPECT_TRUE(QKLiveObjects::contains(kind, object.get()));
    {
        // The vector is built from one value, so its three elements are copies too, and each needs
        // an entry under its own address.
        T copy(*object);
        EXPECT_TRUE(QKLiveObjects::contains(kind, &copy));
        std::vector<T> copies(3, *object);
        for (const T& c : copies) EXPECT_TRUE(QKLiveObjects::contains(kind, &c));
    }
    // Nothing may allocate between the reset and the check, because a new object of this kind
    // could reuse the address and be found there.
    object.reset();
    EXPECT_FALSE(QKLiveObjects::contains(kind, reinterpret_cast<const void*>(address)));
}

}  // namespace

TEST(QKLiveObjects, ResourcesShapesAndOptionsAreFollowed) {
    expectFollowed<QKDNResource>(QKLiveKind::Resource);
    // The text is wrapped in std::string because Args are deduced by value and would otherwise be
    // passed on as a plain character pointer.
    expectFollowed<QKDNResource>(QKLiveKind::Resource, QKDNResourceTypeMediaFile, std::string("/no/such.mp4"));
    expectFollowed<QKDNResource>(QKLiveKind::Resource, QKDNResourceTypeComposite, std::string("x"));
    expectFollowed<QKDNResource>(QKLiveKind::Resource, 7u, 16, 16, false);
    expectFollowed<QKDNShape>(QKLiveKind::Shape);
    expectFollowed<QKDNOptions>(QKLiveKind::Options, 64, 32);
    expectFollowed<QKDNOptions>(QKLiveKind::Options, 64, 32, 25);
}

TEST(QKLiveObjects, ModelObjectsAreFollowedAsTheirBase) {
    auto object = std::make_unique<Plain>();
    // The lookup goes by address, so the pointer is converted to the base type first, as a base
    // part need not share its object's address.
    const QKDNNoneCopyable* base = object.get();
    EXPECT_TRUE(QKLiveObjects::contains(QKLiveKind::Object, base));
    EXPECT_FALSE(QKLiveObjects::contains(QKLiveKind::Resource, base));
    object.reset();
    EXPECT_FALSE(QKLiveObjects::contains(QKLiveKind::Object, base));
    EXPECT_FALSE(QKLiveObjects::contains(QKLiveKind::Object, nullptr));
}

TEST(QKLiveObjects, KindsAreSeparate) {
    int marker = 0;
    // An int will do as the marker, since entries are matched by kind and address. It is removed
    // again so that no stack address stays behind in the set.
    QKLiveObjects::add(QKLiveKind::JavaOwned, &marker);
    EXPECT_TRUE(QKLiveObjects::contains(QKLiveKind::JavaOwned, &marker));
    EXPECT_FALSE(QKLiveObjects::contains(QKLiveKind::Shape, &marker));
    QKLiveObjects::remove(QKLiveKind::JavaOwned, &marker);
    EXPECT_FALSE(QKLiveObjects::contains(QKLiveKind::JavaOwned, &marker));
}
