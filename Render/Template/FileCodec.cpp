#include "FileCodec.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "Decoder.h"
#include "FileAES.h"

bool openPack(const std::string& path, std::ifstream& in, unsigned char* header, size_t size) {
    in.open(path, std::ios::binary);
    if (!in || !in.read(reinterpret_cast<char*>(header), static_cast<std::streamsize>(size))) {
        return false;
    }
    return memcmp(header, kPackMagic, kPackMagicSize) == 0;
}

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
