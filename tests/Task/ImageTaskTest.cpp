// The still-image render: input checks with their messages, each image
// through the filters at its own size in the format its extension names,
// read back by ffmpeg and compared with the "over" rule, JPEG quality
// tables, TGA run-length encoding, name clashes, cancel and failure.
#include <FreeImage.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Manager/RenderContext.h"
#include "MediaChecks.h"
#include "Task/RenderImageTask.h"
#include "TaskFixtures.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;
using TestUtil::filesIn;
using TestUtil::TempDir;

namespace {

// "#80FF0000": red at 128/255 over each image.
constexpr double kTintAlpha = 128.0 / 255.0;

// Records the callbacks in the order they arrive. Progress values go to their own list, so a test
// can compare the events exactly, however many images there are.
class ImageDelegate : public RenderDelegate {
public:
    void renderStarted() override { events.push_back("started"); }
    void renderUpdate(float progress) override {
        updates.push_back(progress);
        // The value is stored before the count is compared, so cancelAfter = 2 cancels from inside
        // the second update, while the render is still running.
        if (cancelAfter > 0 && updates.size() == cancelAfter) task->cancel();
    }
    void renderEnd(bool success) override { events.push_back(success ? "end 1" : "end 0"); }
    void renderCancelled() override { events.push_back("cancelled"); }

    std::vector<std::string> events;
    std::vector<float> updates;
    // Not owned. It must be set before the render starts whenever cancelAfter is above 0, because
    // renderUpdate calls through it.
    RenderImageTask* task = nullptr;
    // 0 means that the delegate does not cancel.
    size_t cancelAfter = 0;
};

// An image of width x height that FreeImage writes in the format of the
// path's extension: smooth ramps with a hard-edged block whose place the
// seed decides, so that images differ and misplaced pixels show.
void writeImage(const std::string& path, int width, int height, int seed = 0) {
    FIBITMAP* dib = FreeImage_Allocate(width, height, 24);
    for (int y = 0; y < height; ++y) {
        // FreeImage keeps the bottom row first.
        BYTE* row = FreeImage_GetScanLine(dib, height - 1 - y);
        for (int x = 0; x < width; ++x) {
            // For a 96 x 64 image with seed 0 the block covers x 24 to 47 and y 16 to 31. Each
            // further seed moves it two pixels to the right.
            const bool block = x >= width / 4 + seed * 2 && x < width / 2 + seed * 2 && y >= height / 4 && y < height / 2;
            // Dividing by width - 1 lets the last column reach the full 255, and the max keeps an
            // image one pixel wide from dividing by zero.
            row[x * 3 + FI_RGBA_RED] = static_cast<BYTE>(block ? 250 : 255 * x / std::max(1, width - 1));
            row[x * 3 + FI_RGBA_GREEN] = static_cast<BYTE>(block ? 20 : 255 * y / std::max(1, height - 1));
            // Outside the block, seeds 0 to 3 give a blue of 128, 192, 0 and 64, so neighbouring
            // images differ over most of their area; seed 4 is back at 128.
            row[x * 3 + FI_RGBA_BLUE] = static_cast<BYTE>(block ? 230 : (64 * seed + 128) % 256);
        }
    }
    const FREE_IMAGE_FORMAT format = FreeImage_GetFIFFromFilename(path.c_str());
    // A failed ASSERT returns from this helper only. The calling test is marked as failed but runs
    // on.
    ASSERT_NE(format, FIF_UNKNOWN) << path;
    // JPEG sources are saved at FreeImage's highest quality preset, so that little is lost before
    // the render under test; the other formats take their defaults.
    const int flags = format == FIF_JPEG ? JPEG_QUALITYSUPERB : 0;
    ASSERT_TRUE(FreeImage_Save(format, dib, path.c_str(), flags)) << path;
    FreeImage_Unload(dib);
}

struct Decoded {
    // Stays FIF_UNKNOWN, with no size and no pixels, when the type of the file cannot be told.
    FREE_IMAGE_FORMAT format = FIF_UNKNOWN;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // rows from the top
};

// The file as FreeImage reads it.
Decoded readImage(const std::string& path) {
    Decoded out;
    // The type comes from the file's content and not from its name, so an output whose data does
    // not match its extension is noticed.
    out.format = FreeImage_GetFileType(path.c_str(), 0);
    FIBITMAP* dib = out.format == FIF_UNKNOWN ? nullptr : FreeImage_Load(out.format, path.c_str(), 0);
    if (!dib) {
        // Marks the test as failed without stopping it; the caller goes on with an image that has
        // no pixels.
        ADD_FAILURE() << "FreeImage cannot read " << path;
        return out;
    }
    // The conversion makes a second bitmap, so both have to be unloaded. It also brings every
    // format to four bytes a pixel, which the loop below relies on.
    FIBITMAP* rgba = FreeImage_ConvertTo32Bits(dib);
    out.width = static_cast<int>(FreeImage_GetWidth(rgba));
    out.height = static_cast<int>(FreeImage_GetHeight(rgba));
    for (int y = 0; y < out.height; ++y) {
        const BYTE* row = FreeImage_GetScanLine(rgba, out.height - 1 - y);
        for (int x = 0; x < out.width; ++x) {
            out.rgba.insert(out.rgba.end(), {row[x * 4 + FI_RGBA_RED], row[x * 4 + FI_RGBA_GREEN],
                                             row[x * 4 + FI_RGBA_BLUE], row[x * 4 + FI_RGBA_ALPHA]});
        }
    }
    FreeImage_Unload(rgba);
    FreeImage_Unload(dib);
    return out;
}

// The image with the tint laid over it, by the "over" rule.
std::vector<uint8_t> tinted(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> out(image.size());
    for (size_t i = 0; i < image.size(); i += 4) {
        const double red[3] = {255, 0, 0};
        for (int c = 0; c < 3; ++c) {
            // A channel of 100 becomes 128 + 49.8, rounded to 178, in red, and 49.8, rounded to
            // 50, in green and blue.
            out[i + c] = static_cast<uint8_t>(std::lround(kTintAlpha * red[c] + (1 - kTintAlpha) * image[i + c]));
        }
        // The source alpha is not used: the image counts as opaque, and so does the result.
        out[i + 3] = 255;
    }
    return out;
}

}  // namespace

