// Datablock values that size a frame's emission time or work: each is brought into range when the
// datablock is made from script and again when a client unpacks it from a server that sent a bad
// one.
#include "rigidShapeTestSupport.h"

#include "core/bitStream.h"
#include "game/fx/particleEmitterNode.h"
#include "game/fx/splash.h"
#include "game/player/player.h"
#include "game/vehicles/hoverVehicle.h"
#include "game/vehicles/wheeledVehicle.h"
#include "sim/sim.h"

#include <memory>
#include <string>

using namespace rigidtest;

namespace {

class RateClampTest : public RigidShapeTest {};

// One bad value for one field: bad is spliced into the script as written, expect is the field's
// text after the correction.
struct Case {
    const char* kind;
    const char* field;
    const char* bad;
    const char* expect;
};

// The rows push a field past a limit or onto zero. Too large a value drops to a ceiling, as
// ejectionFreq 1e9 becomes 100, while ejectionFreq 0 becomes 5.
const Case kCases[] = {
    {"HoverVehicleData", "dustTrailFreqMod", "0.000001", "1"},
    {"HoverVehicleData", "dustTrailFreqMod", "0", "1"},
    {"HoverVehicleData", "dustTrailFreqMod", "-15", "1"},
    {"RigidShapeData", "splashFreqMod", "-300", "0"},
    {"RigidShapeData", "splashFreqMod", "1e12", "10000"},
    {"WheeledVehicleData", "splashFreqMod", "1e12", "10000"},
    {"HoverVehicleData", "splashFreqMod", "-1", "0"},
    {"PlayerData", "splashFreqMod", "1e12", "10000"},
    {"PlayerData", "splashFreqMod", "-300", "0"},
    {"SplashData", "ejectionFreq", "1e9", "100"},
    {"SplashData", "ejectionFreq", "0", "5"},
    {"SplashData", "lifetimeMS", "2000000000", "60000"},
    {"SplashData", "lifetimeMS", "-7", "0"},
    {"SplashData", "ringLifetime", "1e30", "60"},
    {"SplashData", "ringLifetime", "-5", "0"},
    {"ParticleEmitterNodeData", "timeMultiple", "1e9", "100"},
    {"ParticleEmitterNodeData", "timeMultiple", "0", "0.01"},
};

// Reads the field back as script text, so float and integer fields compare in the same way; a null
// result counts as empty.
std::string fieldOf(SimObject* object, const char* field) {
    const char* text = object->getDataField(StringTable->insert(field), nullptr);
    return text ? text : "";
}

TEST_F(RateClampTest, BadRatesAreClampedFromScriptAndFromTheWire) {
    int serial = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.kind) + "." + c.field + " = " + c.bad);
        // Kinds repeat in the table, so the serial number gives each datablock a name of its own.
        const std::string name = "RateClamp" + std::to_string(serial++);
        const std::string script = std::string("datablock ") + c.kind + "(" + name +
                                   ") { category = \"test\"; shapeFile = \"rbox.dts\"; " + c.field + " = " + c.bad +
                                   "; };";
        Con::evaluate(script.c_str(), false, nullptr);
        // A dynamic_cast of null gives null, so a datablock that could not be made stops the test
        // at the assertion below.
        auto* data = dynamic_cast<SimDataBlock*>(Sim::findObject(name.c_str()));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(fieldOf(data, c.field), c.expect);

        // A server that skipped the check sends the bad value as it is.
        data->setDataField(StringTable->insert(c.field), nullptr, c.bad);
        U8 buffer[8192] = {};
        BitStream writer(buffer, sizeof(buffer));
        data->packData(&writer);
        BitStream reader(buffer, sizeof(buffer));
        // Created by class name, so one loop serves every kind in the table. The unique_ptr owns
        // the copy, which the test does not register.
        std::unique_ptr<SimDataBlock> copy(dynamic_cast<SimDataBlock*>(ConsoleObject::create(c.kind)));
        ASSERT_NE(copy, nullptr);
        copy->unpackData(&reader);
        // Correcting a value must not change how many bits are read, or the items after it would
        // be misread.
        EXPECT_EQ(U32(reader.getCurPos()), U32(writer.getCurPos()));
        EXPECT_EQ(fieldOf(copy.get(), c.field), c.expect);
    }
}

} // namespace
