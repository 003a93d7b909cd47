// Runs a piece of work on a second thread while the calling thread keeps
// drawing, for the tests that change an edit while it is drawn.
#pragma once

#include <functional>

namespace TestUtil {

struct WorkWhileDrawingResult {
    bool ended = false;  // false: the work had not ended 30 s after the drawing stopped
    int result = 0;      // what the work returned
    int frames = 0;      // frames drawn meanwhile
};

// Calls drawFrame(n) for n = 0, 1, … until the work has ended and at least
// minFrames frames are drawn, or 60 s have passed. At least one frame is
// drawn, however soon the work ends. A work that does not end is left
// running on its detached thread.
WorkWhileDrawingResult workWhileDrawing(std::function<int()> work,
                                        const std::function<void(int frame)>& drawFrame, int minFrames = 1);

}  // namespace TestUtil
