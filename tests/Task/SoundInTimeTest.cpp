// A template render's sound against its picture: a white flash and a click
// both at 1.000 s are found within 5 ms of each other in the output, in
// MP4 and MOV and from sound at 44.1 and 48 kHz.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Task/RenderTask.h"
#include "TaskFixtures.h"
#include "Template/AudioTrackInfo.h"
#include "support/AVSync.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

namespace {

// 2 s at 25 fps over a black background; frames 25 to 29 are white.
const char* const kFlashTemplate = R"({"version":"2.0.0","type":1,"fps":25,"main":"Main",
  "assets":[{"type":4,"key":"black","name":"#FF000000","size":[64,48]},
            {"type":4,"key":"white","name":"#FFFFFFFF","size":[64,48]}],
  "comps":[{"name":"Main","size":[64,48],"duration":50,"layers":[
    {"type":1,"uuid":"black","source":"black","range":[0,50],"transform":{"a":[32,24,0],"p":[32,24,0]}},
    {"type":1,"uuid":"white","source":"white","range":[25,5],"transform":{"a":[32,24,0],"p":[32,24,0]}}]}]})";

}  // namespace

TEST(SoundInTime, TemplateFlashAndClickMeetInEveryContainer) {
    const std::string folder = TaskTest::writeTemplate("flash", kFlashTemplate);
    const std::string out = TaskTest::scratchDir();
    struct Case {
        int sampleRate;  // of the click's file; the mix is at 44.1 kHz
        const char* output;
    };
    const Case cases[] = {{44100, "flash.mp4"}, {44100, "flash.mov"}, {48000, "flash48.mp4"}, {48000, "flash48.mov"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const std::string click = out + std::to_string(c.sampleRate) + ".wav";
        AVSync::makeClick(click, 2.0, 1.0, c.sampleRate);
        const std::string output = out + c.output;
        RenderTask task(folder.c_str(), output.c_str(), nullptr);
        Orvanta::Public::AudioTrackInfo track;
        track.path = click;
        ASSERT_TRUE(task.addAudioTrack(track));
        ASSERT_TRUE(task.start());
        const double flash = AVSync::flashTime(output);
        const double sound = AVSync::clickTime(output);
        EXPECT_NEAR(flash, 1.0, 0.001);
        EXPECT_NEAR(sound, 1.0, 0.005);
        EXPECT_NEAR(sound - flash, 0.0, 0.005) << "flash " << flash << " click " << sound;
    }
}
