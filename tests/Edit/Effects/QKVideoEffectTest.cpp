// Video effects on llvmpipe: the chain of visible effects through the
// track's effect composition against nested centred squares, the input
// passed on when nothing shows, the average speed, size adaptation as layer
// transforms and as a picture; errors, copies and JSON of the effect and of
// the manager.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "Edit/Base/QKJsonUtil.h"
#include "Edit/Effects/QKVideoEffectImpl.h"
#include "Edit/Effects/QKVideoEffectManager.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "Manager/RenderManager.h"
#include "Media/AVSource.h"
#include "Edit/PackageEffectFixtures.h"
#include "QKDNResource.h"

using namespace QKEdit;
using namespace Orvanta::Core;
using namespace EditFixtures;
using TestUtil::PackageSpec;

namespace {

constexpr Rgba kRed = {255, 0, 0, 255};
constexpr Rgba kGreen = {0, 255, 0, 255};
constexpr Rgba kBlue = {0, 0, 255, 255};
// Alpha 0 makes firstOtherAwayFromEdges skip the colour channels, so a picture expected to be
// clear may hold any colour under its zero alpha.
constexpr Colour kClear = {0, 0, 0, 0};

// A track whose source runs at half the display speed.
class HalfSpeedTrack : public TestRenderTrack {
public:
    using TestRenderTrack::TestRenderTrack;
    double averageSpeed() override { return 0.5; }
};

// The first pixel more than 2 of 255 away from want, pixels within one of
// an edge of want (where a neighbour differs) not compared; "" when none.
std::string firstOtherAwayFromEdges(const std::vector<uint8_t>& pixels, int width,
                                    const std::function<Colour(int, int)>& want) {
    // The height comes from the byte count at four bytes a pixel, so width must be the picture's
    // real width: 20736 bytes at width 54 give 96 rows.
    const int height = static_cast<int>(pixels.size() / 4) / width;
    auto same = [](Colour a, Colour b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Colour c = want(x, y);
            bool edge = false;
            // Steps through the 3 x 3 block around the pixel: d = 0 is (-1, -1), d = 4 the pixel
            // itself and d = 8 is (1, 1). At the border this asks want for coordinates such as -1
            // or width, so want must answer outside the picture too.
            for (int d = 0; d < 9 && !edge; ++d) {
                edge = !same(want(x + d % 3 - 1, y + d / 3 - 1), c);
            }
            if (edge) {
                continue;
            }
            const size_t i = (static_cast<size_t>(y) * width + x) * 4;
            const double w[4] = {c.r * 255, c.g * 255, c.b * 255, c.a * 255};
            for (size_t k = 0; k < 4; ++k) {
                // Alpha is compared at each pixel that gets here, colour just where some alpha is
                // expected, as the colour of a fully clear pixel has no meaning. The 2 of 255
                // leaves room for rounding.
                if ((k == 3 || c.a > 0) && std::fabs(pixels[i + k] - w[k]) > 2) {
                    return "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") is " +
                           std::to_string(pixels[i]) + "," + std::to_string(pixels[i + 1]) + "," +
                           std::to_string(pixels[i + 2]) + "," + std::to_string(pixels[i + 3]);
                }
            }
        }
    }
    // With no pixels the loops never run, so an empty read would look like a match without this
    // text.
    return pixels.empty() ? "no pixels" : "";
}

// Gives a texture of one colour to serve as the track's picture when a manager is drawn by hand.
// The caller passes the name to deleteTexture once the output has been read.
unsigned int solidTexture(Rgba c, int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        for (size_t k = 0; k < 4; ++k) {
            pixels[i + k] = c[k];
        }
    }
    return CreateTexture(width, height, true, pixels.data());
}

void deleteTexture(unsigned int texture) {
    GLuint name = texture;
    Driver::GL()->glDeleteTextures(1, &name);
}

