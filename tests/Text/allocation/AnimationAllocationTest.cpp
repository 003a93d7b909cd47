// Preparing and reading the animated text properties allocates nothing:
// every operator new of the process is counted while a loop runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "Text/AnimateAnchor.h"
#include "Text/AnimateDocument.h"
#include "Text/AnimateFillColor.h"
#include "Text/AnimateLineSpace.h"
#include "Text/AnimateOpacity.h"
#include "Text/AnimatePosition.h"
#include "Text/AnimateRotation.h"
#include "Text/AnimateScale.h"
#include "Text/AnimateSkew.h"
#include "Text/AnimateStrokeColor.h"
#include "Text/AnimateTracking.h"
#include "Text/AnimationTestUtil.h"

// The replacements below hand out malloc's memory and give it back to free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Off outside the measured stretches, so allocations by gtest and by the set-up are left out. Both
// atomics are constant-initialised, so operator new can use them even when it runs during static
// initialisation.
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};

// Returns null on failure and leaves it to the caller to throw or pass it on. A size of 0 becomes
// 1 because malloc(0) may return null, which would look like a failure. Relaxed order is enough
// for a plain count.
void* allocate(std::size_t n) {
    if (gCounting.load(std::memory_order_relaxed)) {
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    }
    return std::malloc(n ? n : 1);
}

void* allocate(std::size_t n, std::align_val_t align) {
    if (gCounting.load(std::memory_order_relaxed)) {
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    }
    const std::size_t a = static_cast<std::size_t>(align);
    // aligned_alloc wants a size that is a multiple of the alignment, so n is rounded up: 20 bytes
    // at alignment 16 become (20 + 15) / 16 * 16 = 32.
    return std::aligned_alloc(a, (n + a - 1) / a * a);
}

}  // namespace

// Replacements of operator new must be global functions, so they stand between the two unnamed
// namespaces. The throwing forms turn null into bad_alloc.
void* operator new(std::size_t n) {
    if (void* p = allocate(n)) {
        return p;
    }
    throw std::bad_alloc();
}
// Going through the single-object form counts an array once and shares its failure handling.
void* operator new[](std::size_t n) {
    return operator new(n);
}
// The nothrow forms hand null to the caller, as their contract asks.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return allocate(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
    if (void* p = allocate(n, a)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return operator new(n, a);
}
// free takes back the memory of both malloc and aligned_alloc, so the delete forms need neither
// size nor alignment.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace {

using namespace Orvanta::Core;
using AnimationTestUtil::make;
using AnimationTestUtil::parse;

// Half of the calls take whole frames and half fractional ones, so the whole frames go round 1000
// times.
constexpr int kCalls = 100000;

// Keeps the probe allocation from being optimised away.
int* volatile gProbe = nullptr;

// Allocations made by run, and how often the property reported a change.
struct Count {
    // Counted across the process while the sweep ran, not just in the property's own code.
    long allocations;
    long changes;
};

// kCalls prepare calls over a sweep of whole and fractional frames from -5
// to 45, each followed by changed() and, where the property has one, a read.
Count sweep(BaseAnimation& p, const std::function<void()>& read) {
    // The caller builds the std::function before the count starts, so what its construction may
    // allocate is not included.
    long changes = 0;
    gAllocations = 0;
    gCounting = true;
    for (int i = 0; i < kCalls; ++i) {
        if (i % 2 == 0) {
            // i = 0 gives -5, i = 98 gives 44, and i = 100 starts again at -5.
            p.prepareForFrame(i / 2 % 50 - 5);
        } else {
            // Only odd i come here: i = 1 gives -4.9 and i = 499 gives 44.9. The result jumps back
            // and forth against the whole frames in between, which makes for many moves.
            p.prepareForFloatFrame((i % 500) * 0.1 - 5);
        }
        if (p.changed()) {
            ++changes;
            if (read) {
                read();
            }
        }
    }
    // Counting stops before anything else runs, so the checks on the result cannot add to it.
    gCounting = false;
    return {gAllocations.load(), changes};
}

// Proves first that the counter sees one known allocation, then expects none from the sweep.
// Without the first step a count of 0 could just mean that the replacements are not in use.
void expectNoAllocation(BaseAnimation& p, const std::function<void()>& read, const char* what) {
    // The counter itself works.
    gAllocations = 0;
    gCounting = true;
    gProbe = new int(1);
    gCounting = false;
    delete gProbe;
    // A failed ASSERT returns from this function only, so the sweep is skipped and the calling
    // test goes on with its next property.
    ASSERT_EQ(gAllocations.load(), 1);

    Count c = sweep(p, read);
    EXPECT_EQ(c.allocations, 0) << what;
    // Guards against an empty success: a property that hardly moves would skip the blending and
    // reading that the count is about.
    EXPECT_GT(c.changes, 1000) << what;
}

