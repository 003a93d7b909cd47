/*
 * Builds the JSON text of a template from chained calls. The block calls only append to a list and
 * return the object itself; json() then walks that list once, sorting its pieces into string lists
 * that are joined into one root object. It changes no state, so it can be called again after more
 * blocks are added.
 */
#include "DynamicTemplateText.h"

namespace TemplateTest {

namespace {

// Adds the quotes only and escapes nothing, so names must not contain quotes, backslashes or
// control characters.
std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// An empty list gives an empty string, which leaves valid empty brackets around it in json().
std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        out += (i ? "," : "") + items[i];
    }
    return out;
}

}  // namespace

DynamicTemplateText& DynamicTemplateText::entrance(const std::string& name, int slots, int64_t duration,
                                                   int time) {
    // The role doubles as the root member's name in json(), so a second entrance would repeat that
    // key.
    mBlocks.push_back({"entrance", name, slots, duration, time, 90});
    return *this;
}

DynamicTemplateText& DynamicTemplateText::segment(const std::string& name, int slots, int64_t duration,
                                                  int time, int64_t sourceFrames) {
    mBlocks.push_back({"segments", name, slots, duration, time, sourceFrames});
    return *this;
}

DynamicTemplateText& DynamicTemplateText::exit(const std::string& name, int slots, int64_t duration,
                                               int time) {
    mBlocks.push_back({"exit", name, slots, duration, time, 90});
    return *this;
}

DynamicTemplateText& DynamicTemplateText::extra(const std::string& member) {
    mExtra.push_back(member);
    return *this;
}

std::string DynamicTemplateText::json() const {
    std::vector<std::string> sources;
    std::vector<std::string> segments;
    std::vector<std::string> assets = {R"({"key":"media","type":1,"name":"m.png","ui":{}})"};
    std::vector<std::string> offsets;
    std::vector<std::string> members = {R"("type":2)", "\"fps\":" + std::to_string(mFps),
                                        R"("size":[64,64])"};
    for (const Block& block : mBlocks) {
        std::vector<std::string> layers;
        // Names derive from the block name, so blocks need distinct names. With name "a" and 2
        // slots, layers use assets a_key0 and a_key1, which point to sources a_src0 and a_src1.
        for (int k = 0; k < block.slots; ++k) {
            const std::string source = block.name + "_src" + std::to_string(k);
            const std::string key = block.name + "_key" + std::to_string(k);
            const std::string frames = std::to_string(block.sourceFrames);
            sources.push_back("{\"name\":" + quoted(source) + ",\"duration\":" + frames +
                              ",\"layers\":[{\"type\":1,\"ui_key\":\"_dynamic_img_\",\"source\":\"media\","
                              "\"range\":[0,0," +
                              frames + "]}]}");
            assets.push_back("{\"key\":" + quoted(key) + ",\"type\":3,\"name\":" + quoted(source) + "}");
            layers.push_back("{\"type\":1,\"source\":" + quoted(key) + ",\"range\":[0,0," +
                             std::to_string(block.duration) + "]}");
        }
        const std::string comp = "{\"name\":" + quoted(block.name) +
                                 ",\"duration\":" + std::to_string(block.duration) + ",\"layers\":[" +
                                 join(layers) + "]}";
        // Segments share one array in call order, while other roles become root members of their
        // own.
        if (block.role == "segments") {
            segments.push_back(comp);
        } else {
            members.push_back(quoted(block.role) + ":" + comp);
        }
        // A time of 0 writes no offset entry at all.
        if (block.time != 0) {
            offsets.push_back(quoted(block.name) + ":" + std::to_string(block.time));
        }
    }
    members.push_back("\"sources\":[" + join(sources) + "]");
    members.push_back("\"segments\":[" + join(segments) + "]");
    members.push_back("\"assets\":[" + join(assets) + "]");
    members.push_back("\"offsets\":{" + join(offsets) + "}");
    // Extras come last and unchecked, so each must be a complete "name":value pair.
    members.insert(members.end(), mExtra.begin(), mExtra.end());
    return "{" + join(members) + "}";
}

}  // namespace TemplateTest
