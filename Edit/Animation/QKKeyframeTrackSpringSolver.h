// A damped spring bound to a keyframe manager: reading a time solves the
// spring for the seconds since the earliest key and blends the first and
// last key's values by its position. Nothing in the lookups consults it.
#pragma once

#include <memory>
#include <string>

#include "QKDNVariant.h"
#include "QKJsonTypes.h"

namespace QKEdit {

class QKKeyframeManagerImpl;

class QKKeyframeTrackSpringSolver {
public:
    // x'' = -(k / m) x - (c / m) x', integrated by classic fourth-order
    // Runge-Kutta in fixed steps of 0.001 s.
    class SpringSolver {
    public:
        static constexpr double kSolverTimeStep = 0.001;
        static constexpr double kSolverThresholdFactor = 1e-4;

        // Clamps k and c to at least 1 and m to at least 0.1.
        SpringSolver(double stiffness, double damping, double mass, double position, double velocity);

        // Clears the started flag, the clock and the state.
        void reset();
        // Stores the parameters as given, derives the rest thresholds from
        // the initial position and puts the state back to the initial one,
        // standing at the last solve time.
        void initialize(double stiffness, double damping, double mass);
        // The position at time seconds; an earlier time than the last one
        // starts over.
        double solve(double time);
        bool hasConverged() const;

        double stiffness() const { return mStiffness; }
        double damping() const { return mDamping; }
        double mass() const { return mMass; }
        double position() const { return mPosition; }
        double velocity() const { return mVelocity; }

    private:
        double acceleration(double x, double v) const;
        // One step from (x, v); stores the step's mean acceleration.
        void step(double& x, double& v);

        double mStiffness;
        double mDamping;
        double mMass;
        double mPositionThreshold;
        double mVelocityThreshold;
        double mAccelerationThreshold;
        double mLastTime;
        double mAccumulator;
        double mInitialPosition;
        double mInitialVelocity;
        // The state at the last solve time.
        double mPosition;
        double mVelocity;
        double mLastAcceleration;
        bool mStarted;
        // The integrated state at the last whole step.
        double mStepPosition;
        double mStepVelocity;
    };

    // Stiffness 200, damping 4, mass 1; from position 1 at rest.
    explicit QKKeyframeTrackSpringSolver(QKKeyframeManagerImpl* manager);
    ~QKKeyframeTrackSpringSolver();
    QKKeyframeTrackSpringSolver(const QKKeyframeTrackSpringSolver&) = delete;
    QKKeyframeTrackSpringSolver& operator=(const QKKeyframeTrackSpringSolver&) = delete;

    std::string name() const { return "Spring Solver"; }
    // True when the manager holds more than one key.
    bool supportCurrentTrack() const;
    // Stores the three and re-initialises the solver with them, unclamped. A
    // mass that is not above 0 (or a value that is not finite) is refused,
    // logged, and changes nothing.
    void set(double stiffness, double damping, double mass);
    // The first and last key's values blended by the spring's position at
    // the seconds since the earliest key; null without keys.
    QKDNVariant read(long time);

    // {"d":"Spring Solver","v":{"s":stiffness,"d":damping,"m":mass}}
    void toJson(QKJsonWriter& writer) const;
    // Reads "v" {"s","d","m"} (a missing number reads as 0) through set.
    void fromJson(const rapidjson::Value& json);

    const SpringSolver& solver() const { return *mSolver; }
    double stiffness() const { return mStiffness; }
    double damping() const { return mDamping; }
    double mass() const { return mMass; }

private:
    std::unique_ptr<SpringSolver> mSolver;
    double mStiffness;
    double mDamping;
    double mMass;
    QKKeyframeManagerImpl* mManager;
};

}  // namespace QKEdit
