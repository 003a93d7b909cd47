// A layer of an effect scene's composition that shows a picture made from
// RGBA bytes (top row first), with a layer id and visible over the scene's
// frames. Removed from the composition and deleted with its texture at the
// end of its scope; a GL context must be current.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Composition/RenderAVLayer.h"
#include "support/EffectScene.h"

namespace EffectsTest {

class PictureLayer {
public:
    PictureLayer(TestUtil::EffectScene& scene, const std::string& id, const std::vector<uint8_t>& rgba,
                 int width, int height, long type = 0);
    ~PictureLayer();
    PictureLayer(const PictureLayer&) = delete;
    PictureLayer& operator=(const PictureLayer&) = delete;

    Orvanta::Core::RenderAVLayer* layer() const { return mLayer; }

private:
    TestUtil::EffectScene& mScene;
    Orvanta::Core::RenderAVLayer* mLayer = nullptr;
    unsigned int mTexture = 0;
};

// A picture of blocks: bounds of columns and rows (from 0 to the size) and
// one colour a block, row by row from the top.
std::vector<uint8_t> blockPicture(const std::vector<int>& columns, const std::vector<int>& rows,
                                  const std::vector<std::array<int, 4>>& colours);

}  // namespace EffectsTest
