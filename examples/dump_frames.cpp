// Writes a small template (a background solid, a moving checkerboard image
// and a turning half-transparent solid inside a nested composition), loads
// it, draws frames on an offscreen GL context and saves each as a PNG.
//
//   dump_frames [output folder] [frames]
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "GL/Driver.h"
#include "GL/GLContext.h"
#include "Manager/RenderContext.h"
#include "Media/ImageLoader.h"
#include "Template/Config.h"

using namespace Orvanta::Core;

namespace {

// The template text in configText repeats this size and the frame count as literals, because a raw
// string cannot pick up constants. Changing a value here means changing it there as well.
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFrames = 25;

// Per-frame transform records of the image: from left to right.
std::string movingTransform() {
    std::string records;
    for (int frame = 0; frame < kFrames; ++frame) {
        // Dividing by kFrames - 1 makes the last record land exactly on the end point: frame 0
        // gives 20, frame 1 gives 25 and frame 24 gives 20 + 2880 / 24 = 140.
        const int x = 20 + frame * 120 / (kFrames - 1);
        // The separator goes before each record except the first, so the JSON array has no
        // trailing comma.
        records += std::string(frame == 0 ? "" : ", ") + "{\"a\": [16, 16], \"p\": [" + std::to_string(x) +
                   ", 60], \"s\": [1.5, 1.5]}";
    }
    return "[" + records + "]";
}

// The anchor [20, 10] is the middle of the 40 x 20 bar and the position [40, 30] the middle of the
// 80 x 60 composition, so the bar turns in place about its own centre.
std::string turningTransform() {
    std::string records;
    for (int frame = 0; frame < kFrames; ++frame) {
        // The divisor is kFrames here, so a step is 14.4 and the last record is 345.6; a full 360
        // would repeat frame 0. The 360.0 keeps the division from truncating.
        records += std::string(frame == 0 ? "" : ", ") + "{\"a\": [20, 10], \"p\": [40, 30], \"r\": " +
                   std::to_string(frame * 360.0 / kFrames) + ", \"t\": 0.6}";
    }
    return "[" + records + "]";
}

// Layers name their asset through "source", which must match an asset's "key"; the spinner asset
// in turn names the composition "Spinner". The file names board.png, board.json and bar.json must
// match those main writes.
std::string configText() {
    return R"({"version": "1.5.0", "type": 1, "fps": 25, "main": "Main",
  "assets": [
    {"type": 4, "key": "sky", "name": "#FF3366AA", "size": [160, 120]},
    {"type": 4, "key": "bar", "name": "#FFFFCC00", "size": [40, 20]},
    {"type": 1, "key": "board", "name": "board.png"},
    {"type": 3, "key": "spinner", "name": "Spinner"}
  ],
  "comps": [
    {"name": "Main", "size": [160, 120], "duration": 25, "layers": [
      {"type": 1, "uuid": "background", "source": "sky", "range": [0, 25]},
      {"type": 1, "uuid": "board", "source": "board", "transform": "board.json", "range": [0, 25]},
      {"type": 1, "uuid": "spinner", "source": "spinner", "range": [0, 25]}
    ]},
    {"name": "Spinner", "size": [80, 60], "duration": 25, "layers": [
      {"type": 1, "uuid": "bar", "source": "bar", "transform": "bar.json", "range": [0, 25]}
    ]}
  ]
})";
}

bool writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

// A 32 x 32 checkerboard of white and black squares of 8 pixels.
bool writeBoard(const std::string& path) {
    std::vector<unsigned char> rgba(32 * 32 * 4);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // The parity of the two square indices picks the shade: pixel (0, 0) sums to 0 and is
            // dark, (8, 0) sums to 1 and is white, (8, 8) sums to 2 and is dark again.
            const unsigned char v = ((x / 8 + y / 8) % 2) != 0 ? 255 : 20;
            unsigned char* p = &rgba[static_cast<size_t>(y * 32 + x) * 4];
            p[0] = v;
            p[1] = v;
            p[2] = v;
            p[3] = 255;
        }
    }
    return ImageLoader::instance()->saveToPng(rgba.data(), 32, 32, 32 * 4, path);
}

