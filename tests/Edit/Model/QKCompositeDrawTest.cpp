// The composite's drawing on llvmpipe: group and track order against a CPU
// "over" of straight alpha, skipped tracks, one pass of the temporary
// layers, a sub-composite shown by a track, the preview texture, and the GL
// names that drawing makes and deletes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "Edit/EditTestTracks.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "Manager/RenderManager.h"
#include "Media/AVSource.h"
#include "QKDNTrackGroup.h"

using namespace QKEdit;
using namespace Orvanta::Core;
using EditFixtures::EditTrackTest;
using EditFixtures::Rgba;
using EditFixtures::TestRenderTrack;

namespace {

constexpr int kSize = 64;
constexpr Rgba kRed = {255, 0, 0, 255};
constexpr Rgba kGreen = {0, 255, 0, 255};
constexpr Rgba kBlue = {0, 0, 255, 255};

// Straight-alpha colour with channels 0..1.
struct Colour {
    double r, g, b, a;
};

Colour of(Rgba c, double opacity = 1) {
    return {c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0 * opacity};
}

// top "over" bottom, straight alpha.
Colour over(Colour top, Colour bottom) {
    const double a = top.a + bottom.a * (1 - top.a);
    if (a <= 0) {
        return {0, 0, 0, 0};
    }
    auto mix = [&](double t, double b) { return (t * top.a + b * bottom.a * (1 - top.a)) / a; };
    return {mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), a};
}

// The first pixel more than tolerance (of 255) away from the colour, else "".
std::string firstOther(const std::vector<uint8_t>& pixels, Colour want, int tolerance = 2) {
    const double w[4] = {want.r * 255, want.g * 255, want.b * 255, want.a * 255};
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        for (size_t c = 0; c < 4; ++c) {
            // Colour of a transparent pixel does not count.
            if (c < 3 && want.a == 0) {
                continue;
            }
            if (std::fabs(pixels[i + c] - w[c]) > tolerance) {
                return "pixel " + std::to_string(i / 4) + " is " + std::to_string(pixels[i]) + "," +
                       std::to_string(pixels[i + 1]) + "," + std::to_string(pixels[i + 2]) + "," +
                       std::to_string(pixels[i + 3]) + ", want " + std::to_string(w[0]) + "," +
                       std::to_string(w[1]) + "," + std::to_string(w[2]) + "," + std::to_string(w[3]);
            }
        }
    }
    return pixels.empty() ? "no pixels" : "";
}

unsigned int solidTexture(Rgba c) {
    std::vector<uint8_t> pixels(kSize * kSize * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        for (size_t k = 0; k < 4; ++k) {
            pixels[i + k] = c[k];
        }
    }
    return CreateTexture(kSize, kSize, true, pixels.data());
}

// A track that shows a composite's render node through a composition
// source, brought to the frame before the track prepares.
class CompTrack : public TestRenderTrack {
public:
    CompTrack(QKCompositeImpl* owner, QKCompositeImpl* shown)
        : TestRenderTrack(owner, shown->width(), shown->height(), kRed), mShown(shown) {}
    AVSource* layerOriginSource() override { return manager()->source(mKey); }
    void preparePropertyForFrame(const TimeUnit& t) override {
        if (mKey.empty()) {
            mKey = manager()->createCompSource(mShown->renderComp(), "shown_" + trackId(), "");
        }
        setSourceID(mKey, true);
        boundSource()->update(this, parentTimeToSourceTime(t), true);
        QKRenderTrackImpl::preparePropertyForFrame(t);
    }

private:
    QKCompositeImpl* mShown;
    std::string mKey;
};