// The values cover frames 2 to 6, and 2 to 7 for the floats, so the sweep passes the hold before
// them, the blends and the hold after them.
const char* const kVectors = R"({"index": 2, "value": [[0, 0], [10, 20], [5, 7], [30, -4], [1, 1]]})";
const char* const kFloats = R"({"index": 2, "value": [0, 10, 20, 5, 70, 1]})";

// The reads are passed as lambdas because sweep() sees just a BaseAnimation and reaches only the
// prepare calls and changed() through it.
TEST(AnimationAllocation, PreparingTheVectorPropertiesAllocatesNothing) {
    auto position = make<AnimatePosition>(kVectors);
    expectNoAllocation(
        position, [&] { position.readValue(); }, "position");
    auto anchor = make<AnimateAnchor>(kVectors);
    expectNoAllocation(
        anchor, [&] { anchor.readValue(); }, "anchor");
    auto scale = make<AnimateScale>(kVectors);
    expectNoAllocation(
        scale, [&] { scale.readValue(); }, "scale");
    auto lines = make<AnimateLineSpace>(kVectors);
    expectNoAllocation(
        lines, [&] { lines.readValue(); }, "line spacing");
}

TEST(AnimationAllocation, PreparingTheFloatPropertiesAllocatesNothing) {
    auto rotation = make<AnimateRotation>(kFloats);
    expectNoAllocation(
        rotation, [&] { rotation.readValue(); }, "rotation");
    auto opacity = make<AnimateOpacity>(kFloats);
    expectNoAllocation(
        opacity, [&] { opacity.readValue(); }, "opacity");
}

TEST(AnimationAllocation, PreparingAndApplyingTheColoursAllocatesNothing) {
    // The five series start at different frames and end by frame 10, so the sweep crosses them in
    // many combinations, including negative hue and brightness.
    const char* json = R"({
        "color": {"index": 3, "value": ["#FF0000", "#00FF00", "#0000FF", "#808080"]},
        "opacity": {"index": 1, "value": [0, 50, 100]},
        "hue": {"value": [0, 30, -90, 200]},
        "saturation": {"index": 5, "value": [10, -20]},
        "brightness": {"index": 8, "value": [-10, 40, 0]}})";
    auto fill = make<AnimateFillColor>(json);
    const Color base(0.2f, 0.4f, 0.6f, 0.8f);
    expectNoAllocation(
        fill, [&] { fill.readValue(base, 0.7f); }, "fill colour");
    auto stroke = make<AnimateStrokeColor>(json);
    expectNoAllocation(
        stroke, [&] { stroke.readValue(base, 0.3f); }, "stroke colour");
}

TEST(AnimationAllocation, PreparingSkewAndTrackingAllocatesNothing) {
    rapidjson::Document skewJson = parse(R"({"skew": {"value": [0, 10, -5, 30]},
                                             "skew_axis": {"index": 4, "value": [0, 45, 90]}})");
    // Skew is built from two separate JSON values, not from one object, so the text is parsed here
    // and its members are passed on.
    AnimateSkew skew(skewJson["skew"], &skewJson["skew_axis"]);
    expectNoAllocation(
        skew, [&] { skew.readValue(); }, "skew");
    auto tracking = make<AnimateTracking>(R"({"amount": {"value": [0, 10, 20, -4]},
                                              "track_type": {"index": 3, "value": [1, 2, 3, 0, 2]}})");
    expectNoAllocation(
        tracking, [&] { tracking.readValue(); }, "tracking");
}

TEST(AnimationAllocation, PreparingTheDocumentAllocatesNothing) {
    // Texts past the small-string size, all as long as the first, so moving
    // between them copies into the current text's own buffer.
    const std::string a(40, 'a'), b(40, 'b'), c(40, 'c');
    auto document = make<AnimateDocument>(R"({"value": [{"index": 0, "value": ")" + a +
                                          R"("}, {"index": 10, "value": ")" + b +
                                          R"("}, {"index": 20, "value": ")" + c + R"("}]})");
    // Confirms that the document starts with the first text before the sweep moves it.
    ASSERT_EQ(document.readValue(), a);
    // Reading returns a copy of the text, so reads are left out of the count.
    std::string last;
    expectNoAllocation(
        document,
        [&] {
            // The pause covers only the copy and the assignment. Counting must be switched on
            // again afterwards, or the rest of the sweep would go unmeasured.
            gCounting = false;
            last = document.readValue();
            gCounting = true;
        },
        "document");
    // Shows that the reads in the sweep took place and returned a full text.
    EXPECT_EQ(last.size(), 40u);
}

}  // namespace
