#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "support/TestUtil.h"

// The cipher and base64 functions are part of the library's interface;
// the codec and configuration classes are not.
TEST(TemplateExports, CipherAndBase64AreExportedWithCLinkage) {
    auto result = TestUtil::runCommand({"nm", "-D", "--defined-only", ORVANTA_CORE_LIBRARY}, 60);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::set<std::string> symbols;
    for (const std::string& line : TestUtil::splitLines(result.out)) {
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        symbols.insert(name);
    }
    for (const char* name :
         {"AES_init_ctx", "AES_init_ctx_iv", "AES_ctx_set_iv", "AES_ECB_decrypt", "AES_CBC_encrypt_buffer",
          "AES_CBC_decrypt_buffer", "AES_CTR_xcrypt_buffer", "AES_ECB_PKCS5Padding_Decrypt",
          "AES_ECB_PKCS5Padding_Decrypt_Ex", "base64_decode"}) {
        EXPECT_TRUE(symbols.count(name)) << name;
    }
    for (const std::string& name : symbols) {
        EXPECT_EQ(name.find("FileCodec"), std::string::npos) << name;
        // Members of the configuration class itself; the task interface may
        // take a configuration as an argument.
        EXPECT_NE(name.rfind("_ZN7Orvanta4Core6Config", 0), 0u) << name;
        EXPECT_NE(name.rfind("_ZNK7Orvanta4Core6Config", 0), 0u) << name;
        EXPECT_EQ(name.find("3MD5"), std::string::npos) << name;
    }
}
