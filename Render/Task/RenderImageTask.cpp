/*
 * Draws still images through filters and watermarks off screen and writes each result as an image
 * file. commit() drops unusable inputs and builds one composition in which image i fills frame i;
 * start() then walks the image list and the timeline in step, drawing a frame, reading its pixels
 * back, writing them and moving one frame on. The two must stay aligned, since the list gives the
 * name and size of whatever frame is drawn. Files are written under a partial name and renamed
 * when complete. commit() has to run before start(), which fails without a context.
 */
#include "Task/RenderImageTask.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include <stb/stb_image_write.h>

#include "Base/FileManager.h"
#include "Base/Unique.h"
#include "Base/Vec3.h"
#include "Composition/RenderAVLayer.h"
#include "GL/Driver.h"
#include "GL/GLContext.h"
#include "Log/corelog.h"
#include "Manager/FilterManager.h"
#include "Manager/RenderContext.h"
#include "Media/ImageLoader.h"
#include "Template/Config.h"
#include "Template/TemplateType.h"

namespace Orvanta {
namespace Core {

namespace {

constexpr double kImageFps = 30;

// The file behind stb_image_write's callback; a short write is remembered.
struct FileSink {
    FILE* file = nullptr;
    // Stays set once a write falls short, because the callback has no return value to stop the
    // encoder with; writeImage() checks it at the end.
    bool failed = false;
};

void writeToSink(void* context, void* data, int size) {
    auto* sink = static_cast<FileSink*>(context);
    if (size > 0 && fwrite(data, 1, static_cast<size_t>(size), sink->file) != static_cast<size_t>(size)) {
        sink->failed = true;
    }
}

// Compares exactly, so the suffix must be lower case and without its dot, as getSuffix() returns
// it.
bool supportedSuffix(const std::string& suffix) {
    static const char* const kSuffixes[] = {"png", "jpg", "jpeg", "psd", "bmp", "tga"};
    return std::find(std::begin(kSuffixes), std::end(kSuffixes), suffix) != std::end(kSuffixes);
}

// The output extension for an input suffix.
const char* extensionFor(const std::string& suffix) {
    // There is no PSD encoder in writeImage(), so a PSD comes out as PNG. A suffix added to
    // supportedSuffix() but not here would be written as JPEG.
    if (suffix == "png" || suffix == "psd") {
        return ".png";
    }
    if (suffix == "bmp") {
        return ".bmp";
    }
    if (suffix == "tga") {
        return ".tga";
    }
    return ".jpg";
}

}  // namespace

RenderImageTask::RenderImageTask(std::vector<std::string> images, std::string outputFolder)
    : mImages(std::move(images)), mOutputFolder(std::move(outputFolder)) {}

// The render context is deleted while the GL context still exists, and glFinish() lets pending GL
// work end before that context is given back.
RenderImageTask::~RenderImageTask() {
    releaseContext();
    if (mGLContext) {
        Driver::GL()->glFinish();
        GLContextDoneUse(mGLContext);
        mGLContext = nullptr;
    }
}

// Returns the value really used: 0 becomes 1 and 250 becomes 100. It affects only images written
// as .jpg.
int RenderImageTask::setJpgQuality(int quality) {
    mJpgQuality = std::min(100, std::max(1, quality));
    return mJpgQuality;
}

// Takes the text after the last dot in lower case: "Photo.PNG" gives "png", while a path without a
// dot or ending in one gives an empty string. The lambda takes unsigned char because
// std::tolower() is undefined for negative values, which bytes of non-ASCII names can have.
std::string RenderImageTask::getSuffix(const std::string& path, bool& flag) {
    (void)flag;
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) {
        return "";
    }
    std::string suffix = path.substr(dot + 1);
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return suffix;
}

// The file lies in the output folder itself, so the later rename() stays within one file system;
// it cannot move a file to another. start() takes an empty name to mean that the folder cannot be
// written.
std::string RenderImageTask::createPartialFile(const std::string& outputFolder) {
    return FileManager::createUniqueFile(outputFolder + "/.orvanta-image-", ".tmp");
}

void RenderImageTask::releaseContext() {
    // The filters refer to their configurations: the context goes first.
    delete mContext;
    mContext = nullptr;
    // These were made by commit(), one per filter. Clearing the list and nulling the pointers lets
    // this run again, as it does on each commit() and in the destructor.
    for (Config* config : mFilterConfigs) {
        delete config;
    }
    mFilterConfigs.clear();
    delete mImageConfig;
    mImageConfig = nullptr;
}

// Has no effect outside a render, and start() clears the flag as it begins, so a cancel cannot be
// placed in advance.
void RenderImageTask::cancel() {
    if (isRendering()) {
        mStopRequested = true;
    }
}

// Builds everything anew, so filters or watermarks added afterwards need another commit().
// Rejected images are erased from mImages for good. When no image is left or no size is known, no
// context is made and start() returns false.
void RenderImageTask::commit() {
    releaseContext();
    if (mImages.empty()) {
        return;
    }
    int largestWidth = 0;
    int largestHeight = 0;
    bool flag = false;
    // erase() returns the next element, so the iterator is advanced by hand only for images that
    // are kept.
    for (auto it = mImages.begin(); it != mImages.end();) {
        const std::string& path = *it;
        if (!FileManager::isFile(path) || !FileManager::exist(path)) {
            DNLogWarn("图片：%s 不存在", path.c_str());
            it = mImages.erase(it);
            continue;
        }
        if (!supportedSuffix(getSuffix(path, flag))) {
            DNLogWarn("图片：%s 不支持的格式或无后缀名", path.c_str());
            it = mImages.erase(it);
            continue;
        }
        int width = 0;
        int height = 0;
        ImageLoader::instance()->getImageInfo(path, width, height);
        if (width > kMaxImageSize || height > kMaxImageSize) {
            DNLogWarn("图片：%s 大小：[%d,%d] 超过了最大值:%d", path.c_str(), width, height, kMaxImageSize);
            it = mImages.erase(it);
            continue;
        }
        // Width and height are taken separately, so the composition may match no single image:
        // 4000 x 1000 and 1000 x 3000 give 4000 x 3000.
        largestWidth = std::max(largestWidth, width);
        largestHeight = std::max(largestHeight, height);
        ++it;
    }
    if (largestWidth == 0 || largestHeight == 0) {
        return;
    }

    mImageConfig = new Config(largestWidth, largestHeight, kImageFps, static_cast<unsigned long>(mImages.size()),
                              "images", kTemplateTypeEdit);
    mContext = new RenderContext(mImageConfig, true, 0, -1);
    unsigned long count = 0;
    for (size_t i = 0; i < mImages.size(); ++i) {
        if (!FileManager::isFile(mImages[i])) {
            continue;
        }
        const std::string key = mContext->createAVFileSource(mImages[i], Unique::GenerateID(), 0.0, "");
        auto* layer = new RenderAVLayer(mContext);
        layer->setSourceID(key, true);
        // The layer shows for exactly one frame, its own, so neighbouring images never appear
        // together.
        layer->setLayerInPoint(TimeUnit(static_cast<long>(i), kImageFps));
        layer->setLayerDuration(TimeUnit(1L, kImageFps));
        // Unscaled and at the origin, which is the corner from which start() reads back width x
        // height pixels.
        layer->setTransformAtTime(Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(1, 1, 1), 0);
        mContext->addLayer(layer, false, GroupLayers);
        layer->contentLoaded();
        ++count;
    }
    mContext->setCompDuration(count);
    for (const auto& filter : mFilters) {
        auto* config = new Config(filter.first);
        // Kept so that releaseContext() can delete it after the context that uses it.
        mFilterConfigs.push_back(config);
        mContext->filterManager()->addFilter(config, 0, 0);
    }
    for (const auto& entry : mWatermarks) {
        const Watermark& mark = entry.first;
        mContext->addWatermark(mark.files, mark.position, mark.time, mark.scale);
    }
}

// Stretches each filter over the current image, each side by its own factor, so proportions may
// change. A 720 x 1280 filter on a 1440 x 1280 image gets scale (2, 1), with its centre (360, 640)
// placed on the image's centre (720, 640).
void RenderImageTask::fitFilters(int width, int height) {
    for (const auto& entry : mContext->filterManager()->filters) {
        const Config* config = entry.second.second;
        const float w = static_cast<float>(config->mainCompWidth());
        const float h = static_cast<float>(config->mainCompHeight());
        const float fw = static_cast<float>(width);
        const float fh = static_cast<float>(height);
        // A filter without a size keeps its own scale on that side.
        entry.second.first->setTransformAtTime(Vec3(w / 2, h / 2, 0), Vec3(fw / 2, fh / 2, 0), Vec3(0, 0, 0),
                                               Vec3(w > 0 ? fw / w : 1.0f, h > 0 ? fh / h : 1.0f, 1), 0);
    }
}

// Inputs from different folders, or with different suffixes, can lead to the same output name.
// With three that all give photo.jpg, the second becomes photo_1.jpg and the third photo_2.jpg.
// Only names given out during this start() count; a file already on disk is replaced by the
// rename.
std::string RenderImageTask::outputPath(const std::string& image, const std::string& extension) {
    const std::string base = mOutputFolder + "/" + FileManager::getFileName(image, false);
    std::string path = base + extension;
    for (int n = 1; mTakenNames.count(path) != 0; ++n) {
        path = base + "_" + std::to_string(n) + extension;
    }
    if (path != base + extension) {
        DNLogWarn("Image %s has the output name of an earlier image, written as %s", image.c_str(), path.c_str());
    }
    mTakenNames.insert(path);
    return path;
}

// Expects rows of width * 4 bytes without padding, top row as stored first. The suffix is that of
// the input and picks the encoder through extensionFor(), as start() does for the name, so content
// and extension agree.
bool RenderImageTask::writeImage(const std::string& path, const std::string& suffix, const unsigned char* rgba,
                                 int width, int height) {
    // Written whole under a name of its own first, so no half-written file
    // ever carries the output name.
    const std::string& partial = mPartial;
    FileSink sink;
    sink.file = fopen(partial.c_str(), "wb");
    if (!sink.file) {
        DNLogError("Could not open %s for writing", partial.c_str());
        return false;
    }
    const std::string extension = extensionFor(suffix);
    int encoded = 0;
    if (extension == ".png") {
        encoded = stbi_write_png_to_func(writeToSink, &sink, width, height, 4, rgba, width * 4);
    } else if (extension == ".bmp") {
        encoded = stbi_write_bmp_to_func(writeToSink, &sink, width, height, 4, rgba);
    } else if (extension == ".tga") {
        // A global switch of stb_image_write, which turns on run-length compression for TGA.
        stbi_write_tga_with_rle = 1;
        encoded = stbi_write_tga_to_func(writeToSink, &sink, width, height, 4, rgba);
    } else {
        encoded = stbi_write_jpg_to_func(writeToSink, &sink, width, height, 4, rgba, mJpgQuality);
    }
    // fclose() writes out what is still buffered, so a full disk may show up only here. It must
    // come before the rename.
    const bool closed = fclose(sink.file) == 0;
    // The order matters: rename() is the last operand and runs only if encoding, writing and
    // closing all succeeded, so a bad file never gets the output name.
    if (encoded == 0 || sink.failed || !closed || rename(partial.c_str(), path.c_str()) != 0) {
        DNLogError("Write image %s failed", path.c_str());
        unlink(partial.c_str());
        return false;
    }
    return true;
}

// result is what start() returns, success is what the delegate hears. The stop flag is read before
// it is reset, and a cancelled render reports renderCancelled() in place of renderEnd().
bool RenderImageTask::finish(bool result, bool success) {
    if (mDelegate) {
        if (mStopRequested) {
            mDelegate->renderCancelled();
        } else {
            mDelegate->renderEnd(success);
        }
    }
    // After a successful last image the rename has already taken the file away and unlink() finds
    // nothing; otherwise this removes the leftover.
    if (!mPartial.empty()) {
        unlink(mPartial.c_str());
        mPartial.clear();
    }
    mStopRequested = false;
    mRendering = false;
    return result;
}

bool RenderImageTask::start() {
    DNLogInfo("Render image task start(), images: %d, filters: %d", static_cast<int>(mImages.size()),
              static_cast<int>(mFilters.size()));
    mStopRequested = false;
    if (!mContext || mImages.empty()) {
        return false;
    }
    // Made on the first start() and kept for later ones until the destructor gives it back.
    if (!mGLContext) {
        mGLContext = GLContextGet(mContext->width(false), mContext->height(false), nullptr);
        if (!mGLContext || !GLContextMakeCurrent(mGLContext)) {
            DNLogError("Render image task could not create its GL context");
            if (mGLContext) {
                GLContextDoneUse(mGLContext);
                mGLContext = nullptr;
            }
            return false;
        }
        mContext->setGLContext(mGLContext);
    }
    mRendering = true;
    if (mDelegate) {
        mDelegate->renderStarted();
    }
    // An output folder that takes no file ends the render before anything
    // is drawn.
    mPartial = mGivenPartial.empty() ? createPartialFile(mOutputFolder) : mGivenPartial;
    // A name given from outside serves one start() only; the next one makes its own file unless it
    // is given another.
    mGivenPartial.clear();
    if (mPartial.empty()) {
        DNLogError("The output folder %s cannot be written", mOutputFolder.c_str());
        return finish(false, false);
    }
    // No image to draw has size 0 x 0, so this makes the first one fit the filters, whatever an
    // earlier start() left behind.
    mLastWidth = 0;
    mLastHeight = 0;
    mTakenNames.clear();
    mWrittenFiles.clear();
    bool flag = false;
    OpenGLSuite* gl = Driver::GL();
    for (const std::string& image : mImages) {
        const std::string suffix = getSuffix(image, flag);
        int width = mContext->width(false);
        int height = mContext->height(false);
        ImageLoader::instance()->getImageInfo(image, width, height);
        // Images of equal size in a row share the fit, so the filter transforms are set again only
        // when the size changes.
        if (width != mLastWidth || height != mLastHeight) {
            fitFilters(width, height);
            mLastWidth = width;
            mLastHeight = height;
        }
        mContext->draw(GLTexture{0, false});
        gl->glFinish();

        // The sides are widened before multiplying, since int would overflow for large images:
        // 30000 x 30000 x 4 is 3.6 billion bytes, above the int limit of about 2.1 billion.
        std::vector<unsigned char> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        mContext->beginReadContent();
        // Rows are packed without padding, which the width * 4 row length in writeImage() relies
        // on.
        gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        mContext->endReadContent();

        const std::string path = outputPath(image, extensionFor(suffix));
        const bool written = writeImage(path, suffix, pixels.data(), width, height);
        if (written) {
            mWrittenFiles.push_back(path);
        }
        if (mDelegate) {
            // At least 1, so an empty duration cannot cause a division by zero.
            const double frames = static_cast<double>(std::max<int64_t>(1, mContext->durationFrame()));
            mDelegate->renderUpdate(
                static_cast<float>(static_cast<double>(mContext->currentLocalTime().frame(false)) / frames));
        }
        // One failed write ends the whole render; images written before it stay in the folder.
        if (!written) {
            return finish(false, false);
        }
        // Looked at only after the write, so a cancel still keeps the image in progress, and
        // start() returns true with the files finished so far.
        if (mStopRequested) {
            return finish(true, true);
        }
        // No further frame means the timeline is done, which is the normal successful end.
        if (!mContext->stepForward()) {
            return finish(true, true);
        }
    }
    mRendering = false;
    if (mDelegate) {
        mDelegate->renderEnd(false);
    }
    return false;
}

}  // namespace Core
}  // namespace Orvanta
