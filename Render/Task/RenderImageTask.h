// Applies filter templates and watermarks to still images: every image is
// one frame of a composition as large as the largest image, the filters are
// fitted to each image's size, and each frame is read back and written into
// the output folder under the image's base name, in the format its
// extension asks for.
#pragma once

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "Common.h"
#include "Task/RenderBaseTask.h"

namespace Orvanta {
namespace Core {

class Config;

class DN_EXPORT RenderImageTask : public RenderBaseTask {
public:
    // The largest side an input may have.
    static constexpr int kMaxImageSize = 4096;

    RenderImageTask(std::vector<std::string> images, std::string outputFolder);
    ~RenderImageTask() override;
    DN_DISALLOW_COPY(RenderImageTask);

    // Drops the images that cannot be rendered (logged) and builds the
    // context from the others, with the filters and watermarks.
    void commit() override;
    // True when every image was written, or a cancel ended the render
    // after a written image.
    bool start() override;
    bool isRendering() override { return mRendering; }
    // Ends the render after the image being written; nothing while no
    // render runs.
    void cancel() override;

    // Clamped to 1..100; the stored value.
    int setJpgQuality(int quality);
    int jpgQuality() const { return mJpgQuality; }
    // The text after the path's last '.', in lower case; "" without one.
    // The flag is not used.
    static std::string getSuffix(const std::string& path, bool& flag);

    const std::vector<std::string>& images() const { return mImages; }
    const std::string& outputFolder() const { return mOutputFolder; }
    // The files written by the last start(), in image order.
    const std::vector<std::string>& writtenFiles() const { return mWrittenFiles; }
    // A new, uniquely named file in the output folder where each image is
    // written before it takes its final name; "" when the folder takes none.
    static std::string createPartialFile(const std::string& outputFolder);
    // The partial file to use (made by a parent that must know it); without
    // one, start() makes its own.
    void setPartialFile(const std::string& path) { mGivenPartial = path; }

private:
    // The output path of an image: its base name and the extension of its
    // format; a name an earlier image of this render took gets a number.
    std::string outputPath(const std::string& image, const std::string& extension);
    bool writeImage(const std::string& path, const std::string& suffix, const unsigned char* rgba, int width,
                    int height);
    void fitFilters(int width, int height);
    // The context with its filter and image configurations.
    void releaseContext();
    bool finish(bool result, bool success);

    std::atomic<bool> mStopRequested{false};
    std::atomic<bool> mRendering{false};
    int mLastWidth = 0;
    int mLastHeight = 0;
    int mJpgQuality = 50;
    std::vector<Config*> mFilterConfigs;
    std::vector<std::string> mImages;
    std::string mOutputFolder;
    std::string mGivenPartial;
    std::string mPartial;
    Config* mImageConfig = nullptr;
    std::set<std::string> mTakenNames;
    std::vector<std::string> mWrittenFiles;
};

}  // namespace Core
}  // namespace Orvanta
