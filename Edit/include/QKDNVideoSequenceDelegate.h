// The application's listener of a video sequence: told which file of the
// sequence is in use. Calls come on the thread that reads the sequence.
#pragma once

#include <string>

#include "orvanta/OrvantaExport.h"

namespace QKEdit {

class DN_EXPORT QKDNVideoSequenceDelegate {
public:
    virtual ~QKDNVideoSequenceDelegate() = default;
    // The file is read from time seconds on; false refuses it.
    virtual bool fileUsed(const std::string& path, double time) = 0;
    virtual void fileUnused(const std::string& path) = 0;
    virtual void unusedAll() = 0;
};

}  // namespace QKEdit
