#include "Media/LocalMediaInput.h"

#include <cstring>

#include "Base/FileManager.h"
#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

namespace {

// Every open of a context, the file itself and what it names, comes here.
int openChecked(AVFormatContext* context, AVIOContext** pb, const char* url, int flags, AVDictionary** options) {
    const std::string top = context->url ? context->url : "";
    const std::string name = url ? url : "";
    if ((flags & AVIO_FLAG_WRITE) != 0) {
        DNLogError("Media %s: writing %s is refused", top.c_str(), name.c_str());
        return AVERROR(EPERM);
    }
    if (name == top) {
        if (FileManager::exist(name) && !FileManager::isRegularFileWithin(name, ~0ULL)) {
            DNLogError("Media %s is no regular file, not read", name.c_str());
            return AVERROR(EPERM);
        }
    } else if (!LocalMediaInput::nestedAllowed(top, name)) {
        DNLogError("Media %s names %s outside its folder (or no local file), not read", top.c_str(), name.c_str());
        return AVERROR(EPERM);
    }
    AVDictionary* local = nullptr;
    if (options && *options) {
        av_dict_copy(&local, *options, 0);
    }
    av_dict_set(&local, "protocol_whitelist", "file", 0);
    const int result = avio_open2(pb, url, flags, &context->interrupt_callback, &local);
    av_dict_free(&local);
    return result;
}

}  // namespace

bool LocalMediaInput::nestedAllowed(const std::string& top, const std::string& url) {
    std::string path = url;
    if (path.compare(0, 5, "file:") == 0) {
        path = path.substr(5);
    }
    // Any other protocol ("http:", "pipe:", "concat:", ...) is refused.
    const size_t colon = path.find(':');
    const size_t slash = path.find('/');
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) {
        return false;
    }
    // The folder check resolves names without opening anything; only a
    // file inside is opened to see that it is a regular file.
    const std::string folder = FileManager::getDirectory(FileManager::resolvedPath(top));
    return !folder.empty() && path.find('\0') == std::string::npos &&
           FileManager::resolvesInside(path, folder) && FileManager::isRegularFileWithin(path, ~0ULL);
}

int LocalMediaInput::open(AVFormatContext** context, const std::string& path) {
    *context = nullptr;
    // The C calls would stop at the NUL and read another file.
    if (path.find('\0') != std::string::npos) {
        DNLogError("Media path %s... holds a NUL character, not read", path.c_str());
        return AVERROR(EINVAL);
    }
    AVFormatContext* format = avformat_alloc_context();
    if (!format) {
        return AVERROR(ENOMEM);
    }
    format->io_open = openChecked;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int result = avformat_open_input(&format, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    *context = result < 0 ? nullptr : format;
    return result;
}

bool LocalMediaInput::declaresNoAudio(const AVFormatContext* context) {
    // Demuxers that add streams while reading packets say so with this flag.
    if (!context || context->nb_streams == 0 || (context->ctx_flags & AVFMTCTX_NOHEADER)) {
        return false;
    }
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVCodecParameters* codec = context->streams[i]->codecpar;
        if (!codec || codec->codec_type == AVMEDIA_TYPE_AUDIO || codec->codec_type == AVMEDIA_TYPE_UNKNOWN ||
            codec->codec_id == AV_CODEC_ID_NONE) {
            return false;
        }
    }
    return true;
}

}  // namespace Core
}  // namespace Orvanta
