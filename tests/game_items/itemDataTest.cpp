// The item datablock: its defaults, the network form (bit counts, optional blocks, the lossy
// quantised floats kept as they are) and the light intensity.
#include "itemTestSupport.h"

#include "core/bitStream.h"
#include "game/items/item.h"
#include "sim/sim.h"

#include <cmath>

using namespace itemtest;

namespace {

class ItemDataTest : public ItemTest {};

// Writes the datablock and reads it into a fresh one; returns the bits after the shape part.
S32 roundTrip(ItemData& data, ItemData* out, std::vector<U8>* bytes = nullptr) {
    // Both writers start at the beginning of the same buffer: the first only measures the shape
    // part, then the full form overwrites it.
    U8 buffer[2048] = {};
    BitStream base(buffer, sizeof(buffer));
    // The qualified call bypasses virtual dispatch; a plain packData would write the whole item
    // form and make the difference 0.
    static_cast<ShapeBaseData&>(data).ShapeBaseData::packData(&base);
    const S32 shapeBits = base.getCurPos();
    BitStream writer(buffer, sizeof(buffer));
    data.packData(&writer);
    const S32 end = writer.getCurPos();
    BitStream reader(buffer, sizeof(buffer));
    out->unpackData(&reader);
    // Reader and writer must stop at the same bit, or whatever follows the datablock in a packet
    // would be misread.
    EXPECT_EQ(reader.getCurPos(), end);
    // The bit count is rounded up to whole bytes, so 25 bits would fill 4 bytes.
    if (bytes)
        bytes->assign(buffer, buffer + (end + 7) / 8);
    return end - shapeBits;
}

} // namespace

TEST_F(ItemDataTest, DefaultsChangeTheShapeDatablocksAndAddTheirOwn) {
    ItemData data;
    EXPECT_TRUE(data.shadowEnable && data.shadowCanMove && data.shadowCanAnimate);
    EXPECT_FLOAT_EQ(data.drag, 0.5f);
    EXPECT_FLOAT_EQ(data.density, 2.0f);
    EXPECT_FLOAT_EQ(data.simpleShadowLevel, 0.4f);
    EXPECT_FLOAT_EQ(data.shadowCutoffLevel, 0.01f);
    EXPECT_STREQ(data.pickUpName, "an item");
    // Read through script this time, which also shows that the light type is exposed by name and
    // not by number.
    eval("datablock ItemData(Coin) { category = \"x\"; };");
    EXPECT_EQ(one("Coin.lightType"), "NoLight");
    EXPECT_EQ(one("Coin.maxVelocity"), "-1");
    EXPECT_EQ(one("Coin.lightColor"), "1 1 1 1");
    eval("Coin.lightType = PulsingLight;");
    EXPECT_EQ(Sim::findObject("Coin") ? static_cast<ItemData*>(Sim::findObject("Coin"))->lightType : -1,
              S32(ItemData::PulsingLight));
}

// All defaults: 10 + 10 + 1 + 1 + 1 + 1 bits; each optional block only when it differs.
TEST_F(ItemDataTest, NetworkFormCostsAndOptionalBlocks) {
    struct Case {
        const char* name;
        void (*set)(ItemData&);
        S32 bits;
    };
    // Costs are counted after the shape part, so a change there leaves them alone. A light adds 2
    // bits of type, 28 of colour, 32 each for time and radius and 1 for lightOnlyStatic, 95 in
    // all, making 119. A maxVelocity of 0 differs from the default of -1 and so has to be sent.
    const Case cases[] = {
        {"defaults", [](ItemData&) {}, 24},
        {"gravityMod 0.5", [](ItemData& d) { d.gravityMod = 0.5f; }, 24 + 11},
        {"maxVelocity 0 is sent", [](ItemData& d) { d.maxVelocity = 0; }, 24 + 32},
        {"constant light", [](ItemData& d) { d.lightType = ItemData::ConstantLight; }, 24 + 2 + 28 + 32 + 32 + 1},
        {"NoLight with a colour sends none", [](ItemData& d) { d.lightColor = ColorF(0.2f, 0.3f, 0.4f, 0.5f); }, 24},
    };
    for (const Case& c : cases) {
        ItemData data, received;
        c.set(data);
        EXPECT_EQ(roundTrip(data, &received), c.bits) << c.name;
    }

    // The type decides whether the light block is sent: without a light the colour stays behind
    // and the receiver keeps the white it had.
    ItemData coloured, received;
    coloured.lightColor = ColorF(0.2f, 0.3f, 0.4f, 0.5f);
    received.lightColor = ColorF(1, 1, 1, 1);
    roundTrip(coloured, &received);
    EXPECT_EQ(received.lightType, S32(ItemData::NoLight));
    EXPECT_FLOAT_EQ(received.lightColor.red, 1.0f);
}

