/*
 * Replays seek positions through the predictor and checks the mode and index it answers after each
 * one, then the step and threshold it derives from the frame rate and the size of its sample list.
 * The helper run() feeds one fresh predictor, alternating update() and predict(), so answer i
 * depends on positions 0 to i. Each test builds its own predictors, so no samples carry over from
 * one case to the next.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Edit/Model/QKTimeSeekPredictor.h"

using namespace QKEdit;
using Orvanta::Core::DnAssetTimeSeekPredictMode;

namespace {

struct Answer {
    int mode;
    int64_t index;
};

std::vector<Answer> run(float fps, const std::vector<int64_t>& positions) {
    QKTimeSeekPredictor predictor(fps);
    std::vector<Answer> answers;
    for (int64_t p : positions) {
        predictor.update(p);
        DnAssetTimeSeekPredictMode mode;
        int64_t index = -1;
        const DnAssetTimeSeekPredictMode returned = predictor.predict(mode, index);
        EXPECT_EQ(returned, mode);
        answers.push_back({mode, index});
    }
    return answers;
}

}  // namespace

TEST(QKSeekPredictor, Sequences) {
    // At 30 fps a jump from 0 to 600 expects 600 + 2 * 600 = 1800, and one from 1000 to 400
    // expects 400 - 2 * 600 = -800, so the index is not clamped at 0.
    struct Row {
        std::vector<int64_t> positions;
        std::vector<Answer> answers;
    } rows[] = {
        {{0, 33, 66, 99}, {{0, 33}, {0, 66}, {0, 99}, {0, 132}}},
        {{100, 99, 98}, {{0, 133}, {4, 97}, {1, 98}}},
        {{0, 1, 2, 3}, {{0, 33}, {1, 3}, {1, 3}, {1, 4}}},
        {{0, 600}, {{0, 33}, {2, 1800}}},
        {{10, 20, 5}, {{0, 43}, {1, 40}, {1, 40}}},
        // The backward step empties the list; 33 then stands alone with delta 0.
        {{99, 66, 33}, {{0, 132}, {3, 33}, {1, 33}}},
        {{1000, 400}, {{0, 1033}, {5, -800}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "from " << r.positions.front() << ", " << r.positions.size());
        std::vector<Answer> answers = run(30, r.positions);
        // The loop below indexes both lists by i, so a length mismatch has to stop the test here.
        ASSERT_EQ(answers.size(), r.answers.size());
        for (size_t i = 0; i < answers.size(); ++i) {
            EXPECT_EQ(answers[i].mode, r.answers[i].mode) << i;
            EXPECT_EQ(answers[i].index, r.answers[i].index) << i;
        }
    }
}

TEST(QKSeekPredictor, NoPositionAndRepeatedAnswers) {
    QKTimeSeekPredictor predictor(30);
    DnAssetTimeSeekPredictMode mode;
    int64_t index = -1;
    // With no position yet, predict() still writes both outputs: the -1 becomes 0.
    predictor.predict(mode, index);
    EXPECT_EQ(mode, 7);
    EXPECT_EQ(index, 0);

    predictor.update(0);
    predictor.update(10);
    predictor.predict(mode, index);
    DnAssetTimeSeekPredictMode again;
    int64_t againIndex = -1;
    // Asking again without an update in between must not change the answer.
    predictor.predict(again, againIndex);
    EXPECT_EQ(again, mode);
    EXPECT_EQ(againIndex, index);
}

TEST(QKSeekPredictor, StepsAndThresholds) {
    // The steps are 1000 / fps rounded to the nearest whole number, and the thresholds fit step *
    // fps / 2 rounded down: at 29.97 fps, 33 * 14.985 = 494.5 gives 494.
    struct Row {
        float fps;
        int64_t step;
        int64_t threshold;
    } rows[] = {{24, 42, 504}, {25, 40, 500}, {29.97f, 33, 494}, {30, 33, 495}, {60, 17, 510}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.fps);
        QKTimeSeekPredictor predictor(r.fps);
        EXPECT_EQ(predictor.frameDuration(), r.step);
        EXPECT_EQ(predictor.threshold(), r.threshold);
        // Moves of exactly the threshold are slow, one more fast.
        for (auto move : {std::make_pair(r.threshold, 1), std::make_pair(r.threshold + 1, 2),
                          std::make_pair(-r.threshold, 4), std::make_pair(-r.threshold - 1, 5)}) {
            std::vector<Answer> a = run(r.fps, {10000, 10000 + move.first});
            EXPECT_EQ(a.back().mode, move.second) << move.first;
        }
    }
    // A rate of 0 has no finite step; nothing is converted out of range.
    QKTimeSeekPredictor none(0);
    EXPECT_EQ(none.frameDuration(), 0);
}

TEST(QKSeekPredictor, SampleListIsBounded) {
    QKTimeSeekPredictor predictor(25);
    for (int i = 0; i < 100; ++i) {
        predictor.update(i * 40);
        DnAssetTimeSeekPredictMode mode;
        int64_t index;
        predictor.predict(mode, index);
        EXPECT_EQ(mode, 0);
        EXPECT_EQ(index, (i + 1) * 40);
        // Checked on every pass, so the bound holds during the run and not just at its end.
        EXPECT_LE(predictor.samples().size(), 26u);
    }
}