TEST(ImageTaskSettings, QualityAndSuffixRules) {
    RenderImageTask task({}, "/tmp");
    EXPECT_EQ(task.jpgQuality(), 50);
    const std::pair<int, int> qualities[] = {{0, 1}, {-5, 1}, {1, 1}, {77, 77}, {100, 100}, {150, 100}};
    // The setter returns the quality it keeps, limited to 1 to 100: 0 and -5 become 1, and 150
    // becomes 100.
    for (const auto& q : qualities) EXPECT_EQ(task.setJpgQuality(q.first), q.second) << q.first;
    bool flag = false;
    // The suffix is the text after the last dot of the whole path, in lower case. A dot in a
    // folder name counts too, so "dir.d/file" gives "d/file"; no dot, or a dot at the end, gives
    // an empty suffix.
    const std::pair<const char*, const char*> suffixes[] = {{"a/b.PNG", "png"},     {"photo.JPEG", "jpeg"},
                                                            {"x.tar.TGA", "tga"},   {"noext", ""},
                                                            {"dir.d/file", "d/file"}, {"end.", ""}};
    for (const auto& s : suffixes) EXPECT_EQ(RenderImageTask::getSuffix(s.first, flag), s.second) << s.first;
}

TEST(ImageTaskChecks, InvalidInputsAreDroppedWithTheirMessages) {
    TempDir dir("orvanta-image");
    mkdir(dir.file("dir.d").c_str(), 0755);
    const std::string wide = dir.file("wide.png");
    const std::string largest = dir.file("largest.png");
    const std::string caps = dir.file("caps.JPG");
    const std::string gif = dir.file("moving.gif");
    const std::string noSuffix = dir.file("dir.d/picture");
    // One pixel over the limit of 4096 on one side is enough to be dropped, while the next image,
    // at exactly 4096 on both sides, must be kept.
    writeImage(wide, 4097, 8);
    writeImage(largest, 4096, 4096);
    writeImage(caps, 40, 24);
    writeImage(dir.file("moving.png"), 16, 16);
    // This file and the next hold the bytes of readable pictures, so it is their names that get
    // them dropped: one has the suffix gif, the other has its only nearby dot in the folder name.
    TestUtil::writeFile(gif, TestUtil::readFile(dir.file("moving.png")));
    TestUtil::writeFile(noSuffix, TestUtil::readFile(caps));
    const std::string missing = dir.file("missing.png");
    // The warnings are read from the child's captured output. Exit code 1 means that the wrong
    // images were kept, and 2 that commit() made no context.
    TestUtil::ChildResult child = TestUtil::runInChild([&] {
        RenderImageTask task({missing, wide, caps, gif, noSuffix, largest, dir.path()}, dir.path());
        task.commit();
        // The images that are kept stay in the order they were given.
        const std::vector<std::string> expected = {caps, largest};
        if (task.images() != expected) {
            for (const std::string& image : task.images()) printf("kept %s\n", image.c_str());
            return 1;
        }
        return task.context() != nullptr ? 0 : 2;
    }, 120);
    ASSERT_EQ(child.exitCode, 0) << child.out;
    const std::vector<std::string> messages = TestUtil::logMessages(child.out);
    // Compares whole messages, so a changed path, number or level fails as well as a missing
    // warning.
    auto logged = [&](const std::string& text) {
        return std::find(messages.begin(), messages.end(), "WARNING " + text) != messages.end();
    };
    // In the order of the checks, the messages say that the image does not exist, also for a
    // folder given as an image; that its size is over the maximum of 4096; and that its format is
    // not supported or it has no suffix.
    EXPECT_TRUE(logged("图片：" + missing + " 不存在"));
    EXPECT_TRUE(logged("图片：" + dir.path() + " 不存在"));
    EXPECT_TRUE(logged("图片：" + wide + " 大小：[4097,8] 超过了最大值:4096"));
    EXPECT_TRUE(logged("图片：" + gif + " 不支持的格式或无后缀名"));
    EXPECT_TRUE(logged("图片：" + noSuffix + " 不支持的格式或无后缀名"));
}

