// Reading of template data files stored plain, as a scrambled pack or as an
// AES pack. Callers probe the version, build a codec for it and decode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

enum FileCodecVersion : int32_t {
    kFileCodecPlain = 0,
    kFileCodecPack = 1,
    kFileCodecAES = 2,
};

// "QKATA" and its NUL: the first six bytes of both pack kinds.
constexpr char kPackMagic[6] = {'Q', 'K', 'A', 'T', 'A', '\0'};
constexpr size_t kPackMagicSize = sizeof(kPackMagic);

// Opens a pack for reading and reads its first size bytes (the magic and
// more) into header; false when the file cannot be read that far or does
// not begin with the magic.
bool openPack(const std::string& path, std::ifstream& in, unsigned char* header, size_t size);

class FileCodec {
public:
    // Largest template file read (config, data files, packs).
    static constexpr unsigned long long kMaxFileSize = 64ULL * 1024 * 1024;

    explicit FileCodec(FileCodecVersion version);

    // 1 for a scrambled pack, otherwise 0; an AES pack is never reported.
    static FileCodecVersion getFileCodecVersion(const std::string& path);

    // Replaces the output with the decoded file. Version 0 succeeds for any
    // file it can open (an unreadable one gives no bytes); a path that is no
    // regular file of at most kMaxFileSize (a FIFO, a device, a folder)
    // fails with a logged error and no bytes, as do unknown versions.
    bool decodePack(const std::string& path);

    FileCodecVersion version() const { return mVersion; }
    // The decoded bytes, followed by a NUL.
    const char* output() const { return mOutput.c_str(); }
    const std::string& outputData() const { return mOutput; }
    // Meaningful bytes at the start of the output.
    size_t outputLength() const { return mOutputLength; }

private:
    FileCodecVersion mVersion;
    std::string mOutput;
    size_t mOutputLength;
};