// The texture's pixels as RGBA, top row first.
std::vector<unsigned char> readBack(unsigned int texture, int width, int height) {
    // Needs a current GL context. glReadPixels reads from a framebuffer, not from a texture, so
    // the texture is attached to a temporary one. Afterwards framebuffer 0 is bound, not whichever
    // was bound before.
    OpenGLSuite* gl = Driver::GL();
    GLuint framebuffer = 0;
    gl->glGenFramebuffers(1, &framebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    std::vector<unsigned char> bottomUp(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    // Rows are packed without padding, which the row arithmetic below relies on.
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl->glDeleteFramebuffers(1, &framebuffer);
    std::vector<unsigned char> topDown(bottomUp.size());
    const size_t row = static_cast<size_t>(width) * 4;
    // GL returns the bottom row first, so rows are copied in reverse: with a height of 120, output
    // row 0 comes from row 119.
    for (int y = 0; y < height; ++y) {
        std::copy(bottomUp.begin() + static_cast<long>(row * static_cast<size_t>(height - 1 - y)),
                  bottomUp.begin() + static_cast<long>(row * static_cast<size_t>(height - y)),
                  topDown.begin() + static_cast<long>(row * static_cast<size_t>(y)));
    }
    return topDown;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string output = argc > 1 ? argv[1] : "frames";
    const int frames = argc > 2 ? std::atoi(argv[2]) : kFrames;
    // atoi gives 0 for text that is not a number, so that is rejected here too. The upper limit
    // holds because the transforms have records for kFrames frames only.
    if (frames <= 0 || frames > kFrames) {
        std::fprintf(stderr, "frames must be 1 to %d\n", kFrames);
        return 2;
    }
    mkdir(output.c_str(), 0755);

    // mkdtemp replaces the XXXXXX in place, so this has to be a writable array.
    char folderTemplate[] = "/tmp/dump-frames-XXXXXX";
    if (!mkdtemp(folderTemplate)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = folderTemplate;
    mkdir((folder + "/assets").c_str(), 0755);
    mkdir((folder + "/datas").c_str(), 0755);
    if (!writeText(folder + "/config.json", configText()) || !writeBoard(folder + "/assets/board.png") ||
        !writeText(folder + "/datas/board.json", movingTransform()) ||
        !writeText(folder + "/datas/bar.json", turningTransform())) {
        std::fprintf(stderr, "cannot write the template into %s\n", folder.c_str());
        return 1;
    }

    GLContext* context = GLContextGet(kWidth, kHeight, nullptr);
    if (!context || !GLContextMakeCurrent(context)) {
        std::fprintf(stderr, "no offscreen GL context\n");
        return 1;
    }
    // From here on failures are recorded in result instead of returned, so the context release and
    // the folder cleanup below still run.
    int result = 0;
    {
        // The enclosing block destroys the render context, then the config it was given a pointer
        // to, while the GL context is still held.
        Config config(folder + "/");
        if (!config.mValid) {
            std::fprintf(stderr, "the template in %s is not valid\n", folder.c_str());
            result = 1;
        } else {
            // Loads compositions, sources and bindings the way a render does.
            RenderContext root(&config, context, false, 0, -1);
            if (!root.isValid()) {
                std::fprintf(stderr, "cannot load the template\n");
                result = 1;
            }
            for (int frame = 0; result == 0 && frame < frames; ++frame) {
                // The time has to be set before draw, and the output texture is fetched after it.
                root.setCurrentCompTime(TimeUnit(static_cast<long>(frame), config.frameRate()));
                root.draw(GLTexture());
                const GLTexture texture = root.getOutputTexture();
                // The buffer, the stride and the PNG all take their size from the render context,
                // not from kWidth and kHeight, so they agree with each other.
                const int w = root.width(true);
                const int h = root.height(true);
                std::vector<unsigned char> pixels = readBack(texture.id, w, h);
                char name[32];
                std::snprintf(name, sizeof(name), "/frame%03d.png", frame);
                if (!ImageLoader::instance()->saveToPng(pixels.data(), w, h, w * 4, output + name)) {
                    std::fprintf(stderr, "cannot write %s%s\n", output.c_str(), name);
                    result = 1;
                    break;
                }
                std::printf("frame %d of %d: %s%s\n", frame + 1, frames, output.c_str(), name);
            }
        }
    }
    Driver::GL()->glFinish();
    GLContextDoneUse(context);
    // rmdir removes only empty folders, so files go first, then the subfolders, then the folder
    // itself. Another file added to the template needs its own remove here.
    remove((folder + "/assets/board.png").c_str());
    remove((folder + "/config.json").c_str());
    remove((folder + "/datas/board.json").c_str());
    remove((folder + "/datas/bar.json").c_str());
    rmdir((folder + "/assets").c_str());
    rmdir((folder + "/datas").c_str());
    rmdir(folder.c_str());
    return result;
}