TEST_F(ItemDataTest, ValuesArriveQuantisedAndTheLightBlockExactly) {
    ItemData data, received;
    data.friction = 0.5f;
    data.elasticity = 0.25f;
    data.sticky = true;
    data.gravityMod = 0.5f;
    data.maxVelocity = 12.5f;
    data.lightType = ItemData::PulsingLight;
    data.lightColor = ColorF(1, 0.5f, 0.25f, 1);
    data.lightTime = 1234567;
    data.lightRadius = 7.25f;
    data.lightOnlyStatic = true;
    roundTrip(data, &received);
    // The fraction is cut off, not rounded: 0.5 * 1023 = 511.5 is sent as 511 and arrives as about
    // 0.4995; 0.25 * 1023 = 255.75 is sent as 255.
    EXPECT_FLOAT_EQ(received.friction, F32(S32(0.5f * 1023)) / 1023);
    EXPECT_FLOAT_EQ(received.elasticity, F32(S32(0.25f * 1023)) / 1023);
    EXPECT_TRUE(received.sticky);
    // A step of 2/2047.
    EXPECT_NEAR(received.gravityMod, 0.5f, 2.0f / 2047);
    // Pins that the value really is quantised; 0.5 does not fall on a step.
    EXPECT_NE(received.gravityMod, 0.5f);
    EXPECT_EQ(received.maxVelocity, 12.5f);
    EXPECT_EQ(received.lightType, S32(ItemData::PulsingLight));
    // Colour is the one lossy part of the light block; time and radius arrive exactly.
    EXPECT_NEAR(received.lightColor.green, 0.5f, 1.0f / 127);
    EXPECT_EQ(received.lightTime, 1234567);
    EXPECT_EQ(received.lightRadius, 7.25f);
    EXPECT_TRUE(received.lightOnlyStatic);

    // Sent again, the received copy gives the same bits: the form is a fixed point.
    std::vector<U8> first, second;
    ItemData again, third;
    // The first bytes come from packing the copy already quantised once, the second from packing
    // its own copy. Because the encoder cuts off fractions, a decoded value landing slightly low
    // would lose a step on each trip, and the bytes would differ.
    roundTrip(received, &again, &first);
    roundTrip(again, &third, &second);
    EXPECT_EQ(first, second);
}

// The server uses the script values; clients get what the quantised form carries.
TEST_F(ItemDataTest, OutOfRangeSurfaceValuesWrapOnTheWire_AsSpecified) {
    ItemData data, received;
    data.gravityMod = 2;
    data.friction = 1.5f;
    data.elasticity = -0.5f;
    roundTrip(data, &received);
    // Packing leaves the sender's own value alone, so server and client work with different
    // gravity here.
    EXPECT_EQ(data.gravityMod, 2.0f);
    EXPECT_NE(received.gravityMod, 2.0f);
    EXPECT_NE(received.friction, 1.5f);
    EXPECT_NE(received.elasticity, -0.5f);
    // Whatever was put in, the decoded friction lies between 0 and 1, since the field can carry
    // nothing else.
    EXPECT_GE(received.friction, 0.0f);
    EXPECT_LE(received.friction, 1.0f);
}

