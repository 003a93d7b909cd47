/*
 * Draws stickers on synthetic 468-point faces and measures where they land, how they blend and
 * when they show. A test writes PNG files into the scene's assets folder, builds a JSON block with
 * item and effectJson, loads it through createSticker and reads the drawn pixels back. Since the
 * images are read on loading, the files have to be written before the effect is created. Stickers
 * in pure blue or red stand out from the smooth background, so blob can find them by colour and
 * compare their centroid and area with positions worked out from the landmarks. Other tests look
 * at the parsed items directly, without drawing.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderEffectManager.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "Effects/Face/FaceSticker.h"
#include "FaceTestUtil.h"
#include "GL/GLShader.h"
#include "Log/corelog.h"
#include "support/BlendReference.h"
#include "support/GLTestFixture.h"

using namespace Orvanta::Core;
using FaceTest::FaceScene;
using TestUtil::FaceLandmarkHost;

namespace {

class FaceStickerTest : public TestUtil::GLTestFixture {};

const int kSize = 128;

using Rgba8 = std::array<int, 4>;

// Writes a sticker image of one colour, with an optional top-left quarter
// of another, into the template's assets folder.
void writeSticker(FaceScene& face, const std::string& name, int w, int h, const Rgba8& colour,
                  const Rgba8* corner = nullptr) {
    // Rows are filled from the top of the image, so the corner colour covers x below w / 2 and y
    // below h / 2: on a 40 x 20 image that is the first 20 columns of the first 10 rows.
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Rgba8& c = corner && x < w / 2 && y < h / 2 ? *corner : colour;
            for (int k = 0; k < 4; ++k) {
                rgba[(static_cast<size_t>(y) * w + x) * 4 + k] = static_cast<uint8_t>(c[k]);
            }
        }
    }
    // After the first sticker of a scene the folder exists and mkdir fails; that is expected, so
    // its result is not looked at.
    mkdir((face.scene().folder() + "/assets").c_str(), 0755);
    TestUtil::writePng(face.scene().folder() + "/assets/" + name, w, h, rgba);
}

// The fields given come first: the first of repeated keys holds.
std::string item(const std::string& fields) {
    // The given fields must not be empty, or the object would start with a comma and would not
    // parse.
    return "{" + fields + ", \"position\": 1, \"name\": \"assets/s.png\", \"width\": 20, \"height\": 10}";
}

std::string effectJson(const std::vector<std::string>& items) {
    std::string s = "{\"name\": \"DN_Face_Sticker\", \"items\": [";
    for (size_t i = 0; i < items.size(); ++i) {
        s += (i ? ", " : "") + items[i];
    }
    return s + "]}";
}

// A sticker effect of the face layer loaded from the block.
std::unique_ptr<RenderEffect> createSticker(FaceScene& face, const std::string& json) {
    // Creation goes through the manager by name, so the registration is exercised as well. On
    // failure nothing is loaded and the null pointer goes back to the caller.
    std::unique_ptr<RenderEffect> effect(RenderEffectManager::createEffect("DN_Face_Sticker", face.layer()));
    if (effect) {
        face.scene().load(effect.get(), json);
    }
    return effect;
}

// The column range starts inverted, with the minimum huge and the maximum at -1, so the first
// pixel found sets both ends.
struct Blob {
    int count = 0;
    double x = 0;
    double y = 0;
    int minX = 1 << 30;
    int maxX = -1;
};

// Pixels of a colour class: their number, centroid (pixel centres) and
// column range.
template <typename Test>
Blob blob(const std::vector<uint8_t>& image, int size, Test test) {
    // The image must be square, as size serves for both axes. Sums are gathered first and turned
    // into a mean at the end.
    Blob b;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            if (test(FaceTest::pixel(image, size, x, y))) {
                ++b.count;
                b.x += x + 0.5;
                b.y += y + 0.5;
                b.minX = std::min(b.minX, x);
                b.maxX = std::max(b.maxX, x);
            }
        }
    }
    // With no matching pixel the centroid stays at (0, 0) rather than becoming a division by zero;
    // callers that need a sticker to be there check the count.
    if (b.count > 0) {
        b.x /= b.count;
        b.y /= b.count;
    }
    return b;
}

// Only nearly full blue with almost no red or green passes, so the blended rim of a sticker is
// left out. This makes a measured area slightly small, which the tolerances of the callers allow
// for.
bool pureBlue(const TestUtil::Rgba& p) {
    return p[2] > 235 && p[0] < 25 && p[1] < 25;
}

bool pureRed(const TestUtil::Rgba& p) {
    return p[0] > 235 && p[1] < 25 && p[2] < 25;
}

glm::dvec2 pointOf(const std::vector<double>& face, int i) {
    return {face[2 * i], face[2 * i + 1]};
}

}  // namespace

TEST_F(FaceStickerTest, TheStageWithTheSevenModesLinks) {
    // The fragment source comes first and the vertex source second. The returned program belongs
    // to the test, which deletes it at the end.
    GLShader* program =
        EffectQuad::newShader(FaceSticker::createFragmentShader(), FaceSticker::kVertexShader);
    program->useProgram();
    EXPECT_NE(program->program(), 0u);
    for (const char* name : {"BlendNormal", "BlendLighten", "BlendMultiply", "BlendSoftLight",
                             "BlendHardLight", "BlendScreen", "BlendAdd"}) {
        // The search includes the return type and the opening bracket, so it finds the definition
        // of a function and not a mere call. A mode that was neither defined nor called would
        // still link, which is why linking alone is not enough.
        EXPECT_NE(FaceSticker::createFragmentShader().find(std::string("vec3 ") + name + "("),
                  std::string::npos)
            << name;
    }
    delete program;
}

TEST_F(FaceStickerTest, KindOneSitsOnTheNoseTipScaledByTheTempleDistance) {
    FaceScene face(kSize);
    face.setPicture(FaceTest::smoothPicture(kSize, kSize));
    const std::vector<double> points = FaceLandmarkHost::face468(FaceTest::centred(kSize));
    face.setFaces({points});
    writeSticker(face, "s.png", 20, 10, {0, 0, 255, 255});
    // The start and end index given here have no effect: kind 1 replaces them with 127 and 356,
    // the pair measured below. Had 1 and 2 been used, the width would not match.
    std::unique_ptr<RenderEffect> effect =
        createSticker(face, effectJson({item("\"baseScale\": 0.5, \"startIndex\": 1, \"endIndex\": 2")}));
    ASSERT_NE(effect, nullptr);
    const Blob b = blob(face.draw(effect.get()), kSize, pureBlue);
    const glm::dvec2 tip = pointOf(points, 4);
    const double width = glm::distance(pointOf(points, 127), pointOf(points, 356)) * 0.5;
    EXPECT_NEAR(b.x, tip.x, 1);
    EXPECT_NEAR(b.y, tip.y, 1);
    EXPECT_NEAR(b.maxX - b.minX + 1, width, 1);
    // The image is twice as wide as high, so a sticker of width w covers w * w / 2 pixels. At a
    // width of 30 that is 450, with 60 allowed for the pixels along the rim.
    EXPECT_NEAR(b.count, width * width / 2, width * 2);
}

TEST_F(FaceStickerTest, ATurnedFaceTurnsTheSticker) {
    struct Case {
        const char* name;
        double degrees;
        int kind;
        double offsetY;
    };
    // The cases cover both directions of turn, an offset that has to turn with the face, and a
    // second kind whose anchor and scale come from other points.
    const Case cases[] = {
        {"upright", 0, 1, 0},
        {"turned 30", 30, 1, 0},
        {"turned -30, offset", -30, 1, -60},
        {"turned 30, left eye", 30, 3, 0},
    };
    // The red quarter shows which way round the sticker lies; one plain colour would look the same
    // after a half turn.
    const Rgba8 red{255, 0, 0, 255};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaceScene face(kSize);
        face.setPicture(FaceTest::smoothPicture(kSize, kSize));
        const std::vector<double> points = FaceLandmarkHost::face468(FaceTest::centred(kSize, c.degrees));
        face.setFaces({points});
        writeSticker(face, "s.png", 40, 20, {0, 0, 255, 255}, &red);
        // These fields come before the defaults of item and so replace its position, width and
        // height. The eye case uses a larger base scale because the distance it multiplies is only
        // the span of one eye.
        const std::string fields =
            "\"position\": " + std::to_string(c.kind) +
            ", \"width\": 40, \"height\": 20, \"baseScale\": " + (c.kind == 3 ? "3" : "0.8") +
            ", \"offsetY\": " + std::to_string(c.offsetY);
        std::unique_ptr<RenderEffect> effect = createSticker(face, effectJson({item(fields)}));
        const std::vector<uint8_t> out = face.draw(effect.get());

        // The placement: the sticker square scaled to its size, turned,
        // corrected for the aspect of the drawing and moved to its anchor.
        const double W = kSize;
        const double H = kSize;
        const double a = glm::radians(c.degrees);
        glm::dvec2 anchor;
        double d;
        if (c.kind == 3) {
            anchor = {(points[2 * 33] + points[2 * 133]) / 2,
                      (points[2 * 145 + 1] + points[2 * 159 + 1]) / 2};
            d = glm::distance(pointOf(points, 33), pointOf(points, 133));
        } else {
            anchor = pointOf(points, 4);
            d = glm::distance(pointOf(points, 127), pointOf(points, 356));
        }
        // The square runs from -1 to 1, so a scale of s covers s * W pixels. With d = 50, a base
        // scale of 0.8 and W = 128, s is 0.3125 and the sticker is 40 pixels wide.
        const double s = d / W * (c.kind == 3 ? 3 : 0.8);
        // The offset turns with the face (counter-clockwise on screen, y down).
        const glm::dvec2 offset(0, s * c.offsetY);
        // With s = 0.3125 and offsetY = -60 the offset is 18.75 pixels upwards. For a turn of -30
        // degrees it becomes about 9.4 to the right and 16.2 up, so the sticker stays above the
        // anchor as seen from the face.
        const glm::dvec2 p = anchor + glm::dvec2(offset.x * std::cos(a) + offset.y * std::sin(a),
                                                 -offset.x * std::sin(a) + offset.y * std::cos(a));
        // Each glm call multiplies on the right, so a corner of the square meets these steps in
        // reverse: size, turn, aspect, then move. Turning before the aspect correction keeps the
        // sticker from being skewed when W and H differ; here they are equal and that factor is 1.
        glm::dmat4 m(1.0);
        m = glm::translate(m, glm::dvec3(2 * (p.x - W / 2) / W, -2 * (p.y - H / 2) / H, 0));
        m = glm::scale(m, glm::dvec3(1, W / H, 1));
        m = glm::rotate(m, a, glm::dvec3(0, 0, 1));
        m = glm::scale(m, glm::dvec3(s, s * 20 / 40, 1));
        // Clip space has y pointing up and the picture has it pointing down, hence 1 - q.y for the
        // row.
        auto toPixels = [&](double x, double y) {
            const glm::dvec4 q = m * glm::dvec4(x, y, 0, 1);
            return glm::dvec2((q.x + 1) / 2 * W, (1 - q.y) / 2 * H);
        };
        // The marked quarter is the image's top-left one.
        const glm::dvec2 corner = toPixels(-0.5, 0.5);
        const glm::dvec2 centre = toPixels(0, 0);
        const Blob marked = blob(out, kSize, pureRed);
        const Blob rest = blob(out, kSize, pureBlue);
        ASSERT_GT(marked.count, 20);
        EXPECT_NEAR(marked.x, corner.x, 1);
        EXPECT_NEAR(marked.y, corner.y, 1);
        // Neither colour alone is centred on the sticker, as red fills one quarter and blue the
        // other three. Weighting both centroids by their pixel counts gives the centre of the
        // whole.
        const double allX = (marked.x * marked.count + rest.x * rest.count) / (marked.count + rest.count);
        const double allY = (marked.y * marked.count + rest.y * rest.count) / (marked.count + rest.count);
        EXPECT_NEAR(allX, centre.x, 1);
        EXPECT_NEAR(allY, centre.y, 1);
    }
}

TEST_F(FaceStickerTest, BlendModesFollowTheBlendFormulas) {
    // Seven supported modes and, last, 7, which is not one of them.
    const int modes[] = {0, 1, 3, 5, 10, 12, 13, 7};
    // Backdrop and sticker are both partly transparent, so the alpha handling is tested along with
    // the colour formula; with opaque colours a mistake in it could go unseen.
    const std::vector<uint8_t> flat = TestUtil::solidPixels(kSize, kSize, {153, 77, 204, 179});
    for (int mode : modes) {
        SCOPED_TRACE(mode);
        FaceScene face(kSize);
        face.setPicture(flat);
        face.setFaces({FaceLandmarkHost::face468(FaceTest::centred(kSize))});
        writeSticker(face, "s.png", 20, 20, {51, 179, 102, 204});
        std::unique_ptr<RenderEffect> effect = createSticker(
            face,
            effectJson({item("\"height\": 20, \"baseScale\": 0.5, \"blend\": " + std::to_string(mode))}));
        const std::vector<uint8_t> out = face.draw(effect.get());
        // A mode outside the seven blends as normal.
        const int used = mode == 7 ? 0 : mode;
        const BlendReference::Rgba backdropBytes{153 / 255.0, 77 / 255.0, 204 / 255.0, 179 / 255.0};
        const BlendReference::Rgba sourceBytes{51 / 255.0, 179 / 255.0, 102 / 255.0, 204 / 255.0};
        const BlendReference::Rgba want = BlendReference::composite(used, backdropBytes, sourceBytes);
        // The middle of the picture lies under the sticker, which kind 1 places on the nose tip of
        // a centred face. The pixel at (2, 2) is far from it and has to keep the backdrop.
        const TestUtil::Rgba got = FaceTest::pixel(out, kSize, kSize / 2, kSize / 2);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(got[k], want[k] * 255, 2) << k;
        }
        const TestUtil::Rgba outside = FaceTest::pixel(out, kSize, 2, 2);
        EXPECT_TRUE(TestUtil::near(outside, {153, 77, 204, 179}, 1));
    }
}

TEST_F(FaceStickerTest, NamesStayInsideTheTemplateFolder) {
    FaceScene face(32);
    // Three ways out of the folder: a leading parent step, an absolute path, and a path that
    // enters assets first and then climbs two levels.
    for (const char* name : {"../s.png", "/tmp/s.png", "assets/../../s.png"}) {
        const std::string json = "{\"items\": [{\"position\": 1, \"width\": 2, \"height\": 2, \"name\": \"" +
                                 std::string(name) + "\"}]}";
        const std::vector<std::string> errors = EffectsTest::errorsOf([&] {
            FaceSticker effect(face.layer());
            face.scene().load(&effect, json);
        });
        ASSERT_EQ(errors.size(), 1u) << name;
        EXPECT_NE(errors[0].find("leaves the template folder"), std::string::npos) << errors[0];
        // Loaded a second time because the effect inside the capture is gone by now. The item
        // stays in the list but is marked as not loaded, unlike the items of the next test, which
        // are dropped.
        FaceSticker effect(face.layer());
        face.scene().load(&effect, json);
        ASSERT_EQ(effect.stickers().size(), 1u);
        EXPECT_FALSE(effect.stickers()[0]->loaded);
    }
}

TEST_F(FaceStickerTest, ItemsThatCannotBePlacedAreSkipped) {
    FaceScene face(32);
    // Each item has one fault: no width, no frames, kind 0 without a centre list, a kind out of
    // range, and a centre index of 468 where the last point of a face is 467.
    const char* items[] = {
        "{\"position\": 1, \"width\": 0, \"height\": 2, \"name\": \"a.png\"}",
        "{\"position\": 1, \"width\": 2, \"height\": 2, \"frames\": 0, \"name\": \"a.png\"}",
        "{\"position\": 0, \"width\": 2, \"height\": 2, \"name\": \"a.png\"}",
        "{\"position\": 9, \"width\": 2, \"height\": 2, \"name\": \"a.png\"}",
        "{\"position\": 0, \"width\": 2, \"height\": 2, \"centerIndexList\": [4, 468], \"name\": \"a.png\"}",
    };
    for (const char* it : items) {
        const std::string json = std::string("{\"items\": [") + it + "]}";
        EXPECT_EQ(EffectsTest::errorsOf([&] {
                      FaceSticker effect(face.layer());
                      face.scene().load(&effect, json);
                  }).size(),
                  1u)
            << it;
        FaceSticker effect(face.layer());
        face.scene().load(&effect, json);
        EXPECT_TRUE(effect.stickers().empty()) << it;
    }
    // A kind 0 item with its own centre list is kept.
    FaceSticker effect(face.layer());
    // The bare number 3 is not an object and is passed over without stopping the items after it.
    // The second entry has no height and no name and is still kept.
    face.scene().load(&effect,
                      "{\"items\": [3, {\"position\": 0, \"width\": 2, \"centerIndexList\": [4, 5]}]}");
    ASSERT_EQ(effect.stickers().size(), 1u);
    EXPECT_EQ(effect.stickers()[0]->centerIndexs, std::vector<int>({4, 5}));
}

TEST_F(FaceStickerTest, KindsGiveTheirAnchorsAndScalePairs) {
    struct Case {
        int kind;
        std::vector<int> centre;
        int start;
        int end;
    };
    // Kinds 2 and 5 leave the scale pair alone, so the 7 and 8 set below come back; the other
    // kinds overwrite it with their own.
    const Case cases[] = {
        {1, {4}, 127, 356},        {2, {9}, 7, 8},    {3, {33, 133}, 33, 133},
        {4, {362, 263}, 362, 263}, {5, {4, 6}, 7, 8}, {6, {13}, 57, 287},
    };
    for (const Case& c : cases) {
        FaceSticker::FaceStickerInfo info;
        info.position = c.kind;
        info.startIndex = 7;
        info.endIndex = 8;
        FaceSticker::calculateCenterIndexs(&info);
        EXPECT_EQ(info.centerIndexs, c.centre) << c.kind;
        EXPECT_EQ(info.startIndex, c.start) << c.kind;
        EXPECT_EQ(info.endIndex, c.end) << c.kind;
    }
    // A centre list that is already filled wins over the kind, here {1} instead of the pair 33 and
    // 133.
    FaceSticker::FaceStickerInfo listed;
    listed.position = 3;
    listed.centerIndexs = {1};
    FaceSticker::calculateCenterIndexs(&listed);
    EXPECT_EQ(listed.centerIndexs, std::vector<int>({1}));
}

TEST_F(FaceStickerTest, SequencesAdvanceOneImageAFrameFromMemory) {
    const Rgba8 colours[5] = {
        {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}, {0, 255, 255, 255}};
    FaceScene face(kSize);
    face.setPicture(FaceTest::smoothPicture(kSize, kSize));
    face.setFaces({FaceLandmarkHost::face468(FaceTest::centred(kSize))});
    for (int i = 0; i < 5; ++i) {
        // The item names assets/eye.png with five frames, and the images are found as eye0.png to
        // eye4.png: the index goes in before the extension.
        writeSticker(face, "eye" + std::to_string(i) + ".png", 8, 8, colours[i]);
    }
    writeSticker(face, "s.png", 8, 8, {255, 255, 255, 255});
    // A plain sticker on the mouth drawn first, then the sequence.
    std::unique_ptr<RenderEffect> effect = createSticker(
        face,
        effectJson(
            {item("\"position\": 6, \"width\": 8, \"height\": 8, \"baseScale\": 0.5"),
             item(
                 "\"name\": \"assets/eye.png\", \"width\": 8, \"height\": 8, \"frames\": 5, \"duration\": 0, "
                 "\"baseScale\": 0.3")}));
    // With the sequence files gone before the first draw, the frames can come only from what was
    // kept in memory on loading.
    for (int i = 0; i < 5; ++i) {
        std::remove((face.scene().folder() + "/assets/eye" + std::to_string(i) + ".png").c_str());
    }
    // Seven frames run past the end of the five images, so frames 5 and 6 must show the first and
    // second colour again.
    for (int frame = 0; frame < 7; ++frame) {
        const std::vector<uint8_t> out = face.draw(effect.get(), frame);
        const TestUtil::Rgba got = FaceTest::pixel(out, kSize, kSize / 2, kSize / 2);
        const Rgba8& want = colours[frame % 5];
        EXPECT_TRUE(TestUtil::near(got, want, 1))
            << frame << ": " << got[0] << " " << got[1] << " " << got[2];
    }
}

TEST_F(FaceStickerTest, DurationLimitsHowLongAStickerShows) {
    struct Case {
        const char* fields;
        int shownFrames;
    };
    // A missing duration and a duration of 0 both mean no limit within the ten frames. The last
    // frame shown is the one equal to the duration, so 3 gives the four frames 0 to 3.
    const Case cases[] = {
        {"\"baseScale\": 0.5", 10},
        {"\"baseScale\": 0.5, \"duration\": 0", 10},
        {"\"baseScale\": 0.5, \"duration\": 3", 4},
    };
    for (const Case& c : cases) {
        FaceScene face(kSize);
        face.setPicture(FaceTest::smoothPicture(kSize, kSize));
        face.setFaces({FaceLandmarkHost::face468(FaceTest::centred(kSize))});
        writeSticker(face, "s.png", 20, 10, {0, 0, 255, 255});
        std::unique_ptr<RenderEffect> effect = createSticker(face, effectJson({item(c.fields)}));
        int shown = 0;
        for (int frame = 0; frame < 10; ++frame) {
            const std::vector<uint8_t> out = face.draw(effect.get(), frame);
            // The same frame drawn again shows the same.
            const std::vector<uint8_t> again = face.draw(effect.get(), frame);
            // Drawing twice shows that the limit follows the frame and not the number of draws. If
            // draws were counted, a duration of 3 would be used up after frame 1.
            EXPECT_EQ(TestUtil::maxDifference(out, again), 0) << c.fields << frame;
            const bool on = pureBlue(FaceTest::pixel(out, kSize, kSize / 2, kSize / 2));
            EXPECT_EQ(on, frame < c.shownFrames) << c.fields << frame;
            shown += on ? 1 : 0;
        }
        EXPECT_EQ(shown, c.shownFrames) << c.fields;
    }
}

TEST_F(FaceStickerTest, WritesNothingToStandardOutput) {
    FaceScene face(kSize);
    face.setPicture(FaceTest::smoothPicture(kSize, kSize));
    face.setFaces({FaceLandmarkHost::face468(FaceTest::centred(kSize))});
    writeSticker(face, "s.png", 20, 10, {0, 0, 255, 255});
    writeSticker(face, "q0.png", 20, 10, {0, 255, 0, 255});
    writeSticker(face, "q1.png", 20, 10, {0, 255, 0, 255});
    // One still image and one sequence, so that both ways of loading and drawing run while the
    // output is captured.
    const std::string json =
        effectJson({item("\"baseScale\": 0.5"), item("\"name\": \"assets/q.png\", \"frames\": 2")});

    // Trace lines are debug log lines: with the threshold at warnings the
    // output stays empty.
    const int level = Orvanta::Core::Log::LOGGER_LOG_LEVEL;
    setLoggerLevel(4);
    TestUtil::TempDir dir("orvanta-sticker-out");
    const std::string captured = dir.file("stdout");
    // Text already buffered must leave before descriptor 1 is redirected, or it would end up in
    // the captured file and be blamed on the effect.
    fflush(stdout);
    // Keeps a second handle on the real output; the redirect below replaces descriptor 1 itself.
    const int saved = dup(1);
    const int file = open(captured.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, 1);
    close(file);
    {
        // The inner block ends the effect's life while the output is still redirected, so anything
        // printed by its destructor is caught too.
        FaceSticker effect(face.layer());
        face.scene().load(&effect, json);
        for (int frame = 0; frame < 3; ++frame) {
            face.draw(&effect, frame);
        }
    }
    // Flushed before descriptor 1 is put back, so that text still in the buffer reaches the file
    // and the check below can see it.
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    setLoggerLevel(level);
    EXPECT_EQ(TestUtil::readFile(captured), "");
}

TEST_F(FaceStickerTest, WithoutFacesCopiesTheLayer) {
    FaceScene face(64, 100, false);
    const std::vector<uint8_t> picture = FaceTest::smoothPicture(64, 64);
    face.setPicture(picture);
    // The image exists and the item is valid, so the picture stays as it was for want of a face
    // and not for want of a sticker.
    writeSticker(face, "s.png", 20, 10, {0, 0, 255, 255});
    std::unique_ptr<RenderEffect> effect = createSticker(face, effectJson({item("\"baseScale\": 0.5")}));
    EXPECT_LE(TestUtil::maxDifference(face.draw(effect.get()), picture), 1);
}

TEST_F(FaceStickerTest, CloneAndHalfResolutionDrawTheSamePicture) {
    const std::vector<uint8_t> picture = FaceTest::smoothPicture(kSize, kSize);
    const std::string json =
        effectJson({item("\"baseScale\": 0.6, \"blend\": 3"),
                    item("\"position\": 3, \"baseScale\": 2, \"name\": \"assets/t.png\"")});
    // Lives outside the block because the half-size drawing at the end is compared with it.
    std::vector<uint8_t> full;
    {
        FaceScene face(kSize);
        face.setPicture(picture);
        face.setFaces({FaceLandmarkHost::face468(FaceTest::centred(kSize, 20))});
        writeSticker(face, "s.png", 20, 10, {110, 150, 120, 255});
        writeSticker(face, "t.png", 20, 10, {200, 180, 90, 160});
        std::unique_ptr<RenderEffect> effect = createSticker(face, json);
        full = face.draw(effect.get());
        // Makes sure the stickers really show; otherwise the clone and the half-size comparison
        // could agree on a bare picture.
        EXPECT_GT(TestUtil::maxDifference(full, picture), 50);
        std::unique_ptr<RenderEffect> clone(RenderEffectManager::cloneEffect(effect.get(), face.layer()));
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->matchName(), "DN_Face_Sticker");
        // The clone is never given the JSON, so its items and images must come from the effect it
        // was made from. No difference at all is allowed.
        EXPECT_LE(TestUtil::maxDifference(face.draw(clone.get()), full), 0);
    }
    // The same scene at half resolution, against a 2 x 2 box reduction.
    const int half = kSize / 2;
    auto reduce = [&](const std::vector<uint8_t>& in) {
        std::vector<uint8_t> out(static_cast<size_t>(half) * half * 4);
        for (int y = 0; y < half; ++y) {
            for (int x = 0; x < half; ++x) {
                for (int k = 0; k < 4; ++k) {
                    int sum = 0;
                    for (int d = 0; d < 4; ++d) {
                        // d walks the 2 x 2 block: d / 2 picks the row and d % 2 the column.
                        // Adding 2 before dividing by 4 rounds to the nearest value, so 10, 11,
                        // 11, 11 gives 11 where plain division would give 10.
                        sum += in[(static_cast<size_t>(2 * y + d / 2) * kSize + 2 * x + d % 2) * 4 + k];
                    }
                    out[(static_cast<size_t>(y) * half + x) * 4 + k] = static_cast<uint8_t>((sum + 2) / 4);
                }
            }
        }
        return out;
    };
    FaceScene face(kSize, 50);
    face.setPicture(reduce(picture), true, half);
    // The landmarks stay in coordinates of the full 128-pixel layer, although the picture and the
    // output are only 64 wide; the effect has to scale them itself.
    face.setFaces({FaceLandmarkHost::face468(FaceTest::centred(kSize, 20))});
    writeSticker(face, "s.png", 20, 10, {110, 150, 120, 255});
    writeSticker(face, "t.png", 20, 10, {200, 180, 90, 160});
    std::unique_ptr<RenderEffect> effect = createSticker(face, json);
    const std::vector<uint8_t> small = face.draw(effect.get());
    // The comparison reads half x half pixels from the drawing, so a wrong size has to stop the
    // test first.
    ASSERT_EQ(face.outputWidth(), half);
    // An average measure is used because the edges of a sticker drawn at half size cannot match a
    // reduced full-size drawing pixel by pixel.
    EXPECT_GE(TestUtil::psnrRgb(small.data(), reduce(full).data(), half, half), 35);
}

TEST_F(FaceStickerTest, TheStickerSitsAtTheContentOriginOfAGrownLayer) {
    // An earlier effect grew the 64 x 64 layer to 96 x 80, content at (16, 8).
    FaceScene face(64);
    LayerSizeExtendData& record = face.layer()->layerSizeExtendData();
    // The offsets are half the growth on each axis, (96 - 64) / 2 = 16 and (80 - 64) / 2 = 8. As
    // they differ, swapping x and y would be noticed.
    record.finalSize.set(96, 80);
    record.previousSize.set(96, 80);
    record.totalOffset.set(16, 8);
    const std::vector<double> points = FaceLandmarkHost::face468(FaceTest::centred(64));
    face.setFaces({points});
    face.scene().setInput(FaceTest::smoothPicture(96, 80), 96, 80, true);
    writeSticker(face, "s.png", 20, 10, {0, 0, 255, 255});
    std::unique_ptr<RenderEffect> effect = createSticker(face, effectJson({item("\"baseScale\": 0.5")}));
    effect->draw(face.scene().input(), face.scene().time(0));
    // The rows are turned round after reading back, so that y counts from the top as the landmarks
    // do.
    const std::vector<uint8_t> out = TestUtil::flipRows(face.scene().readOutput(effect.get()), 96, 80, 4);
    Blob b;
    // blob works only on square images, so the sums are gathered here for 96 x 80. They stay
    // undivided until the checks below, which is why the count must be above zero first.
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 96; ++x) {
            if (pureBlue(FaceTest::pixel(out, 96, x, y))) {
                ++b.count;
                b.x += x + 0.5;
                b.y += y + 0.5;
            }
        }
    }
    ASSERT_GT(b.count, 0);
    const double width = glm::distance(pointOf(points, 127), pointOf(points, 356)) * 0.5;
    // The face points are relative to the 64 x 64 content, so the nose tip, point 4, appears 16
    // further right and 8 further down in the grown picture.
    EXPECT_NEAR(b.x / b.count, points[2 * 4] + 16, 1);
    EXPECT_NEAR(b.y / b.count, points[2 * 4 + 1] + 8, 1);
    // The size must not grow with the layer: the area still follows from the distance between the
    // two face points alone.
    EXPECT_NEAR(b.count, width * width / 2, width * 2);
}
