/*
 * Pins down how RenderSettings scales coordinates by a percentage and how it holds, copies and
 * drops its options and video metadata. The ratio stored by setResolutionRatio is what the
 * convertByResolutionRatio overloads work from, and at the default of 100 values come back as they
 * went in. Numbers, vectors and affines are returned as new values, while a shape is changed in
 * place and handed back. Copies are expected to own their metadata, so dropping an entry from one
 * object leaves the other alone.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Base/Affine.h"
#include "Base/Shape.h"
#include "Manager/RenderSettings.h"

using Orvanta::Core::Affine;
using Orvanta::Core::Rect;
using Orvanta::Core::RenderSettings;
using Orvanta::Core::Shape;
using Orvanta::Core::Vec2;
using Orvanta::Core::Vec2i;
using Orvanta::Core::VideoSourceMetadata;

TEST(RenderSettings, Defaults) {
    RenderSettings settings;
    EXPECT_FALSE(settings.timedTextAnimation());
    EXPECT_TRUE(settings.audioEnabled());
    EXPECT_FALSE(settings.sourceCacheEnabled());
    EXPECT_EQ(settings.sourceCacheSize(), 314572800LL);
    EXPECT_FALSE(settings.loopAsset());
    EXPECT_EQ(settings.resolutionRatio(), 100);
    EXPECT_TRUE(settings.videoSourceMetadata().empty());
}

// Fractions round down: 33 at 150 is 49.5 and gives 49, 303 at 33 is 99.99 and gives 99, and -3 at
// 50 is -1.5 and gives -2, not -1. The largest int must survive a ratio of 100, which a plain
// 32-bit value * 100 / 100 would overflow.
TEST(RenderSettings, IntegerConversionByRatio) {
    struct Case {
        int ratio;
        int value;
        int expected;
    };
    const Case cases[] = {
        {100, 1081, 1081}, {100, -7, -7},     {100, 2147483647, 2147483647},
        {50, 1081, 540},   {50, 3, 1},        {50, 1080, 540},
        {50, 0, 0},        {50, -3, -2},      {150, 101, 151},
        {150, 33, 49},     {150, 1080, 1620}, {150, 1, 1},
        {150, 3, 4},       {33, 300, 99},     {33, 303, 99},
    };
    for (const Case& c : cases) {
        RenderSettings settings;
        settings.setResolutionRatio(c.ratio);
        EXPECT_EQ(settings.convertByResolutionRatio(c.value), c.expected) << c.ratio << " % of " << c.value;
    }
}

// Floats and Vec2 keep their fractions, Vec2i does not. Its negative half goes towards zero: -5 at
// 150 is -7.5 and gives -7, whereas the plain int overload takes -1.5 down to -2.
TEST(RenderSettings, FloatAndVectorConversions) {
    RenderSettings settings;
    EXPECT_FLOAT_EQ(settings.convertByResolutionRatio(12.5f), 12.5f);
    EXPECT_EQ(settings.convertByResolutionRatio(Vec2(3, 5)), Vec2(3, 5));
    EXPECT_EQ(settings.convertByResolutionRatio(Vec2i(3, 5)), Vec2i(3, 5));
    settings.setResolutionRatio(50);
    EXPECT_FLOAT_EQ(settings.convertByResolutionRatio(12.5f), 6.25f);
    EXPECT_EQ(settings.convertByResolutionRatio(Vec2(3, 5)), Vec2(1.5f, 2.5f));
    EXPECT_EQ(settings.convertByResolutionRatio(Vec2i(3, 5)), Vec2i(1, 2));
    settings.setResolutionRatio(150);
    EXPECT_FLOAT_EQ(settings.convertByResolutionRatio(10.0f), 15.0f);
    EXPECT_EQ(settings.convertByResolutionRatio(Vec2(2, -4)), Vec2(3, -6));
    EXPECT_EQ(settings.convertByResolutionRatio(Vec2i(3, -5)), Vec2i(4, -7));
}

// The linear part a, b, c, d has no length unit, so a change of resolution must leave it alone.
// Only tx and ty are distances: at 33, 10 becomes 3.3 and -20 becomes -6.6.
TEST(RenderSettings, AffineConversionScalesOnlyTheTranslation) {
    struct Case {
        int ratio;
        float tx, ty;
    };
    const Case cases[] = {{100, 10, -20}, {50, 5, -10}, {150, 15, -30}, {33, 3.3f, -6.6f}};
    const Affine source(2, 0.5f, -0.25f, 3, 10, -20);
    for (const Case& c : cases) {
        RenderSettings settings;
        settings.setResolutionRatio(c.ratio);
        Affine converted = settings.convertByResolutionRatio(source);
        EXPECT_FLOAT_EQ(converted.a, 2) << c.ratio;
        EXPECT_FLOAT_EQ(converted.b, 0.5f) << c.ratio;
        EXPECT_FLOAT_EQ(converted.c, -0.25f) << c.ratio;
        EXPECT_FLOAT_EQ(converted.d, 3) << c.ratio;
        EXPECT_FLOAT_EQ(converted.tx, c.tx) << c.ratio;
        EXPECT_FLOAT_EQ(converted.ty, c.ty) << c.ratio;
    }
    EXPECT_FLOAT_EQ(source.tx, 10);
}

TEST(RenderSettings, ShapeConversionScalesInPlace) {
    struct Case {
        int ratio;
        Rect box;
    };
    const Case cases[] = {
        {100, Rect(10, 20, 30, 40)}, {150, Rect(15, 30, 45, 60)}, {50, Rect(5, 10, 15, 20)}};
    for (const Case& c : cases) {
        RenderSettings settings;
        settings.setResolutionRatio(c.ratio);
        // Each row needs a new rectangle, since the conversion alters the object itself and a
        // shared one would pile up the ratios. The unique_ptr stays the owner; the pointer that
        // comes back is the same object and must not be freed again.
        std::unique_ptr<Shape> shape(Shape::createRect(10, 20, 30, 40));
        EXPECT_EQ(settings.convertByResolutionRatio(shape.get()), shape.get());
        Rect box = shape->getBbox();
        EXPECT_FLOAT_EQ(box.x, c.box.x) << c.ratio;
        EXPECT_FLOAT_EQ(box.y, c.box.y) << c.ratio;
        EXPECT_FLOAT_EQ(box.width, c.box.width) << c.ratio;
        EXPECT_FLOAT_EQ(box.height, c.box.height) << c.ratio;
    }
    RenderSettings settings;
    settings.setResolutionRatio(50);
    // The cast names the Shape pointer overload. A null shape comes back as null, even at a ratio
    // that would scale.
    EXPECT_EQ(settings.convertByResolutionRatio(static_cast<Shape*>(nullptr)), nullptr);
}

// The mutex is reached without any RenderSettings being built here, so it has to exist by the time
// tests run. A successful try_lock must be paired with the unlock, or the next user of this static
// lock would wait forever.
TEST(RenderSettings, ForkLockerExistsFromLoad) {
    std::mutex* locker = RenderSettings::mForkLocker;
    ASSERT_NE(locker, nullptr);
    ASSERT_TRUE(locker->try_lock());
    locker->unlock();
    EXPECT_EQ(RenderSettings::mForkLocker, locker);
}

TEST(RenderSettings, CopyCarriesEveryFieldAndTheMetadataCache) {
    RenderSettings settings;
    // These values all differ from the defaults, so an option that the copy constructor dropped
    // would show up as its default below.
    settings.enableAudio(false);
    settings.enableSourceCache(true);
    settings.setSourceCacheSize(1024);
    settings.setLoopAsset(true);
    settings.setResolutionRatio(75);
    VideoSourceMetadata metadata;
    metadata.frameRate = 29.97;
    metadata.duration = 2.0;
    settings.addVideoSourceMetadata("/a.mp4", metadata);

    RenderSettings copy(settings);
    EXPECT_FALSE(copy.audioEnabled());
    EXPECT_TRUE(copy.sourceCacheEnabled());
    EXPECT_EQ(copy.sourceCacheSize(), 1024);
    EXPECT_TRUE(copy.loopAsset());
    EXPECT_EQ(copy.resolutionRatio(), 75);
    ASSERT_NE(copy.findMetadataByName("/a.mp4"), nullptr);
    EXPECT_DOUBLE_EQ(copy.findMetadataByName("/a.mp4")->frameRate, 29.97);
    // Different addresses for the same name show that the copy holds its own entry, not a pointer
    // into the source's cache.
    EXPECT_NE(copy.findMetadataByName("/a.mp4"), settings.findMetadataByName("/a.mp4"));

    copy.removeVideoSourceMetadata("/a.mp4");
    EXPECT_EQ(copy.findMetadataByName("/a.mp4"), nullptr);
    EXPECT_NE(settings.findMetadataByName("/a.mp4"), nullptr);
    settings.clearVideoSourceMetadata();
    EXPECT_TRUE(settings.videoSourceMetadata().empty());
}

TEST(VideoSourceMetadata, Defaults) {
    VideoSourceMetadata metadata;
    EXPECT_EQ(metadata.reserved, 0);
    EXPECT_EQ(metadata.colorFormat, Orvanta::Core::kColorFormatNone);
    EXPECT_FALSE(metadata.valid);
    EXPECT_FALSE(metadata.altValid);
    EXPECT_EQ(metadata.width, 0);
    EXPECT_EQ(metadata.height, 0);
    EXPECT_EQ(metadata.bitRate, 0);
    EXPECT_EQ(metadata.frameCount, 0);
    EXPECT_EQ(metadata.frameRate, 0.0);
    EXPECT_EQ(metadata.rotation, 0.0);
    EXPECT_EQ(metadata.duration, 0.0);
    // The one numeric default that is not zero: a ratio of 1 leaves the picture's proportions
    // unchanged.
    EXPECT_FLOAT_EQ(metadata.pixelAspectRatio, 1.0f);
}
