// Cost of a track's filter stage per 1280 x 720 frame with 0, 1, 4 and 8
// visible filters (each a template package of one half-transparent solid),
// timed against the baseline: a plain RenderComp of the same size holding
// an input layer on the same picture and one solid layer per filter at the
// same opacity, drawn once per frame. The ratio is the price of the
// filters' per-frame preparation and of their template compositions.
// Then the video effect stage with chains of 1, 2 and 4 visible effects
// (each a template of a solid under its placeholder at half opacity),
// against the plain composition of the picture and one solid drawn once
// per effect.
//
//   bench_filter_stage [frames]     (default 120)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "Base/Color.h"
#include "Composition/LayerManager.h"
#include "FramesPerSecond.h"
#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "Edit/Model/QKCompositeImpl.h"
#include "Edit/Model/QKEditManagerInternal.h"
#include "Edit/Effects/QKFilterManager.h"
#include "Edit/Tracks/QKRenderTrackImpl.h"
#include "Edit/Effects/QKVideoEffectManager.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLContext.h"
#include "Manager/RenderManager.h"
#include "Media/ColorFormat.h"
#include "QKDNEditManager.h"
#include "QKDNFilterEffect.h"
#include "QKDNResource.h"

using namespace QKEdit;
using namespace Orvanta::Core;

namespace {

// One size for the picture, the packages, the edit manager and the baseline, so both sides of each
// ratio cover the same number of pixels.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// A track whose picture the bench hands to the filter stage itself.
class BenchTrack : public QKRenderTrackImpl {
public:
    explicit BenchTrack(QKCompositeImpl* composite) : QKRenderTrackImpl(composite, QKDNTrackTypeSticker) {}
    bool isValid() override { return true; }
    double trackSourceDuration() override { return 1000; }
    // No source is offered: the picture reaches the stage through setSourceTexture on the filter
    // or video effect manager.
    AVSource* layerOriginSource() override { return nullptr; }
    QKRenderTrackImpl* clone() override { return nullptr; }
    int trackWidth() override { return kWidth; }
    int trackHeight() override { return kHeight; }
};

unsigned int pictureTexture() {
    std::vector<unsigned char> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        // i is a byte offset, and a row is 5120 bytes long. As 5120 % 251 is 100, row 0 starts at
        // red 0 and row 1 at 100, which slants the pattern instead of repeating it in columns. The
        // value stays at 250 or less, so it fits a byte.
        pixels[i] = static_cast<unsigned char>(i % 251);
        pixels[i + 1] = 80;
        pixels[i + 2] = 200;
        pixels[i + 3] = 255;
    }
    return CreateTexture(kWidth, kHeight, true, pixels.data());
}

// A filter package folder: one solid of the colour over the whole size.
std::string writeFilter(const std::string& root, int index) {
    const std::string folder = root + "/filter" + std::to_string(index);
    mkdir(folder.c_str(), 0755);
    const std::string size = std::to_string(kWidth) + "," + std::to_string(kHeight);
    // The colours repeat after four, so filters 0 and 4 are both red. main keeps the same table in
    // the same order for the baseline's solids; change both together.
    const char* colours[] = {"#FFFF0000", "#FF00FF00", "#FF0000FF", "#FFFFFF00"};
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a package can be loaded from the folder.
    std::ofstream(folder + "/config.json")
        << "{\"mod_type\":2,\"type\":1,\"fps\":30,\"main\":\"main\",\"assets\":[{\"type\":4,\"key\":\"s\","
           "\"name\":\""
        << colours[index % 4] << "\",\"size\":[" << size
        << "]}],\"comps\":[{\"name\":\"main\",\"fps\":30,\"size\":[" << size
        << "],\"duration\":300,\"layers\":[{\"type\":1,\"uuid\":\"f\",\"source\":\"s\",\"range\":[0,300]}]}]"
           "}";
    return folder;
}

// A video effect package folder: a solid under the placeholder at half
// opacity.
std::string writeVideoEffect(const std::string& root, int index) {
    // The name differs from writeFilter's, so both kinds of package can share one root.
    const std::string folder = root + "/video" + std::to_string(index);
    mkdir(folder.c_str(), 0755);
    const std::string size = std::to_string(kWidth) + "," + std::to_string(kHeight);
    const char* colours[] = {"#FFFF0000", "#FF00FF00", "#FF0000FF", "#FFFFFF00"};
    // The videoeff entry names asset ph, which layer p shows with t at 0.5. Layer f with the solid
    // is listed before it, and the baseline in videoEffectChains adds its layers in the same
    // order: solid, then picture at 0.5.
    std::ofstream(folder + "/config.json")
        << "{\"mod_type\":3,\"type\":1,\"fps\":30,\"main\":\"main\",\"assets\":[{\"type\":4,\"key\":\"s\","
           "\"name\":\""
        << colours[index % 4] << "\",\"size\":[" << size << "]},{\"type\":4,\"key\":\"ph\",\"name\":\"#FFFFFFFF\","
        << "\"size\":[" << size << "]}],\"comps\":[{\"name\":\"main\",\"fps\":30,\"size\":[" << size
        << "],\"duration\":300,\"layers\":[{\"type\":1,\"uuid\":\"f\",\"source\":\"s\",\"range\":[0,300]},"
           "{\"type\":1,\"uuid\":\"p\",\"source\":\"ph\",\"range\":[0,300],\"transform\":{\"t\":0.5}}]}],"
           "\"videoeff\":{\"asset\":\"ph\"}}";
    return folder;
}

