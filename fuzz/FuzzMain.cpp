// One libFuzzer target: MUSICDISK_FUZZ_TARGET names the entry of fuzz/FuzzTargets.h
// that every input goes through.
#include "fuzz/FuzzTargets.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Whatever the environment says, the sound target mixes by hand and opens no device.
    setenv("MUSICDISK_SOUND_OUTPUT", "manual", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::runTarget(MUSICDISK_FUZZ_TARGET, data, size);
    return 0;
}