// With no image left, start() returns false without a single event. A render that begins and then
// fails does report "started" and "end 0". The second task shows that an empty list ends the same
// way.
TEST(ImageTaskChecks, NoValidImageMeansNoContextAndNoReport) {
    ImageDelegate delegate;
    RenderImageTask task({"/nonexistent/a.png"}, "/tmp");
    task.setRenderDelegate(&delegate);
    task.commit();
    EXPECT_EQ(task.context(), nullptr);
    EXPECT_FALSE(task.start());
    EXPECT_TRUE(delegate.events.empty());
    RenderImageTask empty({}, "/tmp");
    empty.commit();
    EXPECT_FALSE(empty.start());
}

TEST(ImageTaskRender, EachImageThroughTheFilterAtItsOwnSize) {
    TempDir dir("orvanta-image");
    TempDir out("orvanta-image-out");
    // The filter is made at 24 x 16, smaller than all the images, so a result drawn at the
    // template's size would fail the size checks below.
    const std::string filter = MediaChecks::writeFilterTemplate(dir.file("tint"), 24, 16, "#80FF0000");
    struct Input {
        std::string name;
        int width;
        int height;
        std::string output;
        FREE_IMAGE_FORMAT format;
        // The lowest accepted likeness in dB: 40 for the lossless formats, 30 for JPEG, whose
        // output is compressed once more.
        double minPsnr;
    };
    // Output names keep the base name but take a lower-case extension, and "jpeg" becomes "jpg":
    // second.JPG is written as second.jpg and fifth.jpeg as fifth.jpg.
    const std::vector<Input> inputs = {
        {"first.png", 96, 64, "first.png", FIF_PNG, 40},    {"second.JPG", 80, 48, "second.jpg", FIF_JPEG, 30},
        {"third.tga", 64, 64, "third.tga", FIF_TARGA, 40},  {"fourth.bmp", 40, 32, "fourth.bmp", FIF_BMP, 40},
        {"fifth.jpeg", 96, 64, "fifth.jpg", FIF_JPEG, 30},
    };
    std::vector<std::string> paths;
    for (size_t i = 0; i < inputs.size(); ++i) {
        paths.push_back(dir.file(inputs[i].name));
        writeImage(paths.back(), inputs[i].width, inputs[i].height, static_cast<int>(i));
    }
    ImageDelegate delegate;
    RenderImageTask task(paths, out.path());
    task.setRenderDelegate(&delegate);
    EXPECT_EQ(task.setJpgQuality(80), 80);
    task.addFilter(filter);
    task.commit();
    ASSERT_NE(task.context(), nullptr);
    // 96 x 64 is the size of the first image and also the greatest width and height in the list.
    EXPECT_EQ(task.context()->width(false), 96);
    EXPECT_EQ(task.context()->height(false), 64);
    ASSERT_TRUE(task.start());
    EXPECT_FALSE(task.isRendering());

    EXPECT_EQ(delegate.events, (std::vector<std::string>{"started", "end 1"}));
    // One update comes for each image and gives the share of images before it: with five images 0,
    // 0.2, 0.4, 0.6 and 0.8. The value 1 is not reported; the end shows only as "end 1".
    ASSERT_EQ(delegate.updates.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_FLOAT_EQ(delegate.updates[i], static_cast<float>(i) / inputs.size());
    }
    std::vector<std::string> expectedNames;
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        expectedNames.push_back(input.output);
        // The reference starts from the source file as it reads back, so the loss in a JPEG source
        // is on both sides of the comparison.
        const std::vector<uint8_t> reference = tinted(readImage(dir.file(input.name)).rgba);
        Decoded result;
        if (input.format == FIF_BMP) {
            // stb writes 32-bit BMPs with a version 4 header, which FreeImage
            // does not read; ffmpeg does.
            const MediaChecks::Probe probe = MediaChecks::probe(out.file(input.output));
            EXPECT_EQ(probe.codec, "bmp");
            // The codec check above stands in for the format here; this assignment only lets the
            // shared check below pass.
            result.format = FIF_BMP;
            result.width = probe.width;
            result.height = probe.height;
            result.rgba = MediaChecks::decodeRGBA(out.file(input.output), input.width, input.height);
        } else {
            result = readImage(out.file(input.output));
        }
        EXPECT_EQ(result.format, input.format);
        EXPECT_EQ(result.width, input.width);
        EXPECT_EQ(result.height, input.height);
        EXPECT_GE(MediaChecks::psnr(result.rgba, reference), input.minPsnr);
    }
    // The names were gathered in input order and are sorted to match the folder listing.
    std::sort(expectedNames.begin(), expectedNames.end());
    // Nothing else: no half-written file is left.
    EXPECT_EQ(filesIn(out.path()), expectedNames);

    // TGA with run-length encoding: image type 10 in the header.
    EXPECT_EQ(static_cast<uint8_t>(TestUtil::readFile(out.file("third.tga"))[2]), 10);
    // The JPEG quantisation is the standard table at the quality set.
    EXPECT_EQ(MediaChecks::firstQuantTable(TestUtil::readFile(out.file("second.jpg"))), MediaChecks::ijgLuminanceTable(80));
}

