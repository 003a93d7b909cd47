#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/AVSync.h"
#include "support/FlashEdit.h"
#include "support/FontFixtures.h"
#include "support/ImageUtil.h"
#include "support/GLTestFixture.h"
#include "Jni/RenderEditProcess.h"
#include "Jni/RenderEditTask.h"
#include "Edit/Model/QKEditManagerInternal.h"
#include "Edit/Tracks/QKMediaTrackImpl.h"
#include "Media/AVSource.h"
#include "Manager/RenderManager.h"
#include "Media/MediaUtil.h"
#include "QKDNEditManager.h"
#include "QKDNMediaTrack.h"
#include "QKDNOptions.h"
#include "QKDNResource.h"
#include "QKDNTextTrack.h"
#include "QKDNTrackGroup.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;
using QKEdit::QKDNEditManager;
using QKEdit::QKDNOptions;
using QKMediaTrackImplPtr = QKEdit::QKMediaTrackImpl*;

namespace {

// Records the callbacks in order.
class RecordingDelegate : public RenderDelegate {
public:
    std::vector<std::string> calls;
    void renderStarted() override { calls.push_back("started"); }
    void renderUpdate(float p) override { calls.push_back("update:" + std::to_string(p)); }
    void renderEnd(bool ok) override { calls.push_back(ok ? "end:ok" : "end:fail"); }
    void renderCancelled() override { calls.push_back("cancelled"); }
    void renderInfo() override { calls.push_back("info"); }
    void renderError(int code) override { calls.push_back("error:" + std::to_string(code)); }
};

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class RenderEditTaskTest : public TestUtil::GLTestFixture {
protected:
    std::unique_ptr<QKDNEditManager> edit(int width, int height, double seconds) {
        QKDNOptions options(width, height, 30);
        options.setEnableAudio(false);
        auto e = std::make_unique<QKDNEditManager>(options, true, 0, -1);
        e->setDuration(seconds);
        return e;
    }
    TestUtil::TempDir mDir{"orvanta-edit-task"};
};

}  // namespace

TEST_F(RenderEditTaskTest, RefusedSizeReportsInOrderAndWritesNothing) {
    auto e = edit(65, 64, 1.0);
    RenderEditTask task(e.get(), false);
    RecordingDelegate delegate;
    task.setRenderDelegate(&delegate);
    task.setGLContext(context());
    const std::string output = mDir.file("odd.mp4");
    task.setOutputFile(output);
    EXPECT_EQ(task.saveVideo(), -1);
    EXPECT_EQ(task.error(), RenderEditTask::kErrorWriterSetup);
    const std::vector<std::string> expected = {"started", "update:" + std::to_string(1.0f), "info",
                                               "error:-650", "end:fail"};
    EXPECT_EQ(delegate.calls, expected);
    EXPECT_FALSE(exists(output));
    EXPECT_TRUE(TestUtil::filesBeside(output).empty());
}

TEST_F(RenderEditTaskTest, DelegateKeepsStatusProgressAndInfo) {
    auto e = edit(64, 64, 0.2);
    auto* task = new RenderEditTask(e.get(), false);
    RenderEditTaskDelegate delegate(task);
    EXPECT_EQ(task->renderDelegate(), &delegate);
    EXPECT_EQ(delegate.status(), "");
    task->setGLContext(context());
    const std::string output = mDir.file("short.mp4");
    task->setOutputFile(output);
    EXPECT_FALSE(delegate.start());
    EXPECT_EQ(delegate.status(), "end");
    EXPECT_FLOAT_EQ(delegate.progress(), 1.0f);
    EXPECT_EQ(delegate.error(), 0);
    const auto info = delegate.renderedInfo();
    ASSERT_EQ(info.size(), 4u);
    EXPECT_EQ(info.at("duration"), "0.200000");
    for (const char* key : {"renderTime", "encodeTime", "totalTime"}) {
        ASSERT_TRUE(info.count(key)) << key;
        EXPECT_GE(std::stod(info.at(key)), 0.0) << key;
    }
    EXPECT_TRUE(exists(output));
    EXPECT_TRUE(TestUtil::filesBeside(output).empty());
    // A second run releases the first run's objects and runs again.
    EXPECT_FALSE(delegate.start());
    EXPECT_EQ(delegate.status(), "end");
}

