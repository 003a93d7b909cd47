/*
 * Do-nothing defaults for the optional settings, so writers override only what they use.
 */
#include "Media/MediaWriter.h"

namespace Orvanta {
namespace Core {

MediaWriter::~MediaWriter() = default;

void MediaWriter::setEnableMux(bool enable) {
    (void)enable;
}

void MediaWriter::setEncodeBehind(int frames) {
    (void)frames;
}

}  // namespace Core
}  // namespace Orvanta
