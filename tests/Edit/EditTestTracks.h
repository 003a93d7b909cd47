// A visual track for the tests: a solid picture of a settable size and
// colour, with a transition that the test sets, and an edit fixture on the
// test's GL context.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Edit/Model/QKCompositeImpl.h"
#include "Edit/Model/QKEditManagerInternal.h"
#include "Edit/Tracks/QKRenderTrackImpl.h"
#include "QKDNEditManager.h"
#include "support/GLTestFixture.h"
#include "support/TestUtil.h"

namespace EditFixtures {

using Rgba = std::array<uint8_t, 4>;

class TestRenderTrack : public QKEdit::QKRenderTrackImpl {
public:
    TestRenderTrack(QKEdit::QKCompositeImpl* composite, int width, int height, Rgba colour,
                    QKEdit::QKDNTrackType type = QKEdit::QKDNTrackTypeMedia);
    TestRenderTrack(QKEdit::QKCompositeImpl* composite, TestRenderTrack* source);
    ~TestRenderTrack() override;

    bool isValid() override { return true; }
    double trackSourceDuration() override { return 1000; }
    Orvanta::Core::AVSource* layerOriginSource() override;
    QKEdit::QKRenderTrackImpl* clone() override;
    int trackWidth() override { return mWidth; }
    int trackHeight() override { return mHeight; }
    // Binds the solid picture, then prepares as a visual track does.
    void preparePropertyForFrame(const Orvanta::Core::TimeUnit& t) override;

    // A negative duration leaves the track's own transition in charge.
    bool hasTransition() override;
    double transitionDuration() override;
    void fakeTransition(double duration) { mFakeTransition = duration; }

    // The picture is made again at the next frame.
    void setSize(int width, int height);
    void setColour(Rgba colour);
    int prepareCount() const { return mPrepared; }
    // Test tracks destroyed so far in the process.
    static int destroyed() { return sDestroyed; }

private:
    void releaseContent();

    int mWidth;
    int mHeight;
    Rgba mColour;
    bool mContentDirty = true;
    unsigned int mTexture = 0;
    std::string mContentKey;
    double mFakeTransition = -1;
    int mPrepared = 0;
    static inline int sDestroyed = 0;
};

// An edit of kSize x kSize at 30 fps on the test's context.
class EditTrackTest : public TestUtil::GLTestFixture {
protected:
    static constexpr int kSize = 64;

    void SetUp() override;
    void TearDown() override;

    // A track entered in the composite's map (the edit's root when null).
    TestRenderTrack* addTrack(int width, int height, Rgba colour, QKEdit::QKCompositeImpl* owner = nullptr,
                              QKEdit::QKDNTrackType type = QKEdit::QKDNTrackTypeMedia);

    std::unique_ptr<QKEdit::QKDNEditManager> mEdit;
    QKEdit::QKEditManagerInternal* mInternal = nullptr;
};

// The messages of the engine's log lines at a level ("ERROR", "INFO", ...).
std::vector<std::string> logged(const std::string& out, const std::string& level);
bool contains(const std::vector<std::string>& messages, const std::string& message);

// Runs body in a child with a GL context of its own; the child's exit code
// is body's result (2 without a context). Cases that use it make the first
// GL context of their process there: llvmpipe hangs in a child forked after
// its parent drew.
TestUtil::ChildResult inChildWithContext(const std::function<int()>& body, double timeoutSeconds = 30);

}  // namespace EditFixtures
