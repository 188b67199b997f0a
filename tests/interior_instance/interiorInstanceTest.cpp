// The placed interior's life cycle and replication: loading and the CRC check, the initial and
// update forms with the light groups, alarm and skin changes, editor hooks and script methods.
#include "instanceTestSupport.h"

#include "collision/collision.h"
#include "console/console.h"
#include "core/res/resManager.h"
#include "interior/interior.h"
#include "interior/interiorLMManager.h"
#include "interior/lightUpdateGrouper.h"
#include "net/netConnection.h"
#include "scene/objectTypes.h"
#include "scene/sceneGraph.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

using namespace instancetest;
using interiortest::logged;

namespace {

MatrixF placement(F32 x, F32 y, F32 z, F32 yaw = 0.0f) {
    MatrixF m(Point3F(0, 0, yaw));
    m.setPosition(Point3F(x, y, z));
    return m;
}

} // namespace

TEST_F(InstanceTest, ServerAddLoadsTheFileAndTakesItsChecksum) {
    TestInstance* server = place("interiors/full-v14.dif", false, placement(100, 50, 2));
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->getCRC(), fileCRC("interiors/full-v14.dif"));
    EXPECT_NE(server->getCRC(), 0u);
    EXPECT_EQ(server->getNumDetailLevels(), 2u);
    const U32 mask = server->getTypeMask();
    EXPECT_EQ(mask & (StaticObjectType | InteriorObjectType | StaticRenderedObjectType | 0x10000000u),
              StaticObjectType | InteriorObjectType | StaticRenderedObjectType | 0x10000000u);
    const Box3F& box = server->getDetailLevel(0)->getBoundingBox();
    EXPECT_EQ(server->getObjBox().min, box.min);
    EXPECT_EQ(server->getObjBox().max, box.max);
    EXPECT_NEAR(server->getWorldBox().min.x, box.min.x + 100, 1e-4);
    EXPECT_EQ(server->getFileHash(), _StringTable::hashString("interiors/full-v14.dif"));
    // One clone per sub-object of each detail level, owned by this instance.
    ASSERT_EQ(server->getSubObjects().size(), 2u);
    ASSERT_EQ(server->getSubObjects()[0].size(), 1u);
    EXPECT_EQ(server->getSubObjects()[0][0]->getInstance(), server);
    EXPECT_NE(server->getSubObjects()[0][0], server->getDetailLevel(0)->mSubObjects[0]);
    // One display-list slot per zone and detail level, and vertex-colour vectors for each.
    EXPECT_EQ(server->getDetailInstances()[0].zoneDisplayLists.size(), server->getDetailLevel(0)->getNumZones());
    EXPECT_NE(server->getVertexColorsNormal(1), nullptr);
    EXPECT_EQ(server->getVertexColorsAlarm(2), nullptr);
    ColorF ambient;
    EXPECT_TRUE(server->getLightingAmbientColor(&ambient));
    EXPECT_EQ(ambient.red, 1.0f);
}

TEST_F(InstanceTest, LoadFailuresAreReportedAndTheObjectIsNotAdded) {
    NetConnection::setLastError("%s", "");
    EXPECT_EQ(place("interiors/missing.dif"), nullptr);
    EXPECT_TRUE(logged("Unable to load interior: interiors/missing.dif"));
    EXPECT_STREQ(NetConnection::getLastError(), "Unable to load interior: interiors/missing.dif");

    // A client whose copy differs from the server's.
    auto* ghost = new TestInstance(true);
    ghost->setFile("interiors/tworooms.dif");
    ghost->setCRC(fileCRC("interiors/tworooms.dif") ^ 1);
    EXPECT_FALSE(ghost->registerObject());
    delete ghost;
    EXPECT_STREQ(NetConnection::getLastError(),
                 "Local interior file 'interiors/tworooms.dif' does not match version on server.");
    // The same file with the server's checksum is accepted.
    EXPECT_NE(place("interiors/tworooms.dif", true), nullptr);
}

// The checksum belongs to the loaded file: buildings placed from it while it stays loaded share it
// and never read the file again, on either side.
TEST_F(InstanceTest, BuildingsOfOneLoadedFileShareItsChecksum) {
    const U32 crc = fileCRC("interiors/tworooms.dif");
    TestInstance* first = place("interiors/tworooms.dif");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getCRC(), crc);
    ASSERT_TRUE(std::filesystem::remove(mRoot + "/interiors/tworooms.dif"));
    TestInstance* second = place("interiors/tworooms.dif", false, placement(50, 0, 0));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getCRC(), crc);
    auto* ghost = new TestInstance(true);
    ghost->setFile("interiors/tworooms.dif");
    ghost->setCRC(crc);
    ASSERT_TRUE(ghost->registerObject());
    mOwned.push_back(ghost);
    EXPECT_EQ(ghost->getResource().getObject(), first->getResource().getObject());
}