TEST_F(RenderEditTaskTest, FlashAndClickMeetInTheExport) {
    // The picture turns white and the sound clicks at 1.000 s; the export
    // shows both within 5 ms, in every container the export writes.
    auto e = FlashEdit::make(mDir.path());
    for (const char* name : {"sync.mp4", "sync.mov"}) {
        SCOPED_TRACE(name);
        RenderEditTask task(e.get(), false);
        task.setGLContext(context());
        const std::string output = mDir.file(name);
        task.setOutputFile(output);
        ASSERT_EQ(task.saveVideo(), 0);
        const double flash = AVSync::flashTime(output);
        const double click = AVSync::clickTime(output);
        EXPECT_NEAR(flash, 1.0, 0.001);
        EXPECT_NEAR(click, 1.0, 0.005);
        EXPECT_NEAR(click - flash, 0.0, 0.005) << "flash " << flash << " click " << click;
        EXPECT_TRUE(TestUtil::filesBeside(output).empty());
    }
}

// The export child sets up what needs no GL context while its context is
// made. An export so prepared reports and writes as one that is not; one
// abandoned before it runs leaves nothing beside its output, with its sound
// thread stopped and any mux it started on the finished sound ended, and
// the task exports as ever afterwards.
TEST_F(RenderEditTaskTest, APreparedExportRunsAsOneThatIsNotAndAnAbandonedOneLeavesNothing) {
    auto e = FlashEdit::make(mDir.path());
    std::vector<std::string> plainCalls;
    {
        RenderEditTask task(e.get(), false);
        RecordingDelegate delegate;
        task.setRenderDelegate(&delegate);
        task.setGLContext(context());
        task.setOutputFile(mDir.file("plain.mp4"));
        ASSERT_EQ(task.saveVideo(), 0);
        plainCalls = delegate.calls;
    }
    RenderEditTask task(e.get(), false);
    RecordingDelegate delegate;
    task.setRenderDelegate(&delegate);
    const std::string prepared = mDir.file("prepared.mp4");
    task.setOutputFile(prepared);
    task.prepareExport();
    task.setGLContext(context());
    ASSERT_EQ(task.saveVideo(), 0);
    EXPECT_EQ(delegate.calls, plainCalls);
    EXPECT_NEAR(AVSync::flashTime(prepared), 1.0, 0.001);
    EXPECT_NEAR(AVSync::clickTime(prepared), 1.0, 0.005);
    EXPECT_TRUE(TestUtil::filesBeside(prepared).empty());

    delegate.calls.clear();
    const std::string abandoned = mDir.file("abandoned.mp4");
    task.setOutputFile(abandoned);
    task.prepareExport();
    // Time for the sound to be written and its mux to start.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    task.abandonExport();
    EXPECT_TRUE(delegate.calls.empty());
    EXPECT_FALSE(exists(abandoned));
    EXPECT_TRUE(TestUtil::filesBeside(abandoned).empty());
    ASSERT_EQ(task.saveVideo(), 0);
    EXPECT_EQ(delegate.calls, plainCalls);
    EXPECT_TRUE(exists(abandoned));
    EXPECT_TRUE(TestUtil::filesBeside(abandoned).empty());

    // Prepared twice: the first preparation is given up, its files too.
    const std::string twice = mDir.file("twice.mp4");
    task.setOutputFile(twice);
    task.prepareExport();
    task.prepareExport();
    ASSERT_EQ(task.saveVideo(), 0);
    EXPECT_TRUE(exists(twice));
    EXPECT_TRUE(TestUtil::filesBeside(twice).empty());

    // A task that goes while prepared gives its export up.
    const std::string dropped = mDir.file("dropped.mp4");
    {
        RenderEditTask goes(e.get(), false);
        goes.setOutputFile(dropped);
        goes.prepareExport();
    }
    EXPECT_FALSE(exists(dropped));
    EXPECT_TRUE(TestUtil::filesBeside(dropped).empty());
}

