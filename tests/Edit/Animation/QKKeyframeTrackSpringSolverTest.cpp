/*
 * Compares a spring simulation with the exact formula for a damped oscillator, then checks how its
 * constants are set, saved and loaded and how it drives a keyframe track. The inner SpringSolver
 * remembers its position and the time it has reached, so a later time continues the motion and an
 * earlier one restarts it. QKKeyframeTrackSpringSolver wraps it with a name and JSON, and with a
 * manager attached it turns the position into a value between the track's first and last keys.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Edit/Animation/QKKeyframeManagerImpl.h"
#include "Edit/Animation/QKKeyframeTrackSpringSolver.h"

using namespace QKEdit;
using SpringSolver = QKKeyframeTrackSpringSolver::SpringSolver;

namespace {

// x'' = -(k/m) x - (c/m) x', underdamped, from x0 with velocity v0.
double dampedOscillator(double k, double c, double m, double x0, double v0, double t) {
    // The formula needs zeta below 1, or wd becomes 0 or not a number. For k = 200, c = 4, m = 1
    // the decay is 2 and wd is sqrt(200 - 4) = 14, so the swing shrinks with exp(-2t).
    const double w0 = std::sqrt(k / m);
    const double zeta = c / (2 * std::sqrt(k * m));
    const double wd = w0 * std::sqrt(1 - zeta * zeta);
    const double decay = zeta * w0;
    return std::exp(-decay * t) * (x0 * std::cos(wd * t) + (v0 + decay * x0) / wd * std::sin(wd * t));
}

std::string save(const QKKeyframeTrackSpringSolver& s) {
    rapidjson::StringBuffer buffer;
    QKJsonWriter writer(buffer);
    s.toJson(writer);
    return buffer.GetString();
}

}  // namespace

TEST(QKKeyframeTrackSpringSolver, FollowsTheClosedFormOscillator) {
    const double times[] = {0.1, 0.5, 1, 2};
    SpringSolver running(200, 4, 1, 1, 0);
    for (double t : times) {
        const double expected = dampedOscillator(200, 4, 1, 1, 0, t);
        // One solver moves on from time to time while another starts anew for each; both must
        // match the formula, so the steps already taken may not add up to a larger error.
        EXPECT_NEAR(running.solve(t), expected, 1e-5) << t;
        SpringSolver fresh(200, 4, 1, 1, 0);
        EXPECT_NEAR(fresh.solve(t), expected, 1e-5) << t;
        // The same time again gives the same position.
        EXPECT_EQ(running.solve(t), running.position());
    }
    // Times between whole steps blend toward the next step.
    SpringSolver between(200, 4, 1, 1, 0);
    for (double t : {0.0123, 0.1234, 0.33333, 0.7777, 1.5005}) {
        // Blending within a step costs some accuracy, so the tolerance is four times as wide as
        // above.
        EXPECT_NEAR(between.solve(t), dampedOscillator(200, 4, 1, 1, 0, t), 4e-5) << t;
    }
    // An earlier time starts over.
    EXPECT_NEAR(between.solve(0.5), dampedOscillator(200, 4, 1, 1, 0, 0.5), 1e-5);
}

TEST(QKKeyframeTrackSpringSolver, ConvergesWhenTheMotionDiesOut) {
    SpringSolver s(200, 4, 1, 1, 0);
    EXPECT_FALSE(s.hasConverged());
    s.solve(1);
    EXPECT_FALSE(s.hasConverged());
    s.solve(3);
    EXPECT_FALSE(s.hasConverged());
    // The swing has shrunk to about exp(-6) = 0.0025 at time 3, which still counts as moving, and
    // to about 2e-9 at time 10.
    s.solve(10);
    EXPECT_TRUE(s.hasConverged());
    EXPECT_LT(std::fabs(s.position()), 5e-5);
}

TEST(QKKeyframeTrackSpringSolver, ConstructionClampsAndSetDoesNot) {
    // The constructor raises small constants to 1 for stiffness and damping and to 0.1 for mass,
    // while set and initialize take them as given.
    SpringSolver clamped(0.5, 0.2, 0.01, 1, 0);
    EXPECT_EQ(clamped.stiffness(), 1);
    EXPECT_EQ(clamped.damping(), 1);
    EXPECT_EQ(clamped.mass(), 0.1);

    QKKeyframeTrackSpringSolver spring(nullptr);
    EXPECT_EQ(spring.name(), "Spring Solver");
    EXPECT_EQ(spring.solver().stiffness(), 200);
    EXPECT_EQ(spring.solver().damping(), 4);
    EXPECT_EQ(spring.solver().mass(), 1);
    spring.set(0.5, 0.2, 0.05);
    EXPECT_EQ(spring.solver().stiffness(), 0.5);
    EXPECT_EQ(spring.solver().damping(), 0.2);
    EXPECT_EQ(spring.solver().mass(), 0.05);
    EXPECT_EQ(spring.solver().position(), 1);

    // Re-initialised: the state is back at the start and the new spring runs.
    SpringSolver s(200, 4, 1, 1, 0);
    s.solve(0.3);
    s.initialize(50, 0.5, 0.05);
    EXPECT_EQ(s.position(), 1);
    // initialize resets the position but not the clock: the solver had reached 0.3, so solving for
    // 0.6 runs the new spring for 0.3.
    EXPECT_NEAR(s.solve(0.6), dampedOscillator(50, 0.5, 0.05, 1, 0, 0.3), 1e-5);

    // A spring without mass would divide by zero: refused.
    spring.set(10, 1, 0);
    EXPECT_EQ(spring.solver().mass(), 0.05);
    EXPECT_EQ(spring.mass(), 0.05);
    // Input that is not a number is refused too. The stiffness of 0.5 also shows that the 10 from
    // the refused call before was not kept.
    spring.set(NAN, 1, 1);
    EXPECT_EQ(spring.solver().stiffness(), 0.5);
}

TEST(QKKeyframeTrackSpringSolver, Json) {
    QKKeyframeTrackSpringSolver spring(nullptr);
    EXPECT_EQ(save(spring), R"({"d":"Spring Solver","v":{"s":200.0,"d":4.0,"m":1.0}})");
    rapidjson::Document doc;
    doc.Parse(R"({"d":"Spring Solver","v":{"s":120,"d":2.5,"m":0.75}})");
    spring.fromJson(doc);
    EXPECT_EQ(save(spring), R"({"d":"Spring Solver","v":{"s":120.0,"d":2.5,"m":0.75}})");
    EXPECT_EQ(spring.solver().damping(), 2.5);
    // A missing number reads as 0 (unclamped); a missing mass is refused.
    doc.Parse(R"({"v":{"d":3,"m":2}})");
    spring.fromJson(doc);
    EXPECT_EQ(spring.stiffness(), 0);
    EXPECT_EQ(spring.mass(), 2);
    doc.Parse(R"({"v":{"s":9,"d":3}})");
    spring.fromJson(doc);
    // The refusal covers the whole object: the 9 is not taken over and the stiffness stays 0 from
    // the load before.
    EXPECT_EQ(spring.stiffness(), 0);
    doc.Parse(R"({"w":{}})");
    spring.fromJson(doc);
    EXPECT_EQ(spring.mass(), 2);
}

TEST(QKKeyframeTrackSpringSolver, ReadBlendsTheEndKeysByThePosition) {
    QKKeyframeManagerImpl m(nullptr);
    // The solver works on the manager it was given, so it sees keys added after this line. One key
    // is not enough for it, as there is nothing to blend toward.
    QKKeyframeTrackSpringSolver spring(&m);
    EXPECT_FALSE(spring.supportCurrentTrack());
    EXPECT_TRUE(spring.read(0).isNull());
    m.addKeyframe(1000, QKDNVariant(0.0f), QKDNInterpolatorLinear);
    EXPECT_FALSE(spring.supportCurrentTrack());
    m.addKeyframe(2000, QKDNVariant(5.0f), QKDNInterpolatorLinear);
    m.addKeyframe(3000, QKDNVariant(10.0f), QKDNInterpolatorLinear);
    EXPECT_TRUE(spring.supportCurrentTrack());

    // Position 1 stands for the last key's value and 0 for the first key's, so the track begins at
    // 10 and settles toward 0. The middle key plays no part: time 2000 gives about 10 * 0.0377 =
    // 0.38 and not its 5.
    EXPECT_FLOAT_EQ(spring.read(1000).getFloat(), 10);
    for (long t : {1100L, 1500L, 2000L}) {
        // The spring counts seconds from the earliest key, so time 1500 becomes 0.5.
        float x = static_cast<float>(dampedOscillator(200, 4, 1, 1, 0, (t - 1000) / 1000.0));
        QKDNVariant v = spring.read(t);
        ASSERT_TRUE(v.isFloat());
        EXPECT_NEAR(v.getFloat(), 10 * x, 1e-4) << t;
    }
    // Before the earliest key: the spring at 0.
    EXPECT_FLOAT_EQ(spring.read(500).getFloat(), 10);
    QKKeyframeTrackSpringSolver unbound(nullptr);
    EXPECT_FALSE(unbound.supportCurrentTrack());
}
