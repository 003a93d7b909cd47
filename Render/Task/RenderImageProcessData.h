// The record of one still-image render run in a child process: the inputs
// of its image task.
#pragma once

#include <string>
#include <vector>

#include "Task/RenderBaseTask.h"

namespace Orvanta {
namespace Core {

struct RenderImageProcessData {
    // 0 until start forks; then the child's pid (in the child, its own).
    int pid = 0;
    std::vector<std::string> images;
    std::string outputFolder;
    // Made by the parent before the child starts: where the child writes
    // each image before it takes its name.
    std::string partialFile;
    // Filter template folders, in the order they are applied.
    std::vector<std::string> filters;
    std::vector<Watermark> watermarks;
};

}  // namespace Core
}  // namespace Orvanta