void removeFolder(const std::string& folder) {
    // rmdir removes only an empty folder, so the file has to go first.
    unlink((folder + "/config.json").c_str());
    rmdir(folder.c_str());
}

// The video effect stage against count draws of the plain composition.
bool videoEffectChains(int frames, const std::string& root) {
    // Four packages cover the longest chain. They are written once, and a chain of count effects
    // uses the first count of them.
    std::vector<std::string> folders;
    for (int i = 0; i < 4; ++i) {
        folders.push_back(writeVideoEffect(root, i));
    }
    std::printf("%-10s %7s %12s %12s %7s\n", "size", "effects", "stage fps", "plain fps", "ratio");
    // Turns false at the first effect that cannot be made. That ends the inner loop, then the loop
    // over chain lengths, and becomes the return value; the package folders are still removed on
    // the way out.
    bool made = true;
    for (int count : {1, 2, 4}) {
        // A new edit manager for each chain length, so no effects are left over from the shorter
        // chain before it.
        auto edit = std::make_unique<QKDNEditManager>(QKDNOptions(kWidth, kHeight, 30), true, 0, -1);
        QKEditManagerInternal* internal = edit->internal();
        RenderManager* render = internal->render();
        const unsigned int picture = pictureTexture();
        auto* track = new BenchTrack(internal);
        // The track is registered under its own id, and nothing in this function deletes it.
        internal->tracks()[track->trackId()] = track;
        track->setDuration(10000);
        for (int i = 0; i < count && made; ++i) {
            made = track->addVideoEffect(QKDNResource(QKDNResourceTypeVideoEffect, folders[i]), 10000, -1,
                                         nullptr) != nullptr;
        }
        if (!made) {
            std::fprintf(stderr, "video effect not made\n");
            break;
        }
        // Wraps the same GL texture that the stage is given below, so both sides sample one
        // picture.
        const std::string pictureKey = render->createTextureSource(
            GLTexture{picture, false}, kColorFormatRGBA, kWidth, kHeight, "bench_picture");
        auto* plain = new RenderComp(render, kWidth, kHeight, 100000, "bench_plain");
        plain->setFrameRate(30);
        const std::string solidKey =
            render->createSolidSource(Color(std::string("#FFFF0000")), kWidth, kHeight, "bench_solid", "");
        // The solid is added first and the picture second at half opacity, as in the package from
        // writeVideoEffect.
        auto* solid = new RenderAVLayer(plain);
        solid->setSourceID(solidKey, true);
        solid->setLayerDuration(TimeUnit(10000.0, 30));
        plain->addLayer(solid, false, GroupLayers);
        auto* input = new RenderAVLayer(plain);
        input->setSourceID(pictureKey, true);
        input->setLayerDuration(TimeUnit(10000.0, 30));
        input->setAlphaAtTime(0.5f, 0);
        plain->addLayer(input, false, GroupLayers);
        plain->contentLoaded();
        QKVideoEffectManager* manager = track->videoEffectManager();
        const double stageFps = framesPerSecond(frames, [&](int f) {
            // The frame number wraps at 300, the end of the package layers' range, so frame 300 is
            // drawn at the time of frame 0 and long runs never leave the range. Handing over the
            // texture is part of the timed work.
            manager->setSourceTexture(GLTexture{picture, false});
            manager->draw(TimeUnit(static_cast<long>(f % 300), 30.0));
        });
        const double plainFps = framesPerSecond(frames, [&](int f) {
            // One timed frame draws the two-layer composition once per effect: a chain of 4 is set
            // against 4 draws, or 8 layers.
            for (int i = 0; i < count; ++i) {
                plain->setCurrentCompTime(TimeUnit(static_cast<long>(f % 300), 30.0));
                plain->draw(GLTexture(), plain->currentLocalTime());
            }
        });
        // Plain over stage, so higher means a dearer stage: 300 plain fps against 150 stage fps
        // prints 2.00, twice the time per frame.
        std::printf("%4dx%-5d %7d %12.1f %12.1f %7.2f\n", kWidth, kHeight, count, stageFps, plainFps,
                    plainFps / stageFps);
        std::fflush(stdout);
        // The order matters: the composition is removed while the edit manager that render came
        // from still exists, then the edit manager goes, and only then the texture that both of
        // them were using.
        render->removeComp("bench_plain", true);
        edit.reset();
        GLuint name = picture;
        Driver::GL()->glDeleteTextures(1, &name);
    }
    for (const std::string& folder : folders) {
        removeFolder(folder);
    }
    return made;
}

}  // namespace

