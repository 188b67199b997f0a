// Shared set-up of the engine tests: the process-wide tables exist for every test.
#pragma once

#include "zarod/engine/CGBoard.h"
#include "zarod/engine/CSimpleboard.h"

#include <gtest/gtest.h>

#include <string>

class EngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_lowlevel(); }
    static void TearDownTestSuite() { cleanup_lowlevel(); }

    // A move of the position from its coordinate text, as the generator produces it.
    static CGMove findMove(CGBoard& board, const std::string& text) {
        board.initMovegenerator(0);
        for (;;) {
            CGMove m;
            board.getNextMove(m);
            if (m.isIllegal())
                return oIllegalmove;
            char buf[8];
            m.toString(buf);
            if (text == buf)
                return m;
        }
    }
    static std::string text(const CGMove& m) {
        char buf[8];
        m.toString(buf);
        return buf;
    }
};
