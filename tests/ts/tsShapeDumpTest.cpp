// The hierarchy dump against a golden text written by hand from the dump's rules.
#include "shapeTestUtil.h"

#include "core/memStream.h"
#include "ts/tsShapeDump.h"

using namespace shapetest;

TEST(ShapeDump, MatchesTheGoldenText) {
    mountFixtures();
    TSShape* shape = load("dump.dts");
    ASSERT_TRUE(shape);
    std::vector<char> buf(8192);
    MemStream s(U32(buf.size()), buf.data(), false, true);
    s.setStatus(Stream::Ok);
    TSShapeDump::dump(*shape, s);
    EXPECT_EQ(std::string(buf.data(), s.getPosition()), fileBytes(BRASK_TEST_DATA "/ts/dump.txt"));
}
