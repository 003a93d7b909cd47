/*
 * Loads a template file through the branch its version calls for and keeps the bytes for the
 * accessors. A decode first empties the previous result and checks file type and size; then the
 * plain branch reads the stream itself, while the pack branches hand the output members to a
 * short-lived reader.
 */
#include "FileCodec.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "Base/FileManager.h"
#include "Decoder.h"
#include "FileAES.h"
#include "Log/corelog.h"

bool openPack(const std::string& path, std::ifstream& in, unsigned char* header, size_t size) {
    // Checked before opening, since opening a FIFO for reading can block until a writer appears.
    if (!Orvanta::Core::FileManager::isRegularFileWithin(path, FileCodec::kMaxFileSize)) {
        return false;
    }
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
    // A missing path gets past this check: version 0 then succeeds with empty output and nothing
    // is logged here.
    if (Orvanta::Core::FileManager::exist(path) &&
        !Orvanta::Core::FileManager::isRegularFileWithin(path, kMaxFileSize)) {
        DNLogError("Template file %s is no regular file of at most %llu bytes, not read", path.c_str(),
                   kMaxFileSize);
        return false;
    }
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
