/*
 * Checks two plain value holders without a GL context: the string fields carried by a
 * QKDNNoneCopyable object, and the QKDNOptions that edit managers are built from. For the options
 * it fixes the defaults, the scaled size and what copying does. Each test builds its own objects,
 * so the tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QKDNNoneCopyable.h"
#include "QKDNOptions.h"

using namespace QKEdit;

TEST(QKUserFields, MapOperations) {
    QKDNNoneCopyable object;
    EXPECT_EQ(object.getField("absent"), "");
    // The lookup of "absent" just before must not have added an entry, as operator[] on a std::map
    // would.
    EXPECT_TRUE(object.fields().empty());
    object.setField("a", "1");
    object.setField("B", "2");
    object.setField("a", "3");
    ASSERT_EQ(object.fields().size(), 2u);
    EXPECT_EQ(object.getField("a"), "3");
    // Byte order: "B" (0x42) before "a" (0x61).
    std::vector<std::string> keys;
    for (const auto& entry : object.fields()) {
        keys.push_back(entry.first);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "a"}));
    object.removeField("missing");
    object.removeField("B");
    EXPECT_EQ(object.fields().size(), 1u);
    // The map is handed out by reference, so a write through it changes the object itself and
    // getField sees it.
    object.fields()["direct"] = "x";
    EXPECT_EQ(object.getField("direct"), "x");
    object.clearFields();
    EXPECT_TRUE(object.fields().empty());
}

TEST(QKOptions, Defaults) {
    QKDNOptions options(1280, 720);
    EXPECT_EQ(options.width(false), 1280);
    EXPECT_EQ(options.height(false), 720);
    EXPECT_EQ(options.fps(), 30);
    EXPECT_EQ(options.previewScale(), 100);
    EXPECT_TRUE(options.audioManagerEnabled());
    EXPECT_FALSE(options.sourceManagerEnabled());
    EXPECT_EQ(options.sourceManagerCacheSize(), 300);
    EXPECT_EQ(options.defaultFont(), "");
    EXPECT_EQ(QKDNOptions(10, 20, 25).fps(), 25);
    // Nothing is validated.
    QKDNOptions odd(-5, 0, -1);
    EXPECT_EQ(odd.width(false), -5);
    EXPECT_EQ(odd.fps(), -1);
}

// The scale is a percentage and the result drops its fraction: 1919 at 25 is 479.75 and gives 479,
// 7 at 75 is 5.25 and gives 5, and 3 at 1 falls to 0. Scales above 100 enlarge.
TEST(QKOptions, ScaledSize) {
    struct Row {
        int size;
        int scale;
        int scaled;
    } rows[] = {
        {1280, 100, 1280}, {1280, 50, 640}, {100, 33, 33}, {1081, 50, 540}, {1080, 50, 540},
        {7, 75, 5},        {1919, 25, 479}, {3, 1, 0},     {500, 200, 1000}, {0, 50, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.size << " at " << r.scale);
        QKDNOptions options(r.size, r.size);
        options.setPreviewScale(static_cast<QKDNPreviewScale>(r.scale));
        EXPECT_EQ(options.width(true), r.scaled);
        EXPECT_EQ(options.height(true), r.scaled);
        EXPECT_EQ(options.width(false), r.size);
    }
}

TEST(QKOptions, CopiesAreIndependent) {
    QKDNOptions a(640, 360, 24);
    a.setDefaultFontFile("/fonts/a.ttf");
    a.setEnableAudio(false);
    a.setEnableSourceManager(true);
    a.setSourceManagerCacheSize(64);
    a.setPreviewScale(QKDNPreviewScaleHalf);

    // Copy construction is checked by changing the copy and reading the source; assignment,
    // further down, by changing the source and reading the copy.
    QKDNOptions b(a);
    b.setSize(1, 2);
    b.setFps(60);
    b.setDefaultFontFile("/fonts/b.ttf");
    b.setEnableAudio(true);
    b.setSourceManagerCacheSize(1);
    EXPECT_EQ(a.width(false), 640);
    EXPECT_EQ(a.fps(), 24);
    EXPECT_EQ(a.defaultFont(), "/fonts/a.ttf");
    EXPECT_FALSE(a.audioManagerEnabled());
    EXPECT_EQ(a.sourceManagerCacheSize(), 64);

    QKDNOptions c(1, 1);
    c = a;
    a.setFps(10);
    EXPECT_EQ(c.fps(), 24);
    EXPECT_EQ(c.previewScale(), QKDNPreviewScaleHalf);
    EXPECT_TRUE(c.sourceManagerEnabled());
    // 640 at half scale: size and scale were both carried over by the assignment.
    EXPECT_EQ(c.width(true), 320);

    // Self-assignment has to keep the values; an operator that released its font string before
    // copying would lose it here.
    QKDNOptions& self = c;
    c = self;
    EXPECT_EQ(c.fps(), 24);
    EXPECT_EQ(c.defaultFont(), "/fonts/a.ttf");
}