// A clip red above and blue below under a white title. Over the opaque
// clip the title blends in place and the output pass, which would only flip
// the rows, is left to the read-back; a clip seen through is drawn with it.
// Either way the export shows the picture upright with the title.
TEST_F(RenderEditTaskTest, TitleOverAClipExportsUpright) {
    constexpr int kWidth = 96;
    constexpr int kHeight = 64;
    const std::string clipFile = mDir.file("halves.mp4");
    TestUtil::ffmpeg({"-f", "lavfi", "-i",
                      "color=c=red:s=96x64:r=30:d=1,drawbox=x=0:y=32:w=96:h=32:color=blue:t=fill", "-c:v",
                      "libx264", "-pix_fmt", "yuv420p", clipFile});
    struct Case {
        float opacity;
        bool outputLeftToReader;
        int red;
        int blue;
    };
    for (const Case& c : {Case{1.0f, true, 255, 255}, Case{0.5f, false, 128, 128}}) {
        SCOPED_TRACE(c.opacity);
        QKDNOptions options(kWidth, kHeight, 30);
        options.setEnableAudio(false);
        options.setDefaultFontFile(FontFixtures::dejavu("DejaVuSans.ttf"));
        auto e = std::make_unique<QKDNEditManager>(options, true, 0, -1);
        QKEdit::QKDN_ERROR_CODE error = 1;
        QKEdit::QKDNMediaTrack* clip =
            e->createMediaTrack(QKEdit::QKDNResource(QKEdit::QKDNResourceTypeMediaFile, clipFile), 1.0, &error);
        ASSERT_TRUE(clip);
        clip->fitToComposite(false, 0);
        clip->setTrackOpacity(c.opacity);
        e->addGroupAtIndex(0)->addTrack(clip, 0);
        QKEdit::QKDNTextTrack* title = e->createTextTrack(1.0, &error);
        ASSERT_TRUE(title);
        title->setContent("II");
        title->setFontSize(20);
        title->setFillColor(std::string("#FFFFFFFF"));
        e->addGroupAtIndex(1)->addTrack(title, 0);
        e->setDuration(1.0);

        RenderComp* root = e->internal()->render();
        ASSERT_TRUE(root);
        root->setOutputFlipLeftToReader(true);
        e->setCurrentTime(0.5);
        e->draw();
        EXPECT_EQ(root->outputLeftInGLOrder(), c.outputLeftToReader);
        root->setOutputFlipLeftToReader(false);

        RenderEditTask task(e.get(), false);
        task.setGLContext(context());
        const std::string output = mDir.file("upright.mp4");
        task.setOutputFile(output);
        ASSERT_EQ(task.saveVideo(), 0);
        const std::vector<uint8_t> frames = TestUtil::decodeRGBA(output);
        const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight * 4;
        ASSERT_EQ(frames.size(), frameBytes * 30);
        const std::vector<uint8_t> middle(frames.begin() + 15 * frameBytes, frames.begin() + 16 * frameBytes);
        // The decoded rows come top first; pixelAt counts rows from the bottom.
        EXPECT_TRUE(TestUtil::near(TestUtil::pixelAt(middle, kWidth, kHeight, 4, kHeight - 5), {c.red, 0, 0, 255}, 24));
        EXPECT_TRUE(TestUtil::near(TestUtil::pixelAt(middle, kWidth, kHeight, 4, 4), {0, 0, c.blue, 255}, 24));
        int white = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const TestUtil::Rgba p = TestUtil::pixelAt(middle, kWidth, kHeight, x, y);
                white += p[0] > 200 && p[1] > 200 && p[2] > 200 ? 1 : 0;
            }
        }
        EXPECT_GT(white, 20) << "the title";
    }
}

