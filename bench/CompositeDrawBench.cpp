// Cost of drawing an edit's composite per frame. A sub-composite with 1, 8
// and 32 half-transparent solid tracks in one group is drawn at 320 x 240
// and 1280 x 720 and timed against the baseline: a plain RenderComp of the
// same size holding the same layers (texture sources of the same picture,
// the same placement), drawn the same way. The ratio is the price of the
// tracks' per-frame preparation and of the composite's pass.
//
//   bench_composite_draw [frames]     (default 120)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Base/Vec3.h"
#include "Composition/LayerManager.h"
#include "FramesPerSecond.h"
#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "Edit/Model/QKCompositeImpl.h"
#include "Edit/Model/QKEditManagerInternal.h"
#include "Edit/Tracks/QKRenderTrackImpl.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLContext.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"
#include "Media/ColorFormat.h"
#include "QKDNEditManager.h"
#include "QKDNTrackGroup.h"

using namespace QKEdit;
using namespace Orvanta::Core;

namespace {

// A visual track showing one shared picture through a texture source.
class SolidTrack : public QKRenderTrackImpl {
public:
    // The constructor only stores values. key must name a source already registered with the
    // RenderManager, because layerOriginSource looks it up there on request; main creates that
    // source before the first track.
    SolidTrack(QKCompositeImpl* composite, const std::string& key, int w, int h)
        : QKRenderTrackImpl(composite, QKDNTrackTypeSticker), mKey(key), mWidth(w), mHeight(h) {}
    // These overrides stand in for a real media track: the track is valid at once and reports a
    // fixed source duration, so no file is opened or decoded while the drawing is timed.
    bool isValid() override { return true; }
    double trackSourceDuration() override { return 1000; }
    AVSource* layerOriginSource() override { return manager()->source(mKey); }
    // A SolidTrack cannot be duplicated. Nothing in this bench clones one; code that copies tracks
    // would get null here.
    QKRenderTrackImpl* clone() override { return nullptr; }
    int trackWidth() override { return mWidth; }
    int trackHeight() override { return mHeight; }
    // The source is set again for each prepared frame, before the base class does its own
    // preparation. That call is therefore part of the edit's measured time, while the plain layers
    // get their source once, during set-up.
    void preparePropertyForFrame(const TimeUnit& t) override {
        setSourceID(mKey, true);
        QKRenderTrackImpl::preparePropertyForFrame(t);
    }

private:
    std::string mKey;
    int mWidth;
    int mHeight;
};

// The red byte follows the byte offset: pixel 62 gets 248, pixel 63 gets 252 % 251 = 1. Alpha is
// 255, so the half transparency comes from the opacity of the tracks and layers, not from the
// picture. The caller owns the returned texture name.
unsigned int solidTexture(int w, int h) {
    std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = static_cast<unsigned char>(i % 251);
        pixels[i + 1] = 80;
        pixels[i + 2] = 200;
        pixels[i + 3] = 255;
    }
    return CreateTexture(w, h, true, pixels.data());
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number gives 0 from atoi and is raised to 1, so at least one frame is
    // drawn.
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 120;
    GLContext* context = GLContextGet(64, 64, nullptr);
    if (!context || !GLContextMakeCurrent(context)) {
        std::fprintf(stderr, "no GL context\n");
        return 1;
    }
    std::printf("%-10s %6s %12s %12s %7s\n", "size", "tracks", "edit fps", "plain fps", "ratio");
    const int sizes[2][2] = {{320, 240}, {1280, 720}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        for (int count : {1, 8, 32}) {
            // Each combination of size and count builds a new edit with its own texture, so
            // nothing prepared for a smaller count helps the next one.
            auto edit = std::make_unique<QKDNEditManager>(QKDNOptions(w, h, 30), true, 0, -1);
            QKEditManagerInternal* internal = edit->internal();
            RenderManager* render = internal->render();
            const unsigned int picture = solidTexture(w / 2, h / 2);
            const std::string key =
                render->createTextureSource(GLTexture{picture, false}, kColorFormatRGBA, w / 2, h / 2, "bench_pic");
            // The edit's side.
            auto* sub = static_cast<QKCompositeImpl*>(edit->createComposite(w, h, 100000, nullptr));
            QKDNTrackGroup* group = sub->addGroupAtIndex(-1);
            for (int i = 0; i < count; ++i) {
                auto* track = new SolidTrack(sub, key, w / 2, h / 2);
                // The track goes into the composite's map under its id as well as into the group
                // below. The two registrations are separate steps, and the bench does both by hand
                // because it makes the track with new.
                sub->tracks()[track->trackId()] = track;
                track->setDuration(10000);
                // A grid of eight columns, starting a quarter into the frame. At 320 x 240, track
                // 9 is column 1, row 1: x = 80 + 19.2 = 99.2 and y = 60 + 24 = 84. The baseline
                // repeats this formula, and the two must stay equal or the layers cover different
                // areas.
                track->setTrackPosition(w * 0.25f + i % 8 * w * 0.06f, h * 0.25f + i / 8 * h * 0.1f);
                track->setTrackOpacity(0.5f);
                group->addTrack(track, 0);
            }
            // The baseline.
            auto* plain = new RenderComp(render, w, h, 100000, "bench_plain");
            plain->setFrameRate(30);
            for (int i = 0; i < count; ++i) {
                auto* layer = new RenderAVLayer(plain);
                layer->setSourceID(key, true);
                layer->setLayerDuration(TimeUnit(10000.0, 30));
                // Shifts the picture by half its own size: it is w/2 wide, so at 320 the picture
                // is 160 wide and moves by -80. With the anchor at 0 the position then names the
                // picture's centre.
                layer->setLayerLocalAETransform([&] {
                    Mat4 m(true);
                    m.translate(-w / 4.0f, -h / 4.0f, 0);
                    return m;
                }());
                layer->setAnchorAtTime(Vec3(0, 0, 0), 0);
                layer->setPositionAtTime(Vec3(w * 0.25f + i % 8 * w * 0.06f, h * 0.25f + i / 8 * h * 0.1f, 0), 0);
                layer->setAlphaAtTime(0.5f, 0);
                plain->addLayer(layer, false, GroupLayers);
            }
            plain->contentLoaded();
            // Both sides get the same frame numbers. The modulo keeps them in 0 to 999, so a
            // longer run repeats that stretch.
            const double editFps = framesPerSecond(frames, [&](int f) {
                sub->setCurrentFrame(f % 1000);
                sub->draw();
            });
            const double plainFps = framesPerSecond(frames, [&](int f) {
                plain->setCurrentCompTime(TimeUnit(static_cast<long>(f % 1000), 30.0));
                plain->draw(GLTexture(), plain->currentLocalTime());
            });
            // Plain over edit: 200 fps plain against 100 fps for the edit prints 2.00, so a larger
            // ratio means a costlier edit.
            std::printf("%4dx%-5d %6d %12.1f %12.1f %7.2f\n", w, h, count, editFps, plainFps, plainFps / editFps);
            std::fflush(stdout);
            // Order matters: the RenderManager was obtained from the edit, so the plain
            // composition is removed while the edit still exists. The texture goes last, after its
            // users.
            render->removeComp("bench_plain", true);
            edit.reset();
            GLuint name = picture;
            Driver::GL()->glDeleteTextures(1, &name);
        }
    }
    GLContextDoneUse(context);
    return 0;
}
