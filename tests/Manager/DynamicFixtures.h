// Fixtures of the dynamic-template tests: "config.json" texts built from a
// list of blocks and user media made with the ffmpeg command.
#pragma once

#include <string>
#include <vector>

#include "Template/DnReplaceableAssetInfo.h"

namespace ManagerTest {

// Blocks of a dynamic template of width x height at 25 fps. Every slot is a
// source composition of the template's size that shows the placeholder
// asset through a "_dynamic_img_" layer of sourceFrames.
class DynamicTemplate {
public:
    DynamicTemplate(int width, int height) : mWidth(width), mHeight(height) {}

    DynamicTemplate& entrance(const std::string& name, int slots, int frames);
    DynamicTemplate& exit(const std::string& name, int slots, int frames);
    DynamicTemplate& segment(const std::string& name, int slots, int frames, int sourceFrames = 250);
    // A background or foreground of one solid layer.
    DynamicTemplate& background(const std::string& name, int frames);
    DynamicTemplate& foreground(const std::string& name, int frames);
    // Raw members of the root object ("offsets", "expand", ...).
    DynamicTemplate& extra(const std::string& member);
    // Raw layers added to a block's composition, on top.
    DynamicTemplate& layers(const std::string& block, const std::string& json);
    // Raw layers of every source composition instead of the one
    // "_dynamic_img_" layer, and raw assets added to the list.
    DynamicTemplate& sourceLayers(const std::string& json);
    DynamicTemplate& assets(const std::string& json);

    std::string json() const;

private:
    struct Block {
        std::string role;
        std::string name;
        int slots;
        int frames;
        int sourceFrames;
        std::string extraLayers;
    };
    int mWidth;
    int mHeight;
    std::vector<Block> mBlocks;
    std::vector<std::string> mExtra;
    std::string mSourceLayers;
    std::string mAssets;
};

// Made once per process: a PNG of testsrc at the size, a 10 s 32x24 MP4 at
// 10 fps.
const std::string& testImage(int width, int height);
const std::string& tenSecondVideo();

std::vector<Orvanta::Core::DnReplaceableAssetInfo> filesOf(const std::vector<std::string>& paths);

}  // namespace ManagerTest
