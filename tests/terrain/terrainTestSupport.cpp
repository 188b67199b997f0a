/*
 * Gives each terrain test its own disc and write folders under the temporary directory, with a new
 * simulation and resource manager over them. A test makes a TerrainFile in memory, and putOnDisc
 * serialises it through saveToBytes and writeDiscFile. Once it is there, addBlock can register a
 * block that names it. The mount, the host configuration and the console lines are shared by the
 * whole process, so SetUp sets them again for each test.
 */
#include "terrainTestSupport.h"

#include "audio/audioDataBlock.h"
#include "game/fx/particleEngine.h"
#include "game/player/player.h"
#include "gfx/materialPropertyMap.h"
#include "terrain/waterBlock.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "console/console.h"
#include "core/memStream.h"
#include "core/res/resManager.h"
#include "net/netConnection.h"
#include "scene/sceneObject.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/hostConfig.h"
#include "sim/consoleObject.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"
#include "terrain/sky.h"
#include "terrain/sun.h"

namespace terraintest {

void startUp() {
    scenetest::startSceneLevel([] {
        audioRegisterDataBlocks();
        GameBase::registerClasses();
        ShapeBase::registerClasses();
        MaterialPropertyMap::registerClass();
        Player::registerClasses();
        ParticleEngine::registerClasses();
        AbstractClassRep::registerClassRep(&TerrainBlock::dynClassRep);
        WaterBlock::registerClass();
        AbstractClassRep::registerClassRep(&Sky::dynClassRep);
        AbstractClassRep::registerClassRep(&Sun::dynClassRep);
    });
}

std::string fixture(const std::string& name) {
    return readHostFile(std::string(BRASK_TEST_DATA) + "/terrain/" + name);
}

// A file that can't be opened gives an empty string, the same as an empty file.
std::string readHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void TerrainTest::SetUp() {
    startUp();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    // Parameterised tests have slashes in their names, which would turn the one folder name into
    // nested folders.
    for (char& c : name)
        if (c == '/')
            c = '_';
    mRoot = (std::filesystem::temp_directory_path() / ("brask-terrain-" + std::to_string(::getpid()) + "-" + name))
                .string();
    // A killed run with the same process id can leave its folder behind, so the test starts by
    // emptying it.
    std::filesystem::remove_all(mRoot);
    std::filesystem::create_directories(mRoot + "/disc/terrains");
    std::filesystem::create_directories(mRoot + "/write");
    hostConfig().writeDir = mRoot + "/write";
    DVDHostMount((mRoot + "/disc").c_str());
    Sim::init();
    ResManager::create();
    registerTerrainResources();
    // Cleared last, so that tests see no console output from the set-up itself.
    lines().clear();
}

void TerrainTest::TearDown() {
    // Objects go while the resource manager they loaded from still exists.
    Sim::shutdown();
    sTerrainConvexList.nukeList();
    ResManager::destroy();
    hostConfig().writeDir.clear();
    std::filesystem::remove_all(mRoot);
}

void TerrainTest::writeDiscFile(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path path = discPath(name);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Closed explicitly because the stream would otherwise stay open, perhaps with bytes
    // unflushed, during the mount below.
    out.close();
    DVDHostMount((mRoot + "/disc").c_str());
    // Only the folder is searched: "terrains/g.ter" passes "terrains".
    ResourceManager->searchPath(std::filesystem::path(name).parent_path().string().c_str());
}

void TerrainTest::putOnDisc(const std::string& name, TerrainFile& file) const {
    writeDiscFile(name, saveToBytes(file));
}

TerrainBlock* TerrainTest::addBlock(const std::string& fileName, S32 squareSize, const std::vector<S32>& runs,
                                    bool tile) {
    TerrainBlock* block = new TerrainBlock;
    block->terrainFileName = StringTable->insert(fileName.c_str());
    block->squareSize = squareSize;
    block->tile = tile;
    for (S32 r : runs)
        block->emptySquareRuns.push_back(r);
    if (!block->registerObject()) {
        // Nothing else owns a block that failed to register, so it is freed here.
        delete block;
        return nullptr;
    }
    // In the root group, as a script's block is: it goes with the simulation, before TearDown
    // frees its file, and leaves the container then. Kept outside every group, it stayed in the
    // container over a freed file for the next test's rays to read.
    Sim::getRootGroup()->addObject(block);
    return block;
}

std::unique_ptr<TerrainFile> flatFile(U16 height) {
    std::unique_ptr<TerrainFile> f(new TerrainFile);
    std::fill(std::begin(f->heightMap), std::end(f->heightMap), height);
    // Built after the heights are filled in; a test that edits heightMap later must call it again.
    f->buildGridMap();
    return f;
}

std::unique_ptr<TerrainFile> randomFile(U32 seed, U16 maxHeight) {
    std::unique_ptr<TerrainFile> f(new TerrainFile);
    std::mt19937 rng(seed);
    // Both ends are included, so maxHeight itself can occur.
    std::uniform_int_distribution<U32> h(0, maxHeight);
    for (U16& v : f->heightMap)
        v = U16(h(rng));
    f->buildGridMap();
    return f;
}

std::string saveToBytes(TerrainFile& file) {
    std::vector<U8> buffer(1 << 20);
    MemStream stream(U32(buffer.size()), buffer.data(), false, true);
    EXPECT_TRUE(file.save(stream));
    // Passing the length keeps zero bytes and drops the unused rest of the 1 MiB buffer, which
    // also caps the file size.
    return std::string(reinterpret_cast<const char*>(buffer.data()), stream.getPosition());
}

std::unique_ptr<TerrainFile> loadFromBytes(const std::string& bytes) {
    // The stream takes a writable pointer, so it reads from a copy that lasts until the return.
    std::string copy = bytes;
    MemStream stream(U32(copy.size()), copy.data(), true, false);
    return std::unique_ptr<TerrainFile>(readTerrainFile(stream));
}

} // namespace terraintest
