// Keyframe lookups and path easing per second. getValue on a manager of
// 10, 1 000 and 100 000 keys (Linear and CubicIn segments, float values)
// is timed against a peer in the same run: a sorted vector of (time, value)
// searched with std::lower_bound, eased by the same curve object and
// blended in single precision, without a lock or variants. The path curve
// (one S-shaped cubic solved through the path's lookup table) is timed
// against a peer that solves the same cubic's y(x) by 40 bisection steps in
// double precision.
//
//   bench_keyframes [lookups]     (default 2 000 000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "Animation/PathValueInterpolator.h"
#include "Animation/ProgressInterpolator.h"
#include "Base/Path.h"
#include "Edit/Animation/QKKeyframeManagerImpl.h"
#include "Log/corelog.h"

using namespace Orvanta::Core;
using namespace QKEdit;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Lookup times spread over the keys, in a scrambled order.
std::vector<long> lookupTimes(long span, size_t count) {
    std::vector<long> times(count);
    unsigned state = 12345;
    for (size_t i = 0; i < count; i++) {
        state = state * 1103515245u + 12345u;
        times[i] = static_cast<long>(state % static_cast<unsigned>(span));
    }
    return times;
}

struct PeerKey {
    long time;
    float value;
    ProgressInterpolator* curve;
};

float peerValue(const std::vector<PeerKey>& keys, long time) {
    if (time <= keys.front().time) {
        return keys.front().value;
    }
    if (time >= keys.back().time) {
        return keys.back().value;
    }
    auto next = std::lower_bound(keys.begin(), keys.end(), time,
                                 [](const PeerKey& k, long t) { return k.time < t; });
    auto prev = next - 1;
    float ratio = static_cast<float>(time - prev->time) / static_cast<float>(next->time - prev->time);
    float eased = prev->curve->interpolate(ratio);
    return (1 - eased) * prev->value + eased * next->value;
}

void benchLookups(size_t keyCount, size_t lookups) {
    const long step = 40;
    std::unique_ptr<ProgressInterpolator> linear(ProgressInterpolator::create(ProgressInterpolatorLinear));
    std::unique_ptr<ProgressInterpolator> cubic(ProgressInterpolator::create(ProgressInterpolatorCubicIn));
    QKKeyframeManagerImpl manager(nullptr);
    std::vector<PeerKey> peer;
    for (size_t i = 0; i < keyCount; i++) {
        float value = static_cast<float>((i * 37) % 101);
        bool isCubic = i % 2 == 1;
        manager.addKeyframe(static_cast<long>(i) * step, QKDNVariant(value),
                            isCubic ? QKDNInterpolatorCubicIn : QKDNInterpolatorLinear);
        peer.push_back({static_cast<long>(i) * step, value, isCubic ? cubic.get() : linear.get()});
    }
    const std::vector<long> times = lookupTimes(static_cast<long>(keyCount) * step, lookups);

    double checksum = 0;
    Clock::time_point start = Clock::now();
    for (long t : times) {
        checksum += manager.getValue(t).getFloat();
    }
    double managerSeconds = secondsSince(start);

    double peerChecksum = 0;
    start = Clock::now();
    for (long t : times) {
        peerChecksum += peerValue(peer, t);
    }
    double peerSeconds = secondsSince(start);

    std::printf("getValue, %7zu keys: %10.0f lookups/s; sorted-vector peer %10.0f/s; ratio %.2f%s\n", keyCount,
                lookups / managerSeconds, lookups / peerSeconds, managerSeconds / peerSeconds,
                checksum == peerChecksum ? "" : " (checksums differ)");
}

// The S-shaped cubic of the path curve, solved in double by bisection.
double bisectY(double x) {
    const double px[4] = {0, 0.8, 0.2, 1};
    const double py[4] = {0, 0, 1, 1};
    auto at = [](const double* c, double s) {
        double u = 1 - s;
        return u * u * u * c[0] + 3 * u * u * s * c[1] + 3 * u * s * s * c[2] + s * s * s * c[3];
    };
    double lo = 0;
    double hi = 1;
    for (int i = 0; i < 40; i++) {
        double mid = 0.5 * (lo + hi);
        (at(px, mid) < x ? lo : hi) = mid;
    }
    return at(py, 0.5 * (lo + hi));
}

void benchPathCurve(size_t evaluations) {
    PathValueInterpolator curve(Path::bezier(Vec2(0, 0), Vec2(0.8f, 0), Vec2(0.2f, 1), Vec2(1, 1)));
    double checksum = 0;
    double worst = 0;
    Clock::time_point start = Clock::now();
    for (size_t i = 0; i < evaluations; i++) {
        float t = static_cast<float>(i % 1000) / 999.0f;
        checksum += curve.interpolate(t);
    }
    double curveSeconds = secondsSince(start);

    double peerChecksum = 0;
    start = Clock::now();
    for (size_t i = 0; i < evaluations; i++) {
        double t = static_cast<double>(i % 1000) / 999.0;
        peerChecksum += bisectY(t);
    }
    double peerSeconds = secondsSince(start);
    for (int i = 0; i < 1000; i++) {
        float t = i / 999.0f;
        worst = std::max(worst, std::abs(curve.interpolate(t) - bisectY(t)));
    }
    std::printf("path curve: %10.0f evaluations/s; double bisection peer %10.0f/s; ratio %.2f; "
                "largest difference %.2e (checksums %.3f, %.3f)\n",
                evaluations / curveSeconds, evaluations / peerSeconds, curveSeconds / peerSeconds, worst, checksum,
                peerChecksum);
}

}  // namespace

int main(int argc, char** argv) {
    setLoggerLevel(5);
    size_t lookups = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000000;
    if (lookups == 0) {
        lookups = 2000000;
    }
    std::printf("Keyframe lookups (%zu per size) and path-curve evaluations\n", lookups);
    for (size_t keys : {10, 1000, 100000}) {
        benchLookups(keys, lookups);
    }
    benchPathCurve(lookups / 20);
    return 0;
}
