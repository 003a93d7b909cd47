// Documents with extreme numbers: a saved edit with one number replaced is
// restored, drawn and saved again; the numbers end inside what the model
// keeps, and an export of a clip at a huge volume ends with bounded sound.
// Meant for the sanitizer build too (no undefined behaviour).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Edit/Model/QKCompositeImpl.h"
#include "Edit/Model/QKEditManagerInternal.h"
#include "Edit/Tracks/QKMediaTrackImpl.h"
#include "Edit/Tracks/QKTextTrackImpl.h"
#include "Edit/EditMediaFixtures.h"
#include "Edit/EditTestTracks.h"
#include "QKDNAudio.h"
#include "QKDNEditManager.h"
#include "QKDNMediaTrack.h"
#include "QKDNResource.h"
#include "QKDNTrackGroup.h"
#include "support/FontFixtures.h"
#include "support/GLTestFixture.h"
#include "support/TestUtil.h"

using namespace QKEdit;

namespace {

// Zero or a positive number minus this value does not fit in int64_t, and neither does its
// negation. An unguarded subtraction or sign change on a restored number is then signed overflow,
// which the sanitizer build can report.
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

// Sets the first `left` members called name inside value (at any depth) to
// number, in document order; returns how many were set.
int setMembers(rapidjson::Value& value, const char* name, int64_t number, int& left) {
    // The budget left is shared by reference through the whole recursion, so it covers the tree
    // and not each level. With left at 1, the first match takes it to 0 and the enclosing object
    // loops stop at their next member. A negative left only moves further from 0 (-1, -2, ...), so
    // it sets no limit.
    int set = 0;
    if (value.IsObject()) {
        for (auto& member : value.GetObject()) {
            if (left == 0) {
                break;
            }
            if (member.name == name) {
                // The old value is replaced whatever its type was. A matching member is not
                // searched further, so members of the same name inside it are neither set nor
                // counted.
                member.value.SetInt64(number);
                ++set;
                --left;
            } else {
                set += setMembers(member.value, name, number, left);
            }
        }
    } else if (value.IsArray()) {
        for (auto& element : value.GetArray()) {
            set += setMembers(element, name, number, left);
        }
    }
    return set;
}

// The saved text of edit with the first `count` members called name under
// the top-level member "base" set to number (all for -1).
std::string withNumber(QKDNEditManager& edit, const char* name, int64_t number, int count = -1) {
    rapidjson::Document document;
    const std::string text = edit.toJson();
    document.Parse(text.c_str(), text.size());
    EXPECT_TRUE(document.IsObject()) << text;
    // The EXPECT above does not end the function, and an ASSERT cannot be used where a value is
    // returned, so bad text leaves here before "base" is looked up in it.
    if (!document.IsObject()) {
        return "";
    }
    int left = count;
    // Requires at least one replacement: if the save did not contain the name, the text would stay
    // ordinary and the tests would pass without trying an extreme number.
    EXPECT_GT(setMembers(document["base"], name, number, left), 0) << name;
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    return buffer.GetString();
}

std::unique_ptr<QKDNEditManager> makeEdit() {
    auto edit = std::make_unique<QKDNEditManager>(QKDNOptions(160, 120, 30), true, 0, -1);
    edit->setDuration(1);
    return edit;
}

// Gives null when no track was made or when it is not a QKMediaTrackImpl, so callers check the
// result before using it.
QKMediaTrackImpl* addClip(QKDNEditManager& edit, const std::string& path, double duration) {
    QKDNMediaTrack* track =
        edit.createMediaTrack(QKDNResource(QKDNResourceTypeMediaFile, path), duration, nullptr);
    if (track) {
        edit.addGroupAtIndex(0)->addTrack(track, 0);
    }
    return dynamic_cast<QKMediaTrackImpl*>(track);
}

using HostileDocumentTest = TestUtil::GLTestFixture;

}  // namespace