// Builds template packages whose expected picture can be worked out by hand: an effect from framed
// shows its input shrunk in the middle of a solid colour, so chained effects give the nested
// squares that nest describes.
class QKVideoEffectTest : public PackageEffectTest {
protected:
    // A template of width x height: an optional solid background and the
    // placeholder asset (assetW x assetH) scaled by scale and centred.
    QKDNResource framed(const std::string& name, const std::string& background, int width = kSize,
                        int height = kSize, int assetW = kSize, int assetH = kSize, double scale = 0.5,
                        const std::string& settings = "") {
        PackageSpec spec;
        spec.moduleType = 3;
        spec.width = width;
        spec.height = height;
        std::string assets = TestUtil::solidAsset("ph", "#FFFFFFFF", assetW, assetH);
        std::string layers;
        // The fill goes into the list ahead of the slot. The expected pictures have the slot's
        // content over the fill, and the size adaptation test takes the slot as the last layer.
        if (!background.empty()) {
            assets += "," + TestUtil::solidAsset("bg", background, width, height);
            layers = TestUtil::assetLayer("fill", "bg", 50) + ",";
        }
        // The first point is half the asset's size and the second half the template's, so the
        // asset's centre lands on the template's centre and scaling leaves it there. A 64 x 36
        // asset in a 96 x 54 template gives (32, 18) and (48, 27).
        const std::string place = "{\"a\":[" + std::to_string(assetW / 2.0) + "," + std::to_string(assetH / 2.0) +
                                  ",0],\"p\":[" + std::to_string(width / 2.0) + "," +
                                  std::to_string(height / 2.0) + ",0],\"s\":[" + std::to_string(scale) + "," +
                                  std::to_string(scale) + ",1]}";
        spec.assets = "[" + assets + "]";
        spec.layers = "[" + layers + TestUtil::assetLayer("slot", "ph", 50, place) + "]";
        // settings is pasted inside the videoeff object behind the asset, so it must be empty or
        // start with a comma.
        spec.extra = ",\"videoeff\":{\"asset\":\"ph\"" + settings + "}";
        return QKDNResource(QKDNResourceTypeVideoEffect, TestUtil::writePackage(mDir, name, spec));
    }
    QKVideoEffectImpl* add(QKRenderTrackImpl* track, const QKDNResource& resource, double duration = 1) {
        // Starts at a value that success does not give, so the check for 0 also shows that
        // addVideoEffect wrote it.
        QKDN_ERROR_CODE error = -1;
        auto* effect = dynamic_cast<QKVideoEffectImpl*>(track->addVideoEffect(resource, duration, -1, &error));
        EXPECT_EQ(error, 0);
        return effect;
    }
    static std::string json(QKVideoEffectImpl* effect) {
        rapidjson::StringBuffer buffer;
        QKJsonWriter writer(buffer);
        effect->toJson(writer);
        return buffer.GetString();
    }
    // Centred squares: each level of the nest halves the side.
    static std::function<Colour(int, int)> nest(const std::vector<Rgba>& outsideIn, int size = kSize) {
        return [outsideIn, size](int x, int y) {
            // d is twice the distance of the pixel's centre from the middle, taken along the
            // farther axis, which keeps it whole. For size 64, x = 15 gives 33 and x = 16 gives
            // 31; against 32 the first is outside and the second inside, so the inner square is 32
            // wide.
            const int d = std::max(std::abs(2 * x + 1 - size), std::abs(2 * y + 1 - size));
            int side = size;
            // The last colour has no test of its own and fills what is left, so a list of one
            // colour is a plain picture. The list must not be empty, as back() needs an element.
            for (size_t level = 0; level + 1 < outsideIn.size(); ++level) {
                if (d >= side / 2) {
                    return of(outsideIn[level]);
                }
                side /= 2;
            }
            return of(outsideIn.back());
        };
    }
};

}  // namespace

