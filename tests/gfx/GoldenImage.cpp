/*
 * Checks a picture against a stored PNG in steps that build on each other: update mode, reading
 * the golden, its size, then the channels. gtest has to be included before GoldenImage.h, which
 * uses AssertionResult without including it.
 */
#include <gtest/gtest.h>

#include "GoldenImage.h"

#include "sdk/vi/VIScreenshot.h"

#include <cstdlib>

::testing::AssertionResult matchesGolden(const std::string& name, const std::vector<U8>& rgba, U32 width, U32 height,
                                         int tolerance) {
    const std::string golden = std::string(BRASK_TEST_DATA) + "/gfx/" + name + ".png";
    const std::string actual = std::string(BRASK_TEST_DATA) + "/gfx/" + name + ".actual.png";
    const char* update = std::getenv("BRASK_UPDATE_GOLDENS");
    // Only the exact value "1" turns this on; "0" or an empty value still compares.
    if (update && std::string(update) == "1") {
        viWritePng(golden, rgba.data(), width, height);
        return ::testing::AssertionSuccess();
    }
    std::vector<U8> expect;
    U32 ew = 0, eh = 0;
    if (!viReadPng(golden, expect, ew, eh)) {
        viWritePng(actual, rgba.data(), width, height);
        return ::testing::AssertionFailure() << "no golden " << golden << "; actual written to " << actual;
    }
    // The loop below uses one index for both buffers, so the sizes must agree first.
    if (ew != width || eh != height) {
        viWritePng(actual, rgba.data(), width, height);
        return ::testing::AssertionFailure()
               << "size " << width << "x" << height << " differs from golden " << ew << "x" << eh;
    }
    int worst = 0;
    size_t where = 0, count = 0;
    for (size_t i = 0; i < expect.size(); ++i) {
        const int d = std::abs(static_cast<int>(expect[i]) - static_cast<int>(rgba[i]));
        if (d > tolerance) {
            ++count;
            // Strictly greater keeps the first of equal differences. With width 128, byte 1030
            // belongs to pixel 257, reported as x=1 y=2.
            if (d > worst) {
                worst = d;
                where = i / 4;
            }
        }
    }
    if (count == 0)
        return ::testing::AssertionSuccess();
    viWritePng(actual, rgba.data(), width, height);
    return ::testing::AssertionFailure() << count << " channels differ by more than " << tolerance << " (worst "
                                         << worst << " at x=" << where % width << " y=" << where / width
                                         << "); actual written to " << actual;
}
