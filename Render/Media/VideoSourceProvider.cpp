#include "Media/VideoSourceProvider.h"

#include <cstdlib>
#include <cstring>

#include "GL/Driver.h"
#include "GL/GLBase.h"

namespace Orvanta {
namespace Core {

VideoSourceProvider::VideoSourceProvider(const std::string& path, GLContext*)
    : mReader(new FFVideoReader(path, kColorFormatRGBA)) {
    mMetadata = mReader->getMetadata();
}

VideoSourceProvider::~VideoSourceProvider() = default;

bool VideoSourceProvider::isValid() {
    return mReader->validForDecode();
}

const std::string& VideoSourceProvider::getFilePath() {
    return mReader->getFilePath();
}

bool VideoSourceProvider::readNextFrame(RenderManager*) {
    if (!isValid()) {
        return false;
    }
    return mReader->readNextFrame();
}

bool VideoSourceProvider::readFrame(RenderManager*, const TimeUnit& time) {
    return mReader->readFrame(time);
}

const AVFrame* VideoSourceProvider::currentPicture() {
    if (!isValid()) {
        return nullptr;
    }
    const FFVideoReader::DecodeFrameContext* current = mReader->getDecodeFrameContext();
    if (!current || !current->hasFrame) {
        return nullptr;
    }
    const AVFrame* picture = mReader->getColorConvertedFrame();
    const int width = mMetadata.width;
    const int height = mMetadata.height;
    // Only a packed RGBA picture at least as large as the metadata size
    // can be read as width x height pixels.
    if (!picture || !picture->data[0] || picture->format != AV_PIX_FMT_RGBA || width < 1 || height < 1 ||
        picture->width < width || picture->height < height || picture->linesize[0] < width * 4) {
        return nullptr;
    }
    return picture;
}

bool VideoSourceProvider::updateTextureWithCurrentFrameData(RenderManager*, GLTexture* texture) {
    if (!texture) {
        return false;
    }
    const AVFrame* picture = currentPicture();
    if (!picture) {
        return false;
    }
    OpenGLSuite* gl = Driver::GL();
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    texture->flip = true;
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, picture->linesize[0] / 4);
    const int width = mMetadata.width;
    const int height = mMetadata.height;
    if (texture->id == 0) {
        texture->id = CreateTexture(width, height, true, picture->data[0]);
    } else {
        gl->glActiveTexture(GL_TEXTURE0);
        gl->glBindTexture(GL_TEXTURE_2D, texture->id);
        gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                            picture->data[0]);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
    }
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return true;
}

bool VideoSourceProvider::ownTexture() {
    return false;
}

unsigned char* VideoSourceProvider::getCurrentFrameData() {
    const AVFrame* picture = currentPicture();
    if (!picture) {
        return nullptr;
    }
    // Rows packed: width x 4 bytes each, as the frame cache reads them.
    const size_t row = static_cast<size_t>(mMetadata.width) * 4;
    const size_t height = static_cast<size_t>(mMetadata.height);
    auto* copy = static_cast<unsigned char*>(malloc(row * height));
    if (!copy) {
        return nullptr;
    }
    for (size_t y = 0; y < height; ++y) {
        memcpy(copy + y * row, picture->data[0] + y * static_cast<size_t>(picture->linesize[0]), row);
    }
    return copy;
}

TimeUnit VideoSourceProvider::getCurrentTimeStamp() {
    if (!isValid()) {
        return TimeUnit();
    }
    const FFVideoReader::DecodeFrameContext* current = mReader->getDecodeFrameContext();
    if (!current || !current->hasFrame) {
        return TimeUnit();
    }
    return TimeUnit(current->time, mReader->getMetadata().frameRate);
}

ColorFormat VideoSourceProvider::outputColorFormat() {
    return isValid() ? kColorFormatRGBA : kColorFormatNone;
}

}  // namespace Core
}  // namespace Orvanta
