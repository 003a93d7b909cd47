// An edit on the offscreen context: its render root, read-back in every
// output form, the current frame, sub-composites, groups and the options
// that reach the render settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Edit/Model/QKCompositeImpl.h"
#include "Edit/EditTestTracks.h"
#include "Edit/Model/QKEditManagerInternal.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "Manager/RenderManager.h"
#include "Manager/RenderSettings.h"
#include "Media/SourceManager.h"
#include "QKDNAudioManager.h"
#include "QKDNEditManager.h"
#include "QKDNResource.h"
#include "QKDNTextTrack.h"
#include "QKDNTrackGroup.h"
#include "support/FontFixtures.h"
#include "support/GLTestFixture.h"
#include "support/TestUtil.h"

using namespace QKEdit;
using Orvanta::Core::Driver;
using EditFixtures::contains;
using EditFixtures::inChildWithContext;
using EditFixtures::logged;

namespace {

// Edits and textures made with this size are square, and readContent reads exactly this many
// pixels each way, so it suits only edits of kSize x kSize.
constexpr int kSize = 64;

// The trailing 0 and -1 mean no output texture and no framebuffer, so the edit draws into a target
// of its own. Tests that need a real target pass its id in one of those two places instead.
std::unique_ptr<QKDNEditManager> newEdit(int width = kSize, int height = kSize, int fps = 30) {
    return std::make_unique<QKDNEditManager>(QKDNOptions(width, height, fps), true, 0, -1);
}

// Whether every pixel is the colour; the first one that is not, else "".
std::string firstOther(const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& rgba) {
    // Steps one RGBA pixel at a time; the i + 3 bound keeps a short tail from being read past the
    // end. The number reported is the pixel index, so in a 64-wide image pixel 65 is column 1 of
    // row 1 in the buffer.
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        for (size_t c = 0; c < 4; ++c) {
            if (pixels[i + c] != rgba[c]) {
                return "pixel " + std::to_string(i / 4) + " is " + std::to_string(pixels[i]) + "," +
                       std::to_string(pixels[i + 1]) + "," + std::to_string(pixels[i + 2]) + "," +
                       std::to_string(pixels[i + 3]);
            }
        }
    }
    // An empty buffer counts as a mismatch, otherwise a read-back that returned nothing would pass
    // as every pixel being right.
    return pixels.empty() ? "no pixels" : "";
}

// The read has to sit between beginReadContent and endReadContent, because a GL pixel read takes
// whatever framebuffer is bound at that moment.
std::vector<uint8_t> readContent(QKDNEditManager& edit) {
    edit.beginReadContent();
    std::vector<uint8_t> pixels = TestUtil::readPixelsRGBA(0, 0, kSize, kSize);
    edit.endReadContent();
    return pixels;
}

// Tests on this fixture draw in the test process itself, while the QKEditChild ones stay off it
// and get their context inside the child.
class QKEditTest : public TestUtil::GLTestFixture {};

// Cases that run in a child make its first GL context there: llvmpipe hangs
// in a child forked after its parent drew.

}  // namespace

