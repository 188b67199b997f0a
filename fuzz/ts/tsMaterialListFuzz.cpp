// Arbitrary bytes as a shape material list (first byte: the shape version whose layout is read).
#include "tsFuzzBodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tsfuzz::materialList(data, size);
    return 0;
}
