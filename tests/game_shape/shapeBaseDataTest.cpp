// The shape datablock: loading generated shapes (details, nodes, sequences, CRC), its network
// form against the default datablock, and its two script helpers.
#include "shapeTestSupport.h"

#include "core/bitStream.h"
#include "core/stringTable.h"
#include "math/mQuat.h"
#include "sim/sim.h"

#include <cmath>
#include <cstdio>

using namespace shapetest;

namespace {

class ShapeBaseDataTest : public ShapeTest {};

// With no shape to search, node, detail and sequence indices stay at -1, the "not found" value,
// and the lists stay empty. A camera distance of 0.1 survives because there is no shape extent to
// raise it to.
TEST_F(ShapeBaseDataTest, WithoutShapeFilePreloadsEmptyAndKeepsCameraDistance) {
    ShapeBaseData* data = makeData("NoShape", "cameraMaxDist = 0.1;");
    ASSERT_NE(data, nullptr) << preloadError;
    EXPECT_FALSE(data->shape);
    EXPECT_EQ(data->eyeNode, -1);
    EXPECT_EQ(data->cameraNode, -1);
    EXPECT_EQ(data->debrisDetail, -1);
    EXPECT_EQ(data->damageSequence, -1);
    EXPECT_EQ(data->visibilitySequence, -1);
    for (S32 n : data->mountPointNode)
        EXPECT_EQ(n, -1);
    EXPECT_TRUE(data->collisionDetails.empty());
    EXPECT_TRUE(data->collisionBounds.empty());
    EXPECT_TRUE(data->LOSDetails.empty());
    EXPECT_FLOAT_EQ(data->cameraMaxDist, 0.1f);
}

// Runs the same checks on two files that differ only in what their collision and sight details
// should resolve to, so the node and sequence expectations hold for both.
TEST_F(ShapeBaseDataTest, GeneratedShapeGivesDetailsNodesAndSequences) {
    struct Case {
        const char* file;
        // Expected detail indices in the order preload finds them. Entry i of los is the sight
        // detail for entry i of collision, so {2, 4} with {3, 4} means detail 2 is seen through
        // detail 3 and detail 4 through itself.
        std::vector<S32> collision;
        std::vector<S32> los;
    };
    // Detail 2 is "Collision-1"; "LOS-11" (detail 3) is its sight detail when present. Detail 4,
    // "Collision-2", has no "LOS-13" and is its own.
    const Case cases[] = {
        {"sbody.dts", {2, 4}, {3, 4}},
        {"sbody-nolos.dts", {2}, {2}},
    };
    int n = 0;
    for (const Case& c : cases) {
        char name[32];
        // The counter gives each datablock its own object name, Shape0 then Shape1, because both
        // exist at the same time in one test.
        std::snprintf(name, sizeof(name), "Shape%d", n++);
        ShapeBaseData* data = makeData(name, std::string("shapeFile = \"") + c.file + "\";");
        ASSERT_NE(data, nullptr) << c.file << ": " << preloadError;
        EXPECT_EQ(data->collisionDetails, c.collision) << c.file;
        EXPECT_EQ(data->LOSDetails, c.los) << c.file;
        // There is one box per collision detail, so an index into collisionDetails also works in
        // collisionBounds.
        EXPECT_EQ(data->collisionBounds.size(), c.collision.size());
        EXPECT_EQ(data->eyeNode, 1);
        EXPECT_EQ(data->cameraNode, 2);
        EXPECT_EQ(data->mountPointNode[0], 3);
        EXPECT_EQ(data->mountPointNode[1], 4);
        // A slot without a matching node keeps -1, even though slots before and after it are
        // filled.
        EXPECT_EQ(data->mountPointNode[2], -1);
        // The shape has a node named mount31, but slot 31 is the AI repair node.
        EXPECT_EQ(data->mountPointNode[31], 6) << c.file;
        EXPECT_EQ(data->visibilitySequence, 0);
        EXPECT_EQ(data->damageSequence, 1);
        // Raised to half the shape's extent along y.
        const Box3F& b = data->shape->bounds;
        // The script sets no cameraMaxDist here, so the value comes from the shape. This is the
        // counterpart of the shapeless test, where 0.1 is kept.
        EXPECT_FLOAT_EQ(data->cameraMaxDist, (b.max.y - b.min.y) * 0.5f);
    }
}

// The two boxes differ in size and position, so bounds taken from the whole shape or from the
// wrong detail would miss these numbers.
TEST_F(ShapeBaseDataTest, CollisionBoundsAreTheDetailsOwn) {
    ShapeBaseData* data = makeData("Bounds", "shapeFile = \"sbody.dts\";");
    ASSERT_NE(data, nullptr) << preloadError;
    ASSERT_EQ(data->collisionBounds.size(), 2u);
    // Collision-1 is a 1 x 1 x 2 box standing on the origin.
    const Box3F& a = data->collisionBounds[0];
    // A width of 1 centred on the origin runs from -0.5 to 0.5, while the height of 2 starts at
    // the ground and so ends at 2.
    EXPECT_NEAR(a.min.x, -0.5f, 1e-5f);
    EXPECT_NEAR(a.max.z, 2.0f, 1e-5f);
    // Collision-2 is a 0.5 cube centred at (0, 1.5, 0.25).
    const Box3F& b = data->collisionBounds[1];
    // The centre 1.5 minus and plus half the edge, 0.25, gives 1.25 and 1.75.
    EXPECT_NEAR(b.min.y, 1.25f, 1e-5f);
    EXPECT_NEAR(b.max.y, 1.75f, 1e-5f);
    EXPECT_FALSE(logHas("bounds exceed"));
}

// The exact texts matter here: the server's message for a bad debris shape ends with the field
// name, while the client's message for the same shape does not.
TEST_F(ShapeBaseDataTest, PreloadFailuresWriteTheirMessage) {
    // makeData returns null when preload refuses the datablock, and the reason is left in
    // preloadError.
    EXPECT_EQ(makeData("Missing", "shapeFile = \"nothing.dts\";"), nullptr);
    EXPECT_STREQ(preloadError, "ShapeBaseData: Couldn't load shape \"nothing.dts\"");

    // The server loads the debris shape as a client would, and refuses what a client would.
    EXPECT_EQ(makeData("MissingDebris", "debrisShapeName = \"gone.dts\";"), nullptr);
    EXPECT_STREQ(preloadError,
                 "ShapeBaseData::load: Couldn't load shape \"gone.dts\" (the datablock's debrisShapeName)");
    // This datablock must first load without a debris shape, because makeData would already refuse
    // the bad name on the server. The name is then set directly, so that the client preload is the
    // first to meet it.
    ShapeBaseData* copy = makeData("DebrisGone", "cameraMaxDist = 1;");
    ASSERT_NE(copy, nullptr) << preloadError;
    // The field holds a string table pointer, so the name is inserted there and not assigned from
    // a literal.
    copy->debrisShapeName = StringTable->insert("gone.dts");
    EXPECT_FALSE(copy->preload(false, preloadError));
    EXPECT_STREQ(preloadError, "ShapeBaseData::load: Couldn't load shape \"gone.dts\"");
}

TEST_F(ShapeBaseDataTest, ClientWithAnotherCrcFailsOnlyWhenChecking) {
    ShapeBaseData* serverData = makeData("Crc", "shapeFile = \"sbody.dts\"; computeCRC = true;");
    ASSERT_NE(serverData, nullptr) << preloadError;
    // A nonzero CRC shows that the server really computed one, without which the wrong CRC case
    // below would prove little.
    EXPECT_NE(serverData->shapeCrc, 0u);
    EXPECT_TRUE(logHas("Validation required for shape: sbody.dts"));

    struct Case {
        bool computeCRC;
        bool rightCrc;
        bool ok;
    };
    // The last case pairs a wrong CRC with checking turned off and must still load. The mismatch
    // alone is therefore not an error; computeCRC decides whether it counts.
    const Case cases[] = {{true, true, true}, {true, false, false}, {false, false, true}};
    for (const Case& c : cases) {
        // A fresh datablock in each round keeps a shape or CRC left by the previous case from
        // influencing the next.
        ShapeBaseData clientData;
        clientData.shapeName = serverData->shapeName;
        clientData.computeCRC = c.computeCRC;
        // Flipping the lowest bit gives a value that is certain to differ from the server's,
        // whatever that CRC is.
        clientData.shapeCrc = c.rightCrc ? serverData->shapeCrc : serverData->shapeCrc ^ 1;
        char error[256] = {};
        EXPECT_EQ(clientData.preload(false, error), c.ok) << c.computeCRC << c.rightCrc;
        if (!c.ok) {
            EXPECT_STREQ(error, "Shape \"sbody.dts\" does not match version on server.");
        }
    }
}

// The bits the datablock writes after SimDataBlock's, spelled out item by item.
struct ExpectedBits {
    std::vector<std::pair<U32, U32>> fields; // value, width
    void flag(bool b) { fields.push_back({b ? 1u : 0u, 1}); }
    void f32(F32 f) {
        U32 u;
        std::memcpy(&u, &f, 4);
        fields.push_back({u, 32});
    }
    void opt(F32 v, F32 proto) {
        flag(v != proto);
        if (v != proto)
            f32(v);
    }
};

// Reads the packed bits one at a time, so a change in the order, width or condition of any item
// shows up at that item and not just as a wrong total.
TEST_F(ShapeBaseDataTest, PackMatchesTheItemTableAgainstTheDefaults) {
    ShapeBaseData* data = makeData("Packed", "mass = 3; cameraDefaultFov = 150; emap = true; useEyePoint = true;");
    ASSERT_NE(data, nullptr) << preloadError;
    U8 buffer[512] = {};
    BitStream writer(buffer, sizeof(buffer));
    const S32 base = writer.getCurPos();
    // SimDataBlock's part is written once on its own only to measure its length. The full packData
    // that follows writes that part again before the section under test.
    data->SimDataBlock::packData(&writer);
    const S32 afterBase = writer.getCurPos();
    data->packData(&writer);
    const S32 end = writer.getCurPos();
    (void)base;

    // Read back the section after SimDataBlock's part, item by item.
    BitStream reader(buffer, sizeof(buffer));
    // Skips two copies of the base part: the measured one and the one inside packData. If the base
    // part took 5 bits, reading would start at bit 10.
    reader.setCurPos(U32(afterBase + (afterBase - base)));
    EXPECT_FALSE(reader.readFlag()); // computeCRC
    EXPECT_FALSE(reader.readFlag());
    EXPECT_FALSE(reader.readFlag());
    EXPECT_FALSE(reader.readFlag()); // shadows
    char text[256];
    reader.readString(text);
    EXPECT_STREQ(text, "");
    reader.readString(text);
    EXPECT_STREQ(text, "");
    // Only entries marked in sent are compared; the zeros are fillers. Item 0 is the mass, and
    // item 6 is the field of view, which was set to 150 but arrives as 120.
    const F32 expectOpt[9] = {3, 0, 0, 0, 0, 0, 120, 0, 0};
    const bool sent[9] = {true, false, false, false, false, false, true, false, false};
    for (int i = 0; i < 9; ++i) {
        // An optional float costs one flag when it equals the default, and a flag plus 32 bits
        // when it differs. The assertion stops at a wrong flag because everything read after it
        // would be out of step.
        ASSERT_EQ(reader.readFlag(), sent[i]) << "item " << i;
        if (sent[i]) {
            F32 v = 0;
            reader.read(&v);
            EXPECT_EQ(v, expectOpt[i]) << "item " << i;
        }
    }
    reader.readString(text);
    EXPECT_STREQ(text, "");
    EXPECT_FALSE(reader.readFlag()); // observeThroughObject
    EXPECT_FALSE(reader.readFlag()); // debris
    EXPECT_TRUE(reader.readFlag());  // emap
    EXPECT_FALSE(reader.readFlag()); // isInvincible
    EXPECT_TRUE(reader.readFlag());  // renderWhenDestroyed
    EXPECT_FALSE(reader.readFlag()); // explosion
    EXPECT_FALSE(reader.readFlag()); // underwaterExplosion
    EXPECT_FALSE(reader.readFlag()); // inheritEnergyFromMount
    EXPECT_FALSE(reader.readFlag()); // firstPersonOnly
    EXPECT_TRUE(reader.readFlag());  // useEyePoint
    // Ending on the writer's position proves that nothing follows useEyePoint and that no item was
    // read with the wrong width.
    EXPECT_EQ(reader.getCurPos(), end);

    // The clamped field of view stays in the server's datablock.
    EXPECT_FLOAT_EQ(data->cameraDefaultFov, 120);
}

// The script moves many fields away from their defaults, so a field that is forgotten in packing
// or unpacking comes back visibly wrong.
TEST_F(ShapeBaseDataTest, UnpackGivesBackEverySentFieldAndDefaultsTheRest) {
    ShapeBaseData* data =
        makeData("Trip", "shapeFile = \"sbody.dts\"; cloakTexture = \"cloak.png\"; mass = 2.5; drag = 0.25; "
                         "density = 3; maxEnergy = 60; cameraMinDist = 1; cameraMinFov = 10; cameraMaxFov = 100; "
                         "cameraDefaultFov = 70; debrisShapeName = \"sbody.dts\"; observeThroughObject = true; "
                         "isInvincible = true; renderWhenDestroyed = false; inheritEnergyFromMount = true; "
                         "firstPersonOnly = true; shadowCanMove = true; computeCRC = true; maxDamage = 50;");
    ASSERT_NE(data, nullptr) << preloadError;
    U8 buffer[1024] = {};
    BitStream writer(buffer, sizeof(buffer));
    data->packData(&writer);
    const S32 end = writer.getCurPos();
    BitStream reader(buffer, sizeof(buffer));
    ShapeBaseData copy;
    copy.maxDamage = 7; // not sent: keeps its own value
    copy.unpackData(&reader);
    // The reader must consume exactly what was written, or whatever follows the datablock in a
    // real packet would be misread.
    EXPECT_EQ(reader.getCurPos(), end);
    EXPECT_TRUE(copy.packed);
    EXPECT_STREQ(copy.shapeName, "sbody.dts");
    EXPECT_STREQ(copy.cloakTexName, "cloak.png");
    EXPECT_STREQ(copy.debrisShapeName, "sbody.dts");
    EXPECT_EQ(copy.mass, 2.5f);
    EXPECT_EQ(copy.drag, 0.25f);
    EXPECT_EQ(copy.density, 3.0f);
    EXPECT_EQ(copy.maxEnergy, 60.0f);
    // Compared with the server's value and not with a literal, because preload may have raised the
    // distance to suit the shape.
    EXPECT_EQ(copy.cameraMaxDist, data->cameraMaxDist);
    EXPECT_EQ(copy.cameraMinDist, 1.0f);
    EXPECT_EQ(copy.cameraDefaultFov, 70.0f);
    EXPECT_EQ(copy.cameraMinFov, 10.0f);
    EXPECT_EQ(copy.cameraMaxFov, 100.0f);
    EXPECT_TRUE(copy.observeThroughObject);
    EXPECT_TRUE(copy.isInvincible);
    EXPECT_FALSE(copy.renderWhenDestroyed);
    EXPECT_TRUE(copy.inheritEnergyFromMount);
    EXPECT_TRUE(copy.firstPersonOnly);
    EXPECT_TRUE(copy.shadowCanMove);
    EXPECT_TRUE(copy.computeCRC);
    EXPECT_EQ(copy.shapeCrc, data->shapeCrc);
    EXPECT_EQ(copy.maxDamage, 7.0f);

    // Packing the copy gives the same bits.
    U8 again[1024] = {};
    BitStream writer2(again, sizeof(again));
    copy.packData(&writer2);
    ASSERT_EQ(writer2.getCurPos(), end);
    // Both buffers start zeroed, so the unused bits in the last byte agree and whole bytes can be
    // compared.
    EXPECT_EQ(std::memcmp(buffer, again, writer2.getPosition()), 0);
}

TEST_F(ShapeBaseDataTest, DefaultDatablockPacksToTheShortestForm) {
    ShapeBaseData data;
    U8 buffer[256] = {};
    BitStream writer(buffer, sizeof(buffer));
    data.packData(&writer);
    // Flags: CRC, 3 shadows, 9 optional floats, observe, debris, 3, 2 refs, 3 = 23 flags, plus
    // three empty strings.
    U8 strings[64] = {};
    BitStream empty(strings, sizeof(strings));
    // The length of an empty string is measured and not assumed, so the test does not depend on
    // how strings are encoded.
    empty.writeString("");
    const S32 emptyString = empty.getCurPos();
    // The count leaves no room for further bits, so SimDataBlock's part must add none for this
    // datablock.
    EXPECT_EQ(writer.getCurPos(), 23 + 3 * emptyString);
}

TEST_F(ShapeBaseDataTest, ScriptHelpers) {
    ASSERT_NE(makeData("Deploy", "shapeFile = \"sbody.dts\";"), nullptr) << preloadError;
    ASSERT_NE(makeData("Empty", ""), nullptr) << preloadError << (log().empty() ? "" : log().back());
    // Each echo yields one line of output, so out[0] to out[3] follow the order of the four calls.
    std::vector<std::string> out = eval("echo(Deploy.getDeployTransform(\"0 0 0\", \"0 0 1\"));"
                                        "echo(Deploy.getDeployTransform(\"1 2 3\", \"1 0 0\"));"
                                        "echo(Empty.checkDeployPos(\"0 0 0 0 0 1 0\"));"
                                        "echo(Deploy.checkDeployPos(\"0 0 0 0 0 1 0\"));");
    ASSERT_EQ(out.size(), 4u);
    // Up along z: the rotation leaves z where it is.
    Point3F pos, axis;
    F32 angle = 0;
    // The transform is printed as a position, a rotation axis and an angle; a result of 7 means
    // that every number was parsed.
    ASSERT_EQ(
        std::sscanf(out[0].c_str(), "%g %g %g %g %g %g %g", &pos.x, &pos.y, &pos.z, &axis.x, &axis.y, &axis.z, &angle),
        7);
    EXPECT_EQ(pos, Point3F(0, 0, 0));
    MatrixF m;
    AngAxisF(axis, angle).setMatrix(&m);
    Point3F up;
    m.getColumn(2, &up);
    // The column has unit length, so a z of 1 forces x and y to 0. Only the up direction is
    // checked, since any turn about it would be equally valid.
    EXPECT_NEAR(up.z, 1.0f, 1e-5f);
    // Up along x at (1, 2, 3).
    ASSERT_EQ(
        std::sscanf(out[1].c_str(), "%g %g %g %g %g %g %g", &pos.x, &pos.y, &pos.z, &axis.x, &axis.y, &axis.z, &angle),
        7);
    EXPECT_EQ(pos, Point3F(1, 2, 3));
    AngAxisF(axis, angle).setMatrix(&m);
    m.getColumn(2, &up);
    EXPECT_NEAR(up.x, 1.0f, 1e-5f);
    // The same transform gives 0 for the datablock without a shape and 1 for the one with a shape,
    // so the difference comes from the datablock and not from the place.
    EXPECT_EQ(out[2], "0");
    EXPECT_EQ(out[3], "1");
}

} // namespace
