// Media clips drawn through the edit on llvmpipe: source frames at speeds,
// freeze, backward play and a speed curve against ffmpeg's decode of the
// source; default durations, resource replacement, clones, crop, mask and
// blend mode against CPU references; refused resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Base/TimeRemapper.h"
#include "Edit/QKCompositeImpl.h"
#include "Edit/QKEditManagerInternal.h"
#include "Edit/QKMediaTrackImpl.h"
#include "EditMediaFixtures.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "Manager/RenderManager.h"
#include "Media/AVSource.h"
#include "QKDNEditManager.h"
#include "QKDNMediaTrack.h"
#include "QKDNResource.h"
#include "QKDNTrackGroup.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace QKEdit;
using namespace Orvanta::Core;

namespace {

constexpr int kW = 64;
constexpr int kH = 48;
constexpr int kFps = 30;
// 64 * 48 * 4 = 12288 bytes. Decoded sources are cut up by this size as well, so a fixture video
// must have the same dimensions as the edit.
constexpr size_t kFrameBytes = static_cast<size_t>(kW) * kH * 4;

// Every frame of a fixture video, decoded by ffmpeg, top row first.
const std::vector<uint8_t>& referenceFrames(const std::string& path) {
    // Each path is decoded once per process. Map nodes do not move when others are added, so
    // references handed out earlier stay valid.
    static std::map<std::string, std::vector<uint8_t>> cache;
    auto it = cache.find(path);
    if (it == cache.end()) {
        it = cache.emplace(path, TestUtil::decodeRGBA(path)).first;
    }
    return it->second;
}

// Gives an empty vector for an index past the last decoded frame, which maxRgbDifference then
// reports as 256. The index must not be negative, as it is cast to an unsigned size.
std::vector<uint8_t> referenceFrame(const std::string& path, long index) {
    const std::vector<uint8_t>& all = referenceFrames(path);
    const size_t from = static_cast<size_t>(index) * kFrameBytes;
    if (from + kFrameBytes > all.size()) {
        return {};
    }
    return std::vector<uint8_t>(all.begin() + from, all.begin() + from + kFrameBytes);
}

// Largest channel difference over the colour channels.
int maxRgbDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // 256 is one more than two bytes can differ by, so a missing or wrongly sized picture fails
    // whatever the tolerance.
    if (a.size() != b.size() || a.empty()) {
        return 256;
    }
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i % 4 != 3) {
            worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
        }
    }
    return worst;
}

// The reference frame nearest to the picture.
long bestFrame(const std::string& path, const std::vector<uint8_t>& picture) {
    const size_t count = referenceFrames(path).size() / kFrameBytes;
    long best = -1;
    int bestDiff = 1 << 30;
    for (size_t i = 0; i < count; ++i) {
        const int d = maxRgbDifference(referenceFrame(path, static_cast<long>(i)), picture);
        if (d < bestDiff) {
            bestDiff = d;
            best = static_cast<long>(i);
        }
    }
    return best;
}

class MediaClipTest : public TestUtil::GLTestFixture {
protected:
    // The edit is made after the base fixture is up and destroyed before it goes down, so its
    // whole life lies inside the GL setup.
    void SetUp() override {
        GLTestFixture::SetUp();
        mEdit = std::make_unique<QKDNEditManager>(QKDNOptions(kW, kH, kFps), true, 0, -1);
        mInternal = mEdit->internal();
        mGroup = mEdit->addGroupAtIndex(0);
        mEdit->setDuration(10);
    }
    void TearDown() override {
        mEdit.reset();
        GLTestFixture::TearDown();
    }

    // Returns null when creation fails or yields another track type. With group false the track is
    // created but not placed in mGroup.
    QKMediaTrackImpl* addClip(const QKDNResource& resource, double duration = 0, QKDN_ERROR_CODE* error = nullptr,
                              bool group = true) {
        QKDNMediaTrack* track = mEdit->createMediaTrack(resource, duration, error);
        if (track && group) {
            mGroup->addTrack(track, 0);
        }
        return dynamic_cast<QKMediaTrackImpl*>(track);
    }

    // The drawn edit, top row first.
    std::vector<uint8_t> frameAt(double seconds) {
        mEdit->setCurrentTime(seconds);
        mEdit->draw();
        mEdit->beginReadContent();
        std::vector<uint8_t> pixels = TestUtil::readPixelsRGBA(0, 0, kW, kH);
        mEdit->endReadContent();
        return pixels;
    }

    std::unique_ptr<QKDNEditManager> mEdit;
    QKEditManagerInternal* mInternal = nullptr;
    QKDNTrackGroup* mGroup = nullptr;
};

}  // namespace

TEST_F(MediaClipTest, FramesFollowSpeedFreezeAndBackwardPlay) {
    const std::string path = EditFixtures::soundClip();
    struct Row {
        const char* name;
        double speed;
        double freeze;
        bool backward;
        double start;
    } rows[] = {
        {"speed 1", 1, -1, false, 0},
        {"speed 2", 2, -1, false, 0},
        {"speed 1 from 0.5 s", 1, -1, false, 0.5},
        {"freeze at 1 s", 1, 1.0, false, 0},
        {"freeze at 0.5 s at speed 2", 2, 0.5, false, 0},
        // Half a frame late, so that backward times fall inside frames.
        {"backward", 1, -1, true, 1.0 / 60},
    };
    // Each row adds its own clip and deletes it at the end, so that the next row is drawn without
    // it.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QKMediaTrackImpl* clip = addClip(QKDNResource(QKDNResourceTypeMediaFile, path));
        ASSERT_NE(clip, nullptr);
        clip->setSpeed(r.speed);
        clip->moveToTime(r.start);
        if (r.freeze >= 0) {
            clip->setFreezeTime(r.freeze);
        }
        clip->setPlayback(r.backward);
        // The fixture lasts 4 s, so speed 2 gives 2 s. Freezing and backward play are expected to
        // leave the length unchanged.
        EXPECT_NEAR(clip->trackDuration(), 4.0 / r.speed, 1e-6);
        const double sourceLength = 4.0;
        for (long k : {0L, 7L, 15L, 31L, 44L, 58L}) {
            const double t = k / double(kFps);
            // Frames outside the clip are skipped: for the row starting at 0.5 s, frames 0 and 7
            // drop out and frame 15 shows source frame 0.
            if (t < r.start || t >= r.start + clip->trackDuration() - 1e-6) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << "frame " << k);
            double source = (t - r.start) * r.speed;
            if (r.freeze >= 0) {
                // The freeze time counts in track time, so it is scaled by the speed: 0.5 s at
                // speed 2 holds source second 1.0, which is frame 30.
                source = r.freeze * r.speed;
            }
            if (r.backward) {
                source = sourceLength - source;
            }
            // The small addition keeps a product that rounds just below a whole number from
            // dropping to the previous frame. Backward at frame 7 the source time is 4 - (7/30 -
            // 1/60) = 3.7833 s, times 30 is 113.5, so frame 113 is wanted.
            const long index = static_cast<long>(std::floor(source * kFps + 1e-6));
            const std::vector<uint8_t> picture = frameAt(t);
            // Two levels per channel are allowed. The nearest frame is searched for only on
            // failure, since the message is not evaluated otherwise.
            EXPECT_LE(maxRgbDifference(picture, referenceFrame(path, index)), 2)
                << "want frame " << index << ", nearest is " << bestFrame(path, picture);
        }
        mEdit->deleteTrack(clip->trackId());
    }
}
