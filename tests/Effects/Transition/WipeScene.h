// Wipes between two layers of a template: the outgoing layer (on top)
// carries the wipe, the incoming layer lies below it (listed before it),
// and their ranges overlap for frames 4..8 of the 25 fps composition.
// Frames are drawn by the template's composition and read back. Also the
// ffmpeg xfade frames of the same two pictures as a reference.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Manager/RenderContext.h"
#include "Template/Config.h"
#include "support/ImageUtil.h"
#include "support/TestUtil.h"

namespace Orvanta {
namespace Core {
class GLContext;
}
}  // namespace Orvanta

namespace WipeTest {

constexpr int kWidth = 96;
constexpr int kHeight = 64;
constexpr long kFirstOverlap = 4;
constexpr long kLastOverlap = 8;

// Opaque pictures, top row first.
std::vector<uint8_t> outgoingPicture();
std::vector<uint8_t> incomingPicture();

// A "param_index" parameter whose values run from start_frame on, one per
// frame.
std::string parameter(const std::string& name, int index, const std::vector<double>& values,
                      long startFrame = kFirstOverlap);
// The completion 0, 25, 50, 75, 100 over the overlap.
std::vector<double> overlapCompletion();

class WipeTemplate {
public:
    // effects: the JSON array text of the outgoing layer's "effects".
    // backdrop: a solid ("#AARRGGBB") below both layers, none when empty;
    // incomingSolid: a solid of that colour instead of the incoming picture.
    WipeTemplate(const std::string& effects, Orvanta::Core::GLContext* context,
                 const std::vector<std::pair<std::string, std::string>>& dataFiles = {}, int ratio = 100,
                 const std::string& backdrop = "", const std::string& incomingSolid = "");
    ~WipeTemplate();

    // The composition's frame, top row first.
    std::vector<uint8_t> frame(long index);
    Orvanta::Core::RenderContext& context() { return *mContext; }
    const std::string& folder() const { return mDir.path(); }

private:
    TestUtil::TempDir mDir;
    std::unique_ptr<Orvanta::Core::Config> mConfig;
    std::unique_ptr<Orvanta::Core::RenderContext> mContext;
};

// What a pixel of a wipe's frame shows.
enum Shown { kNeither = -1, kIncoming = 0, kOutgoing = 1 };

// Checks the frames of a wipe whose completion runs 0, 25, 50, 75, 100 over
// the overlap: the outgoing picture at the first overlap frame, the
// incoming one at the last, and at 1/4, 1/2 and 3/4 the picture shown(c,
// x, y) names for each pixel (top row first), all within 1/255. Pixels
// for which it gives kNeither are left out; at least minShare of each
// frame is compared.
void expectTransition(WipeTemplate& wipe, const std::function<Shown(double, int, int)>& shown, double minShare);

// ffmpeg's xfade of the outgoing into the incoming picture over one
// second at 4 fps: frame k at progress k / 4 (k = 0..4), top row first.
std::vector<std::vector<uint8_t>> xfadeFrames(const std::string& transition);

}  // namespace WipeTest
