// Arbitrary bytes as a shape file: header, data block assembly, sequences, material list, and a
// write-back of anything that loads.
#include "tsFuzzBodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tsfuzz::shape(data, size);
    return 0;
}
