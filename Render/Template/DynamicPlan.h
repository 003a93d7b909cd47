// The timeline of a dynamic template for one list of replacement files:
// which blocks are placed where, which files each block shows and how long
// the result is. Built by ConfigUtils; a renderer places one layer per
// entry and hands it the entry's files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orvanta {
namespace Core {

struct CompData;

struct DynamicPlan {
    enum class Role {
        kEntrance,  // the template's entrance itself, at frame 0
        kSegment,   // a new copy of a template segment
        kExit,
    };

    struct Entry {
        Role role = Role::kSegment;
        CompData* comp = nullptr;  // the template block (not owned)
        // Template frames. The start already holds the block's offset.
        int64_t startFrame = 0;
        int64_t duration = 0;
        // File indices handed to the block in slot order: files[k] goes to
        // slot k. A block fills its slots only when it is handed at least
        // as many files as it has slots.
        std::vector<int32_t> files;
        // One piece of a spread video (files holds that one file): the
        // piece plays the file from sourceStart seconds on.
        bool piece = false;
        double sourceStart = 0;
        // The last piece of its video: the file plays to its end unlooped.
        bool lastPiece = false;
    };

    // In play order.
    std::vector<Entry> entries;
    // Per replacement file, the indices of the entries that show it, in
    // play order; empty for a file that is not placed.
    std::vector<std::vector<size_t>> fileEntries;
    // Template frames.
    int64_t duration = 0;
};

}  // namespace Core
}  // namespace Orvanta