// Each effect takes the previous output as its input and shrinks it to half. V1 makes blue with a
// red centre and V2 puts that in the middle of green, so green is outside, blue fills the
// half-size square and red the quarter-size one.
TEST_F(QKVideoEffectTest, EffectsChainInListOrder) {
    TestRenderTrack* track = groupedTrack(kRed);
    QKVideoEffectImpl* v1 = add(track, framed("v1", "#FF0000FF"));
    QKVideoEffectImpl* v2 = add(track, framed("v2", "#FF00FF00"));
    ASSERT_NE(v1, nullptr);
    ASSERT_NE(v2, nullptr);
    EXPECT_EQ(firstOtherAwayFromEdges(drawn(), kSize, nest({kGreen, kBlue, kRed})), "");
    // V2 outside its window: one pass, V1's picture.
    v2->setStartTime(5);
    EXPECT_EQ(firstOtherAwayFromEdges(drawn(), kSize, nest({kBlue, kRed})), "");
    // Three effects with the middle one outside: the last is fed the first's
    // output.
    QKVideoEffectImpl* v3 = add(track, framed("v3", "#FF00FF00"));
    ASSERT_NE(v3, nullptr);
    EXPECT_EQ(firstOtherAwayFromEdges(drawn(), kSize, nest({kGreen, kBlue, kRed})), "");
}

TEST_F(QKVideoEffectTest, NothingVisiblePassesTheInputOnWithoutDrawing) {
    TestRenderTrack* track = groupedTrack(kRed);
    QKVideoEffectImpl* v = add(track, framed("v", "#FF0000FF"));
    ASSERT_NE(v, nullptr);
    // The window becomes 5 s to 6 s, as the effect lasts 1 s, so the draw at 1 s is outside it and
    // the one at 5.5 s inside.
    v->setStartTime(5);
    EXPECT_EQ(firstOther(drawn(), kSize, of(kRed)), "");
    QKVideoEffectManager* manager = track->videoEffectManager();
    ASSERT_NE(manager, nullptr);
    RenderComp* comp = track->getEffectComp();
    ASSERT_NE(comp, nullptr);
    // Noted before the draw: the read texture staying the same is the sign that no pass went
    // through the effect composition.
    const unsigned int read = comp->readTexture();
    const unsigned int input = solidTexture(kRed, kSize, kSize);
    manager->setSourceTexture(GLTexture{input, false});
    manager->draw(TimeUnit(1.0, 30.0));
    EXPECT_EQ(manager->getOutputTexture().id, input);
    EXPECT_EQ(comp->readTexture(), read);
    // Inside the window the output is a pass of the effect composition.
    manager->draw(TimeUnit(5.5, 30.0));
    EXPECT_NE(manager->getOutputTexture().id, input);
    EXPECT_EQ(firstOtherAwayFromEdges(TestUtil::readTextureRGBA(manager->getOutputTexture().id, kSize, kSize),
                                      kSize, nest({kBlue, kRed})),
              "");
    deleteTexture(input);
}

TEST_F(QKVideoEffectTest, TheAverageSpeedMapsTrackTimeToSourceTime) {
    auto* track = new HalfSpeedTrack(mInternal, kSize, kSize, kRed);
    mInternal->tracks()[track->trackId()] = track;
    track->setDuration(10);
    // Display 4 s for 2 s: source [2, 3).
    QKVideoEffectImpl* v = add(track, framed("v", "#FF0000FF"), 2);
    ASSERT_NE(v, nullptr);
    v->setStartTime(4);
    EXPECT_DOUBLE_EQ(v->rawStartTime(), 2);
    QKVideoEffectManager* manager = track->videoEffectManager();
    const unsigned int input = solidTexture(kRed, kSize, kSize);
    manager->setSourceTexture(GLTexture{input, false});
    manager->draw(TimeUnit(4.0, 30.0));
    EXPECT_EQ(firstOtherAwayFromEdges(TestUtil::readTextureRGBA(manager->getOutputTexture().id, kSize, kSize),
                                      kSize, nest({kBlue, kRed})),
              "");
    // Track time 2 s is source time 1 s, outside.
    manager->draw(TimeUnit(2.0, 30.0));
    // Without the mapping, 2 s would fall in the source window [2, 3) and 4 s outside it, so the
    // two draws together show that the track time is scaled.
    EXPECT_EQ(manager->getOutputTexture().id, input);
    deleteTexture(input);
}