// Counts the textures made and the names deleted twice, by wrapping the
// calling thread's table.
class TextureLedger {
public:
    TextureLedger() {
        OpenGLSuite* gl = Driver::GL();
        sGen = gl->glGenTextures;
        sDelete = gl->glDeleteTextures;
        sMade = 0;
        sTwice = 0;
        sDeleted.clear();
        gl->glGenTextures = [](GLsizei n, GLuint* names) {
            sGen(n, names);
            for (GLsizei i = 0; i < n; ++i) {
                ++sMade;
                sDeleted.erase(names[i]);
            }
        };
        gl->glDeleteTextures = [](GLsizei n, const GLuint* names) {
            for (GLsizei i = 0; i < n; ++i) {
                if (names[i] != 0 && !sDeleted.insert(names[i]).second) {
                    ++sTwice;
                }
            }
            sDelete(n, names);
        };
    }
    ~TextureLedger() {
        OpenGLSuite* gl = Driver::GL();
        gl->glGenTextures = sGen;
        gl->glDeleteTextures = sDelete;
    }
    int made() const { return sMade; }
    int deletedTwice() const { return sTwice; }

private:
    static inline PFNGLGENTEXTURESPROC sGen = nullptr;
    static inline PFNGLDELETETEXTURESPROC sDelete = nullptr;
    static inline int sMade = 0;
    static inline int sTwice = 0;
    static inline std::set<GLuint> sDeleted;
};

class QKCompositeDrawTest : public EditTrackTest {
protected:
    QKCompositeImpl* sub() {
        if (!mSub) {
            mSub = static_cast<QKCompositeImpl*>(mEdit->createComposite(kSize, kSize, 300, nullptr));
        }
        return mSub;
    }
    // A full-frame track of the colour, shown for 1 s from display.
    TestRenderTrack* solid(QKCompositeImpl* owner, Rgba colour, float opacity, double display = 0) {
        TestRenderTrack* t = addTrack(kSize, kSize, colour, owner);
        t->setDuration(1);
        t->moveToTime(display);
        t->setTrackOpacity(opacity);
        return t;
    }
    std::vector<uint8_t> drawn(QKCompositeImpl* composite) {
        composite->draw();
        return TestUtil::readTextureRGBA(composite->outputTexture(), kSize, kSize);
    }

    QKCompositeImpl* mSub = nullptr;
};

}  // namespace

TEST_F(QKCompositeDrawTest, GroupsStackInOrder) {
    QKDNTrackGroup* low = sub()->addGroupAtIndex(-1);
    QKDNTrackGroup* high = sub()->addGroupAtIndex(-1);
    low->addTrack(solid(sub(), kRed, 0.5f), 0);
    high->addTrack(solid(sub(), kGreen, 0.5f), 0);
    EXPECT_EQ(firstOther(drawn(sub()), over(of(kGreen, 0.5), of(kRed, 0.5))), "");
    sub()->moveGroupTo(high->uuid(), 0);
    EXPECT_EQ(firstOther(drawn(sub()), over(of(kRed, 0.5), of(kGreen, 0.5))), "");
    // Within a group, lane order: the later track is above.
    TestRenderTrack* blue = solid(sub(), kBlue, 0.5f);
    low->addTrack(blue, 0);
    EXPECT_EQ(firstOther(drawn(sub()), over(of(kBlue, 0.5), over(of(kRed, 0.5), of(kGreen, 0.5)))), "");
    low->moveTrackTo(blue->trackId(), 0);
    EXPECT_EQ(firstOther(drawn(sub()), over(of(kRed, 0.5), over(of(kBlue, 0.5), of(kGreen, 0.5)))), "");
}