TEST_F(QKEditTest, BackgroundIsReadBackInEveryOutputForm) {
    // The colour string set below puts alpha first: #FF336699 is alpha FF, red 33, green 66, blue
    // 99, which reads back in RGBA order as these four bytes.
    const std::vector<uint8_t> expected = {0x33, 0x66, 0x99, 0xFF};
    auto* gl = Driver::GL();
    struct Row {
        const char* name;
        // Makes the edit; a texture the edit draws into is returned in target.
        std::function<std::unique_ptr<QKDNEditManager>(unsigned int& target)> make;
    } rows[] = {
        {"own target", [](unsigned int&) { return newEdit(); }},
        {"texture at construction",
         [](unsigned int& target) {
             target = Orvanta::Core::CreateTexture(kSize, kSize, true, nullptr);
             return std::make_unique<QKDNEditManager>(QKDNOptions(kSize, kSize), true, target, -1);
         }},
        {"texture set later",
         [](unsigned int& target) {
             auto edit = newEdit();
             target = Orvanta::Core::CreateTexture(kSize, kSize, true, nullptr);
             // The edit already exists with its own target here, so this row covers switching the
             // output after construction but before the first draw.
             edit->setOutputTexture(target);
             return edit;
         }},
        {"framebuffer",
         [gl](unsigned int& target) {
             target = Orvanta::Core::CreateTexture(kSize, kSize, true, nullptr);
             GLuint framebuffer = 0;
             gl->glGenFramebuffers(1, &framebuffer);
             gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
             // The texture is the framebuffer's colour attachment, so what the edit draws through
             // the framebuffer id can be checked by reading target, just as in the texture rows.
             gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
             // Binding 0 again leaves no framebuffer bound by this setup, so the edit has to bind
             // the one it is given by its id.
             gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
             return std::make_unique<QKDNEditManager>(QKDNOptions(kSize, kSize), true, 0,
                                                      static_cast<int>(framebuffer));
         }},
        {"texture first",
         [](unsigned int& target) {
             target = Orvanta::Core::CreateTexture(kSize, kSize, true, nullptr);
             auto edit = std::make_unique<QKDNEditManager>(QKDNOptions(kSize, kSize), true, target, -1);
             edit->setDrawToTextureFirst(true);
             return edit;
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Stays 0 for the row that draws into its own target, which skips both the texture check
        // and the delete below.
        unsigned int target = 0;
        std::unique_ptr<QKDNEditManager> edit = r.make(target);
        edit->setBackgroundColor("#FF336699");
        edit->draw();
        EXPECT_EQ(firstOther(readContent(*edit), expected), "");
        if (target) {
            EXPECT_EQ(firstOther(TestUtil::readTextureRGBA(target, kSize, kSize), expected), "");
        }
        if (std::string(r.name) == "texture first") {
            // The render root's own texture holds the frame too.
            const unsigned int own = edit->internal()->render()->readTexture();
            EXPECT_NE(own, target);
            EXPECT_EQ(firstOther(TestUtil::readTextureRGBA(own, kSize, kSize), expected), "");
        }
        // The edit is destroyed before the texture it draws into is deleted, so it never holds the
        // id of a deleted texture.
        edit.reset();
        if (target) {
            gl->glDeleteTextures(1, &target);
        }
    }

    // The default background is opaque black; a colour given as floats.
    auto edit = newEdit();
    edit->draw();
    EXPECT_EQ(firstOther(readContent(*edit), {0, 0, 0, 255}), "");
    edit->setBackgroundColor(QKDNColor(1, 0, 0.2f, 1));
    edit->draw();
    // Float channels scale to bytes: 0.2 * 255 = 51, and alpha 1 gives 255.
    EXPECT_EQ(firstOther(readContent(*edit), {255, 0, 51, 255}), "");
}

TEST(QKEditChild, UnusableSizesDrawNothing) {
    struct Row {
        int width, height;
    } rows[] = {{16385, 64}, {64, 16385}, {0, 64}, {64, -3}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.width << "x" << r.height);
        auto result = inChildWithContext([&] {
            {
                // The inner scope destroys the edit before the lambda hands back its code.
                // Distinct codes tell the parent which check failed: 3 for a render root that
                // claims to be valid, 4 for the sizes.
                auto edit = newEdit(r.width, r.height);
                if (edit->internal()->render()->isValid()) {
                    return 3;
                }
                edit->setBackgroundColor("#FFFFFFFF");
                // Drawing and reading an edit without a valid render root must simply return; a
                // crash here would show up in the parent as a child that did not exit normally.
                edit->draw();
                edit->beginReadContent();
                edit->endReadContent();
                // The edit itself reports width 0 once its size is refused, while its options
                // still hold the width that was asked for.
                if (edit->width() != 0 || edit->options().width(false) != r.width) {
                    return 4;
                }
            }
            return 0;
        });
        ASSERT_TRUE(result.exited) << result.err;
        EXPECT_EQ(result.exitCode, 0) << result.out;
        EXPECT_TRUE(contains(logged(result.out, "ERROR"), "QKEditManagerInternal: edit size " +
                                                              std::to_string(r.width) + " x " +
                                                              std::to_string(r.height) +
                                                              " is outside 1..16384, nothing is drawn"))
            << result.out;
    }
}

TEST_F(QKEditTest, CurrentFrameIsStoredClampedAndShownByTheNextDraw) {
    auto edit = newEdit();
    QKEditManagerInternal* internal = edit->internal();
    // A new edit has one frame until a duration is set.
    EXPECT_EQ(edit->frames(), 1);
    edit->setDurationInFrame(100);
    EXPECT_EQ(edit->frames(), 100);
    struct Row {
        long frame;
        long stored;
        bool unclamped;
    } rows[] = {{-5, 0, false}, {100, 99, false}, {1000, 99, false}, {10, 10, true}, {0, 0, true}, {99, 99, true}};
    for (const Row& r : rows) {
        EXPECT_EQ(internal->setCurrentFrameClamped(r.frame), r.unclamped) << r.frame;
        EXPECT_EQ(edit->currentFrame(), r.stored) << r.frame;
        edit->setCurrentFrame(r.frame);
        EXPECT_EQ(edit->currentFrame(), r.stored) << r.frame;
    }
    // Seconds round down at the edit's rate.
    edit->setCurrentTime(1.0);
    EXPECT_EQ(edit->currentFrame(), 30);
    // This is 6.99999997 frames, and 7 is still expected: a time a hair short of a whole frame
    // must not drop to the frame before it.
    edit->setCurrentTime(1.0 / 30 * 7 - 1e-9);
    EXPECT_EQ(edit->currentFrame(), 7);
    edit->setCurrentFrame(98);
    edit->stepForward();
    // The first step goes from 98 to 99, the last frame; the second has nowhere to go and leaves
    // it there.
    edit->stepForward();
    EXPECT_EQ(edit->currentFrame(), 99);

    // isComeToEnd looks at the frame last drawn.
    edit->draw();
    EXPECT_TRUE(edit->isComeToEnd());
    // The new frame is stored and reported at once, but frame 99 was the last one drawn, so
    // isComeToEnd stays true until the next draw.
    edit->setCurrentFrame(10);
    EXPECT_EQ(edit->currentFrame(), 10);
    EXPECT_TRUE(edit->isComeToEnd());
    edit->draw();
    EXPECT_FALSE(edit->isComeToEnd());
    // The qualified name calls the base class version directly, bypassing any override. After the
    // draw it agrees with the frame that was set.
    EXPECT_EQ(internal->QKCompositeImpl::currentFrame(), 10);

    // An edit of no frames.
    edit->setDurationInFrame(0);
    EXPECT_EQ(edit->frames(), 0);
    // With no frames even 0 is out of range, so the call returns false although the stored frame
    // is 0. Such an edit is not at its end either.
    EXPECT_FALSE(internal->setCurrentFrameClamped(0));
    EXPECT_EQ(edit->currentFrame(), 0);
    EXPECT_FALSE(edit->isComeToEnd());
}

TEST_F(QKEditTest, DurationsAndEnds) {
    auto edit = newEdit(kSize, kSize, 30);
    QKDNComposite* sub = edit->createComposite(kSize, kSize, 10, nullptr);
    ASSERT_NE(sub, nullptr);
    // The cast gives both entries one pointer type, which the initializer list needs, so the edit
    // and a sub-composite go through the same checks.
    for (QKDNComposite* c : {static_cast<QKDNComposite*>(edit.get()), sub}) {
        c->setDuration(2.0);
        EXPECT_EQ(c->frames(), 60);
        EXPECT_DOUBLE_EQ(c->duration(), 2.0);
        // Durations round up to whole frames: 2.01 s * 30 = 60.3, which becomes 61.
        c->setDuration(2.01);
        EXPECT_EQ(c->frames(), 61);
        // 1.50002 s * 30 = 45.0006. An excess this small counts as rounding noise and gives 45
        // rather than 46.
        c->setDuration(1.5 + 0.00002);
        EXPECT_EQ(c->frames(), 45);
        EXPECT_EQ(c->fps(), 30);
    }
    // The sub-composite moves at once; stepping stops at the last frame.
    sub->setDurationInFrame(5);
    // Frame 4 is the last of 5, and no draw is needed before isComeToEnd sees it, unlike on the
    // edit itself.
    sub->setCurrentFrame(4);
    EXPECT_TRUE(sub->isComeToEnd());
    sub->stepForward();
    EXPECT_EQ(sub->currentFrame(), 4);
    sub->setCurrentFrame(50);
    EXPECT_EQ(sub->currentFrame(), 4);
    // 0.1 s at 30 frames a second is frame 3, one short of the last frame.
    sub->setCurrentTime(0.1);
    EXPECT_EQ(sub->currentFrame(), 3);
    EXPECT_FALSE(sub->isComeToEnd());
    // The audio clip end follows the duration, which is now 5 / 30 s after setDurationInFrame
    // rather than the value set earlier in seconds.
    EXPECT_DOUBLE_EQ(static_cast<QKCompositeImpl*>(sub)->audioExtraData().clipEnd, sub->duration());

    QKDNComposite* none = edit->createComposite(kSize, kSize, 0, nullptr);
    // Zero frames make a composite that exists but is never at its end here, whereas with a single
    // frame the first is also the last, so it is at its end from the start.
    EXPECT_FALSE(none->isComeToEnd());
    QKDNComposite* one = edit->createComposite(kSize, kSize, 1, nullptr);
    EXPECT_EQ(one->currentFrame(), 0);
    EXPECT_TRUE(one->isComeToEnd());
}

TEST_F(QKEditTest, SubComposites) {
    auto edit = newEdit(kSize, 48, 25);
    QKEditManagerInternal* internal = edit->internal();
    struct Row {
        int width, height;
    } refused[] = {{0, 720}, {720, 0}, {-1, 10}, {16385, 10}, {10, 16385}};
    for (const Row& r : refused) {
        // Starts at a value the call would not write by itself, so the check below proves that a
        // refusal really stored -1.
        QKDN_ERROR_CODE error = 7;
        EXPECT_EQ(edit->createComposite(r.width, r.height, 100, &error), nullptr) << r.width << "x" << r.height;
        EXPECT_EQ(error, -1);
        // The error pointer is optional, and a refusal must cope with null.
        EXPECT_EQ(edit->createComposite(r.width, r.height, 100, nullptr), nullptr);
    }
    QKDN_ERROR_CODE error = 7;
    QKDNComposite* a = edit->createComposite(32, 16, 100, &error);
    ASSERT_NE(a, nullptr);
    // Success leaves the error variable alone, so callers have to test the returned pointer, not
    // the code. createTextTrack differs: it writes 0.
    EXPECT_EQ(error, 7);
    EXPECT_EQ(a->width(), 32);
    EXPECT_EQ(a->height(), 16);
    // The frame rate comes from the edit, 25 here; createComposite takes only size and frame
    // count.
    EXPECT_EQ(a->fps(), 25);
    EXPECT_EQ(a->frames(), 100);
    EXPECT_EQ(a->editManager(), edit.get());
    EXPECT_EQ(edit->composite(a->uuid()), a);
    EXPECT_FALSE(static_cast<QKCompositeImpl*>(a)->isEditManager());
    EXPECT_FALSE(static_cast<QKCompositeImpl*>(a)->needRescale());
    EXPECT_TRUE(internal->isEditManager());
    EXPECT_EQ(edit->uuid(), "qk_edit_manager_2021");
    EXPECT_EQ(edit->editManager(), edit.get());
    EXPECT_EQ(edit->composite("no such id"), nullptr);

    // The overload without a size takes the edit's own, 64 x 48, and marks the composite as
    // following the edit and needing a rescale. The one made with an explicit size does neither.
    QKDNComposite* follower = edit->createComposite(12, &error);
    ASSERT_NE(follower, nullptr);
    EXPECT_EQ(follower->width(), kSize);
    EXPECT_EQ(follower->height(), 48);
    EXPECT_EQ(follower->fps(), 25);
    EXPECT_EQ(follower->frames(), 12);
    EXPECT_TRUE(static_cast<QKCompositeImpl*>(follower)->follows());
    EXPECT_TRUE(static_cast<QKCompositeImpl*>(follower)->needRescale());
    EXPECT_NE(follower->uuid(), a->uuid());
    // Only the two successful calls are registered; the refused ones left nothing behind.
    EXPECT_EQ(internal->composites().size(), 2u);

    // Gone at once; its render node goes at the next draw.
    const std::string id = a->uuid();
    ASSERT_NE(internal->render()->comp(id), nullptr);
    edit->deleteComposite(id);
    // Deleting the same id twice, or an unknown one, does nothing.
    edit->deleteComposite(id);
    edit->deleteComposite("no such id");
    EXPECT_EQ(edit->composite(id), nullptr);
    EXPECT_NE(internal->render()->comp(id), nullptr);
    edit->draw();
    EXPECT_EQ(internal->render()->comp(id), nullptr);
    EXPECT_NE(internal->render()->comp(follower->uuid()), nullptr);

    // A sub-composite draws on its own.
    follower->draw();
    EXPECT_NE(follower->outputTexture(), 0u);
}

TEST_F(QKEditTest, GroupOrder) {
    auto edit = newEdit();
    // Lists the group ids in lane order, so a whole order can be compared in one step.
    auto ids = [&](QKDNComposite& c) {
        std::vector<std::string> out;
        for (QKDNTrackGroup* g : c.groups()) {
            out.push_back(g->uuid());
        }
        return out;
    };
    QKDNComposite* sub = edit->createComposite(kSize, kSize, 10, nullptr);
    for (QKDNComposite* c : {static_cast<QKDNComposite*>(edit.get()), sub}) {
        EXPECT_DOUBLE_EQ(c->contentMaxTime(false), 0);
        // The inserts build up as A, then A B, then D A B, then D E A B, and the index 100 past
        // the end appends F.
        QKDNTrackGroup* a = c->addGroupAtIndex(-1);
        QKDNTrackGroup* b = c->addGroupAtIndex(1);
        QKDNTrackGroup* d = c->addGroupAtIndex(0);
        QKDNTrackGroup* e = c->addGroupAtIndex(1);
        QKDNTrackGroup* f = c->addGroupAtIndex(100);
        EXPECT_NE(a->uuid(), b->uuid());
        // Copies of the ids, so A can still be named after its group is deleted below.
        const std::string A = a->uuid(), B = b->uuid(), D = d->uuid(), E = e->uuid(), F = f->uuid();
        EXPECT_EQ(ids(*c), (std::vector<std::string>{D, E, A, B, F}));
        EXPECT_EQ(c->groupAtIndex(0), d);
        EXPECT_EQ(c->groupAtIndex(4), f);
        EXPECT_EQ(c->groupAtIndex(5), nullptr);
        EXPECT_EQ(c->groupAtIndex(-1), nullptr);
        EXPECT_EQ(c->group(B), b);
        EXPECT_EQ(c->group("none"), nullptr);

        struct Move {
            std::string id;
            int index;
            std::vector<std::string> order;
        } moves[] = {
            {F, -5, {F, D, E, A, B}}, {F, 1000, {D, E, A, B, F}}, {D, 2, {E, A, D, B, F}},
            {B, 0, {B, E, A, D, F}},  {E, 4, {B, A, D, F, E}},    {"none", 0, {B, A, D, F, E}},
        };
        for (const Move& m : moves) {
            c->moveGroupTo(m.id, m.index);
            EXPECT_EQ(ids(*c), m.order) << m.index;
        }
        c->deleteGroup(A);
        c->deleteGroup("none");
        EXPECT_EQ(ids(*c), (std::vector<std::string>{B, D, F, E}));
        // Groups without tracks add no time, so the result is the same 0 as with no groups at all.
        EXPECT_DOUBLE_EQ(c->contentMaxTime(true), 0);
        // Empty lanes: nothing is hit.
        EXPECT_EQ(c->hitTest(1, 1), nullptr);
        EXPECT_EQ(c->hitTest(1, 1, QKDNTrackTypeMedia), nullptr);
        EXPECT_EQ(c->hitTest(1, 1, QKDNTrackTypeAudio), nullptr);
        EXPECT_TRUE(c->hitTestEx(1, 1).empty());
        EXPECT_TRUE(c->hitTestEx(1, 1, QKDNTrackTypeAudio).empty());
        EXPECT_TRUE(b->tracks().empty());
        EXPECT_EQ(b->track("x"), nullptr);
        EXPECT_DOUBLE_EQ(b->duration(false), 0);
    }
    // Groups go with the composite.
    edit->deleteComposite(sub->uuid());
    // The render side of a deleted composite is dropped at the next draw, so this draw runs that
    // cleanup for a composite that still had groups.
    edit->draw();
}

TEST(QKEditChild, AnInvalidStickerIsRefusedAndTextTracksMade) {
    auto result = inChildWithContext([] {
        // Failed expectations inside a forked child would not reach the parent's test result, so
        // each check adds 1 here when it fails and the total becomes the exit code.
        int failures = 0;
        {
            auto edit = newEdit();
            QKDN_ERROR_CODE error = 0;
            failures += edit->createStickerTrack(QKDNResource(), &error) != nullptr;
            // The invalid resource must give a null track and the code -201, and the next check
            // makes sure no half-made track stays in the edit.
            failures += error != -201;
            failures += !edit->tracks().empty();
            failures += edit->track("x") != nullptr || edit->cloneTrack("x") != nullptr;
            edit->deleteTrack("x");
            // addTrack returns false for an id the edit does not know.
            failures += edit->addGroupAtIndex(0)->addTrack("x", 0);
            // Starts nonzero so that the 0 checked next must have been written by a successful
            // call.
            error = -1;
            QKDNTextTrack* text = edit->createTextTrack(2.0, &error);
            failures += text == nullptr || error != 0;
            failures += edit->tracks().size() != 1;
            // The null guard lets a failed creation be counted rather than crash the child and
            // lose the other results.
            failures += text && std::fabs(text->trackDuration() - 2.0) > 1e-9;
            // A clone is a track of the edit in its own right, so the count goes from 1 to 2.
            failures += text && edit->cloneTrack(text->trackId()) == nullptr;
            failures += edit->tracks().size() != 2;
        }
        return failures;
    });
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0) << result.out;
}

