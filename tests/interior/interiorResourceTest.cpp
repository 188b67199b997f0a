// Interior files through the resource manager, as placed instances load them from the disc.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/res/resManager.h"
#include "interiorTestSupport.h"
#include "sdk/dvd/dvd.h"
#include "sim/sim.h"

using namespace interiortest;

namespace {

// Gives each test a temporary directory standing in for the disc: SetUp fills it, mounts it and
// starts the simulation and resource manager; TearDown shuts both down and deletes it.
class InteriorResourceTest : public InteriorTest {
protected:
    void SetUp() override {
        InteriorTest::SetUp();
        // The process id keeps test programs running at the same time apart. Tests within one
        // process share the path, so leftovers are removed first.
        mRoot = (std::filesystem::temp_directory_path() / ("brask-interior-" + std::to_string(::getpid()))).string();
        std::filesystem::remove_all(mRoot);
        std::filesystem::create_directories(mRoot + "/interiors");
        for (const char* name : {"full-v1.dif", "full-v9.dif", "full-v10.dif", "full-v11.dif", "full-v12.dif",
                                 "full-v13.dif", "full-v14.dif"}) {
            std::ofstream out(mRoot + "/interiors/" + name, std::ios::binary);
            out << fixture(name);
        }
        // Keeps only the first 100 bytes of the fixture. The stream is flushed when SetUp returns,
        // before the test body loads the file.
        std::ofstream bad(mRoot + "/interiors/bad.dif", std::ios::binary);
        bad << fixture("tworooms.dif").substr(0, 100);
        DVDHostMount(mRoot.c_str());
        Sim::init();
        ResManager::create();
        registerInteriorResources();
    }
    void TearDown() override {
        Sim::shutdown();
        ResManager::destroy();
        // The files go last, after the resource manager has been destroyed.
        std::filesystem::remove_all(mRoot);
    }
    std::string mRoot;
};

} // namespace

TEST_F(InteriorResourceTest, EveryVersionLoadsThroughTheResourceManagerToTheSameBuilding) {
    Resource<InteriorResource> newest = ResourceManager->load("interiors/full-v14.dif");
    ASSERT_TRUE(bool(newest));
    // Refers into the resource, so newest must stay in scope while the loop compares against it.
    const Interior& top = *newest->getDetailLevel(0);
    for (const char* name : {"interiors/full-v1.dif", "interiors/full-v9.dif", "interiors/full-v10.dif",
                             "interiors/full-v11.dif", "interiors/full-v12.dif", "interiors/full-v13.dif"}) {
        SCOPED_TRACE(name);
        Resource<InteriorResource> r = ResourceManager->load(name);
        ASSERT_TRUE(bool(r));
        const Interior& level = *r->getDetailLevel(0);
        ASSERT_EQ(level.mSurfaces.size(), top.mSurfaces.size());
        ASSERT_EQ(level.mBSPNodes.size(), top.mBSPNodes.size());
        EXPECT_EQ(level.mTexCoords.size(), top.mTexCoords.size());
        EXPECT_EQ(level.mZonePlanes.size(), top.mZonePlanes.size());
        EXPECT_EQ(r->getNumInteriorPathFollowers(), 1u);
    }
    // Loading the same name again shares the resource.
    Resource<InteriorResource> again = ResourceManager->load("interiors/full-v14.dif");
    // Compares the addresses behind the two handles, so a second copy with equal contents would
    // fail.
    EXPECT_EQ(&*again, &*newest);
    // A damaged file gives no resource.
    lines().clear();
    Resource<InteriorResource> bad = ResourceManager->load("interiors/bad.dif");
    EXPECT_FALSE(bool(bad));
    // The list was cleared just before, so a line found here comes from the failed load.
    EXPECT_FALSE(lines().empty());
}