namespace {

// Frame N of the steps clip: one colour, another every frame.
TestUtil::Rgba stepColour(int n) {
    return {(n * 60) % 256, (n * 100) % 256, (40 + n * 30) % 256, 255};
}

// A clip of 5 fps filling a 96 x 64 edit of 25 fps, each video frame shown
// five times, under a title.
// A 96 x 64 edit of 25 fps with the clip's first 2 s filling it from start;
// null when the clip was refused.
std::unique_ptr<QKDNEditManager> clipEdit(QKDNOptions options, const std::string& clipFile, double start,
                                          QKEdit::QKDNMediaTrack** added = nullptr) {
    options.setEnableAudio(false);
    auto e = std::make_unique<QKDNEditManager>(options, true, 0, -1);
    QKEdit::QKDN_ERROR_CODE error = 1;
    QKEdit::QKDNMediaTrack* clip =
        e->createMediaTrack(QKEdit::QKDNResource(QKEdit::QKDNResourceTypeMediaFile, clipFile), 2.0, &error);
    if (!clip) {
        return nullptr;
    }
    clip->fitToComposite(false, 0);
    e->addGroupAtIndex(0)->addTrack(clip, start);
    if (added) {
        *added = clip;
    }
    return e;
}

std::unique_ptr<QKDNEditManager> stepsEdit(const std::string& clipFile) {
    QKDNOptions options(96, 64, 25);
    options.setDefaultFontFile(FontFixtures::dejavu("DejaVuSans.ttf"));
    std::unique_ptr<QKDNEditManager> e = clipEdit(options, clipFile, 0);
    if (!e) {
        return nullptr;
    }
    QKEdit::QKDN_ERROR_CODE error = 1;
    QKEdit::QKDNTextTrack* title = e->createTextTrack(2.0, &error);
    if (!title) {
        return nullptr;
    }
    title->setContent("II");
    title->setFontSize(20);
    title->setFillColor(std::string("#FFFFFFFF"));
    e->addGroupAtIndex(1)->addTrack(title, 0);
    e->setDuration(2.0);
    return e;
}

std::string stepsClip(const TestUtil::TempDir& dir) {
    const std::string clipFile = dir.file("steps.mp4");
    TestUtil::ffmpeg({"-f", "lavfi", "-i",
                      "color=c=black:s=96x64:r=5:d=2,format=rgb24,"
                      "geq=r='mod(N*60,256)':g='mod(N*100,256)':b='mod(40+N*30,256)'",
                      "-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p", clipFile});
    return clipFile;
}

}  // namespace

// The clip's picture becomes the drawing instead of being copied into it:
// frames shown again, drawn twice at one time or after a jump back are
// the same as those of an edit that copies.
TEST_F(RenderEditTaskTest, ClipPicturesTradedIntoTheDrawingGiveTheSameFrames) {
    const std::string clipFile = stepsClip(mDir);
    std::unique_ptr<QKDNEditManager> trading = stepsEdit(clipFile);
    std::unique_ptr<QKDNEditManager> copying = stepsEdit(clipFile);
    ASSERT_TRUE(trading && copying);
    RenderComp* root = trading->internal()->render();
    ASSERT_TRUE(root && copying->internal()->render());
    root->setTradeSourceTextures(true);
    // As in an export, the drawing itself is the output.
    root->setOutputFlipLeftToReader(true);
    copying->internal()->render()->setOutputFlipLeftToReader(true);
    auto drawn = [](QKDNEditManager& e, double t) {
        e.setCurrentTime(t);
        e.draw();
        RenderComp* comp = e.internal()->render();
        return TestUtil::readTextureRGBA(comp->getOutputTexture().id, 96, 64);
    };
    std::vector<int> frames;
    for (int f = 0; f < 50; ++f) {
        frames.push_back(f);
    }
    // Again at one time, then back.
    for (int f : {20, 20, 7, 8, 3}) {
        frames.push_back(f);
    }
    std::set<unsigned int> outputs;
    for (int f : frames) {
        SCOPED_TRACE(f);
        const double t = f / 25.0;
        const std::vector<uint8_t> traded = drawn(*trading, t);
        outputs.insert(root->readTexture());
        const std::vector<uint8_t> copied = drawn(*copying, t);
        ASSERT_EQ(traded.size(), copied.size());
        EXPECT_TRUE(traded == copied);
        if (f % 5 == 2) {
            // Away from the title, the video frame of the time.
            EXPECT_TRUE(TestUtil::near(TestUtil::pixelAt(traded, 96, 64, 2, 2), stepColour(f / 5), 6));
        }
    }
    // The clip's pictures were the output: more textures than the drawing's
    // own two.
    EXPECT_GT(outputs.size(), 2u);
}

namespace {

// The steps clip from 1.4 s to 3.4 s of a 3.4 s edit of 25 fps.
std::unique_ptr<QKDNEditManager> lateClipEdit(const std::string& clipFile, QKMediaTrackImplPtr* clipTrack) {
    QKEdit::QKDNMediaTrack* clip = nullptr;
    std::unique_ptr<QKDNEditManager> e = clipEdit(QKDNOptions(96, 64, 25), clipFile, 1.4, &clip);
    if (e) {
        e->setDuration(3.4);
        *clipTrack = dynamic_cast<QKEdit::QKMediaTrackImpl*>(clip);
    }
    return e;
}

}  // namespace