TEST(QKEditChild, DocumentsFromTextAndResetEditSize) {
    auto result = inChildWithContext([] {
        int failures = 0;
        {
            printf("@not json\n");
            // Text that does not parse only logs a warning; the edit is still built from its
            // options and has a valid render root.
            QKDNEditManager edit(QKDNOptions(kSize, kSize), "not json", true, 0, -1);
            failures += !edit.internal()->render()->isValid();
            printf("@object\n");
            QKDNEditManager fromObject(QKDNOptions(kSize, kSize), "{}", true, 0, -1);
            failures += !fromObject.internal()->render()->isValid();
            // An array is well-formed JSON but not the object a document needs, so loading it
            // returns false, while an empty object is accepted.
            failures += edit.loadFromJson("[1]");
            failures += !edit.loadFromJson("{}");
            failures += edit.toJson().empty();
            // Asking for the size it already has, with the flag off, returns false; 32 x 32 with
            // the flag on returns true and changes the reported width.
            failures += edit.resetEditSize(kSize, kSize, false);
            failures += !edit.resetEditSize(32, 32, true);
            failures += edit.width() != 32;
        }
        return failures;
    });
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    const std::vector<std::string> warnings = logged(result.out, "WARNING");
    EXPECT_TRUE(contains(warnings, "QKDNEditManager:parse json failed!")) << result.out;
    // Exactly one warning: only the text that is not JSON gives this message, not the array and
    // not the empty objects.
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "QKDNEditManager:parse json failed!"), 1);
}

