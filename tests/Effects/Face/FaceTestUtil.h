// The scene of the face effect tests: an effect scene with a picture layer
// whose source carries the landmark graph of a test host, a smooth
// picture, and reads of an effect's output top row first.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Effects/Common/PictureLayer.h"
#include "support/EffectScene.h"
#include "support/FaceLandmarkHost.h"
#include "support/ImageUtil.h"

namespace FaceTest {

// A smooth opaque picture, top row first: red and green ramps with blue
// waves of a long period.
std::vector<uint8_t> smoothPicture(int width, int height);

class FaceScene {
public:
    // A square layer of size pixels with its record set and the host's
    // graph attached to its source.
    explicit FaceScene(int size, int ratio = 100, bool attachGraph = true);

    TestUtil::EffectScene& scene() { return mScene; }
    TestUtil::FaceLandmarkHost& host() { return mHost; }
    Orvanta::Core::RenderAVLayer* layer() const { return mPicture->layer(); }
    int size() const { return mSize; }
    // Faces as x, y pixel pairs of the layer.
    void setFaces(const std::vector<std::vector<double>>& faces);

    // Uploads the picture (top row first) as the input, with or without
    // the flag (the bytes are stored so that the picture stays upright).
    // A square picture of side pixels (the layer's size when 0).
    void setPicture(const std::vector<uint8_t>& topFirst, bool flagged = true, int side = 0);
    const std::vector<uint8_t>& picture() const { return mPictureBytes; }
    // Draws the effect and reads its output, top row first.
    std::vector<uint8_t> draw(Orvanta::Core::RenderEffect* effect, long frame = 0);
    // The output size of the last draw.
    int outputWidth() const { return mOutW; }
    int outputHeight() const { return mOutH; }

private:
    int mSize;
    TestUtil::EffectScene mScene;
    TestUtil::FaceLandmarkHost mHost;
    std::unique_ptr<EffectsTest::PictureLayer> mPicture;
    std::vector<uint8_t> mPictureBytes;
    int mOutW = 0;
    int mOutH = 0;
};

// The pixel at column x, row y of a picture stored top row first.
TestUtil::Rgba pixel(const std::vector<uint8_t>& topFirst, int width, int x, int y);

// A face placement centred in a square of size pixels.
TestUtil::FacePlacement centred(int size, double degrees = 0);

}  // namespace FaceTest
