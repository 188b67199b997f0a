// Arbitrary bytes as a shape file: header, data block assembly, sequences, material list, and a
// write-back of anything that loads.
#include "tsFuzzBodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A shape that loads but breaks a rule of its arrays is a finding.
    if (!tsfuzz::shape(data, size))
        __builtin_trap();
    return 0;
}