// With adaptation the track is fitted whole into the asset area, min(1280 / 1080, 720 / 1920) =
// 0.375, and the template covers the track, max(1080 / 1920, 1920 / 1080) = 1.7778. Without it
// each axis of the template is scaled by itself, giving 0.5625 and 1.7778.
TEST_F(QKVideoEffectTest, SizeAdaptationAsLayerTransforms) {
    struct Case {
        const char* what;
        int trackW, trackH, packW, packH, assetW, assetH;
        int adapt;
        // Whether the slot is expected to show an adapting composition; adaptScale is compared
        // just when this is true. Matching aspects need none even with adaptation on: 1920 / 1280
        // and 1080 / 720 are both 1.5.
        bool adaptComp;
        float adaptScale;
        float overlayX, overlayY;
    };
    const Case cases[] = {
        {"portrait track", 1080, 1920, 1920, 1080, 1280, 720, 1, true, 0.375f, 1.7777778f, 1.7777778f},
        {"matching aspects", 1920, 1080, 1280, 720, 1280, 720, 1, false, 0, 1.5f, 1.5f},
        {"adapt 0 stretches", 1080, 1920, 1920, 1080, 1280, 720, 0, false, 0, 0.5625f, 1.7777778f},
        {"adapt 2 stretches", 1080, 1920, 1920, 1080, 1280, 720, 2, false, 0, 0.5625f, 1.7777778f},
    };
    int n = 0;
    for (const Case& c : cases) {
        TestRenderTrack* track = addTrack(c.trackW, c.trackH, kRed);
        const std::string settings = R"(,"size_adapt":)" + std::to_string(c.adapt);
        QKDNResource resource = framed("adapt" + std::to_string(n++), "", c.packW, c.packH, c.assetW, c.assetH,
                                       1.0, settings);
        resource.setApplyResourceSettings(true);
        QKVideoEffectImpl* v = add(track, resource);
        ASSERT_NE(v, nullptr) << c.what;
        EXPECT_EQ(v->sizeAdapt(), c.adapt) << c.what;
        RenderComp* main = v->getCurrentRender();
        ASSERT_NE(main, nullptr);
        ASSERT_FALSE(main->layers().empty());
        auto* slot = dynamic_cast<RenderAVLayer*>(main->layers().back());
        ASSERT_NE(slot, nullptr);
        AVSource* shown = slot->layerSource();
        ASSERT_NE(shown, nullptr) << c.what;
        RenderComp* adapt = shown->sourceComp();
        // Made at the asset's size (the binding of the swap collapses it
        // into the template).
        if (adapt) {
            EXPECT_EQ(adapt->width(false), c.assetW);
            EXPECT_EQ(adapt->height(false), c.assetH);
        }
        // Transforms are checked here and no picture, so texture 0 will do. prepare comes first
        // because the overlay's transforms are read after it.
        v->setSourceTexture(GLTexture{0, false});
        v->prepare();
        RenderAVLayer* overlay = v->getRenderLayer();
        ASSERT_NE(overlay, nullptr) << c.what;
        const TransformManager& t = overlay->transformManager();
        EXPECT_FLOAT_EQ(t.scale(0).x, c.overlayX) << c.what;
        EXPECT_FLOAT_EQ(t.scale(0).y, c.overlayY) << c.what;
        EXPECT_FLOAT_EQ(t.scale(0).z, 1.0f) << c.what;
        EXPECT_FLOAT_EQ(t.anchor(0).x, c.packW * 0.5f) << c.what;
        EXPECT_FLOAT_EQ(t.position(0).y, c.trackH * 0.5f) << c.what;
        EXPECT_EQ(overlay->parentComp(), track->getEffectComp()) << c.what;
        // The template's slot shows the adapt composition or the plain
        // texture source.
        EXPECT_EQ(slot->layerSource(), shown);
        if (!c.adaptComp) {
            EXPECT_EQ(adapt, nullptr) << c.what;
            EXPECT_EQ(shown->width(false), c.assetW) << c.what;
            continue;
        }
        ASSERT_NE(adapt, nullptr) << c.what;
        EXPECT_TRUE(slot->isCollapse());
        ASSERT_EQ(adapt->layers().size(), 1u);
        auto* inner = dynamic_cast<RenderAVLayer*>(adapt->layers().front());
        ASSERT_NE(inner, nullptr);
        const TransformManager& a = inner->transformManager();
        EXPECT_FLOAT_EQ(a.scale(0).x, c.adaptScale) << c.what;
        EXPECT_FLOAT_EQ(a.scale(0).y, c.adaptScale) << c.what;
        // The track's centre (540, 960) is put on the asset's centre (640, 360); at 0.375 the
        // track takes 405 x 720 of the 1280 x 720 area.
        EXPECT_FLOAT_EQ(a.anchor(0).x, c.trackW * 0.5f);
        EXPECT_FLOAT_EQ(a.anchor(0).y, c.trackH * 0.5f);
        EXPECT_FLOAT_EQ(a.position(0).x, c.assetW * 0.5f);
        EXPECT_FLOAT_EQ(a.position(0).y, c.assetH * 0.5f);
        EXPECT_EQ(inner->layerSource()->width(false), c.trackW);
        EXPECT_EQ(inner->layerSource()->height(false), c.trackH);
        // After the track's size changes, the overlay is stretched.
        track->setSize(c.trackH, c.trackW);
        // The sizes are swapped to 1920 x 1080, the template's own size, so both scales become 1
        // instead of the earlier 1.7778.
        EXPECT_FLOAT_EQ(t.scale(0).x, static_cast<float>(c.trackH) / c.packW);
        EXPECT_FLOAT_EQ(t.scale(0).y, static_cast<float>(c.trackW) / c.packH);
    }
}