// A clip that starts later opens its decoder within a second of its start,
// on a thread of its own, while the export draws: the frames are those of
// an edit that opens it when it shows. A decoder opened ahead and never
// shown goes with its source.
TEST_F(RenderEditTaskTest, ClipsOpenedAheadGiveTheSameFrames) {
    const std::string clipFile = stepsClip(mDir);
    QKMediaTrackImplPtr aheadClip = nullptr;
    QKMediaTrackImplPtr plainClip = nullptr;
    std::unique_ptr<QKDNEditManager> ahead = lateClipEdit(clipFile, &aheadClip);
    std::unique_ptr<QKDNEditManager> plain = lateClipEdit(clipFile, &plainClip);
    ASSERT_TRUE(ahead && plain && aheadClip && plainClip);
    AVSource* source = aheadClip->layerMediaSource();
    ASSERT_NE(source, nullptr);
    for (QKDNEditManager* e : {ahead.get(), plain.get()}) {
        e->internal()->render()->setOutputFlipLeftToReader(true);
    }
    ahead->internal()->render()->setOpenSourcesAhead(true);
    // At the start nothing is due within a second.
    ahead->internal()->openSourcesAhead(TimeUnit(0L, 25.0));
    EXPECT_FALSE(source->opensAhead());
    auto drawn = [](QKDNEditManager& e, int f) {
        e.setCurrentTime(f / 25.0);
        e.draw();
        return TestUtil::readTextureRGBA(e.internal()->render()->getOutputTexture().id, 96, 64);
    };
    bool openedAhead = false;
    for (int f = 0; f < 85; ++f) {
        SCOPED_TRACE(f);
        const std::vector<uint8_t> a = drawn(*ahead, f);
        openedAhead = openedAhead || source->opensAhead();
        if (f < 10) {
            EXPECT_FALSE(source->opensAhead()) << "more than a second before the start";
        }
        EXPECT_TRUE(a == drawn(*plain, f));
        if (f >= 35 && f % 5 == 2) {
            EXPECT_TRUE(TestUtil::near(TestUtil::pixelAt(a, 96, 64, 2, 2), stepColour((f - 35) / 5), 6));
        }
    }
    EXPECT_TRUE(openedAhead);
    EXPECT_FALSE(source->opensAhead()) << "taken by the first frame shown";
    EXPECT_FALSE(plainClip->layerMediaSource()->opensAhead());

    // Back before the start: opened ahead again, then the edit goes.
    drawn(*ahead, 30);
    EXPECT_TRUE(source->opensAhead());
    ahead.reset();
}

TEST_F(RenderEditTaskTest, BitrateIsStoredAsPassedAndTheEditIsNotOwned) {
    auto e = edit(64, 64, 0.1);
    {
        RenderEditTask task(e.get(), false);
        EXPECT_FLOAT_EQ(task.bitrateControl(), 0.25f);
        task.setBitrateControl(2.5f);
        EXPECT_FLOAT_EQ(task.bitrateControl(), 2.5f);
        EXPECT_EQ(task.editManager(), e.get());
        EXPECT_EQ(task.commit(), 0);
    }
    EXPECT_EQ(e->width(), 64);
}

TEST(RenderEditProcessTest, NullProcessAndChildWithoutTask) {
    EXPECT_EQ(dn_render_edit_process_start(nullptr), 0);
    // The child has nothing to export: it ends with 255 before any message.
    // It deletes its copy of the process object, which is therefore made
    // with new.
    auto* process = new RenderEditProcess(nullptr);
    EXPECT_EQ(dn_render_edit_process_start(process), -1);
    ASSERT_NE(process->data(), nullptr);
    EXPECT_FALSE(process->data()->mQueueOpen.load());
    {
        std::lock_guard<std::mutex> guard(process->data()->mLock);
        EXPECT_EQ(process->data()->mStatus, "crash");
        EXPECT_EQ(process->data()->mErrorCode, -1);
    }
    delete process;
}

TEST(RenderEditProcessTest, DelegateIsRestoredWhenTheProcessGoes) {
    RenderEditTask task(nullptr, false);
    RecordingDelegate before;
    task.setRenderDelegate(&before);
    {
        RenderEditProcess process(&task);
        EXPECT_EQ(task.renderDelegate(), &process);
        EXPECT_EQ(process.renderTask(), &task);
    }
    EXPECT_EQ(task.renderDelegate(), &before);
}
