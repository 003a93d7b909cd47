/*
 * Turns an AES pack into its plain bytes: the shared opener checks the magic and fills the header,
 * header fields give the key, and the rest of the stream is decrypted in one piece. The caller's
 * output is written only once decryption has succeeded.
 */
#include "FileAES.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "FileCodec.h"
#include "aes.h"

void FileAES::deriveKey(const unsigned char stored[kKeySize], uint8_t shift, bool direction,
                        unsigned char key[kKeySize]) {
    uint8_t amount = keyShiftAmount(shift);
    for (size_t i = 0; i < kKeySize; ++i) {
        // The cast wraps modulo 256: shift 0xC0 gives amount 0x03, so with the direction flag a
        // stored 0xFE becomes 0x01.
        key[i] = static_cast<unsigned char>(direction ? stored[i] + amount : stored[i] - amount);
    }
}

bool FileAES::decodePack(const std::string& path, std::string& out, size_t& length) {
    std::ifstream in;
    unsigned char header[kHeaderSize];
    if (!openPack(path, in, header, kHeaderSize)) {
        return false;
    }
    unsigned char key[kKeySize];
    deriveKey(header + kKeyOffset, header[kShiftOffset], header[kDirectionOffset] != 0, key);

    // The stream already stands past the header, so this reads ciphertext only.
    std::string cipherText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();

    uint64_t plainLength = 0;
    uint8_t* plain = AES_ECB_PKCS5Padding_Decrypt_Ex(reinterpret_cast<const uint8_t*>(cipherText.data()),
                                                     cipherText.size(), key, &plainLength);
    memset(key, 0, sizeof(key));
    if (!plain) {
        return false;
    }
    out.assign(reinterpret_cast<const char*>(plain), plainLength);
    length = plainLength;
    free(plain);
    return true;
}
