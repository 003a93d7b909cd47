// libFuzzer's entry for the target named by ORVANTA_FUZZ_ENTRY.
#include <cstddef>
#include <cstdint>

#include "FuzzTargets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzTargets::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzTargets::ORVANTA_FUZZ_ENTRY(data, size);
}