TEST(QKEditChild, OptionsReachTheRenderSettings) {
    auto result = inChildWithContext([] {
        int failures = 0;
        {
            QKDNOptions options(kSize, 48, 25);
            const std::string font = FontFixtures::dejavu("DejaVuSans.ttf");
            options.setDefaultFontFile(font);
            options.setEnableAudio(false);
            QKDNEditManager edit(options, true, 0, -1);
            // The default font is read through a static call, so the option of one edit lands in
            // state that is not held by that edit.
            failures += Orvanta::Core::RenderSettings::getDefaultFont() != font;
            failures += edit.internal()->render()->renderSettings().audioEnabled();
            // With audio off neither the render root nor the edit has an audio manager. The source
            // manager is null as well, because it has to be switched on in the options.
            failures += edit.internal()->render()->audioManager() != nullptr;
            failures += edit.audioManager() != nullptr;
            failures += edit.internal()->render()->sourceManager() != nullptr;

            QKDNEditManager withAudio(QKDNOptions(kSize, kSize), true, 0, -1);
            QKDNAudioManager* audio = withAudio.audioManager();
            // Repeated calls must return the same manager, so the pointer can be compared and kept
            // for as long as the edit lives.
            failures += audio == nullptr || withAudio.audioManager() != audio;
            failures += audio && (audio->outputSampleRate() != 44100 || audio->outputChannelCount() != 2);
            // The render settings report audio as off even for this edit, which does have an audio
            // manager, so that flag does not tell whether one exists.
            failures += withAudio.internal()->render()->renderSettings().audioEnabled();
        }
        return failures;
    });
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_TRUE(contains(logged(result.out, "INFO"), "Init QKEditManagerInternal, w: 64, h: 48, fps : 25"))
        << result.out;
}

