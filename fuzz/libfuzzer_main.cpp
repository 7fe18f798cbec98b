// One libFuzzer executable per target: the target's name comes in as SORAVEL_FUZZ_TARGET.
#include "fuzz_support.h"

int SORAVEL_FUZZ_TARGET(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return SORAVEL_FUZZ_TARGET(data, size);
}
