/*
 * Adds keys to a keyframe manager, asks it for values at chosen times and compares them with
 * numbers worked out by hand or by a separate curve. A key is a time, a variant value and an
 * easing, which is either a curve id or a path. A lookup between two keys eases the time fraction
 * with the earlier key's curve and blends the two values by that ratio, while
 * keyframeInterpolateRatio hands out the ratio and the two end values. Each test builds its own
 * manager, so no state passes from one to the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Animation/PathValueInterpolator.h"
#include "Base/Path.h"
#include "Edit/Animation/QKKeyframeManagerImpl.h"
#include "Edit/KeyframeFixtures.h"
#include "QKUtilTools.h"

using namespace QKEdit;
using KeyframeFixtures::sPath;

namespace {

// A tag for the expected kind of a looked-up value.
enum class Kind { Null, Float, Vec2, Stored };

// An ASSERT in a helper leaves only the helper, so the calling test goes on after a wrong type.
// The type check comes first, so an int that happens to equal the expected number still fails.
void expectFloat(const QKDNVariant& v, float expected, const std::string& where) {
    ASSERT_TRUE(v.isFloat()) << where << " type " << v.type();
    EXPECT_FLOAT_EQ(v.getFloat(), expected) << where;
}

}  // namespace

// With no keys, lookups give null, and edits of a missing key return false instead of creating
// one. The ratio query returns 0 and leaves both output variants as the caller had them, so the
// float and the vector set beforehand must survive.
TEST(QKKeyframeManager, EmptyManager) {
    QKKeyframeManagerImpl m(nullptr);
    EXPECT_TRUE(m.getValue(0).isNull());
    QKDNVariant from(1.5f);
    QKDNVariant to(QKDNVec2(3, 4));
    EXPECT_EQ(m.keyframeInterpolateRatio(100, from, to), 0.0f);
    EXPECT_EQ(from.getFloat(), 1.5f);
    EXPECT_TRUE(to.isVec2());
    EXPECT_EQ(m.keyframeSize(), 0u);
    EXPECT_TRUE(m.keyframes().empty());
    EXPECT_TRUE(m.clearKeyframes().isNull());
    EXPECT_FALSE(m.hasKeyframe(0));
    EXPECT_FALSE(m.setKeyframeData(0, QKDNVariant(1.0f)));
    EXPECT_FALSE(m.setKeyframeInterpolator(0, QKDNInterpolatorCubicIn));
    EXPECT_FALSE(m.setKeyframeInterpolator(0, sPath()));
    m.removeKeyframe(0);
}

TEST(QKKeyframeManager, OneKeyGivesItsValueEverywhere) {
    QKKeyframeManagerImpl m(nullptr);
    // A lone key serves as both ends, so the ratio is 0 and its easing has no effect. No blend
    // takes place, so the int comes back as an int and not as a float.
    ASSERT_TRUE(m.addKeyframe(300, QKDNVariant(7), QKDNInterpolatorCubicIn));
    for (long t : {-1000L, 0L, 300L, 301L, 100000L}) {
        QKDNVariant v = m.getValue(t);
        EXPECT_TRUE(v.isInt()) << t;
        EXPECT_EQ(v.getInt(), 7) << t;
        QKDNVariant from;
        QKDNVariant to;
        EXPECT_EQ(m.keyframeInterpolateRatio(t, from, to), 0.0f) << t;
        EXPECT_EQ(from.getInt(), 7);
        EXPECT_EQ(to.getInt(), 7);
    }
}

TEST(QKKeyframeManager, ValueAndRatioTables) {
    // One query time with the results expected from both lookups. Kind::Float demands a float
    // result, while Kind::Stored demands the type of the key whose value matches.
    struct Row {
        long time;
        Kind kind;     // of getValue
        float value;   // of getValue
        float ratio;   // of keyframeInterpolateRatio
        float from;
        float to;
    };
    struct Table {
        const char* name;
        std::vector<std::pair<long, std::pair<QKDNVariant, QKDNProgressInterpolatorType>>> keys;
        std::vector<Row> rows;
    };
    // In the linear table, time 250 gives 250 / 1000 = 0.25 and 0 + 10 * 0.25 = 2.5, a float
    // although both keys hold ints. At -5 both ends are the first key and at 2000 both are the
    // last, so nothing is blended and the int itself comes back. In the quadratic table, time 2000
    // lies halfway from 1000 to 3000, so the ratio is 0.5 * 0.5 = 0.25 and the value is 4 + 4 *
    // 0.25 = 5.
    const std::vector<Table> tables = {
        {"linear 0 -> 10",
         {{0, {QKDNVariant(0), QKDNInterpolatorLinear}}, {1000, {QKDNVariant(10), QKDNInterpolatorLinear}}},
         {{500, Kind::Float, 5.0f, 0.5f, 0, 10},
          {-5, Kind::Stored, 0, 0, 0, 0},
          {0, Kind::Stored, 0, 0, 0, 10},
          {2000, Kind::Stored, 10, 0, 10, 10},
          {1000, Kind::Stored, 10, 0, 10, 10},
          {250, Kind::Float, 2.5f, 0.25f, 0, 10}}},
        // Hold keeps its value until the next key's exact time; at an inner
        // key the value lookup ends the segment before it, the ratio query
        // starts the segment after it.
        {"hold, linear",
         {{0, {QKDNVariant(3.0f), QKDNInterpolatorHold}},
          {1000, {QKDNVariant(7.0f), QKDNInterpolatorLinear}},
          {2000, {QKDNVariant(9.0f), QKDNInterpolatorLinear}}},
         {{999, Kind::Float, 3.0f, 0.0f, 3, 7},
          {1, Kind::Float, 3.0f, 0.0f, 3, 7},
          {1000, Kind::Float, 7.0f, 0.0f, 7, 9},
          {1500, Kind::Float, 8.0f, 0.5f, 7, 9}}},
        {"quadratic in at an inner key",
         {{0, {QKDNVariant(0.0f), QKDNInterpolatorQuadraticEaseIn}},
          {1000, {QKDNVariant(4.0f), QKDNInterpolatorQuadraticEaseIn}},
          {3000, {QKDNVariant(8.0f), QKDNInterpolatorLinear}}},
         {{1000, Kind::Float, 4.0f, 0.0f, 4, 8},
          {500, Kind::Float, 1.0f, 0.25f, 0, 4},
          {2000, Kind::Float, 5.0f, 0.25f, 4, 8}}},
    };
    for (const Table& table : tables) {
        // A new manager for each table keeps its keys apart from those of the table before, which
        // use the same times 0 and 1000.
        QKKeyframeManagerImpl m(nullptr);
        for (const auto& key : table.keys) {
            ASSERT_TRUE(m.addKeyframe(key.first, key.second.first, key.second.second));
        }
        for (const Row& row : table.rows) {
            const std::string where = std::string(table.name) + " at " + std::to_string(row.time);
            QKDNVariant v = m.getValue(row.time);
            if (row.kind == Kind::Float) {
                expectFloat(v, row.value, where);
            } else {
                // Stored values come back in their own kind.
                const QKDNVariant* stored = nullptr;
                // Finds the expected type by value, so the keys of a table with Stored rows need
                // distinct values; with duplicates the last match would win. getFloat has to
                // convert here, since the keys may hold ints.
                for (const auto& key : table.keys) {
                    if (key.second.first.getFloat() == row.value) {
                        stored = &key.second.first;
                    }
                }
                ASSERT_NE(stored, nullptr) << where;
                EXPECT_EQ(v.type(), stored->type()) << where;
                EXPECT_EQ(v.getFloat(), row.value) << where;
            }
            QKDNVariant from;
            QKDNVariant to;
            // The returned ratio is already eased: the quadratic table expects 0.25 at time 500,
            // where the plain time fraction is 0.5.
            EXPECT_FLOAT_EQ(m.keyframeInterpolateRatio(row.time, from, to), row.ratio) << where;
            EXPECT_EQ(from.getFloat(), row.from) << where;
            EXPECT_EQ(to.getFloat(), row.to) << where;
        }
    }
}

TEST(QKKeyframeManager, QuadraticSegmentFollowsTheCurve) {
    QKKeyframeManagerImpl m(nullptr);
    // The segment starts at 2000 and not at 0, so the check fails unless the time is taken
    // relative to the earlier key and divided by the segment's length.
    m.addKeyframe(2000, QKDNVariant(2.0f), QKDNInterpolatorQuadraticEaseIn);
    m.addKeyframe(4000, QKDNVariant(12.0f), QKDNInterpolatorLinear);
    for (int i = 0; i < 10; i++) {
        // The times run from 2100 to 3900, inside the segment, and the 13 * (i % 3) shift makes
        // them uneven. For i = 1, t is 2287, r is 287 / 2000 = 0.1435 and the value is 2 + 10 *
        // 0.0206, about 2.206.
        long t = 2000 + 100 + 200 * i - 13 * (i % 3);
        double r = (t - 2000) / 2000.0;
        double expected = 2 + 10 * r * r;
        QKDNVariant v = m.getValue(t);
        ASSERT_TRUE(v.isFloat());
        EXPECT_NEAR(v.getFloat(), expected, 1e-5) << t;
        QKDNVariant from;
        QKDNVariant to;
        EXPECT_NEAR(m.keyframeInterpolateRatio(t, from, to), r * r, 1e-6) << t;
    }
}

TEST(QKKeyframeManager, SegmentEasingIsTheEarlierKeys) {
    QKKeyframeManagerImpl m(nullptr);
    m.addKeyframe(0, QKDNVariant(0.0f), QKDNInterpolatorLinear);
    m.addKeyframe(1000, QKDNVariant(10.0f), QKDNInterpolatorLinear);
    m.addKeyframe(2000, QKDNVariant(20.0f), QKDNInterpolatorLinear);
    std::vector<float> before;
    for (long t = 0; t <= 1000; t += 125) {
        // Samples the first segment before the edit, its end at 1000 included. The comparison
        // afterwards is exact, since the same keys and the same curve must give the same floats.
        before.push_back(m.getValue(t).getFloat());
    }
    ASSERT_TRUE(m.setKeyframeInterpolator(1000, QKDNInterpolatorCubicIn));
    size_t i = 0;
    for (long t = 0; t <= 1000; t += 125) {
        EXPECT_EQ(m.getValue(t).getFloat(), before[i++]) << t;
    }
    // The changed key eases the segment after it.
    EXPECT_FLOAT_EQ(m.getValue(1500).getFloat(), 10 + 10 * 0.125f);
}

TEST(QKKeyframeManager, ReplacingAtAnEqualTimeKeepsTheCount) {
    QKKeyframeManagerImpl m(nullptr);
    m.addKeyframe(0, QKDNVariant(1.0f), QKDNInterpolatorLinear);
    ASSERT_TRUE(m.addKeyframe(1000, QKDNVariant(2.0f), sPath()));
    EXPECT_EQ(m.keyframeSize(), 2u);
    // Adding at a time that already has a key replaces value and easing together. The new curve id
    // also drops the path the old key held, unlike setKeyframeInterpolator, which keeps it.
    ASSERT_TRUE(m.addKeyframe(1000, QKDNVariant(5.0f), QKDNInterpolatorCubicOut));
    EXPECT_EQ(m.keyframeSize(), 2u);
    // This is a local copy, so it has to be fetched again after a change to the manager.
    auto keys = m.keyframes();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1000].interpolator, QKDNInterpolatorCubicOut);
    EXPECT_EQ(keys[1000].value.getFloat(), 5.0f);
    EXPECT_TRUE(keys[1000].path.empty());
    // And back to a path.
    ASSERT_TRUE(m.addKeyframe(0, QKDNVariant(3.0f), sPath()));
    keys = m.keyframes();
    EXPECT_EQ(keys.size(), 2u);
    // The overload that takes a path sets this id itself and stores the path's points with the
    // key.
    EXPECT_EQ(keys[0].interpolator, QKDNInterpolatorSegmentPath);
    EXPECT_EQ(keys[0].path.points.size(), 2u);
    EXPECT_EQ(keys[0].value.getFloat(), 3.0f);
}

TEST(QKKeyframeManager, UnsupportedKindsBlendToNullBetweenTheEnds) {
    QKKeyframeManagerImpl m(nullptr);
    m.addKeyframe(0, QKDNVariant(1.0f), QKDNInterpolatorLinear);
    m.addKeyframe(1000, QKDNVariant(QKDNVec2(2, 3)), QKDNInterpolatorLinear);
    m.addKeyframe(2000, QKDNVariant(QKDNVec2(4, 7)), QKDNInterpolatorLinear);
    m.addKeyframe(3000, QKDNVariant(5.0f), QKDNInterpolatorLinear);
    // A float and a vector cannot be blended, so times inside such a segment give null. Time 1000
    // is among them although its key holds a plain vector, because an inner key is looked up as
    // the end of the segment before it, here float to vector.
    for (long t : {1L, 500L, 999L, 1000L, 2001L, 2999L}) {
        EXPECT_TRUE(m.getValue(t).isNull()) << t;
    }
    // Halfway between (2, 3) and (4, 7), each component is blended on its own, which gives (3, 5).
    QKDNVariant v = m.getValue(1500);
    ASSERT_TRUE(v.isVec2());
    EXPECT_FLOAT_EQ(v.getVec2().x, 3);
    EXPECT_FLOAT_EQ(v.getVec2().y, 5);
    // A vector key ending a vector segment comes back blended at 1.
    ASSERT_TRUE(m.getValue(2000).isVec2());
    EXPECT_FLOAT_EQ(m.getValue(2000).getVec2().y, 7);
    // The first and last keys, and the times outside them, skip the blend and return the stored
    // value, so a neighbour of another kind does not matter there.
    EXPECT_EQ(m.getValue(0).getFloat(), 1.0f);
    EXPECT_EQ(m.getValue(-50).getFloat(), 1.0f);
    EXPECT_EQ(m.getValue(3000).getFloat(), 5.0f);
    EXPECT_EQ(m.getValue(9000).getFloat(), 5.0f);
}

TEST(QKKeyframeManager, IdsWithoutACurveAreRefused) {
    QKKeyframeManagerImpl m(nullptr);
    ASSERT_TRUE(m.addKeyframe(0, QKDNVariant(1.0f), QKDNInterpolatorLinear));
    ASSERT_TRUE(m.addKeyframe(1000, QKDNVariant(2.0f), QKDNInterpolatorLinear));
    for (int id : {-1, 32, 33, 1000}) {
        auto type = static_cast<QKDNProgressInterpolatorType>(id);
        // A refused id must leave nothing behind: no key appears at 500, and the key at 0 keeps
        // its value 1 and its linear easing, although an accepted add at its time would replace
        // both.
        EXPECT_FALSE(m.addKeyframe(500, QKDNVariant(9.0f), type)) << id;
        EXPECT_FALSE(m.addKeyframe(0, QKDNVariant(9.0f), type)) << id;
        EXPECT_FALSE(m.setKeyframeInterpolator(0, type)) << id;
    }
    EXPECT_EQ(m.keyframeSize(), 2u);
    EXPECT_FALSE(m.hasKeyframe(500));
    auto keys = m.keyframes();
    EXPECT_EQ(keys[0].interpolator, QKDNInterpolatorLinear);
    EXPECT_EQ(keys[0].value.getFloat(), 1.0f);
    // Lookups still work.
    expectFloat(m.getValue(500), 1.5f, "500");
}

TEST(QKKeyframeManager, PathEasing) {
    QKKeyframeManagerImpl m(nullptr);
    m.addKeyframe(0, QKDNVariant(0.0f), sPath());
    m.addKeyframe(1000, QKDNVariant(10.0f), QKDNInterpolatorLinear);
    // An interpolator built from the same path gives the expected ratio without going through the
    // manager. It takes a fraction and not a time, so t is divided by the segment's length of
    // 1000.
    Orvanta::Core::PathValueInterpolator curve(QKUtilTools::ConvertQKPathToDnPath(sPath()));
    for (long t : {100L, 250L, 500L, 800L}) {
        expectFloat(m.getValue(t), 10 * curve.interpolate(t / 1000.0f), std::to_string(t));
    }
    // The S shape: slow, then steep.
    EXPECT_LT(m.getValue(250).getFloat(), 2.5f);
    EXPECT_GT(m.getValue(750).getFloat(), 7.5f);

    // Switching an existing key's curve: a path, then a fixed curve that
    // keeps the stored path.
    ASSERT_TRUE(m.setKeyframeInterpolator(1000, sPath()));
    auto keys = m.keyframes();
    EXPECT_EQ(keys[1000].interpolator, QKDNInterpolatorSegmentPath);
    ASSERT_TRUE(m.setKeyframeInterpolator(0, QKDNInterpolatorLinear));
    expectFloat(m.getValue(250), 2.5f, "linear again");
    keys = m.keyframes();
    EXPECT_EQ(keys[0].interpolator, QKDNInterpolatorLinear);
    EXPECT_EQ(keys[0].path.points.size(), 2u);
    // The segment path id is refused when passed without a path, even though key 0 still holds its
    // old one, and the easing stays linear.
    EXPECT_FALSE(m.setKeyframeInterpolator(0, QKDNInterpolatorSegmentPath));
    EXPECT_EQ(m.keyframes()[0].interpolator, QKDNInterpolatorLinear);
}

TEST(QKKeyframeManager, SettersAndRemoval) {
    QKKeyframeManagerImpl m(nullptr);
    m.addKeyframe(0, QKDNVariant(0.0f), QKDNInterpolatorLinear);
    m.addKeyframe(1000, QKDNVariant(10.0f), QKDNInterpolatorLinear);
    EXPECT_TRUE(m.setKeyframeData(1000, QKDNVariant(20.0f)));
    // Setter and removal need a key at the exact time. Nothing sits at 999, so the setter returns
    // false and the removal further down changes nothing.
    EXPECT_FALSE(m.setKeyframeData(999, QKDNVariant(20.0f)));
    // The new end value takes effect at once: 0 + 20 * 0.5 = 10.
    expectFloat(m.getValue(500), 10.0f, "500");
    EXPECT_TRUE(m.hasKeyframe(1000));
    m.removeKeyframe(999);
    EXPECT_EQ(m.keyframeSize(), 2u);
    m.removeKeyframe(1000);
    EXPECT_FALSE(m.hasKeyframe(1000));
    EXPECT_EQ(m.keyframeSize(), 1u);
    // With only the key at 0 left, time 500 lies past the last key and gets that key's value.
    EXPECT_EQ(m.getValue(500).getFloat(), 0.0f);
}

TEST(QKKeyframeManager, ClearReturnsTheEarliestValue) {
    QKKeyframeManagerImpl m(nullptr);
    m.addKeyframe(500, QKDNVariant(QKDNVec2(5, 6)), QKDNInterpolatorLinear);
    m.addKeyframe(-200, QKDNVariant(QKDNVec2(1, 2)), QKDNInterpolatorLinear);
    m.addKeyframe(100, QKDNVariant(QKDNVec2(3, 4)), sPath());
    // The keys went in out of time order, so the earliest is the one at -200, neither the first
    // nor the last added. Its value is handed back while the manager empties itself.
    QKDNVariant earliest = m.clearKeyframes();
    ASSERT_TRUE(earliest.isVec2());
    EXPECT_EQ(earliest.getVec2().x, 1);
    EXPECT_EQ(earliest.getVec2().y, 2);
    EXPECT_EQ(m.keyframeSize(), 0u);
    EXPECT_TRUE(m.getValue(0).isNull());
}

TEST(QKKeyframeManager, CopyIsDeep) {
    QKKeyframeManagerImpl source(nullptr);
    source.addKeyframe(0, QKDNVariant(0.0f), sPath());
    source.addKeyframe(1000, QKDNVariant(10.0f), QKDNInterpolatorBounceOut);
    source.addKeyframe(2000, QKDNVariant(20.0f), QKDNInterpolatorLinear);
    std::vector<float> expected;
    for (long t = -100; t <= 2100; t += 50) {
        // Both sampling loops have to walk the same times, since the expected values are read back
        // by position and not by time.
        expected.push_back(source.getValue(t).getFloat());
    }
    // The copy is made before the source changes. Keys shared with the source would show up below:
    // without key 0, times before 1000 would give 10, and Hold would freeze the second segment at
    // 10.
    auto copy = std::make_unique<QKKeyframeManagerImpl>(nullptr, &source);
    source.removeKeyframe(0);
    source.setKeyframeInterpolator(1000, QKDNInterpolatorHold);
    size_t i = 0;
    for (long t = -100; t <= 2100; t += 50) {
        EXPECT_EQ(copy->getValue(t).getFloat(), expected[i++]) << t;
    }
    auto keys = copy->keyframes();
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].interpolator, QKDNInterpolatorSegmentPath);
    EXPECT_EQ(keys[0].path.points.size(), 2u);
    EXPECT_EQ(keys[1000].interpolator, QKDNInterpolatorBounceOut);
    EXPECT_TRUE(keys[1000].path.empty());
    // A null source is accepted and gives an empty manager.
    QKKeyframeManagerImpl fromNull(nullptr, nullptr);
    EXPECT_EQ(fromNull.keyframeSize(), 0u);
}

TEST(QKKeyframeManager, TrackRewritesValuesInPlace) {
    QKKeyframeManagerImpl m(nullptr);
    m.addKeyframe(0, QKDNVariant(QKDNVec2(1, 2)), QKDNInterpolatorLinear);
    m.addKeyframe(1000, QKDNVariant(QKDNVec2(3, 4)), QKDNInterpolatorLinear);
    // The callback gets a reference to the stored value, so assigning to v changes the key itself.
    // Key 0 goes from (1, 2) to (2, 1) and key 1000 from (3, 4) to (6, 2).
    m.forEachValue([](QKDNVariant& v) {
        QKDNVec2 p = v.getVec2();
        v = QKDNVariant(QKDNVec2(p.x * 2, p.y * 0.5f));
    });
    auto keys = m.keyframes();
    EXPECT_EQ(keys[0].value.getVec2().x, 2);
    EXPECT_EQ(keys[1000].value.getVec2().y, 2);
}
