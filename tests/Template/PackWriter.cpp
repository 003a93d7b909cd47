/*
 * Builds packs in memory as strings, in two forms that share the leading magic. A scrambled pack
 * is a plain header, then one record and a payload whose bytes are shifted up or down; an AES pack
 * is a header holding the shifted key, then ciphertext. Offsets, sizes and shift amounts come from
 * Decoder and FileAES, so the layout follows the readers' own constants.
 */
#include "PackWriter.h"

#include <cstring>

#include "Template/Decoder.h"
#include "Template/FileAES.h"
#include "Template/FileCodec.h"
#include "Template/aes.h"

namespace PackWriter {

namespace {

// Stores the lowest byte first, so 0x01020304 becomes 04 03 02 01. The string must already hold
// offset + 4 bytes, as nothing is appended.
void putUInt32(std::string& out, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

// The opposite of the reader's restoring operation.
char scramble(char plain, uint8_t shift, bool direction, uint8_t modulus, size_t index,
              Decoder::Region region) {
    // The result wraps modulo 256: 0x05 less a shift of 0x0A is stored as 0xFB, and adding 0x0A
    // gives 0x05 again.
    uint8_t byte = static_cast<uint8_t>(plain);
    bool add = Decoder::restoresByAdding(direction, modulus, index, region);
    return static_cast<char>(add ? byte - shift : byte + shift);
}

}  // namespace

std::string scrambledPack(const std::string& data, const ScrambleOptions& options) {
    std::string header(Decoder::kHeaderSize, '\0');
    memcpy(&header[0], kPackMagic, kPackMagicSize);
    header[Decoder::kModulusOffset] = static_cast<char>(options.modulus);
    putUInt32(header, Decoder::kCountOffset, static_cast<uint32_t>(options.entryCount));
    header[Decoder::kDirectionOffset] = options.direction ? 1 : 0;
    header[Decoder::kSeedOffset] = static_cast<char>(options.seed);

    std::string record(Decoder::kEntrySize, '\0');
    // A longer name is cut to 51 bytes; after a shorter one the zeros of the fill remain.
    memcpy(&record[0], options.name.data(), options.name.size() < 51 ? options.name.size() : 51);
    uint32_t size = options.recordedSize < 0 ? static_cast<uint32_t>(data.size())
                                             : static_cast<uint32_t>(options.recordedSize);
    putUInt32(record, Decoder::kEntrySizeOffset, size);
    // Counted from the start of the pack; with an entryCount of 1 this is the byte right after the
    // record.
    putUInt32(record, Decoder::kEntryPayloadOffset,
              static_cast<uint32_t>(Decoder::kHeaderSize + Decoder::kEntrySize * options.entryCount));

    uint8_t shift = Decoder::shiftAmount(options.seed);
    // Runs after the size and offset are stored, because those fields are scrambled too. The index
    // restarts at 0 for the payload.
    for (size_t i = 0; i < record.size(); ++i) {
        record[i] =
            scramble(record[i], shift, options.direction, options.modulus, i, Decoder::Region::Record);
    }
    std::string payload = data;
    for (size_t i = 0; i < payload.size(); ++i) {
        payload[i] =
            scramble(payload[i], shift, options.direction, options.modulus, i, Decoder::Region::Payload);
    }
    return header + record + payload;
}

std::string aesEcbEncrypt(const std::string& plain, const unsigned char key[16]) {
    // Always 1 to 16 bytes: 5 bytes of data get 11 bytes of value 11, and 16 bytes get a whole
    // extra block.
    size_t padding = 16 - plain.size() % 16;
    std::string buffer = plain + std::string(padding, static_cast<char>(padding));
    AES_ctx ctx;
    const uint8_t zero[16] = {};
    AES_init_ctx(&ctx, key);
    // CBC over one block with a zero vector is the block cipher itself.
    for (size_t i = 0; i < buffer.size(); i += 16) {
        // Set again for each block, since the encrypt call leaves its ciphertext in the context as
        // the next vector, which would chain the blocks.
        AES_ctx_set_iv(&ctx, zero);
        AES_CBC_encrypt_buffer(&ctx, reinterpret_cast<uint8_t*>(&buffer[i]), 16);
    }
    return buffer;
}

std::string aesPackOfCipherText(const std::string& cipherText, const unsigned char key[16], uint8_t shift,
                                bool direction) {
    std::string header(FileAES::kHeaderSize, '\0');
    memcpy(&header[0], kPackMagic, kPackMagicSize);
    header[FileAES::kDirectionOffset] = direction ? 1 : 0;
    uint8_t amount = FileAES::keyShiftAmount(shift);
    for (size_t i = 0; i < FileAES::kKeySize; ++i) {
        // The key is shifted by the derived amount, while the header keeps the raw shift from
        // which that amount can be computed again.
        header[FileAES::kKeyOffset + i] = static_cast<char>(direction ? key[i] - amount : key[i] + amount);
    }
    header[FileAES::kShiftOffset] = static_cast<char>(shift);
    putUInt32(header, FileAES::kVersionOffset, 2);
    return header + cipherText;
}

std::string aesPack(const std::string& data, const unsigned char key[16], uint8_t shift, bool direction) {
    return aesPackOfCipherText(aesEcbEncrypt(data, key), key, shift, direction);
}

}  // namespace PackWriter