// The portrait case of the size test at a twentieth of its size, 1080 x 1920 becoming 54 x 96, so
// the scales are the same and the result is small enough to compare pixel by pixel.
TEST_F(QKVideoEffectTest, AnAdaptedPictureIsFittedWholeAndCentred) {
    constexpr int kW = 54;
    constexpr int kH = 96;
    TestRenderTrack* track = addTrack(kW, kH, kRed);
    track->setDuration(10);
    QKDNResource resource = framed("fit", "", 96, 54, 64, 36, 1.0, R"(,"size_adapt":1)");
    resource.setApplyResourceSettings(true);
    QKVideoEffectImpl* v = add(track, resource);
    ASSERT_NE(v, nullptr);
    QKVideoEffectManager* manager = track->videoEffectManager();
    const unsigned int input = solidTexture(kRed, kW, kH);
    manager->setSourceTexture(GLTexture{input, false});
    manager->draw(TimeUnit(0.5, 30.0));
    ASSERT_NE(manager->getOutputTexture().id, input);
    // Template 96 x 54 at 16/9 about the track's centre; in it the 64 x 36
    // asset area shows the track at 0.375, 20.25 x 36, centred: on the track
    // x from 9 to 45, y from 16 to 80.
    auto want = [](int x, int y) {
        // Half-open ranges: 36 columns and 64 rows of red. Outside them the template has no
        // background, so the picture is clear there.
        const bool inside = x >= 9 && x < 45 && y >= 16 && y < 80;
        return inside ? of(kRed) : kClear;
    };
    const std::vector<uint8_t> picture = TestUtil::readTextureRGBA(manager->getOutputTexture().id, kW, kH);
    EXPECT_EQ(firstOtherAwayFromEdges(picture, kW, want), "");
    deleteTexture(input);
}

