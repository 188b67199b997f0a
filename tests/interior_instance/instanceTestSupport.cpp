/*
 * Builds and takes down the small world in which the placed-interior tests run, and gives them
 * helpers to fill it. SetUp registers the classes, writes the interior files into a temporary
 * folder, mounts it, and then creates the simulation, the resource manager and a server and client
 * scene. Tests call place for instances, which are remembered in mOwned, and send to carry state
 * between two of them. TearDown undoes this in roughly the opposite order, since objects must
 * leave the scenes before the graphs are deleted.
 */
#include "instanceTestSupport.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "audio/audioHost.h"
#include "console/console.h"
#include "core/crc.h"
#include "core/res/resManager.h"
#include "game/fx/particleEngine.h"
#include "game/gameBase.h"
#include "game/mission/path.h"
#include "game/mission/pathManager.h"
#include "game/mission/trigger.h"
#include "game/player/player.h"
#include "gfx/materialPropertyMap.h"
#include "interior/interior.h"
#include "interior/pathedInterior.h"
#include "scene/sceneGraph.h"
#include "scene/sceneRoot.h"
#include "sdk/dvd/dvd.h"
#include "sim/sim.h"

IMPLEMENT_CLASS_RECORD(NotedTrigger);

namespace instancetest {

namespace {

// Binary mode keeps the bytes unchanged, which the CRC relies on. A file that cannot be opened
// yields an empty string, not an error.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

void InstanceTest::SetUp() {
    scenetest::startSceneLevel([] {
        audioRegisterClasses();
        GameBase::registerClasses();
        ShapeBase::registerClasses();
        MaterialPropertyMap::registerClass();
        Player::registerClasses();
        ParticleEngine::registerClasses();
        Trigger::registerClasses();
        registerPathClasses();
        MirrorSubObject::registerClass();
        InteriorInstance::registerClasses();
        PathedInterior::registerClasses();
        // The test's own trigger class is registered by hand, as no engine registration function
        // knows it.
        AbstractClassRep::registerClassRep(&NotedTrigger::dynClassRep);
    });
    // Placement alone: no texture manager here, so the ghosts' render preparation is left out.
    mSavedPrep = InteriorInstance::smPrepForRendering;
    InteriorInstance::smPrepForRendering = nullptr;
    PathManager::init();
    gServerPathManager->clearPaths();
    gClientPathManager->clearPaths();
    interiortest::lines().clear();
    // The process id keeps test processes running at the same time out of each other's folders;
    // leftovers under the same name are removed before use.
    mRoot = (std::filesystem::temp_directory_path() / ("brask-instance-" + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(mRoot);
    std::filesystem::create_directories(mRoot + "/interiors");
    for (const char* name : {"tworooms.dif", "full-v14.dif"}) {
        std::ofstream out(mRoot + "/interiors/" + name, std::ios::binary);
        out << interiortest::fixture(name);
    }
    for (const char* name : {"lights.dif", "children.dif", "walkable.dif"}) {
        std::ofstream out(mRoot + "/interiors/" + name, std::ios::binary);
        out << readFile(std::string(BRASK_TEST_DATA) + "/interior_instance/" + name);
    }
    DVDHostMount(mRoot.c_str());
    Sim::init();
    ResManager::create();
    registerInteriorResources();
    gServerSceneGraph = new SceneGraph(false);
    gClientSceneGraph = new SceneGraph(true);
    gServerSceneRoot = new SceneRoot;
    // Each root joins its graph before any instance is placed, and TearDown removes it again
    // before deleting it.
    gServerSceneGraph->addObjectToScene(gServerSceneRoot);
    gClientSceneRoot = new SceneRoot;
    gClientSceneGraph->addObjectToScene(gClientSceneRoot);
}

void InstanceTest::TearDown() {
    // Deletes the instances newest first. A test that deletes a placed instance itself must also
    // take it out of mOwned, or it would be deleted twice here.
    for (auto it = mOwned.rbegin(); it != mOwned.rend(); ++it)
        (*it)->deleteObject();
    mOwned.clear();
    // Objects still in groups leave the scene before the graphs go.
    Sim::shutdown();
    gServerSceneGraph->removeObjectFromScene(gServerSceneRoot);
    gClientSceneGraph->removeObjectFromScene(gClientSceneRoot);
    delete gServerSceneRoot;
    delete gClientSceneRoot;
    gServerSceneRoot = gClientSceneRoot = nullptr;
    delete gServerSceneGraph;
    delete gClientSceneGraph;
    gServerSceneGraph = gClientSceneGraph = nullptr;
    ResManager::destroy();
    std::filesystem::remove_all(mRoot);
    InteriorInstance::smPrepForRendering = mSavedPrep;
}

// File, CRC, scale and transform are set before registerObject, so the add already sees them. A
// ghost also gets the CRC of its file, which a server object does not need set here.
TestInstance* InstanceTest::place(const char* file, bool ghost, const MatrixF& at, const Point3F& scale) {
    auto* instance = new TestInstance(ghost);
    instance->setFile(file);
    if (ghost)
        instance->setCRC(fileCRC(file));
    instance->setScale(scale);
    instance->setTransform(at);
    if (!instance->registerObject()) {
        delete instance;
        return nullptr;
    }
    mOwned.push_back(instance);
    return instance;
}

U32 InstanceTest::send(InteriorInstance* from, InteriorInstance* to, U32 mask) {
    BitStream out(mBuffer, sizeof(mBuffer));
    from->packUpdate(nullptr, mask, &out);
    BitStream in(mBuffer, sizeof(mBuffer));
    to->unpackUpdate(nullptr, &in);
    // The reader must stop at the same bit as the writer; a difference means that packUpdate and
    // unpackUpdate disagree about the fields.
    EXPECT_EQ(in.getCurPos(), out.getCurPos());
    return out.getCurPos();
}

void InstanceTest::addBuilt(const char* name, roomfixture::Built built) {
    auto* resource = new InteriorResource;
    // Ownership of the interior passes from the fixture to the resource, as its only detail level.
    resource->mDetailLevels.push_back(built.interior.release());
    ASSERT_TRUE(ResourceManager->add(name, resource));
}

U32 InstanceTest::fileCRC(const char* name) const {
    // Interiors added with addBuilt have no file in the folder, so a ghost of one gets CRC 0.
    if (!std::filesystem::exists(mRoot + "/" + name))
        return 0;
    const std::string bytes = readFile(mRoot + "/" + name);
    return calculateCRC(bytes.data(), S32(bytes.size()));
}

void InstanceTest::runScript(const std::string& script) {
    Con::evaluate(script.c_str(), false, nullptr);
}

} // namespace instancetest