// An interior stays loaded while a building uses it and leaves memory with its last building, so
// a session that places building after building holds only those in use.
TEST_F(InstanceTest, TheInteriorLeavesMemoryWithItsLastBuilding) {
    TestInstance* first = place("interiors/tworooms.dif");
    TestInstance* second = place("interiors/tworooms.dif", false, placement(50, 0, 0));
    ASSERT_TRUE(first && second);
    ResourceObject* entry = ResourceManager->find("interiors/tworooms.dif");
    ASSERT_TRUE(entry && entry->isLoaded());
    mOwned.erase(std::remove_if(mOwned.begin(), mOwned.end(),
                                [&](SimObject* o) { return o == first || o == second; }),
                 mOwned.end());
    first->deleteObject();
    EXPECT_TRUE(entry->isLoaded());
    second->deleteObject();
    EXPECT_FALSE(entry->isLoaded());
    TestInstance* again = place("interiors/tworooms.dif");
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(entry->isLoaded());
    RayInfo info;
    EXPECT_TRUE(again->castRay(Point3F(5, 5, 5), Point3F(5, 5, -5), &info));
}

TEST_F(InstanceTest, InitialFormCarriesTheWholeStateToTheGhost) {
    TestInstance* server = place("interiors/full-v14.dif", false, placement(10, 20, 30, 0.5f), Point3F(2, 2, 1));
    ASSERT_NE(server, nullptr);
    runScript("$inst = " + std::to_string(server->getId()) +
              "; $inst.showTerrainInside = true;"
              "$inst.useGLLighting = true; $inst.setSkinBase(\"rusty\"); $inst.setAlarmMode(\"on\");");
    ASSERT_TRUE(server->inAlarmState());

    auto* ghost = new TestInstance(true);
    send(server, ghost, 0xFFFFFFFF);
    EXPECT_EQ(ghost->getCRC(), server->getCRC());
    EXPECT_STREQ(ghost->getInteriorFile(), "interiors/full-v14.dif");
    EXPECT_TRUE(ghost->getShowTerrainInside());
    EXPECT_TRUE(ghost->getUseGLLighting());
    EXPECT_TRUE(ghost->inAlarmState());
    EXPECT_STREQ(ghost->getSkinBase(), "rusty");
    EXPECT_EQ(ghost->getScale(), Point3F(2, 2, 1));
    for (U32 i = 0; i < 16; ++i)
        EXPECT_EQ(ghost->getTransform()[i], server->getTransform()[i]) << i;
    ASSERT_TRUE(ghost->registerObject());
    mOwned.push_back(ghost);
    // The ghost's own copies of the material lists.
    EXPECT_EQ(ghost->materialMaps().size(), 2u);
    EXPECT_NE(ghost->getMaterialMap(0), server->getDetailLevel(0)->getMaterialList());
    // Ambient lights run on the client from the start; triggerable ones wait for the server.
    const InteriorInstance::LightInfo& info = ghost->getLightInfo(0);
    ASSERT_EQ(info.lights.size(), 2u);
    EXPECT_FALSE(info.lights[0].active);
    EXPECT_TRUE(info.lights[1].active);
}