TEST(ImageTaskRender, SameBaseNamesKeepBothOutputsWithANumber) {
    TempDir dir("orvanta-image");
    TempDir out("orvanta-image-out");
    mkdir(dir.file("a").c_str(), 0755);
    mkdir(dir.file("b").c_str(), 0755);
    const std::string filter = MediaChecks::writeFilterTemplate(dir.file("tint"), 24, 16, "#80FF0000");
    // All three lead to same.png, since the extension is written in lower case. The two files in
    // folder b differ only in case, so the test needs a file system that tells them apart.
    const std::vector<std::string> paths = {dir.file("a/same.png"), dir.file("b/same.png"), dir.file("b/same.PNG")};
    for (size_t i = 0; i < paths.size(); ++i) writeImage(paths[i], 32, 24, static_cast<int>(i));
    RenderImageTask task(paths, out.path());
    task.addFilter(filter);
    task.commit();
    ASSERT_TRUE(task.start());
    const std::vector<std::string> outputs = {out.file("same.png"), out.file("same_1.png"), out.file("same_2.png")};
    // The paths are listed in input order: the first image keeps the plain name and the later ones
    // get _1 and _2.
    EXPECT_EQ(task.writtenFiles(), outputs);
    for (size_t i = 0; i < paths.size(); ++i) {
        // The seeds give the images different blues and block places, so outputs that were swapped
        // or overwritten would fall below the limit.
        const std::vector<uint8_t> reference = tinted(readImage(paths[i]).rgba);
        EXPECT_GE(MediaChecks::psnr(readImage(outputs[i]).rgba, reference), 40) << i;
    }
}

