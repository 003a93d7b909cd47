/*
 * Builds a small edit for each test and pulls its mixed sound as plain sample arrays, which rms
 * and risingCrossings then reduce to loudness and pitch. The edit is made after the base fixture's
 * SetUp and dropped before its TearDown, so it lives wholly inside the GL context. mInternal and
 * mAudio are borrowed from mEdit and dangle once it is reset.
 */
#include "EditAudioFixtures.h"

#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

namespace EditFixtures {

using namespace QKEdit;

void AudioEditTest::SetUp() {
    GLTestFixture::SetUp();
    mEdit = std::make_unique<QKDNEditManager>(QKDNOptions(64, 64, 30), true, 0, -1);
    mInternal = mEdit->internal();
    mAudio = mInternal->audioManager();
    ASSERT_NE(mAudio, nullptr);
}

void AudioEditTest::TearDown() {
    mEdit.reset();
    GLTestFixture::TearDown();
}

QKAudioTrackImpl* AudioEditTest::addTrack(const std::string& path, QKCompositeImpl* owner, double duration,
                                          bool audible) {
    QKCompositeImpl* composite = owner ? owner : mInternal;
    // 99 fails the check below unless createAudioTrack writes 0 over it.
    QKDN_ERROR_CODE error = 99;
    QKDNAudioTrack* made = composite->createAudioTrack(
        QKDNResource(QKDNResourceTypeAudioFile, path), duration, &error);
    EXPECT_EQ(error, 0) << path;
    auto* track = dynamic_cast<QKAudioTrackImpl*>(made);
    EXPECT_NE(track, nullptr) << path;
    if (track && audible) {
        track->addToGroup("group");
    }
    return track;
}

std::vector<std::vector<float>> AudioEditTest::pull(double seconds, size_t block) {
    std::vector<std::vector<float>> mix(2);
    // 0.5 s is 22050 samples: 22 blocks of 1024 give 22528, and the surplus 478 are cut off at the
    // end, so a later pull starts after them.
    const size_t total = static_cast<size_t>(std::llround(seconds * 44100.0));
    while (mix[0].size() < total) {
        std::vector<float*> arrays = mAudio->getNextBlock(block);
        EXPECT_EQ(arrays.size(), 2u);
        for (size_t c = 0; c < arrays.size(); ++c) {
            if (c < mix.size()) {
                mix[c].insert(mix[c].end(), arrays[c], arrays[c] + block);
            }
            // The caller owns the returned arrays, so those of unexpected extra channels are freed
            // too.
            std::free(arrays[c]);
        }
        // With no arrays mix[0] would never grow and the loop would not end.
        if (arrays.size() != 2) {
            break;
        }
    }
    for (auto& channel : mix) {
        if (channel.size() > total) {
            channel.resize(total);
        }
    }
    return mix;
}

double rms(const std::vector<float>& data, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to && i < data.size(); ++i) {
        sum += static_cast<double>(data[i]) * data[i];
    }
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

int risingCrossings(const std::vector<float>& data, size_t from, size_t to) {
    int crossings = 0;
    // A sample of exactly 0 counts as risen, so -1, 0, 1 is one crossing.
    for (size_t i = from + 1; i < to && i < data.size(); ++i) {
        if (data[i - 1] < 0 && data[i] >= 0) {
            ++crossings;
        }
    }
    return crossings;
}

}  // namespace EditFixtures
