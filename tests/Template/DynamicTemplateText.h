// "config.json" texts of dynamic templates written from a list of blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TemplateTest {

class DynamicTemplateText {
public:
    explicit DynamicTemplateText(int fps = 30) : mFps(fps) {}

    // A block with its own source compositions, one per slot. Each source
    // composition lasts sourceFrames and shows the media asset "media"
    // through a "_dynamic_img_" layer of that length.
    DynamicTemplateText& entrance(const std::string& name, int slots, int64_t duration, int time = 0);
    DynamicTemplateText& segment(const std::string& name, int slots, int64_t duration, int time = 0,
                                 int64_t sourceFrames = 90);
    DynamicTemplateText& exit(const std::string& name, int slots, int64_t duration, int time = 0);
    // Raw JSON members added to the root object.
    DynamicTemplateText& extra(const std::string& member);

    std::string json() const;

private:
    struct Block {
        std::string role;
        std::string name;
        int slots;
        int64_t duration;
        int time;
        int64_t sourceFrames;
    };

    int mFps;
    std::vector<Block> mBlocks;
    std::vector<std::string> mExtra;
};

}  // namespace TemplateTest