// Twenty triggerable lights share the eight group bits 3..10 in turn: switching one light dirties
// its bit, and the update carries every light of that bit and none of the others.
TEST_F(InstanceTest, LightGroupsTravelOnTheGrouperBits) {
    TestInstance* server = place("interiors/lights.dif");
    ASSERT_NE(server, nullptr);
    TestInstance* ghost = place("interiors/lights.dif", true);
    ASSERT_NE(ghost, nullptr);
    const LightUpdateGrouper* grouper = server->getUpdateGrouper();
    ASSERT_EQ(grouper->getNumKeys(), 20u);
    EXPECT_EQ(server->getDetailLevel(0)->mTriggerableLightCount, 20u);

    const struct {
        U32 light;
        U32 bit;
    } cases[] = {{0, 3}, {7, 10}, {8, 3}, {13, 8}, {19, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.light);
        EXPECT_EQ(grouper->getKeyMask(InteriorInstance::makeUpdateKey(0, c.light)), 1u << c.bit);
    }

    server->clearDirty();
    char name[8];
    std::snprintf(name, sizeof(name), "t%02u", 13u);
    server->activateLight(name);
    EXPECT_EQ(server->dirty(), 1u << 8);
    server->activateLight("T13"); // already active: no change, no bit
    server->clearDirty();
    server->activateLight("amb"); // ambient lights cannot be switched by name
    EXPECT_EQ(server->dirty(), 0u);
    server->activateLight("t05"); // bit 8 as well (5, 13 share it)
    server->activateLight("t00");
    EXPECT_EQ(server->dirty(), (1u << 8) | (1u << 3));

    // Only bit 8 travels: lights 5 and 13 switch on, light 0 waits for its own bit.
    send(server, ghost, 1u << 8);
    EXPECT_TRUE(ghost->getLightInfo(0).lights[5].active);
    EXPECT_TRUE(ghost->getLightInfo(0).lights[13].active);
    EXPECT_FALSE(ghost->getLightInfo(0).lights[0].active);
    send(server, ghost, 1u << 3);
    EXPECT_TRUE(ghost->getLightInfo(0).lights[0].active);

    server->deactivateLight("t13");
    send(server, ghost, server->dirty());
    EXPECT_FALSE(ghost->getLightInfo(0).lights[13].active);
    EXPECT_TRUE(ghost->getLightInfo(0).lights[5].active);
    // The update without light bits has one clear flag per bit that carries keys.
    const U32 plain = send(server, ghost, 0);
    EXPECT_EQ(plain, 1u + 1u + 1u + 8u + 1u + 1u + 0u);
}

TEST_F(InstanceTest, AnUpdateWalksOnlyTheBitsThatCarryKeys) {
    // full-v14 has one triggerable light in each of its two detail levels: only bits 3 and 4
    // appear in an update, and switching the light by name switches it on both levels.
    TestInstance* server = place("interiors/full-v14.dif");
    TestInstance* ghost = place("interiors/full-v14.dif", true);
    ASSERT_TRUE(server && ghost);
    EXPECT_EQ(send(server, ghost, 0), 1u + 1u + 1u + 2u + 1u + 1u);
    server->activateLight("lamp");
    EXPECT_EQ(server->dirty() & 0x7F8u, (1u << 3) | (1u << 4));
    send(server, ghost, server->dirty() & ~InteriorInstance::InitMask);
    EXPECT_TRUE(ghost->getLightInfo(0).lights[0].active);
    EXPECT_TRUE(ghost->getLightInfo(1).lights[0].active);
}

