#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "support/AVSync.h"
#include "support/FlashEdit.h"
#include "support/GLTestFixture.h"
#include "Jni/RenderEditProcess.h"
#include "Jni/RenderEditTask.h"
#include "Media/MediaUtil.h"
#include "QKDNEditManager.h"
#include "QKDNOptions.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;
using QKEdit::QKDNEditManager;
using QKEdit::QKDNOptions;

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
    EXPECT_FALSE(exists(output + MediaUtils::kMixedSoundSuffix));
    EXPECT_FALSE(exists(output + ".m4a"));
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
    EXPECT_FALSE(exists(output + ".h264"));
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
        EXPECT_FALSE(exists(output + ".m4a"));
        EXPECT_FALSE(exists(output + ".h264"));
    }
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
