// Bounds that a template must keep before anything is built from it: the
// size of every composition and asset, how deep compositions nest and how
// many layers and effects it holds; and the bounds past which what it
// gives is cut.
#pragma once

#include <cstddef>

#include <rapidjson/document.h>

namespace Orvanta {
namespace Core {

class TemplateLimits {
public:
    // Largest width or height of a composition or an asset, in pixels.
    static constexpr int kMaxSide = 16384;
    // Most compositions in one chain of compositions showing each other,
    // the outermost included. Real templates nest a few levels.
    static constexpr int kMaxNesting = 64;
    // Most frames that one count read from a template or a document may
    // make the engine hold a record for (the images of a numbered sequence,
    // the samples of a speed curve): over eleven hours at 25 frames a
    // second, far beyond any render, and a few hundred megabytes at most.
    static constexpr long kMaxFrames = 1000000;
    // Most layers in all compositions of one template, many times what a
    // template holds; layers of one shader text share its program.
    static constexpr long kMaxLayers = 10000;
    // Most layer effects in all compositions of one template. Each effect
    // builds programs of its own (several megabytes of address space each
    // with a software rasterizer): this many render within 2 GB.
    static constexpr long kMaxEffects = 200;
    // Most values one effect parameter keeps (one a frame: over an hour
    // at 25 frames a second, 51 MB); the values after them are ignored.
    static constexpr long kMaxParameterValues = 100000;
    // Most characters a text is laid out with (a few dozen megabytes of
    // glyph outlines); the rest of a longer text is cut.
    static constexpr size_t kMaxTextCharacters = 100000;

    // Checks a parsed "config.json" (normal or dynamic). A composition size
    // outside 1..kMaxSide per side, an asset size outside 0..kMaxSide (0 is
    // "not given"), a layer showing the main composition or a deeper
    // nesting than kMaxNesting, more layers than kMaxLayers or more effects
    // than kMaxEffects is logged and gives false. Sizes that are not integers are left to the readers, which
    // ignore them.
    static bool check(const rapidjson::Value& root, bool dynamic);

    // The number of compositions in the longest chain of compositions
    // showing each other through composition assets; a chain that runs in
    // a circle counts each composition once.
    static int nestingDepth(const rapidjson::Value& root, bool dynamic);
};

}  // namespace Core
}  // namespace Orvanta