TEST(ImageTaskRender, CancelEndsAfterTheImageBeingWritten) {
    TempDir dir("orvanta-image");
    TempDir out("orvanta-image-out");
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) {
        paths.push_back(dir.file("image" + std::to_string(i) + ".png"));
        writeImage(paths.back(), 16, 16, i);
    }
    ImageDelegate delegate;
    RenderImageTask task(paths, out.path());
    // The delegate needs the task, and the task needs the delegate, so this link can only be set
    // once both exist, and before start().
    delegate.task = &task;
    delegate.cancelAfter = 2;
    task.setRenderDelegate(&delegate);
    task.commit();
    // Without a filter the images are written as they are.
    EXPECT_TRUE(task.start());
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"started", "cancelled"}));
    // The second update comes before image1 is finished, so that image is still written whole, and
    // image2 and image3 are not begun.
    EXPECT_EQ(filesIn(out.path()), (std::vector<std::string>{"image0.png", "image1.png"}));
    EXPECT_GE(MediaChecks::psnr(readImage(out.file("image1.png")).rgba, readImage(paths[1]).rgba), 40);
    task.cancel();  // not rendering: nothing
    EXPECT_FALSE(task.isRendering());
}

// An output folder that takes no file ends the render before any image is
// drawn.
TEST(ImageTaskRender, AFileThatCannotBeWrittenEndsTheRender) {
    TempDir dir("orvanta-image");
    const std::string image = dir.file("image.png");
    writeImage(image, 16, 16);
    ASSERT_TRUE(TestUtil::writeFile(dir.file("file"), "x"));
    // Three ways to refuse a file: a folder that does not exist, a plain file where the folder
    // should be, and /proc, which takes no new files.
    for (const std::string& folder : {dir.file("missing-folder"), dir.file("file"), std::string("/proc")}) {
        SCOPED_TRACE(folder);
        ImageDelegate delegate;
        RenderImageTask task({image, image}, folder);
        task.setRenderDelegate(&delegate);
        task.commit();
        EXPECT_FALSE(task.start());
        // The images are valid, so the render does start and must report its failure, without any
        // progress value in between.
        EXPECT_EQ(delegate.events, (std::vector<std::string>{"started", "end 0"}));
        EXPECT_TRUE(delegate.updates.empty());
        EXPECT_TRUE(task.writtenFiles().empty());
    }
    // The missing folder was not created, and no partial output was left beside the inputs.
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"file", "image.png"}));
}
