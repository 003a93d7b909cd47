/*
 * Swaps the entries of the global hook table for functions that answer from the current host's
 * faces. Landmark buffers are malloc'ed and noted in a global slot table; the wrapped free looks
 * each pointer up there and counts the ones it finds. Faces start as layouts in face units, are
 * placed in pixels, and setFaces turns them into the float triples the hooks copy out. The hooks
 * find their host through one static pointer, so only one host may live at a time.
 */
#include "support/FaceLandmarkHost.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>

// Seen only when the binary links with -Wl,--wrap=free.
extern "C" void __real_free(void* p) __attribute__((weak));
// Without that linker option __real_free stays null and nothing calls this function; the weak
// declaration lets such a binary link all the same.
extern "C" void __wrap_free(void* p);

namespace TestUtil {

namespace {

constexpr int kSlots = 256;
// Atomic slots rather than a locked container, because free can run on any thread and looking up a
// pointer must not itself allocate or free.
std::atomic<void*> gSlots[kSlots];
std::atomic<int> gLive{0};
std::atomic<int> gFreed{0};

// Claims the first empty slot by compare-and-swap, so two threads cannot take the same one. With
// all 256 slots taken the pointer is still returned, but its free will not be counted.
void* track(void* p) {
    for (std::atomic<void*>& slot : gSlots) {
        void* empty = nullptr;
        if (slot.compare_exchange_strong(empty, p)) {
            ++gLive;
            return p;
        }
    }
    return p;
}

void forget(void* p) {
    // Runs on every wrapped free, so it leaves early when nothing is tracked. Null must be turned
    // away here: empty slots hold null, and a match with one would count a free that never
    // happened.
    if (p == nullptr || gLive.load() == 0) {
        return;
    }
    for (std::atomic<void*>& slot : gSlots) {
        void* expected = p;
        if (slot.compare_exchange_strong(expected, nullptr)) {
            --gLive;
            ++gFreed;
            return;
        }
    }
}

// Shared by six table entries, so mOtherCalls tells that one of them was called but not which.
void hostUnused(int64_t) {
    if (FaceLandmarkHost* host = FaceLandmarkHost::current()) {
        ++host->mOtherCalls;
    }
}

int hostFaceCount(int64_t graph) {
    FaceLandmarkHost* host = FaceLandmarkHost::current();
    ++host->mCountCalls;
    return graph == host->graph() ? static_cast<int>(host->mFaces.size()) : 0;
}

void hostLandmarks(int64_t graph, int face, float** points, int* count, void** extra) {
    FaceLandmarkHost* host = FaceLandmarkHost::current();
    ++host->mLandmarkCalls;
    // Checked before anything is written, while the three values are still those the caller set.
    if (*points != nullptr || *count != 0 || *extra != nullptr) {
        host->mOutputsWereFresh = false;
    }
    // A foreign handle or a face index out of range leaves the outputs untouched, though the call
    // has been counted.
    if (graph != host->graph() || face < 0 || face >= static_cast<int>(host->mFaces.size())) {
        return;
    }
    const std::vector<float>& values = host->mFaces[static_cast<size_t>(face)];
    // One float more than needed keeps the size above zero, as malloc(0) may return null. The
    // count handed out is in floats, not points: 68 points give 204.
    float* array = static_cast<float*>(std::malloc(sizeof(float) * (values.size() + 1)));
    for (size_t i = 0; i < values.size(); ++i) {
        array[i] = values[i];
    }
    *points = static_cast<float*>(track(array));
    *count = static_cast<int>(values.size());
    ++host->mHandedOut;
    if (host->mWithExtra) {
        *extra = track(std::malloc(64));
        ++host->mHandedOut;
    }
}

// Face units: temple to temple 1 wide, nose tip at 0, y down; the left
// side of the picture first.
struct NamedPoint {
    int index;
    double x;
    double y;
};

const NamedPoint kNamed468[] = {
    {33, -0.30, -0.18},  {133, -0.10, -0.18}, {159, -0.20, -0.22}, {145, -0.20, -0.14}, {362, 0.10, -0.18},
    {263, 0.30, -0.18},  {386, 0.20, -0.22},  {374, 0.20, -0.14},  {61, -0.18, 0.22},   {291, 0.18, 0.22},
    {0, 0.0, 0.16},      {17, 0.0, 0.30},     {13, 0.0, 0.19},     {1, 0.0, 0.01},      {4, 0.0, 0.0},
    {6, 0.0, -0.18},     {2, 0.0, 0.06},      {64, -0.10, 0.04},   {294, 0.10, 0.04},   {95, -0.02, -0.10},
    {9, 0.0, -0.30},     {93, -0.45, -0.02},  {323, 0.45, -0.02},  {136, -0.35, 0.30},  {365, 0.35, 0.30},
    {176, -0.15, 0.45},  {400, 0.15, 0.45},   {152, 0.0, 0.50},    {127, -0.50, -0.15}, {356, 0.50, -0.15},
    {105, -0.22, -0.32}, {334, 0.22, -0.32},  {57, -0.16, 0.26},   {287, 0.16, 0.26},
};

std::vector<double> unit468() {
    // Two values for each of the 468 points, x at 2 * i and y at 2 * i + 1.
    std::vector<double> u(936, 0.0);
    std::map<int, bool> named;
    for (const NamedPoint& p : kNamed468) {
        named[p.index] = true;
        u[2 * p.index] = p.x;
        u[2 * p.index + 1] = p.y;
    }
    // The rest spread over the face oval (a sunflower pattern).
    int k = 0;
    for (int i = 0; i < 468; ++i) {
        if (named.count(i)) {
            continue;
        }
        // The square root spreads the points evenly by area, and the angle step is the golden
        // angle in radians. k counts only the points filled in here, so skipping the named ones
        // leaves no gaps in the spiral. The first one, k = 0, has r of about 0.033 and lands near
        // (0.014, -0.02).
        const double r = std::sqrt((k + 0.5) / 468.0);
        const double a = k * 2.399963229728653;
        u[2 * i] = 0.44 * r * std::cos(a);
        u[2 * i + 1] = -0.02 + 0.48 * r * std::sin(a);
        ++k;
    }
    return u;
}

std::vector<double> unit68() {
    std::vector<double> u(136, 0.0);
    auto set = [&](int i, double x, double y) {
        u[2 * i] = x;
        u[2 * i + 1] = y;
    };
    for (int j = 0; j <= 16; ++j) {
        // The jaw runs from (-0.5, -0.05) at j = 0 through the chin (0, 0.5) at j = 8 to (0.5,
        // -0.05) at j = 16.
        const double a = 3.141592653589793 * j / 16;
        set(j, -0.5 * std::cos(a), -0.05 + 0.55 * std::sin(a));
    }
    for (int j = 0; j < 5; ++j) {
        // Both brows are set from their inner ends outwards: j = 0 gives points 21 and 22 at x =
        // -0.08 and 0.08, j = 4 gives 17 and 26 at -0.38 and 0.38. The sine lifts the middle to y
        // = -0.34.
        const double x = 0.08 + 0.075 * j;
        const double y = -0.32 - 0.02 * std::sin(3.141592653589793 * j / 4);
        set(21 - j, -x, y);
        set(22 + j, x, y);
    }
    for (int j = 0; j < 4; ++j) {
        set(27 + j, 0, -0.22 + 0.0733 * j);
    }
    for (int j = 0; j < 5; ++j) {
        set(31 + j, -0.1 + 0.05 * j, 0.06);
    }
    // Eyes: corners, upper and lower lid points.
    for (int side = 0; side < 2; ++side) {
        // The first index of each eye; the six points go round from its left corner, so point 36
        // is at x = -0.3 and 39 at -0.1.
        const int b = side == 0 ? 36 : 42;
        const double c = side == 0 ? -0.2 : 0.2;
        set(b, c - 0.1, -0.18);
        set(b + 1, c - 0.03, -0.22);
        set(b + 2, c + 0.03, -0.22);
        set(b + 3, c + 0.1, -0.18);
        set(b + 4, c + 0.03, -0.14);
        set(b + 5, c - 0.03, -0.14);
    }
    // Mouth: the outer lip from the left corner, the inner lip.
    for (int j = 0; j < 12; ++j) {
        // Steps of 30 degrees. With y down, subtracting the sine puts the upper lip first: point
        // 51 at (0, 0.16), the right corner 54 at (0.18, 0.23), then 57 at (0, 0.30).
        const double a = 3.141592653589793 * j / 6;
        set(48 + j, -0.18 * std::cos(a), 0.23 - 0.07 * std::sin(a));
    }
    for (int j = 0; j < 8; ++j) {
        const double a = 3.141592653589793 * j / 4;
        set(60 + j, -0.12 * std::cos(a), 0.23 - 0.03 * std::sin(a));
    }
    return u;
}

}  // namespace

FaceLandmarkHost* FaceLandmarkHost::sCurrent = nullptr;

FaceLandmarkHost::FaceLandmarkHost(int64_t graph) : mGraph(graph) {
    Orvanta::Core::MediaFlowFunc* table = Orvanta::Core::MediaFlowFunc::instance();
    // The whole table is copied before any entry changes, so the destructor can put it back in one
    // assignment.
    mSaved = *table;
    // Set before the hooks go in, because the face hooks use the pointer without a null check.
    sCurrent = this;
    table->reserved0 = hostUnused;
    table->releaseGraph = hostUnused;
    table->reserved2 = hostUnused;
    table->reserved3 = hostUnused;
    table->reserved4 = hostUnused;
    table->stopGraph = hostUnused;
    table->faceCount = hostFaceCount;
    table->faceLandmarks = hostLandmarks;
}

FaceLandmarkHost::~FaceLandmarkHost() {
    *Orvanta::Core::MediaFlowFunc::instance() = mSaved;
    // Cleared only after the old table is back, for the same reason.
    sCurrent = nullptr;
}

void FaceLandmarkHost::setFaces(const std::vector<std::vector<double>>& pixelFaces, double frameWidth,
                                double frameHeight) {
    mFaces.clear();
    for (const std::vector<double>& face : pixelFaces) {
        std::vector<float> triples;
        // Pixel x 320 in a frame 640 wide becomes 0.5. An odd value at the end of a face is
        // dropped.
        for (size_t i = 0; i + 1 < face.size(); i += 2) {
            triples.push_back(static_cast<float>(face[i] / frameWidth));
            triples.push_back(static_cast<float>(face[i + 1] / frameHeight));
            triples.push_back(0.5f);
        }
        mFaces.push_back(triples);
    }
}

std::vector<double> FaceLandmarkHost::place(const std::vector<double>& unitFace, const FacePlacement& p) {
    const double a = p.degrees * 3.141592653589793 / 180.0;
    std::vector<double> out(unitFace.size());
    for (size_t i = 0; i + 1 < unitFace.size(); i += 2) {
        const double x = unitFace[i] * p.width;
        // Both axes scale by the width, which keeps the proportions. At 90 degrees, width 100 and
        // centre (200, 200), the unit point (0.5, 0) goes to (200, 150), straight above the
        // centre.
        const double y = unitFace[i + 1] * p.width;
        // Counter-clockwise on screen with y down.
        out[i] = p.centerX + x * std::cos(a) + y * std::sin(a);
        out[i + 1] = p.centerY - x * std::sin(a) + y * std::cos(a);
    }
    return out;
}

std::vector<double> FaceLandmarkHost::face68(const FacePlacement& placement) {
    return place(unit68(), placement);
}

std::vector<double> FaceLandmarkHost::face468(const FacePlacement& placement) {
    return place(unit468(), placement);
}

// Counts for the whole process and is never reset, whereas buffersHandedOut starts at 0 with each
// host; compare the change in this value over a host's life.
int FaceLandmarkHost::buffersFreed() {
    return gFreed.load();
}

}  // namespace TestUtil

extern "C" void __wrap_free(void* p) {
    // Must come before the real free: once released, the address could be handed out and tracked
    // again on another thread, and that new entry would be dropped.
    TestUtil::forget(p);
    __real_free(p);
}
