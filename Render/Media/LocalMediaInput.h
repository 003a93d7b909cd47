// Opening media files with FFmpeg so that a render reads local files only:
// the "file" protocol alone, regular files only, and files that a media file
// names itself (playlist segments, list entries) only inside the folder of
// that media file.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <string>

namespace Orvanta {
namespace Core {

class LocalMediaInput {
public:
    // avformat_open_input of path under those rules; *context is freed
    // and null on failure (a negative FFmpeg code), as there. A path that
    // holds a NUL character fails with AVERROR(EINVAL).
    static int open(AVFormatContext** context, const std::string& path);

    // Whether a file that the media file at top names may be read: a plain
    // local path (or "file:" path) of a regular file inside top's folder,
    // symbolic links resolved. Nothing outside the folder is opened.
    static bool nestedAllowed(const std::string& top, const std::string& url);

    // True when the opened file's header listed every stream it has, each
    // of a known kind and codec, and none is sound: looking for stream info
    // cannot find a sound stream there.
    static bool declaresNoAudio(const AVFormatContext* context);
};

}  // namespace Core
}  // namespace Orvanta
