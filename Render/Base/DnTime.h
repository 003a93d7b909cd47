// Seconds arithmetic: tolerant comparisons, clamping, wrapping and
// conversions between seconds, milliseconds and frames.
#pragma once

#include "Common.h"

namespace Orvanta {
namespace Core {

// The single-precision 1e-6 widened to double.
constexpr double kDnSecondsTolerance = static_cast<double>(1e-6f);
constexpr double kDnSecondsMax = 1.7976931348623157e308;
constexpr double kDnSecondsMin = -1.7976931348623157e308;

// Rejects NaN alone; infinities pass.
bool DnSecondsIsValid(const double& t);
// Exact match, so a limit that has been through arithmetic may no longer be recognised.
bool DnSecondsIsMax(const double& t);
bool DnSecondsIsMin(const double& t);
int DnSecondsCompare(const double& a, const double& b);
double DnSecondsGetMax(const double& a, const double& b);
double DnSecondsGetMin(const double& a, const double& b);
double DnSecondsClamp(const double& value, const double& low, const double& high);
// The type of the third argument picks the overload: true or false selects this one, 1e-3 the one
// with its own eps, and a plain int is ambiguous and doesn't compile.
bool DnSecondsEqual(const double& a, const double& b, bool tolerant);
bool DnSecondsEqual(const double& a, const double& b, double eps);
bool DnSecondsIsZero(const double& t, bool tolerant);
// A zero b gives NaN in either mode.
double DnSecondsMod(const double& a, const double& b, bool wrap);
// In tolerant mode, times 0.0000005 apart are neither greater nor less than each other, while both
// inclusive tests hold.
bool DnSecondsGreaterThan(const double& a, const double& b, bool tolerant);
bool DnSecondsGEqualThan(const double& a, const double& b, bool tolerant);
bool DnSecondsLessThan(const double& a, const double& b, bool tolerant);
bool DnSecondsLEqualThan(const double& a, const double& b, bool tolerant);
double DnSecondsFromMilli(long ms);
long DnSeconds2Milli(const double& t);
long DnSeconds2Frames(const double& t, double fps, bool roundUp);
double DnSecondsFromFrames(long frame, double fps);

}  // namespace Core
}  // namespace Orvanta
