#include "game/processList.h"

#include <gtest/gtest.h>

TEST(ProcessList, EmptyListRunsServerTicksOnItsClock) {
    ProcessList list;
    EXPECT_TRUE(list.advanceServerTime(3));
    EXPECT_EQ(list.getLastTick(), 2u);
}