TEST_F(QKEditTest, SourceManagerFollowsThePrediction) {
    QKDNOptions options(kSize, kSize, 25);
    options.setEnableSourceManager(true);
    {
        QKDNEditManager edit(options, true, 0, -1);
        edit.setDurationInFrame(200);
        Orvanta::Core::RenderManager* render = edit.internal()->render();
        // The default cache size is 300 * 1048576 = 314572800 bytes, and the source manager takes
        // it over as its limit.
        EXPECT_EQ(render->renderSettings().sourceCacheSize(), 314572800LL);
        Orvanta::Core::SourceManager* sources = render->sourceManager();
        ASSERT_NE(sources, nullptr);
        EXPECT_EQ(sources->maxBytes(), 314572800LL);
        // Ten draws one frame apart read as plain forward play: after frame 9 the predicted frame
        // is the next one, 10.
        for (long f = 0; f < 10; ++f) {
            edit.setCurrentFrame(f);
            edit.draw();
        }
        EXPECT_EQ(sources->predictMode(), Orvanta::Core::kDnAssetTimeSeekPredictForward);
        EXPECT_EQ(sources->predictIndex(), 10);
        EXPECT_EQ(sources->currentFrameIndex(), 9);
    }
    {
        // A fresh edit starts without the steady playback seen above, so only the jump from 0 to
        // 20 shapes the prediction.
        QKDNEditManager edit(options, true, 0, -1);
        edit.setDurationInFrame(200);
        Orvanta::Core::SourceManager* sources = edit.internal()->render()->sourceManager();
        edit.setCurrentFrame(0);
        edit.draw();
        edit.setCurrentFrame(20);
        edit.draw();
        EXPECT_EQ(sources->predictMode(), Orvanta::Core::kDnAssetTimeSeekPredictFastForward);
        // The jump counts as fast forward and the prediction lands 40 frames beyond the drawn one,
        // still well inside the 200 frames set above.
        EXPECT_EQ(sources->predictIndex(), 60);
        EXPECT_EQ(sources->currentFrameIndex(), 20);
    }
    // The option is in units of 1048576 bytes, while maxBytes reports bytes.
    options.setSourceManagerCacheSize(64);
    QKDNEditManager small(options, true, 0, -1);
    EXPECT_EQ(small.internal()->render()->sourceManager()->maxBytes(), 64LL * 1048576);
}