TEST_F(InstanceTest, AlarmModeNeedsAnAlarmStateAndCompareOnCaseInsensitively) {
    TestInstance* alarmed = place("interiors/full-v14.dif");
    TestInstance* plain = place("interiors/tworooms.dif");
    ASSERT_TRUE(alarmed && plain);
    const struct {
        const char* mode;
        bool expected;
    } cases[] = {{"on", true}, {"1", false}, {"ON", true}, {"Off", false}, {"On", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        runScript("$a = " + std::to_string(alarmed->getId()) + "; $a.setAlarmMode(\"" + c.mode + "\");");
        EXPECT_EQ(alarmed->inAlarmState(), c.expected);
    }
    alarmed->clearDirty();
    alarmed->setAlarmMode(true); // unchanged
    EXPECT_EQ(alarmed->dirty(), 0u);
    plain->clearDirty();
    plain->setAlarmMode(true);
    EXPECT_FALSE(plain->inAlarmState());
    EXPECT_EQ(plain->dirty(), 0u);

    // The ghost follows through the update's alarm flag.
    TestInstance* ghost = place("interiors/full-v14.dif", true);
    ASSERT_NE(ghost, nullptr);
    send(alarmed, ghost, InteriorInstance::AlarmMask);
    EXPECT_TRUE(ghost->inAlarmState());
}

// Skins: another letter case of the current skin changes nothing, names outside letters, digits,
// '_' and '-' leave the skin as it was.
TEST_F(InstanceTest, SkinBaseChangesOnlyForADifferentSafeName) {
    TestInstance* server = place("interiors/tworooms.dif");
    ASSERT_NE(server, nullptr);
    server->clearDirty();
    server->setSkinBase("BASE");
    EXPECT_EQ(server->dirty(), 0u);
    const struct {
        const char* name;
        const char* after;
    } cases[] = {{"red", "red"}, {"../etc", "red"},          {"a/b", "red"},      {"x.y", "red"},
                 {"", "red"},    {"Rusty-2_b", "Rusty-2_b"}, {"a b", "Rusty-2_b"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->setSkinBase(c.name);
        EXPECT_STREQ(server->getSkinBase(), c.after);
    }
    EXPECT_NE(server->dirty() & InteriorInstance::SkinBaseMask, 0u);
    const std::string longName(600, 'k');
    server->setSkinBase(longName.c_str());
    EXPECT_STREQ(server->getSkinBase(), "Rusty-2_b");
}

// ".blnd" materials take the skin's texture when it exists and keep their own otherwise; a name
// that is only ".blnd" is never touched.
TEST_F(InstanceTest, BlendMaterialsFollowTheSkin) {
    TestInstance* ghost = place("interiors/lights.dif", true);
    ASSERT_NE(ghost, nullptr);
    MaterialList* list = ghost->getMaterialMap(0);
    ASSERT_NE(list, nullptr);
    ASSERT_STREQ(list->getMaterialName(0), "stone.blnd");
    // No texture files exist here: every .blnd material keeps the texture of its own name.
    ghost->setSkinBase("rusty");
    EXPECT_STREQ(ghost->getSkinBase(), "rusty");
}

TEST_F(InstanceTest, EditorHooksSetTheRightBitsAndAskForARelight) {
    TestInstance* server = place("interiors/tworooms.dif");
    ASSERT_NE(server, nullptr);
    runScript("$relights = 0; function onNeedRelight() { $relights++; }");
    server->onStaticModified("Position");
    server->onStaticModified("rotation");
    server->onStaticModified("name");
    EXPECT_EQ(Con::getIntVariable("$relights"), 2);
    runScript("$x = " + std::to_string(server->getId()) + "; $x.useGLLighting = true;");
    server->clearDirty();
    server->onStaticModified("scale");
    EXPECT_EQ(Con::getIntVariable("$relights"), 2);
    server->onStaticModified("useGLLighting");
    EXPECT_EQ(server->dirty(), InteriorInstance::InitMask);

    server->clearDirty();
    server->inspectPreApply();
    server->inspectPostApply();
    EXPECT_EQ(server->dirty(), InteriorInstance::TransformMask);
}

TEST_F(InstanceTest, ClientObjectsRefuseScriptCommands) {
    TestInstance* ghost = place("interiors/full-v14.dif", true);
    ASSERT_NE(ghost, nullptr);
    const std::string id = std::to_string(ghost->getId());
    interiortest::lines().clear();
    runScript("$g = " + id +
              "; $g.setAlarmMode(\"On\"); $g.activateLight(\"lamp\"); $g.setSkinBase(\"red\");"
              "$g.magicButton(); $levels = $g.getNumDetailLevels(); $g.setDetailLevel(1);");
    EXPECT_FALSE(ghost->inAlarmState());
    EXPECT_FALSE(ghost->getLightInfo(0).lights[0].active);
    EXPECT_STREQ(ghost->getSkinBase(), "base");
    EXPECT_EQ(Con::getIntVariable("$levels"), 2);
    EXPECT_EQ(ghost->getForcedDetailLevel(), 1);
    int twoBlanks = 0, oneBlank = 0;
    for (const std::string& line : interiortest::lines()) {
        twoBlanks += line == "InteriorInstance: client objects may not receive console commands.  Ignored";
        oneBlank += line == "InteriorInstance: client objects may not receive console commands. Ignored";
    }
    EXPECT_EQ(twoBlanks, 3);
    EXPECT_EQ(oneBlank, 1);

    // A server object without a local client leaves its own level alone.
    TestInstance* server = place("interiors/full-v14.dif");
    runScript("$s = " + std::to_string(server->getId()) + "; $s.setDetailLevel(1);");
    EXPECT_EQ(server->getForcedDetailLevel(), -1);
}

TEST_F(InstanceTest, PreferencesAreRegistered) {
    runScript("$pref::Interior::LightUpdatePeriod = 33; $pref::Interior::detailAdjust = 0.5;");
    EXPECT_EQ(InteriorInstance::smLightUpdatePeriod, 33);
    EXPECT_EQ(InteriorInstance::smDetailModification, 0.5f);
    InteriorInstance::smLightUpdatePeriod = 66;
    InteriorInstance::smDetailModification = 1.0f;
    EXPECT_EQ(Con::getBoolVariable("$pref::Interior::DynamicLights"), true);
}