TEST_F(QKCompositeDrawTest, DisabledAndInvisibleTracksAreSkipped) {
    QKDNTrackGroup* g = sub()->addGroupAtIndex(-1);
    QKDNTrackGroup* h = sub()->addGroupAtIndex(-1);
    TestRenderTrack* red = solid(sub(), kRed, 0.5f);
    TestRenderTrack* off = solid(sub(), kBlue, 1);
    TestRenderTrack* later = solid(sub(), kGreen, 1, 5);
    g->addTrack(red, 0);
    g->addTrack(off, 0);
    h->addTrack(later, 5);
    off->setEnable(false);
    EXPECT_EQ(firstOther(drawn(sub()), of(kRed, 0.5)), "");
    EXPECT_TRUE(off->isUnprepared());
    EXPECT_TRUE(later->isUnprepared());
    EXPECT_FALSE(red->isUnprepared());
    // At 5 s only the later track shows; the red one is unprepared.
    sub()->setCurrentTime(5);
    EXPECT_EQ(firstOther(drawn(sub()), of(kGreen)), "");
    EXPECT_TRUE(red->isUnprepared());
    // A track in no group is not drawn.
    sub()->setCurrentTime(0);
    g->removeTrack(red->trackId());
    EXPECT_EQ(firstOther(drawn(sub()), Colour{0, 0, 0, 0}), "");
}

TEST_F(QKCompositeDrawTest, WithoutVisibleTracksOnlyTheBackground) {
    mEdit->setBackgroundColor("#FF336699");
    const Colour background = of({0x33, 0x66, 0x99, 0xFF});
    mEdit->draw();
    EXPECT_EQ(firstOther(TestUtil::readTextureRGBA(mInternal->render()->readTexture(), kSize, kSize), background), "");
    QKDNTrackGroup* g = mInternal->addGroupAtIndex(-1);
    TestRenderTrack* off = solid(mInternal, kRed, 1);
    g->addTrack(off, 0);
    off->setEnable(false);
    mEdit->draw();
    EXPECT_EQ(firstOther(TestUtil::readTextureRGBA(mInternal->render()->readTexture(), kSize, kSize), background), "");
    // Shown: half red over the background.
    off->setEnable(true);
    off->setTrackOpacity(0.5f);
    mEdit->draw();
    EXPECT_EQ(firstOther(TestUtil::readTextureRGBA(mInternal->render()->readTexture(), kSize, kSize),
                         over(of(kRed, 0.5), background)),
              "");
}

TEST_F(QKCompositeDrawTest, OnePassStacksAccumulatedLayersAndTop) {
    TestRenderTrack* red = solid(sub(), kRed, 0.5f);
    GLTexture accumulated{solidTexture(kBlue), false};
    const GLTexture top{solidTexture({0, 255, 0, 128}), false};
    bool opaque = false;
    sub()->drawOnceForTemp({red}, top, false, accumulated, opaque, false, true);
    const Colour want = over(of({0, 255, 0, 128}), over(of(kRed, 0.5), of(kBlue)));
    EXPECT_EQ(firstOther(TestUtil::readTextureRGBA(accumulated.id, kSize, kSize), want), "");
    EXPECT_EQ(accumulated.id, sub()->renderComp()->readTexture());
    // Both inputs went to the pool.
    EXPECT_EQ(sub()->compTempTextureCount(), 2u);
    // A pass that is not final keeps its image out of the node's pair.
    GLTexture second = sub()->generateCompTempTexture();
    const GLTexture top2 = sub()->generateCompTempTexture();
    (void)second;
    GLTexture image{solidTexture(kGreen), false};
    sub()->drawOnceForTemp({}, top2, false, image, opaque, false, false);
    EXPECT_NE(image.id, sub()->renderComp()->readTexture());
    EXPECT_NE(image.id, sub()->renderComp()->writeTexture());
    EXPECT_EQ(sub()->renderComp()->readTexture(), top2.id);
    sub()->restoreCompTempTexture(second);
    sub()->restoreCompTempTexture(image);
}

