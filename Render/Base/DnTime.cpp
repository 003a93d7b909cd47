/*
 * Compares, clamps, wraps and converts times held as plain doubles, without shared state. The
 * tolerant paths take a difference smaller than kDnSecondsTolerance as zero; the exact ones use
 * the built-in operators. Frame conversion has its own slack, measured in frames rather than
 * seconds.
 */
#include "Base/DnTime.h"

#include <cmath>

namespace Orvanta {
namespace Core {

namespace {
bool withinTolerance(double diff) {
    return std::fabs(diff) < kDnSecondsTolerance;
}
}  // namespace

bool DnSecondsIsValid(const double& t) {
    return !std::isnan(t);
}

bool DnSecondsIsMax(const double& t) {
    return t == kDnSecondsMax;
}

bool DnSecondsIsMin(const double& t) {
    return t == kDnSecondsMin;
}

// Not an ordering for std::sort: with 0, 0.0000008 and 0.0000016, each neighbouring pair compares
// as 0 but the outer pair doesn't. A NaN gives -1 whichever side it is on.
int DnSecondsCompare(const double& a, const double& b) {
    double diff = a - b;
    if (withinTolerance(diff)) {
        return 0;
    }
    return diff > 0 ? 1 : -1;
}

double DnSecondsGetMax(const double& a, const double& b) {
    return a > b ? a : b;
}

double DnSecondsGetMin(const double& a, const double& b) {
    return a < b ? a : b;
}

double DnSecondsClamp(const double& value, const double& low, const double& high) {
    // The upper bound is applied last, so it wins when low exceeds high.
    return DnSecondsGetMin(high, DnSecondsGetMax(value, low));
}

bool DnSecondsEqual(const double& a, const double& b, bool tolerant) {
    if (tolerant) {
        return withinTolerance(a - b);
    }
    return a == b;
}

bool DnSecondsEqual(const double& a, const double& b, double eps) {
    return std::fabs(a - b) < eps;
}

bool DnSecondsIsZero(const double& t, bool tolerant) {
    if (tolerant) {
        return DnSecondsEqual(t, 0.0, true);
    }
    return t == 0;
}

double DnSecondsMod(const double& a, const double& b, bool wrap) {
    if (!wrap) {
        return std::fmod(a, b);
    }
    // fmod keeps the sign of a, so b is added and the sum reduced again: a = -1, b = 3 goes -1, 2,
    // 2.
    double r = std::fmod(std::fmod(a, b) + b, b);
    // A remainder just short of b is a whole turn with rounding error, so it snaps to 0.
    if (withinTolerance(r) || withinTolerance(r - b)) {
        return 0;
    }
    return r;
}

bool DnSecondsGreaterThan(const double& a, const double& b, bool tolerant) {
    if (tolerant) {
        double diff = a - b;
        return !withinTolerance(diff) && diff > 0;
    }
    return a > b;
}

bool DnSecondsGEqualThan(const double& a, const double& b, bool tolerant) {
    if (tolerant) {
        double diff = a - b;
        return withinTolerance(diff) || diff > 0;
    }
    return a >= b;
}

bool DnSecondsLessThan(const double& a, const double& b, bool tolerant) {
    if (tolerant) {
        double diff = a - b;
        return !withinTolerance(diff) && diff < 0;
    }
    return a < b;
}

bool DnSecondsLEqualThan(const double& a, const double& b, bool tolerant) {
    if (tolerant) {
        double diff = a - b;
        return withinTolerance(diff) || diff < 0;
    }
    return a <= b;
}

double DnSecondsFromMilli(long ms) {
    return ms / 1000.0;
}

long DnSeconds2Milli(const double& t) {
    return std::lround(1000 * t);
}

long DnSeconds2Frames(const double& t, double fps, bool roundUp) {
    // The 0.001 absorbs rounding error in t * fps: 3.0000001 still rounds up to 3, not 4, and
    // 2.9999999 rounds down to 3, not 2.
    if (roundUp) {
        return static_cast<long>(std::ceil(t * fps - 0.001));
    }
    return static_cast<long>(std::floor(t * fps + 0.001));
}

double DnSecondsFromFrames(long frame, double fps) {
    return frame / fps;
}

}  // namespace Core
}  // namespace Orvanta