int main(int argc, char** argv) {
    // Zero, negative or non-numeric input becomes 1, so framesPerSecond has at least one frame to
    // time.
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 120;
    GLContext* context = GLContextGet(64, 64, nullptr);
    if (!context || !GLContextMakeCurrent(context)) {
        std::fprintf(stderr, "no GL context\n");
        return 1;
    }
    // A writable array, because mkdtemp replaces the X characters in place; root then holds the
    // real folder name.
    char root[] = "/tmp/bench-filter-XXXXXX";
    if (!mkdtemp(root)) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    std::vector<std::string> folders;
    // Eight packages, as many as the largest filter count below. Each run uses the first count of
    // them.
    for (int i = 0; i < 8; ++i) {
        folders.push_back(writeFilter(root, i));
    }
    std::printf("%-10s %7s %12s %12s %7s\n", "size", "filters", "stage fps", "plain fps", "ratio");
    for (int count : {0, 1, 4, 8}) {
        auto edit = std::make_unique<QKDNEditManager>(QKDNOptions(kWidth, kHeight, 30), true, 0, -1);
        QKEditManagerInternal* internal = edit->internal();
        RenderManager* render = internal->render();
        const unsigned int picture = pictureTexture();
        auto* track = new BenchTrack(internal);
        internal->tracks()[track->trackId()] = track;
        track->setDuration(10000);
        for (int i = 0; i < count; ++i) {
            QKDNFilterEffect* filter =
                track->addFilter(QKDNResource(QKDNResourceTypeFilter, folders[i]), 10000, -1, nullptr);
            if (!filter) {
                std::fprintf(stderr, "filter %d not made\n", i);
                return 1;
            }
            // Opacity is set on the filter here, as the filter package carries none. It matches
            // the 0.5 given to each solid layer of the baseline.
            filter->setAlpha(0.5f);
        }
        // The baseline: the same layers in one composition.
        const std::string pictureKey = render->createTextureSource(
            GLTexture{picture, false}, kColorFormatRGBA, kWidth, kHeight, "bench_picture");
        auto* plain = new RenderComp(render, kWidth, kHeight, 100000, "bench_plain");
        plain->setFrameRate(30);
        // The picture goes in first and the half-transparent solids after it, the reverse of the
        // order in videoEffectChains, where the picture is the half-transparent layer.
        auto* input = new RenderAVLayer(plain);
        input->setSourceID(pictureKey, true);
        input->setLayerDuration(TimeUnit(10000.0, 30));
        plain->addLayer(input, false, GroupLayers);
        const char* colours[] = {"#FFFF0000", "#FF00FF00", "#FF0000FF", "#FFFFFF00"};
        for (int i = 0; i < count; ++i) {
            // The index in the name gives each layer a source name of its own, even where the
            // colours repeat, as for 0 and 4.
            const std::string key = render->createSolidSource(
                Color(std::string(colours[i % 4])), kWidth, kHeight, "bench_solid_" + std::to_string(i), "");
            auto* layer = new RenderAVLayer(plain);
            layer->setSourceID(key, true);
            layer->setLayerDuration(TimeUnit(10000.0, 30));
            layer->setAlphaAtTime(0.5f, 0);
            plain->addLayer(layer, false, GroupLayers);
        }
        plain->contentLoaded();
        const double stageFps = framesPerSecond(frames, [&](int f) {
            QKFilterManager* manager = track->filterManager();
            // With a count of 0 no filter was ever added, so there may be no manager. The timed
            // frame is then an empty call, and that row's stage fps says nothing about drawing.
            if (!manager) {
                return;
            }
            manager->setSourceTexture(GLTexture{picture, false});
            manager->draw(TimeUnit(static_cast<long>(f % 300), 30.0));
        });
        const double plainFps = framesPerSecond(frames, [&](int f) {
            // A single draw covers all filters at once: with 8 filters it is one composition of 9
            // layers. The time is set first because currentLocalTime() is read from the
            // composition for the draw.
            plain->setCurrentCompTime(TimeUnit(static_cast<long>(f % 300), 30.0));
            plain->draw(GLTexture(), plain->currentLocalTime());
        });
        std::printf("%4dx%-5d %7d %12.1f %12.1f %7.2f\n", kWidth, kHeight, count, stageFps, plainFps,
                    plainFps / stageFps);
        std::fflush(stdout);
        // Same teardown order as in videoEffectChains: composition, edit manager, texture.
        render->removeComp("bench_plain", true);
        edit.reset();
        GLuint name = picture;
        Driver::GL()->glDeleteTextures(1, &name);
    }
    for (const std::string& folder : folders) {
        removeFolder(folder);
    }
    // Writes and removes its own packages under root. With the filter folders already gone, root
    // is empty again for the rmdir.
    const bool chains = videoEffectChains(frames, root);
    rmdir(root);
    GLContextDoneUse(context);
    return chains ? 0 : 1;
}
