/*
 * Sets up a square scene around one picture layer, draws a face effect in it and hands pixels back
 * top row first. The constructor gives the layer its sizes and, if asked, the landmark graph;
 * setFaces and setPicture then fill the host and the input before draw runs the effect on them.
 * Callers see top-first rows throughout, because setPicture and draw do the flipping on the way in
 * and out.
 */
#include "FaceTestUtil.h"

#include <cmath>

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderAVLayer.h"
#include "Media/AVSource.h"

using namespace Orvanta::Core;

namespace FaceTest {

std::vector<uint8_t> smoothPicture(int width, int height) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &out[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(std::lround(40 + 170.0 * x / width));
            p[1] = static_cast<uint8_t>(std::lround(30 + 180.0 * y / height));
            // The blue wave follows x + 2y, so its period is about 42 pixels across and 21 down.
            // It stays within 68..188, and the ramps stay within 30..210, so no channel clips.
            p[2] = static_cast<uint8_t>(std::lround(128 + 60 * std::sin((x + 2 * y) * 0.15)));
            p[3] = 255;
        }
    }
    return out;
}

FaceScene::FaceScene(int size, int ratio, bool attachGraph) : mSize(size), mScene(size, size, ratio) {
    mPicture.reset(new EffectsTest::PictureLayer(mScene, "face", smoothPicture(size, size), size, size));
    // All three sizes equal the picture's and both offsets are zero, so the layer starts out
    // unextended.
    LayerSizeExtendData& record = layer()->layerSizeExtendData();
    record.finalSize.set(size, size);
    record.previousSize.set(size, size);
    record.contentSize.set(size, size);
    record.totalOffset = Vec2();
    record.stepOffset = Vec2();
    layer()->setWidth(size);
    layer()->setHeight(size);
    if (attachGraph) {
        layer()->layerSource()->setFaceLandmarkGraph(mHost.graph());
    }
}

void FaceScene::setFaces(const std::vector<std::vector<double>>& faces) {
    mHost.setFaces(faces, mSize, mSize);
}

void FaceScene::setPicture(const std::vector<uint8_t>& topFirst, bool flagged, int side) {
    // The side must match topFirst, which has to hold n * n * 4 bytes.
    const int n = side > 0 ? side : mSize;
    mPictureBytes = topFirst;
    if (flagged) {
        mScene.setInput(topFirst, n, n, true);
    } else {
        mScene.setInput(TestUtil::flipRows(topFirst, n, n, 4), n, n, false);
    }
}

std::vector<uint8_t> FaceScene::draw(RenderEffect* effect, long frame) {
    effect->draw(mScene.input(), mScene.time(frame));
    Vec2i size = TestUtil::EffectScene::destinationSize(effect);
    // A zero width falls back to the layer's size, since the row flip below needs real dimensions.
    if (size.x == 0) {
        size.set(mSize, mSize);
    }
    mOutW = size.x;
    mOutH = size.y;
    return TestUtil::flipRows(mScene.readOutput(effect), size.x, size.y, 4);
}

TestUtil::Rgba pixel(const std::vector<uint8_t>& topFirst, int width, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    return {topFirst[i], topFirst[i + 1], topFirst[i + 2], topFirst[i + 3]};
}

TestUtil::FacePlacement centred(int size, double degrees) {
    TestUtil::FacePlacement p;
    p.centerX = size * 0.5;
    p.centerY = size * 0.5;
    p.width = size * 0.6;
    p.degrees = degrees;
    return p;
}

}  // namespace FaceTest
