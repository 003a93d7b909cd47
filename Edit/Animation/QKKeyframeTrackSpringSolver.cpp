/*
 * Drives the blend between a keyframe manager's first and last key with a damped spring. A read
 * copies the keys, turns the time into seconds since the earliest one, advances the inner solver
 * to that moment and hands its position to the blend as the ratio. The solver keeps its clock and
 * state between reads, so rising times cost only the steps in between, while an earlier time
 * integrates again from 0. No lock here guards that state; the manager's mutex covers just the key
 * lookups.
 */
#include "Edit/Animation/QKKeyframeTrackSpringSolver.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "Edit/Base/QKJsonUtil.h"
#include "Edit/Animation/QKKeyframeManagerImpl.h"
#include "Log/corelog.h"
#include "QKUtilTools.h"

namespace QKEdit {

namespace {
// Critical damping for these values would be 2 * sqrt(200 * 1), about 28.3. A damping of 4 lies
// far below it, so the position swings past 0 before it settles and the blend ratio turns negative
// on the way.
constexpr double kDefaultStiffness = 200;
constexpr double kDefaultDamping = 4;
constexpr double kDefaultMass = 1;
}  // namespace

using SpringSolver = QKKeyframeTrackSpringSolver::SpringSolver;

SpringSolver::SpringSolver(double stiffness, double damping, double mass, double position, double velocity)
    : mStiffness(0),
      mDamping(0),
      mMass(0),
      mPositionThreshold(0),
      mVelocityThreshold(0),
      mAccelerationThreshold(0),
      mLastTime(0),
      mAccumulator(0),
      mInitialPosition(position),
      mInitialVelocity(velocity),
      mPosition(0),
      mVelocity(0),
      mLastAcceleration(0),
      mStarted(false),
      mStepPosition(0),
      mStepVelocity(0) {
    reset();
    // Only construction clamps; parameters that arrive through set can lie below these floors.
    initialize(std::max(stiffness, 1.0), std::max(damping, 1.0), std::max(mass, 0.1));
}

void SpringSolver::reset() {
    mStarted = false;
    mLastTime = 0;
    mAccumulator = 0;
    mPosition = 0;
    mVelocity = 0;
    mLastAcceleration = 0;
    mStepPosition = 0;
    mStepVelocity = 0;
}

void SpringSolver::initialize(double stiffness, double damping, double mass) {
    mStiffness = stiffness;
    mDamping = damping;
    mMass = mass;
    // From position 1 the unit is 1e-4 and the position threshold 5e-5. The clock and the started
    // flag are left alone here, so a start at time 0 needs reset first.
    const double unit = kSolverThresholdFactor * mInitialPosition;
    mPositionThreshold = 0.5 * unit;
    mVelocityThreshold = 25 * unit;
    mAccelerationThreshold = 625 * unit * unit;
    mPosition = mInitialPosition;
    mVelocity = mInitialVelocity;
    // The initial state stands at the last solve time.
    mStepPosition = mInitialPosition;
    mStepVelocity = mInitialVelocity;
    mAccumulator = 0;
}

double SpringSolver::acceleration(double x, double v) const {
    return -(mStiffness / mMass) * x - (mDamping / mMass) * v;
}

// All four slopes start from the unchanged x and v, so both are written only at the end. From x =
// 1, v = 0 with the default spring, a1 is -200, v2 is -0.1 and a2 is -199.6.
void SpringSolver::step(double& x, double& v) {
    const double h = kSolverTimeStep;
    const double a1 = acceleration(x, v);
    const double x2 = x + v * h / 2;
    const double v2 = v + a1 * h / 2;
    const double a2 = acceleration(x2, v2);
    const double x3 = x + v2 * h / 2;
    const double v3 = v + a2 * h / 2;
    const double a3 = acceleration(x3, v3);
    const double x4 = x + v3 * h;
    const double v4 = v + a3 * h;
    const double a4 = acceleration(x4, v4);
    const double dx = (v + 2 * v2 + 2 * v3 + v4) / 6;
    const double dv = (a1 + 2 * a2 + 2 * a3 + a4) / 6;
    x += dx * h;
    v += dv * h;
    mLastAcceleration = dv;
}

double SpringSolver::solve(double time) {
    mStarted = true;
    if (time < mLastTime) {
        // reset puts the clock to 0 but also zeroes the state, so initialize must follow it. The
        // second call then runs forward from 0, which requires a time that is not negative.
        reset();
        initialize(mStiffness, mDamping, mMass);
        return solve(time);
    }
    if (time == mLastTime) {
        return mPosition;
    }
    // From a clock at 0, solve(0.0025) takes two whole steps and keeps about 0.0005; solve(0.0042)
    // then adds 0.0017, takes two more and keeps about 0.0002. Carrying the remainder keeps the
    // step grid independent of the read times.
    mAccumulator += time - mLastTime;
    mLastTime = time;
    double x = mStepPosition;
    double v = mStepVelocity;
    while (mAccumulator >= kSolverTimeStep) {
        step(x, v);
        mAccumulator -= kSolverTimeStep;
    }
    mStepPosition = x;
    mStepVelocity = v;
    // The time left over is a fraction of the next step: blend toward the
    // state after it, and integrate on from the whole step.
    const double alpha = mAccumulator / kSolverTimeStep;
    mPosition = x;
    mVelocity = v;
    if (alpha > 0) {
        // The trial step overwrites mLastAcceleration; putting it back keeps hasConverged judging
        // by the last whole step.
        const double keptAcceleration = mLastAcceleration;
        double nextX = x;
        double nextV = v;
        step(nextX, nextV);
        mLastAcceleration = keptAcceleration;
        mPosition = x + (nextX - x) * alpha;
        mVelocity = v + (nextV - v) * alpha;
    }
    return mPosition;
}

bool SpringSolver::hasConverged() const {
    return mStarted && std::fabs(mPosition) < mPositionThreshold && mVelocity * mVelocity < mVelocityThreshold &&
           mLastAcceleration * mLastAcceleration < mAccelerationThreshold;
}

QKKeyframeTrackSpringSolver::QKKeyframeTrackSpringSolver(QKKeyframeManagerImpl* manager)
    : mSolver(std::make_unique<SpringSolver>(kDefaultStiffness, kDefaultDamping, kDefaultMass, 1, 0)),
      mStiffness(kDefaultStiffness),
      mDamping(kDefaultDamping),
      mMass(kDefaultMass),
      mManager(manager) {}

QKKeyframeTrackSpringSolver::~QKKeyframeTrackSpringSolver() = default;

bool QKKeyframeTrackSpringSolver::supportCurrentTrack() const { return mManager && mManager->keyframeSize() > 1; }

void QKKeyframeTrackSpringSolver::set(double stiffness, double damping, double mass) {
    // acceleration divides by the mass, so 0 must not get through, and a NaN or infinity would
    // stay in the integrated state.
    if (!std::isfinite(stiffness) || !std::isfinite(damping) || !std::isfinite(mass) || mass <= 0) {
        DNLogError("QKKeyframeTrackSpringSolver: spring (%f, %f, %f) refused", stiffness, damping, mass);
        return;
    }
    mStiffness = stiffness;
    mDamping = damping;
    mMass = mass;
    mSolver->initialize(stiffness, damping, mass);
}

QKDNVariant QKKeyframeTrackSpringSolver::read(long time) {
    if (!mManager) {
        return QKDNVariant();
    }
    const std::map<long, QKDNKeyFrameData> keys = mManager->keyframes();
    if (keys.empty()) {
        return QKDNVariant();
    }
    // An earliest key at 500 and a read at 750 give 0.25 s. Times before that key are held at 0,
    // which also meets the solver's need for a time that is not negative.
    const double seconds = std::max(0.0, static_cast<double>(time - keys.begin()->first) / 1000.0);
    const double position = mSolver->solve(seconds);
    return QKUtilTools::Lerp(keys.begin()->second.value, keys.rbegin()->second.value,
                             static_cast<float>(position));
}

void QKKeyframeTrackSpringSolver::toJson(QKJsonWriter& writer) const {
    writer.StartObject();
    writer.Key("d");
    writer.String("Spring Solver");
    writer.Key("v");
    writer.StartObject();
    writer.Key("s");
    writeJsonDouble(writer, mStiffness);
    writer.Key("d");
    writeJsonDouble(writer, mDamping);
    writer.Key("m");
    writeJsonDouble(writer, mMass);
    writer.EndObject();
    writer.EndObject();
}

// A "v" object without "m" yields mass 0, which set refuses, so the present spring stays as it is.
void QKKeyframeTrackSpringSolver::fromJson(const rapidjson::Value& json) {
    if (!json.IsObject()) {
        return;
    }
    const auto v = json.FindMember("v");
    if (v == json.MemberEnd() || !v->value.IsObject()) {
        return;
    }
    auto number = [&](const char* key) {
        const auto member = v->value.FindMember(key);
        return member != v->value.MemberEnd() && member->value.IsNumber() ? member->value.GetDouble() : 0.0;
    };
    set(number("s"), number("d"), number("m"));
}

}  // namespace QKEdit
