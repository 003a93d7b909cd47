/*
 * Draws a solid picture as a visual track, so that expected pixels are known, and supplies the
 * edit, log and child-process helpers around it. A change of size or colour marks the content
 * dirty; the texture and its source are made at the next preparePropertyForFrame, which binds them
 * by key before the base class prepares. releaseContent undoes this for a rebuild and on
 * destruction, so tracks must die while the GL context is current. The fixture therefore resets
 * the edit before the base TearDown.
 */
#include "EditTestTracks.h"

#include <cstdio>

#include "GL/Driver.h"
#include "GL/GLContext.h"
#include "GL/GLBase.h"
#include "Manager/RenderManager.h"
#include "Media/AVSource.h"
#include "Media/ColorFormat.h"

namespace EditFixtures {

using namespace QKEdit;
using namespace Orvanta::Core;

namespace {
// Counts for the whole process, so that no two pictures share a source key, even across tracks and
// rebuilds.
int gKeys = 0;
}  // namespace

TestRenderTrack::TestRenderTrack(QKCompositeImpl* composite, int width, int height, Rgba colour, QKDNTrackType type)
    : QKRenderTrackImpl(composite, type), mWidth(width), mHeight(height), mColour(colour) {}

// A copy takes the size and colour but no texture or key: its content starts dirty and is made
// anew. A faked transition is not carried over.
TestRenderTrack::TestRenderTrack(QKCompositeImpl* composite, TestRenderTrack* source)
    : QKRenderTrackImpl(composite, source),
      mWidth(source->mWidth),
      mHeight(source->mHeight),
      mColour(source->mColour),
      mFakeTransition(-1) {}

TestRenderTrack::~TestRenderTrack() {
    ++sDestroyed;
    releaseContent();
}

void TestRenderTrack::releaseContent() {
    if (!mContentKey.empty()) {
        // The binding goes first, then the source, then the texture it shows; otherwise the track
        // or the source would refer to something already removed. Clearing the key and the name
        // makes a second call do nothing.
        if (boundSource() && boundSource()->key() == mContentKey) {
            removeSource();
        }
        if (RenderManager* render = manager()) {
            render->removeSource(mContentKey, true);
        }
        mContentKey.clear();
    }
    if (mTexture != 0) {
        GLuint name = mTexture;
        Driver::GL()->glDeleteTextures(1, &name);
        mTexture = 0;
    }
}

AVSource* TestRenderTrack::layerOriginSource() {
    RenderManager* render = manager();
    return render && !mContentKey.empty() ? render->source(mContentKey) : nullptr;
}

QKRenderTrackImpl* TestRenderTrack::clone() {
    return new TestRenderTrack(compositeImpl(), this);
}

void TestRenderTrack::preparePropertyForFrame(const TimeUnit& t) {
    ++mPrepared;
    if (mContentDirty) {
        releaseContent();
        std::vector<uint8_t> pixels(static_cast<size_t>(mWidth) * mHeight * 4);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            for (size_t c = 0; c < 4; ++c) {
                pixels[i + c] = mColour[c];
            }
        }
        mTexture = CreateTexture(mWidth, mHeight, true, pixels.data());
        mContentKey = manager()->createTextureSource(GLTexture{mTexture, false}, kColorFormatRGBA, mWidth, mHeight,
                                                     "test_content_" + std::to_string(++gKeys));
        mContentDirty = false;
    }
    // Runs on every frame, also when the picture is unchanged, and before the base class so that
    // it prepares with the source bound.
    setSourceID(mContentKey, true);
    QKRenderTrackImpl::preparePropertyForFrame(t);
}

bool TestRenderTrack::hasTransition() {
    // 0 counts as set and gives a transition of zero length; -1 asks the base class.
    return mFakeTransition >= 0 ? true : QKRenderTrackImpl::hasTransition();
}

double TestRenderTrack::transitionDuration() {
    return mFakeTransition >= 0 ? mFakeTransition : QKRenderTrackImpl::transitionDuration();
}

void TestRenderTrack::setSize(int width, int height) {
    mWidth = width;
    mHeight = height;
    mContentDirty = true;
    markTrackContentChanged();
}

void TestRenderTrack::setColour(Rgba colour) {
    mColour = colour;
    mContentDirty = true;
}

void EditTrackTest::SetUp() {
    GLTestFixture::SetUp();
    mEdit = std::make_unique<QKDNEditManager>(QKDNOptions(kSize, kSize, 30), true, 0, -1);
    mInternal = mEdit->internal();
}

void EditTrackTest::TearDown() {
    mEdit.reset();
    GLTestFixture::TearDown();
}

TestRenderTrack* EditTrackTest::addTrack(int width, int height, Rgba colour, QKCompositeImpl* owner,
                                        QKDNTrackType type) {
    QKCompositeImpl* composite = owner ? owner : mInternal;
    auto* track = new TestRenderTrack(composite, width, height, colour, type);
    composite->tracks()[track->trackId()] = track;
    return track;
}

std::vector<std::string> logged(const std::string& out, const std::string& level) {
    std::vector<std::string> messages;
    for (const std::string& line : TestUtil::splitLines(out)) {
        const size_t text = line.find("] : ");
        if (line.find("[" + level + "]") != std::string::npos && text != std::string::npos) {
            // Skips the four characters of "] : " and drops one trailing blank: "[ERROR][x] : bad
            // size " gives "bad size".
            std::string message = line.substr(text + 4);
            if (!message.empty() && message.back() == ' ') {
                message.pop_back();
            }
            messages.push_back(message);
        }
    }
    return messages;
}

bool contains(const std::vector<std::string>& messages, const std::string& message) {
    for (const std::string& m : messages) {
        if (m == message) {
            return true;
        }
    }
    return false;
}

TestUtil::ChildResult inChildWithContext(const std::function<int()>& body, double timeoutSeconds) {
    return TestUtil::runInChild(
        [&] {
            auto* context = GLContextGet(64, 64, nullptr);
            if (!context || !GLContextMakeCurrent(context)) {
                // body has not run here; a body that itself returns 2 looks the same to the
                // parent.
                return 2;
            }
            const int result = body();
            GLContextDoneUse(context);
            // Flushed by hand so that buffered output is not lost if the child ends without the
            // normal exit steps.
            fflush(stdout);
            return result;
        },
        timeoutSeconds);
}

}  // namespace EditFixtures
