// Told which file of a video sequence is in use. Calls come on the thread
// that reads the sequence.
#pragma once

#include <string>

namespace Orvanta {
namespace Core {

class VideoSequenceDelegate {
public:
    virtual ~VideoSequenceDelegate();
    // The file is about to be read from localTime seconds on; false
    // refuses it.
    virtual bool fileUsed(const std::string& path, double localTime) = 0;
    virtual void fileUnused(const std::string& path) = 0;
    // The sequence is done with every file.
    virtual void unusedAll() = 0;
};

}  // namespace Core
}  // namespace Orvanta