TEST_F(QKVideoEffectTest, ErrorsCopiesAndJson) {
    TestRenderTrack* track = groupedTrack(kRed);
    QKVideoEffectImpl* v = add(track, framed("v", "#FF0000FF"), 2);
    ASSERT_NE(v, nullptr);
    QKDN_ERROR_CODE error = 0;
    // A valid package of another type, so the refusal below comes from the type and gives -202;
    // the empty resource after it gives -201.
    const QKDNResource filter(QKDNResourceTypeFilter, TestUtil::solidFilterPackage(mDir, "filter", "#FFFF0000"));
    ASSERT_TRUE(filter.isValid());
    EXPECT_FALSE(v->setResource(filter, &error));
    EXPECT_EQ(error, -202);
    EXPECT_FALSE(v->setResource(QKDNResource(), &error));
    EXPECT_EQ(error, -201);
    EXPECT_NE(v->package(), nullptr);

    rapidjson::Document doc;
    ASSERT_TRUE(parseJsonText(json(v), doc));
    ASSERT_TRUE(doc["v_eff"]["pack"].IsString());
    EXPECT_EQ(doc["v_eff"]["s_adapt"].GetInt(), 0);
    QKVideoEffectImpl back(track, doc);
    EXPECT_NE(back.package(), nullptr);
    EXPECT_EQ(back.uuid(), v->uuid());

    // With no package the pack member is left out, while the size adaptation is written even at 0.
    QKVideoEffectImpl empty(track);
    EXPECT_NE(json(&empty).find(R"("v_eff":{"s_adapt":0})"), std::string::npos);
    rapidjson::Document adapt;
    ASSERT_TRUE(parseJsonText(R"({"v_eff":{"s_adapt":1}})", adapt));
    EXPECT_EQ(QKVideoEffectImpl(track, adapt).sizeAdapt(), 1);
    // 1.0 is a real number to the JSON parser, not an integer, so it is not taken and the size
    // adaptation stays 0.
    ASSERT_TRUE(parseJsonText(R"({"v_eff":{"s_adapt":1.0}})", adapt));
    EXPECT_EQ(QKVideoEffectImpl(track, adapt).sizeAdapt(), 0);

    // Copies keep the size adapt and have their own render.
    ASSERT_TRUE(parseJsonText(R"({"v_eff":{"s_adapt":1}})", adapt));
    QKVideoEffectImpl adapted(track, adapt);
    QKVideoEffectImpl adaptedCopy(track, &adapted);
    EXPECT_EQ(adaptedCopy.sizeAdapt(), 1);
    // The source has no package, so its copy has none either and is not valid, although the
    // setting came across.
    EXPECT_FALSE(adaptedCopy.isValid());
    QKVideoEffectImpl copy(track, v);
    EXPECT_NE(copy.package(), nullptr);
    EXPECT_NE(copy.getCurrentRender(), v->getCurrentRender());

    // The manager's array, and a copied track.
    QKVideoEffectManager* manager = track->videoEffectManager();
    rapidjson::StringBuffer buffer;
    QKJsonWriter writer(buffer);
    manager->toJson(writer);
    rapidjson::Document list;
    ASSERT_TRUE(parseJsonText(buffer.GetString(), list));
    // The effects made above directly on the track were not entered in the manager's list, so it
    // holds just the one from addVideoEffect.
    ASSERT_EQ(list["v_effs"].Size(), 1u);
    QKVideoEffectManager loaded(track);
    loaded.loadFromJson(list);
    EXPECT_EQ(loaded.numVideoEffects(), 1);
    ASSERT_TRUE(parseJsonText(R"({"v_effs":[]})", list));
    loaded.loadFromJson(list);
    // An empty array adds nothing and does not clear what was loaded before.
    EXPECT_EQ(loaded.numVideoEffects(), 1);
    QKVideoEffectManager copied(track, manager);
    EXPECT_EQ(copied.numVideoEffects(), 1);
    EXPECT_TRUE(manager->removeVideoEffect(v->uuid()));
    EXPECT_FALSE(manager->removeVideoEffect(v->uuid()));
    EXPECT_EQ(manager->numVideoEffects(), 0);
}
