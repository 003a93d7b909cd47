#include "Media/MediaWriter.h"

namespace Orvanta {
namespace Core {

MediaWriter::~MediaWriter() = default;

void MediaWriter::setEnableMux(bool enable) {
    (void)enable;
}

}  // namespace Core
}  // namespace Orvanta
