// Fixtures of the render task tests: copies of the example templates with
// their media, a delegate that records its reports and ffprobe readings.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Task/RenderDelegate.h"
#include "Task/RenderTask.h"

namespace TaskTest {

// The example template folder (ending with "/") copied into a temporary
// folder, with its media made by the example asset script.
std::string exampleTemplate(const std::string& name);

// A template folder of its own, written from configText, sharing the media
// of the example templates ("picture.png", "clip.mp4").
std::string writeTemplate(const std::string& name, const std::string& configText);

// The configuration text of a template of the version: a solid of the
// backdrop colour filling the composition and over it the text layer
// "title" (its text description in datas/title.json) with anchor (0, 0) at
// (x, y) and the layer opacity, both over all frames.
std::string textTemplateConfig(const std::string& version, int width, int height, int frames,
                               const std::string& backdrop, float x, float y, double layerOpacity = 1.0);

// A fresh temporary folder path (ending with "/"), removed at exit.
std::string scratchDir();

struct Stream {
    std::string codec;
    std::string pixelFormat;
    int width = 0;
    int height = 0;
    long frames = 0;
};

// The streams of a file as ffprobe -count_frames reads them.
std::vector<Stream> probeStreams(const std::string& path);

// RGBA bytes of one image file or of one frame of a video, decoded by the
// ffmpeg command, rows from the top.
std::vector<unsigned char> decodeRGBA(const std::string& path, int frame, int width, int height);

bool fileExists(const std::string& path);

// Renders folder into output with a task of its own on a fresh thread (the
// way a host thread does), setup applied before the start, no delegate;
// the task's error code.
int renderOnThread(const std::string& folder, const std::string& output,
                   const std::function<void(Orvanta::Core::RenderTask&)>& setup);

// Writes one text per report: "started", "update <p>", "end <0|1>",
// "cancelled", "info", "error <code>".
class RecordingDelegate : public Orvanta::Core::RenderDelegate {
public:
    void renderStarted() override { events.push_back("started"); }
    void renderUpdate(float progress) override;
    void renderEnd(bool success) override { events.push_back(success ? "end 1" : "end 0"); }
    void renderCancelled() override { events.push_back("cancelled"); }
    void renderInfo() override { events.push_back("info"); }
    void renderError(int code) override { events.push_back("error " + std::to_string(code)); }

    std::vector<std::string> events;
    std::vector<float> progress;
    // Cancels this task once that many updates arrived (0: never).
    Orvanta::Core::RenderTask* cancelTask = nullptr;
    size_t cancelAfter = 0;
};

// While it lives, the "ffmpeg" first in PATH writes a little to the file of
// its last argument and fails.
class FailingMux {
public:
    FailingMux();
    ~FailingMux();
    FailingMux(const FailingMux&) = delete;
    FailingMux& operator=(const FailingMux&) = delete;

private:
    std::string mTools;
    std::string mSavedPath;
};

}  // namespace TaskTest
