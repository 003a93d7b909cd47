/*
 * Checks the memory layout of AudioBuffer and its cleared flag, which lets adding or copying skip
 * work when a side is known to be silent. The second test is one long sequence: each step relies
 * on the samples and the flag left by the step before, so its order matters.
 */
#include <gtest/gtest.h>

#include "Audio/AudioBuffer.h"
#include "Audio/AudioSource.h"

using Orvanta::Audio::AudioBuffer;
using Orvanta::Audio::AudioSourceChannelInfo;

TEST(AudioBuffer, AllocationRule) {
    struct Case {
        int channels, samples;
        size_t bytes;
    } cases[] = {
        // (c + 1) x 8 rounded to 16, c x (s rounded to 4) floats, 32 spare
        {2, 10, 32 + 2 * 12 * 4 + 32},
        {1, 4, 16 + 4 * 4 + 32},
        {3, 1, 32 + 3 * 4 * 4 + 32},
        {2, 0, 32 + 0 + 32},
    };
    for (const Case& c : cases) {
        AudioBuffer<float> buffer(c.channels, c.samples);
        EXPECT_EQ(buffer.getAllocationSize(), c.bytes) << c.channels << "x" << c.samples;
        // The extra pointer counted in c + 1 is a null that ends the channel list.
        EXPECT_EQ(buffer.getArrayOfReadPointers()[c.channels], nullptr);
    }
}

TEST(AudioBuffer, ClearFlagFollowsTheContents) {
    AudioBuffer<float> buffer(2, 8);
    buffer.getWritePointer(0)[3] = 1.0f;
    buffer.clear(0, 4);  // a region: not flagged
    EXPECT_FALSE(buffer.hasBeenCleared());
    EXPECT_EQ(buffer.getReadPointer(0)[3], 0.0f);
    buffer.getWritePointer(1)[7] = 2.0f;
    // The region covers the whole buffer, so this clear does set the flag, unlike the partial one
    // above.
    AudioSourceChannelInfo(&buffer, 0, 8).clearActiveBufferRegion();
    EXPECT_TRUE(buffer.hasBeenCleared());
    EXPECT_EQ(buffer.getReadPointer(1)[7], 0.0f);

    AudioBuffer<float> other(2, 8);
    other.getWritePointer(0)[0] = 5.0f;
    other.getWritePointer(1)[0] = 6.0f;
    buffer.addFrom(0, 0, other, 0, 0, 8);  // into a clear buffer: a copy
    EXPECT_FALSE(buffer.hasBeenCleared());
    // The flag is now off, so this call really adds: 5 + 5 = 10.
    buffer.addFrom(0, 0, other, 0, 0, 8);
    EXPECT_EQ(buffer.getReadPointer(0)[0], 10.0f);

    other.clear();
    buffer.addFrom(0, 0, other, 0, 0, 8);  // adding silence adds nothing
    EXPECT_EQ(buffer.getReadPointer(0)[0], 10.0f);
    buffer.copyFrom(0, 0, other, 0, 0, 8);  // copying silence clears
    EXPECT_EQ(buffer.getReadPointer(0)[0], 0.0f);

    // Resizing keeps samples only when asked.
    buffer.getWritePointer(1)[2] = 3.0f;
    buffer.setSize(2, 16, true);
    EXPECT_EQ(buffer.getReadPointer(1)[2], 3.0f);
    EXPECT_EQ(buffer.getReadPointer(1)[15], 0.0f);
    buffer.setSize(1, 4);
    EXPECT_EQ(buffer.getReadPointer(0)[2], 0.0f);

    // A buffer may refer to channels held elsewhere.
    float left[4] = {1, 2, 3, 4}, right[4] = {5, 6, 7, 8};
    float* channels[2] = {left, right};
    AudioBuffer<float> view(channels, 2, 4);
    view.applyGainRamp(1, 0, 4, 1.0f, 0.0f);
    // The gain falls by a quarter per sample, 1, 0.75, 0.5, 0.25, and the result lands in the
    // caller's own array: 6 * 0.75 = 4.5.
    EXPECT_FLOAT_EQ(right[1], 6.0f * 0.75f);
    view.clear(0, 4);
    EXPECT_EQ(left[3], 0.0f);
}