// An image said to be opaque takes what is drawn over it in place and the
// pass's image stays opaque; one that is not said to be, or is not,
// composites as straight-alpha "over" and is not called opaque.
TEST_F(QKCompositeDrawTest, OpacityOfTheImagesGoesThroughAPass) {
    struct Case {
        const char* name;
        Rgba below;
        bool belowOpaque;
        bool wantOpaque;
    };
    const Case cases[] = {
        {"opaque, said so", kBlue, true, true},
        {"opaque, not said", kBlue, false, false},
        {"see-through, not said", {0, 0, 255, 128}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRenderTrack* red = solid(sub(), kRed, 0.5f);
        GLTexture image{solidTexture(c.below), false};
        bool opaque = c.belowOpaque;
        const GLTexture top{solidTexture({0, 255, 0, 128}), false};
        sub()->drawOnceForTemp({red}, top, false, image, opaque, false, false);
        const Colour want = over(of({0, 255, 0, 128}), over(of(kRed, 0.5), of(c.below)));
        EXPECT_EQ(firstOther(TestUtil::readTextureRGBA(image.id, kSize, kSize), want), "");
        EXPECT_EQ(opaque, c.wantOpaque);
        // The image alone, left for the next pass, keeps its flag.
        GLTexture next;
        bool nextOpaque = false;
        sub()->drawOnceForTemp({}, image, opaque, next, nextOpaque, false, false);
        EXPECT_EQ(next.id, image.id);
        EXPECT_EQ(nextOpaque, c.wantOpaque);
        sub()->restoreCompTempTexture(image);
        sub()->restoreCompTempTexture(top);
    }
}

TEST_F(QKCompositeDrawTest, ASubCompositeShownByATrack) {
    QKDNTrackGroup* inner = sub()->addGroupAtIndex(-1);
    inner->addTrack(solid(sub(), kGreen, 1), 0);
    auto* shows = new CompTrack(mInternal, sub());
    mInternal->tracks()[shows->trackId()] = shows;
    shows->setDuration(1);
    mInternal->addGroupAtIndex(-1)->addTrack(shows, 0);
    mEdit->draw();
    EXPECT_EQ(firstOther(TestUtil::readTextureRGBA(mInternal->render()->readTexture(), kSize, kSize), of(kGreen)), "");
    // Into a texture of the test's.
    const unsigned int target = solidTexture({0, 0, 0, 0});
    mEdit->setOutputTexture(target);
    mEdit->draw();
    EXPECT_EQ(firstOther(TestUtil::readTextureRGBA(target, kSize, kSize), of(kGreen)), "");
    mEdit->setOutputTexture(0);
    mEdit->draw();
    GLuint name = target;
    Driver::GL()->glDeleteTextures(1, &name);
}

TEST_F(QKCompositeDrawTest, NoTextureIsMadeAfterWarmUpNorDeletedTwice) {
    TextureLedger ledger;
    QKDNTrackGroup* low = sub()->addGroupAtIndex(-1);
    QKDNTrackGroup* high = sub()->addGroupAtIndex(-1);
    TestRenderTrack* a = solid(sub(), kRed, 0.5f);
    TestRenderTrack* b = solid(sub(), kGreen, 0.5f);
    a->setDuration(2);
    b->setDuration(2);
    low->addTrack(a, 0);
    high->addTrack(b, 0);
    drawn(sub());
    const int warm = ledger.made();
    for (int frame = 1; frame < 20; ++frame) {
        sub()->setCurrentFrame(frame);
        drawn(sub());
    }
    EXPECT_EQ(ledger.made(), warm);
    // Textures go between the pool and the node's pair.
    GLTexture image = sub()->generateCompTempTexture();
    bool opaque = false;
    sub()->drawOnceForTemp({a}, sub()->generateCompTempTexture(), false, image, opaque, false, false);
    sub()->drawOnceForTemp({b}, GLTexture(), false, image, opaque, false, true);
    sub()->unprepare();
    drawn(sub());
    b->setSize(32, 32);
    drawn(sub());
    mEdit->draw();
    drawn(sub());
    sub()->unprepare();
    mEdit->deleteComposite(sub()->uuid());
    mEdit->draw();
    mSub = nullptr;
    EXPECT_EQ(ledger.deletedTwice(), 0);
    EXPECT_GT(ledger.made(), warm);
}