TEST_F(HostileDocumentTest, ExtremeNumbersAreRestoredDrawnAndSaved) {
    struct Row {
        const char* name;
        // Fills the edit before it is saved. A failed ASSERT inside it leaves only the lambda: the
        // row still runs, with the failure recorded.
        std::function<void(QKDNEditManager&)> build;
        const char* member;
        int64_t number;
        int count;
    } rows[] = {
        {"stroke width",
         [](QKDNEditManager& edit) {
             auto* title = dynamic_cast<QKTextTrackImpl*>(edit.createTextTrack(1, nullptr));
             ASSERT_NE(title, nullptr);
             title->setContent("Stroke");
             title->setFontFile(FontFixtures::dejavu("DejaVuSans.ttf"));
             title->setStrokeWidth(2);
             edit.addGroupAtIndex(0)->addTrack(title, 0);
         },
         "s_width", -2147483648LL, -1},
        {"edit frames", [](QKDNEditManager&) {}, "dur_f", kInt64Min, -1},
        {"edit frames", [](QKDNEditManager&) {}, "dur_f", std::numeric_limits<int64_t>::max(), -1},
        {"keyframe time",
         [](QKDNEditManager& edit) {
             QKMediaTrackImpl* clip = addClip(edit, EditFixtures::patternPng(), 1);
             ASSERT_NE(clip, nullptr);
             clip->addKeyframeData(QKDNKeyframeTypeOpacity, 0, QKDNVariant(1.0f), QKDNInterpolatorLinear);
             clip->addKeyframeData(QKDNKeyframeTypeOpacity, 1000, QKDNVariant(0.5f), QKDNInterpolatorLinear);
         },
         // The first keyframe moves far before the second.
         "time", kInt64Min, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto edit = makeEdit();
        row.build(*edit);
        const std::string text = withNumber(*edit, row.member, row.number, row.count);
        ASSERT_FALSE(text.empty());

        // The altered text goes into a second edit, so the checks below see what loading made of
        // the numbers and not what build set.
        auto loaded = makeEdit();
        ASSERT_TRUE(loaded->loadFromJson(text));
        // These bounds matter most for the two "dur_f" rows: the lowest int64_t must not come out
        // as a negative length, and the highest must be cut to at most kMaxFrames.
        EXPECT_GE(loaded->frames(), 0);
        EXPECT_LE(loaded->frames(), QKCompositeImpl::kMaxFrames);
        // First, middle and last frame of one second at 30 fps. The "dur_f" rows draw the same
        // three, whatever length was kept.
        for (long frame : {0L, 15L, 29L}) {
            loaded->setCurrentFrame(frame);
            loaded->draw();
        }
        const std::string saved = loaded->toJson();
        EXPECT_FALSE(saved.empty());
        // What was kept saves the same again.
        auto again = makeEdit();
        ASSERT_TRUE(again->loadFromJson(saved));
        EXPECT_EQ(again->toJson(), saved);
    }
}

TEST(HostileDocumentExport, AClipAtAHugeVolumeExportsBoundedSound) {
    TestUtil::TempDir dir("orvanta-hostile-volume");
    const std::string path = dir.file("loud.mp4");
    // The export runs in a child with a time limit, so a hang or crash there becomes a failed
    // result here. The lambda's return value is the exit code: 3 for no clip or no audio, 4 for a
    // failed load, 5 for a failed export, 6 for too few callback calls.
    auto result = EditFixtures::inChildWithContext(
        [&] {
            auto edit = makeEdit();
            QKMediaTrackImpl* clip = addClip(*edit, EditFixtures::soundClip(), 1);
            if (!clip || !clip->mediaAudio()) {
                return 3;
            }
            clip->mediaAudio()->setVolume(0.5f);
            // Every "vol" under "base" is replaced. Used as a plain factor, 2147483647 would turn
            // a sample of 0.001 into more than two million.
            const std::string text = withNumber(*edit, "vol", 2147483647);
            auto loaded = makeEdit();
            if (!loaded->loadFromJson(text)) {
                return 4;
            }
            int calls = 0;
            // Returning false lets the export go on, since more than two calls are expected below.
            loaded->setExportVideoCallback([&](float, QKDNExportVideoState) {
                ++calls;
                return false;
            });
            if (!loaded->exportVideo(path, 0.25f)) {
                return 5;
            }
            return calls > 2 ? 0 : 6;
        },
        120);
    ASSERT_TRUE(result.exited) << "timed out: " << result.timedOut << "\n" << result.err;
    ASSERT_EQ(result.exitCode, 0) << result.out;

    EXPECT_EQ(EditFixtures::ffprobe(path, "a:0", "stream=codec_name"), "aac");
    // Decodes to raw floats because they can hold values beyond 1.0; an integer format would clip
    // them and hide an overshoot from the peak check.
    auto decoded = TestUtil::runCommand(
        {"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-f", "f32le", "-acodec", "pcm_f32le", "-"}, 60);
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    std::vector<float> samples(decoded.out.size() / sizeof(float));
    // The output is a byte string, so it is copied into floats instead of being read through a
    // cast pointer. The division above drops an incomplete last sample.
    std::memcpy(samples.data(), decoded.out.data(), samples.size() * sizeof(float));
    ASSERT_FALSE(samples.empty());
    float peak = 0;
    for (float s : samples) {
        // Has to come before the maximum: std::max(peak, NaN) returns peak, so a NaN sample would
        // otherwise go unnoticed.
        ASSERT_TRUE(std::isfinite(s));
        peak = std::max(peak, std::fabs(s));
    }
    // Clipped to full scale: the decoded square wave overshoots it a little
    // (AAC), nothing like the volume's factor; the sine is loud.
    EXPECT_LE(peak, 2.0f);
    // The lower bound keeps a silent or nearly silent export from passing.
    EXPECT_GT(peak, 0.5f);
}