// A server may send values no tick can integrate (set after its own preload, or by a hostile
// server): the client's preload of what it received holds each to its bound, with a warning.
TEST_F(ItemDataTest, AReceivedDatablockIsHeldToWhatATickIntegrates) {
    // The setter spoils one field, the member pointer reads that field back, used is the bound it
    // must end at, and warning is the start of the expected log text.
    struct Case {
        void (*set)(ItemData&);
        F32 ItemData::*member;
        F32 used;
        const char* warning;
    };
    const Case cases[] = {
        {[](ItemData& d) { d.drag = 1e10f; }, &ItemData::drag, 500,
         "drag of \"\" is 1e+10, outside 0 to 500; using 500"},
        {[](ItemData& d) { d.drag = -1e10f; }, &ItemData::drag, 0, "drag of \"\" is -1e+10, outside 0 to 500; using 0"},
        {[](ItemData& d) { d.mass = 3.4e38f; }, &ItemData::mass, 1e6f, "mass of \"\" is 3.4e+38, outside 0.001"},
        {[](ItemData& d) { d.mass = 1e-30f; }, &ItemData::mass, 0.001f, "mass of \"\" is 1e-30, outside 0.001"},
        {[](ItemData& d) { d.density = 0; }, &ItemData::density, 0.01f, "density of \"\" is 0, outside 0.01"},
        {[](ItemData& d) { d.maxVelocity = 3.4e38f; }, &ItemData::maxVelocity, 1e6f, "maxVelocity of \"\" is 3.4e+38"},
    };
    for (const Case& c : cases) {
        ItemData sent, received;
        c.set(sent);
        roundTrip(sent, &received);
        // Cleared after the round trip so that the warning must come from this preload.
        log().clear();
        char error[256] = "";
        // Preload succeeds: an out-of-range value is replaced by its bound and the datablock is
        // kept, not refused.
        ASSERT_TRUE(received.preload(false, error)) << error;
        EXPECT_FLOAT_EQ(received.*c.member, c.used) << c.warning;
        EXPECT_TRUE(logHas(std::string("ItemData::preload: ") + c.warning)) << c.warning;
    }
}

// lightTime is half a cycle, so 1000 gives 2000 ms. The curve swings 0.425 either side of 0.575:
// at 500 ms it reaches 0.575 + 0.425 = 1, at 1500 ms 0.575 - 0.425 = 0.15, and at 2000 ms it is
// back at the middle.
TEST_F(ItemDataTest, PulsingLightRunsACycleIn2000MsBetween015And1) {
    ItemData data;
    data.lightType = ItemData::PulsingLight;
    data.lightTime = 1000;
    const struct {
        U32 t;
        F32 expected;
    } table[] = {{0, 0.575f}, {500, 1.0f}, {1000, 0.575f}, {1500, 0.15f}, {2000, 0.575f}, {2500, 1.0f}};
    for (const auto& row : table)
        EXPECT_NEAR(data.lightIntensity(row.t, 1.0f), row.expected, 1e-5f) << row.t;
    // At the peak the result equals the second argument.
    EXPECT_NEAR(data.lightIntensity(500, 0.5f), 0.5f, 1e-6f);
    // Both start outside the possible range, so the first sample replaces them. Steps of 10 ms
    // over two cycles land exactly on 500 and 1500, so the true extremes are sampled.
    F32 lo = 2, hi = -1;
    for (U32 t = 0; t <= 4000; t += 10) {
        lo = std::min(lo, data.lightIntensity(t, 1));
        hi = std::max(hi, data.lightIntensity(t, 1));
    }
    EXPECT_NEAR(lo, 0.15f, 1e-4f);
    EXPECT_NEAR(hi, 1.0f, 1e-4f);

    data.lightType = ItemData::ConstantLight;
    // A constant light ignores the time and returns the second argument unchanged; with NoLight
    // the same call gives 0.
    EXPECT_FLOAT_EQ(data.lightIntensity(1500, 0.75f), 0.75f);
    data.lightType = ItemData::NoLight;
    EXPECT_FLOAT_EQ(data.lightIntensity(1500, 0.75f), 0.0f);
    // A zero period keeps the light steady instead of giving no number.
    data.lightType = ItemData::PulsingLight;
    // At time 0 the phase would be 0 / 0, which is NaN.
    data.lightTime = 0;
    EXPECT_FALSE(std::isnan(data.lightIntensity(0, 1)));
}
