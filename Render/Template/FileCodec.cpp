#include "FileCodec.h"

#include <fstream>
#include <iterator>

#include "Decoder.h"
#include "FileAES.h"

FileCodec::FileCodec(FileCodecVersion version) : mVersion(version), mOutputLength(0) {}

FileCodecVersion FileCodec::getFileCodecVersion(const std::string& path) {
    return Decoder::validatePack(path) ? kFileCodecPack : kFileCodecPlain;
}

bool FileCodec::decodePack(const std::string& path) {
    mOutput.clear();
    mOutputLength = 0;
    switch (mVersion) {
        case kFileCodecPlain: {
            std::ifstream in(path, std::ios::binary);
            if (in) {
                mOutput.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            mOutputLength = mOutput.size();
            return true;
        }
        case kFileCodecPack: {
            Decoder decoder;
            return decoder.decodePack(path, mOutput, mOutputLength);
        }
        case kFileCodecAES: {
            FileAES aes;
            return aes.decodePack(path, mOutput, mOutputLength);
        }
        default:
            return false;
    }
}
