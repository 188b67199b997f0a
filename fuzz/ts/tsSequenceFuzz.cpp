// Arbitrary bytes as a sequence file imported into a generated base shape.
#include "tsFuzzBodies.h"

#include <fstream>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string base = [] {
        std::ifstream in(BRASK_TEST_DATA "/ts/sample-v25.dts", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }();
    tsfuzz::sequences(base, data, size);
    return 0;
}
