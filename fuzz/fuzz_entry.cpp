// The libFuzzer entry of every target: TAB_FUZZ_CHECK names the check
// (checks.h); a failed check aborts, so the input is kept as a crash.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "checks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!make_scratch_dir("tabfuzz")) {
        std::fprintf(stderr, "no scratch directory\n");
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    InScratchDir in_scratch;
    if (!in_scratch.ok()) std::abort();
    const std::string failure = TAB_FUZZ_CHECK(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "check failed: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
