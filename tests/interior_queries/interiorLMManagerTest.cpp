// The light-map manager: dense handle lists with write-back, base and duplicated light maps,
// uploads, purges, the texture manager's kill and resurrect events.
#include "interior/interiorLMManager.h"

#include "core/stringTable.h"
#include "gfx/gBitmap.h"
#include "gfx/gTexManager.h"
#include "interior/interior.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Starts at 1 because a glName of 0 means "not uploaded" in these tests. It isn't reset between
// tests, so names keep counting up across the whole run.
U32 gNextGLName = 1;
// Counts uploads that had a bitmap. SetUp zeroes it, and a test can zero it again midway to count
// one pass on its own.
U32 gUploads = 0;

// Uploads give the object a GL name of its own.
void fakeRefresh(TextureObject* object, GBitmap* bitmap) {
    // An object without a bitmap gets neither a name nor a count, so after destroyBitmaps a zero
    // glName shows that nothing was uploaded.
    if (!bitmap)
        return;
    // A second upload of the same object keeps its name but still raises gUploads.
    if (!object->glName)
        object->glName = gNextGLName++;
    gUploads++;
}

void fakeDeleteGLNames(TextureObject* object) {
    object->glName = object->glNameSmall = 0;
}

// The caller owns the result. RGB takes 3 bytes per pixel, so a 4x4 map is 48 bytes and a 2x2 map
// 12, the figures the memory checks rely on.
GBitmap* solidBitmap(U32 w, U32 h, U8 value) {
    GBitmap* b = new GBitmap(w, h, false, GBitmap::RGB);
    std::memset(b->getWritableBits(0), value, b->getLevelBytes(0));
    return b;
}

// Stands in for an instance: the manager only passes the pointer on.
InteriorInstance* fakeInstance(int& tag) {
    return reinterpret_cast<InteriorInstance*>(&tag);
}

// Each test gets its own texture manager with fake GL hooks, so uploads and purges can be followed
// through glName without a GL context. The light-map manager writes indices back into the handle
// fields it was given, so those fields must stay at the same address while they are registered.
class InteriorLMManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // TearDown leaves the string table in place, so later tests in the same process find it
        // already there.
        if (!StringTable)
            _StringTable::create();
        TextureManager::create();
        TextureManager::GLHooks hooks;
        hooks.refresh = fakeRefresh;
        hooks.deleteGLNames = fakeDeleteGLNames;
        TextureManager::setGLHooks(hooks);
        gUploads = 0;
    }
    void TearDown() override {
        // Removing from the end means no other interior has to move into the freed slot.
        while (manager->getNumInteriors())
            manager->removeInterior(manager->getNumInteriors() - 1);
        // The manager's handles refer to texture objects, so it has to go before
        // TextureManager::destroy.
        manager.reset();
        // These hooks are static and would otherwise carry over into the next test.
        InteriorLMManager::smReadLightmaps = nullptr;
        InteriorLMManager::smRelightAfterResurrect = nullptr;
        TextureManager::setGLHooks({});
        TextureManager::destroy();
    }

    // An interior with light maps of the given sizes, each filled with its index + 1.
    // Owned by the fixture, so they outlive TearDown's removal from the manager.
    Interior* makeInterior(std::initializer_list<U32> sizes, std::initializer_list<bool> keep = {}) {
        // Held by pointer so that an Interior keeps its address when the vector grows; the manager
        // holds on to its mLMHandle field.
        mOwned.push_back(std::make_unique<Interior>());
        Interior* interior = mOwned.back().get();
        // Fills count from 1, so map 0 holds bytes of 1 and map 1 bytes of 2. No base map is all
        // zero, and a copy can be traced to its source by value.
        U8 fill = 1;
        for (U32 s : sizes)
            interior->mLightMaps.push_back(solidBitmap(s, s, fill++));
        // With no keep list given, mLightMapKeep stays empty.
        for (bool k : keep)
            interior->mLightMapKeep.push_back(k);
        return interior;
    }
    std::vector<std::unique_ptr<Interior>> mOwned;
    // Passes mLMHandle by reference for the manager to fill in. The count is read here because
    // registering empties mLightMaps.
    void registerInterior(Interior& interior) {
        manager->addInterior(interior.mLMHandle, U32(interior.mLightMaps.size()), &interior);
    }

    // Constructed together with the fixture, so it exists before SetUp creates the texture
    // manager. A pointer lets TearDown, or a test, drop it at a chosen moment.
    std::unique_ptr<InteriorLMManager> manager = std::make_unique<InteriorLMManager>();
};

TEST_F(InteriorLMManagerTest, RegisteringTakesTheBitmapsAndNewInstancesDrawWithTheBase) {
    Interior* interior = makeInterior({8, 4});
    GBitmap* first = interior->mLightMaps[0];
    registerInterior(*interior);
    EXPECT_EQ(interior->mLMHandle, 0u);
    EXPECT_EQ(interior->mLightMaps.size(), 0u) << "the bitmaps belong to their textures now";
    EXPECT_EQ(manager->getNumLightmaps(0), 2u);

    int tag = 0;
    // Starts at BadHandle so that the 1 checked below must have been written by addInstance. Index
    // 0 is taken by the base.
    U32 inst = InteriorLMManager::BadHandle;
    manager->addInstance(0, inst, fakeInstance(tag));
    EXPECT_EQ(inst, 1u);
    // getHandles shows the instance's own slots, here still empty, while getHandle falls back to
    // the base for an empty slot. Many checks below depend on this difference.
    EXPECT_EQ(manager->getHandles(0, inst)[0], nullptr);
    EXPECT_EQ(manager->getHandle(0, inst, 0), manager->getHandle(0, 0, 0));
    EXPECT_EQ(manager->getBitmap(0, inst, 0), first);
    EXPECT_EQ(std::string(manager->getHandle(0, 0, 1)->getName()).find("_0_lm_1.png") != std::string::npos, true);
}

TEST_F(InteriorLMManagerTest, RemovingMovesTheLastEntryAndWritesItsNewIndexBack) {
    Interior* interior = makeInterior({4});
    registerInterior(*interior);
    int tags[3];
    U32 handles[3];
    for (int i = 0; i < 3; i++)
        manager->addInstance(0, handles[i], fakeInstance(tags[i]));
    EXPECT_EQ(handles[0], 1u);
    EXPECT_EQ(handles[2], 3u);

    // Removing a middle one moves the last into its slot; the removed one's field is not written.
    manager->removeInstance(0, handles[0]);
    EXPECT_EQ(handles[0], 1u);
    EXPECT_EQ(handles[2], 1u);
    EXPECT_EQ(handles[1], 2u);
    // The base counts as an instance: three were added, one was removed, and 2 + 1 leaves 3.
    EXPECT_EQ(manager->getNumInstances(0), 3u);
    // Removing the last moves nothing.
    manager->removeInstance(0, handles[1]);
    EXPECT_EQ(handles[2], 1u);
    EXPECT_EQ(manager->getNumInstances(0), 2u);

    // Interiors move the same way.
    Interior* b = makeInterior({4});
    Interior* c = makeInterior({});
    registerInterior(*b);
    registerInterior(*c);
    EXPECT_EQ(c->mLMHandle, 2u);
    manager->removeInstance(0, handles[2]);
    // Three interiors sit at 0, 1 and 2. Removing 0 moves c from 2 to 0 and leaves b at 1. Unlike
    // a removed instance's field, the removed interior's field is set to BadHandle.
    manager->removeInterior(interior->mLMHandle);
    EXPECT_EQ(interior->mLMHandle, InteriorLMManager::BadHandle);
    EXPECT_EQ(c->mLMHandle, 0u);
    EXPECT_EQ(b->mLMHandle, 1u);
    EXPECT_EQ(manager->getNumInteriors(), 2u);

    // An interior without light maps: an empty base, nothing to reload.
    int tag = 0;
    U32 inst = 0;
    manager->addInstance(c->mLMHandle, inst, fakeInstance(tag));
    EXPECT_EQ(manager->getNumLightmaps(c->mLMHandle), 0u);
    EXPECT_EQ(manager->getHandles(c->mLMHandle, 0).size(), 0u);
    EXPECT_FALSE(manager->loadBaseLightmaps(c->mLMHandle, inst));
    manager->removeInstance(c->mLMHandle, inst);
    EXPECT_EQ(inst, 1u) << "the base still holds the list, so the field is left alone";
}

TEST_F(InteriorLMManagerTest, DuplicatesAreCopiesOfTheirOwnNamedAfterTheInstance) {
    Interior* interior = makeInterior({4, 4});
    registerInterior(*interior);
    int tag = 0;
    U32 inst = 0;
    manager->addInstance(0, inst, fakeInstance(tag));

    manager->duplicateBaseLightmap(0, inst, 1);
    TextureHandle* own = manager->getHandles(0, inst)[1];
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own->getObject(), manager->getHandle(0, 0, 1)->getObject());
    GBitmap* copy = manager->getBitmap(0, inst, 1);
    GBitmap* base = manager->getBitmap(0, 0, 1);
    ASSERT_NE(copy, base);
    EXPECT_EQ(std::memcmp(copy->getBits(0), base->getBits(0), base->getLevelBytes(0)), 0);
    EXPECT_NE(std::string(own->getName()).find("_1_lm_1.png"), std::string::npos) << own->getName();
    EXPECT_EQ(manager->getHandle(0, inst, 0), manager->getHandle(0, 0, 0)) << "other slots still use the base";

    // A second duplicate of a slot that holds a bitmap changes nothing.
    manager->duplicateBaseLightmap(0, inst, 1);
    EXPECT_EQ(manager->getHandles(0, inst)[1], own);
    EXPECT_EQ(manager->getBitmap(0, inst, 1), copy);

    // Deleting empties the slot, which lets the next duplicateBaseLightmap make a fresh copy
    // there.
    manager->deleteLightmap(0, inst, 1);
    EXPECT_EQ(manager->getHandles(0, inst)[1], nullptr);
    manager->duplicateBaseLightmap(0, inst, 0);
    manager->duplicateBaseLightmap(0, inst, 1);
    manager->clearLightmaps(0, inst);
    EXPECT_EQ(manager->getHandle(0, inst, 0), manager->getHandle(0, 0, 0));
    EXPECT_EQ(manager->getHandle(0, inst, 1), manager->getHandle(0, 0, 1));
}

TEST_F(InteriorLMManagerTest, AnInstanceThatMovedDownKeepsItsOwnLightMapWhenANewcomerTakesItsOldSlot) {
    Interior* interior = makeInterior({4});
    registerInterior(*interior);
    int tags[3];
    U32 h[3];
    manager->addInstance(0, h[0], fakeInstance(tags[0]));
    manager->addInstance(0, h[1], fakeInstance(tags[1]));
    // The texture keeps this name after its instance moves to slot 1. The newcomer in slot 2 then
    // asks for the same name, and must not be handed the texture that is already using it.
    manager->duplicateBaseLightmap(0, h[1], 0); // named after slot 2
    GBitmap* moved = manager->getBitmap(0, h[1], 0);
    // Marks the moved instance's copy with a value unlike the base fill of 1, so sharing or
    // overwriting would show in the bytes checked at the end.
    std::memset(moved->getWritableBits(0), 0x77, moved->getLevelBytes(0));

    manager->removeInstance(0, h[0]); // the second instance moves to slot 1
    ASSERT_EQ(h[1], 1u);
    manager->addInstance(0, h[2], fakeInstance(tags[2]));
    ASSERT_EQ(h[2], 2u);
    manager->duplicateBaseLightmap(0, h[2], 0); // slot 2 again

    EXPECT_NE(manager->getHandle(0, h[1], 0)->getObject(), manager->getHandle(0, h[2], 0)->getObject());
    EXPECT_EQ(manager->getBitmap(0, h[1], 0), moved);
    EXPECT_EQ(manager->getBitmap(0, h[1], 0)->getBits(0)[0], 0x77);
    EXPECT_EQ(manager->getBitmap(0, h[2], 0)->getBits(0)[0], 1);
}

TEST_F(InteriorLMManagerTest, UploadsPurgesAndDestroyedBitmaps) {
    // The keep flag covers map 0 of the base and of the instances' copies: their bitmaps survive
    // destroyBitmaps, while maps 1 and 2 lose theirs.
    Interior* interior = makeInterior({4, 4, 2}, {true, false, false});
    registerInterior(*interior);
    int tags[2];
    U32 a = 0, b = 0;
    manager->addInstance(0, a, fakeInstance(tags[0]));
    manager->addInstance(0, b, fakeInstance(tags[1]));
    manager->duplicateBaseLightmap(0, a, 0);
    manager->duplicateBaseLightmap(0, b, 0);
    manager->duplicateBaseLightmap(0, a, 1);
    manager->duplicateBaseLightmap(0, b, 1);

    // Every instance has its own map 0 and 1: only base map 2 is drawn from the base.
    manager->downloadGLTextures();
    // Two instances with two maps of their own make 4, plus base map 2, which both still draw
    // with.
    EXPECT_EQ(gUploads, 5u);
    EXPECT_EQ(manager->getHandle(0, 0, 0)->getObject()->glName, 0u);
    EXPECT_EQ(manager->getHandle(0, 0, 1)->getObject()->glName, 0u);
    EXPECT_NE(manager->getHandle(0, 0, 2)->getObject()->glName, 0u);
    EXPECT_NE(manager->getHandle(0, a, 1)->getObject()->glName, 0u);

    // 4x4 maps: base 2 + 2 + own 2 + 2 (x 48 bytes) and the 2x2 base (12 bytes).
    EXPECT_EQ(manager->getLightMapMemoryUsage(), 6u * 48u + 12u);

    manager->destroyBitmaps();
    EXPECT_NE(manager->getBitmap(0, 0, 0), nullptr) << "kept";
    EXPECT_NE(manager->getBitmap(0, a, 0), nullptr) << "kept";
    EXPECT_EQ(manager->getBitmap(0, a, 1), nullptr);
    EXPECT_EQ(manager->getBitmap(0, 0, 2), nullptr);

    manager->purgeGLTextures();
    for (U32 inst : {0u, a, b})
        for (U32 j = 0; j < 3; j++)
            if (TextureHandle* h = manager->getHandle(0, inst, j)) {
                EXPECT_EQ(h->getObject()->glName, 0u) << inst << " " << j;
            }
    gUploads = 0;
    manager->downloadGLTextures(0);
    // Base map 0 still has its bitmap too, but both instances have their own map 0, so it is not
    // uploaded.
    EXPECT_EQ(gUploads, 2u) << "only the two own maps 0 still have bitmaps";
    EXPECT_NE(manager->getHandle(0, b, 0)->getObject()->glName, 0u);
    EXPECT_EQ(manager->getHandle(0, b, 1)->getObject()->glName, 0u);

    // Goes further than destroyBitmaps: the slots themselves are emptied, in the base as well and
    // for the kept maps.
    manager->destroyTextures();
    for (U32 inst : {0u, a, b})
        for (TextureHandle* h : manager->getHandles(0, inst))
            EXPECT_EQ(h, nullptr);
    EXPECT_EQ(manager->getLightMapMemoryUsage(), 0u);
}

TEST_F(InteriorLMManagerTest, SharedBaseTexturesAreCountedPerHandle) {
    Interior* interior = makeInterior({4});
    registerInterior(*interior);
    int tag = 0;
    U32 inst = 0;
    manager->addInstance(0, inst, fakeInstance(tag));
    // Fills the instance's own slots with handles to the base's texture objects. No pixels are
    // copied, yet the usage counts the 48 bytes once per handle, giving 96.
    manager->useBaseTextures(0, inst);
    ASSERT_NE(manager->getHandles(0, inst)[0], nullptr);
    EXPECT_EQ(manager->getHandles(0, inst)[0]->getObject(), manager->getHandle(0, 0, 0)->getObject());
    EXPECT_EQ(manager->getLightMapMemoryUsage(), 2u * 48u);
    // Removing the instance leaves the base texture alive.
    manager->removeInstance(0, inst);
    EXPECT_NE(manager->getBitmap(0, 0, 0), nullptr);
}

// Controls fakeReadLightmaps. The fill of 9 differs from the 1 and 2 that makeInterior writes, so
// a 9 in a base map proves it came from a reload.
struct ReloadState {
    Interior* levels[2] = {nullptr, nullptr};
    bool succeed = true;
    U32 calls = 0;
    U8 fill = 9;
};
// Global because the read hook is a plain function pointer. Tests that use it assign a fresh
// ReloadState first.
ReloadState gReload;

// Fills levels and maps in parallel, one row of bitmaps per level. Rows hold two 4x4 maps, so
// interiors used with it are made with {4, 4}.
bool fakeReadLightmaps(InteriorInstance*, std::vector<Interior*>& levels, std::vector<std::vector<GBitmap*>>& maps) {
    // Counted before the failure check, so a failed read counts as well.
    gReload.calls++;
    if (!gReload.succeed)
        return false;
    for (Interior* level : gReload.levels) {
        if (!level)
            continue;
        levels.push_back(level);
        std::vector<GBitmap*> row;
        for (U32 j = 0; j < 2; j++)
            row.push_back(solidBitmap(4, 4, gReload.fill));
        maps.push_back(row);
    }
    return true;
}

TEST_F(InteriorLMManagerTest, BaseLightMapsAreReadAgainOnlyWhenGone) {
    Interior* level0 = makeInterior({4, 4});
    Interior* level1 = makeInterior({4, 4});
    registerInterior(*level0);
    registerInterior(*level1);
    int tag = 0;
    U32 inst = 0, inst1 = 0;
    manager->addInstance(level0->mLMHandle, inst, fakeInstance(tag));
    manager->addInstance(level1->mLMHandle, inst1, fakeInstance(tag));
    gReload = ReloadState{};
    gReload.levels[0] = level0;
    gReload.levels[1] = level1;
    InteriorLMManager::smReadLightmaps = fakeReadLightmaps;

    EXPECT_FALSE(manager->loadBaseLightmaps(0, 0)) << "the base itself";
    EXPECT_TRUE(manager->loadBaseLightmaps(0, inst)) << "still in memory";
    EXPECT_EQ(gReload.calls, 0u);

    // Remembered before the bitmaps go, to show later that the reload refilled this object and did
    // not register another.
    TextureObject* object = manager->getHandle(0, 0, 1)->getObject();
    manager->destroyBitmaps();
    ASSERT_EQ(manager->getBitmap(0, 0, 0), nullptr);
    gReload.succeed = false;
    EXPECT_FALSE(manager->loadBaseLightmaps(0, inst));
    gReload.succeed = true;
    EXPECT_TRUE(manager->loadBaseLightmaps(0, inst));
    // One failed read and one successful read; the two calls before destroyBitmaps never reached
    // the reader.
    EXPECT_EQ(gReload.calls, 2u);
    ASSERT_NE(manager->getBitmap(0, 0, 1), nullptr);
    EXPECT_EQ(manager->getHandle(0, 0, 1)->getObject(), object) << "the bitmap goes back into the same texture";
    EXPECT_EQ(manager->getBitmap(0, 0, 1)->getBits(0)[0], 9);
    EXPECT_NE(manager->getBitmap(1, 0, 0), nullptr) << "every detail level is restored";

    // A base slot emptied by destroyTextures gets a newly registered texture.
    manager->destroyTextures();
    EXPECT_TRUE(manager->loadBaseLightmaps(0, inst));
    ASSERT_NE(manager->getHandles(0, 0)[0], nullptr);
    EXPECT_NE(manager->getBitmap(0, inst, 0), nullptr);
}

// Scene lighting asks for instances whose interiors never registered (their textures were
// missing) or whose instance records are gone: a refusal, not a read past the lists.
TEST_F(InteriorLMManagerTest, LoadingBaseLightMapsRefusesHandlesItDoesNotHold) {
    Interior* level = makeInterior({4, 4});
    registerInterior(*level);
    int tag = 0;
    U32 inst = 0;
    manager->addInstance(level->mLMHandle, inst, fakeInstance(tag));
    gReload = ReloadState{};
    gReload.levels[0] = level;
    InteriorLMManager::smReadLightmaps = fakeReadLightmaps;
    // One interior and two instance entries exist, so interior 1 and instance inst + 1 = 2 are the
    // first indices past each list. BadHandle stands for a field that was never filled in.
    const struct {
        U32 interior, instance;
    } cases[] = {{InteriorLMManager::BadHandle, inst}, {1, inst}, {0, InteriorLMManager::BadHandle}, {0, inst + 1}};
    for (const auto& c : cases)
        EXPECT_FALSE(manager->loadBaseLightmaps(c.interior, c.instance)) << c.interior << " " << c.instance;
    EXPECT_EQ(gReload.calls, 0u);
    // The same setup with a valid pair succeeds, so the refusals above come from the handles
    // alone.
    EXPECT_TRUE(manager->loadBaseLightmaps(0, inst));
}

U32 gRelights = 0;
void countRelight() {
    gRelights++;
}

TEST_F(InteriorLMManagerTest, KillAndResurrectEvents) {
    manager.reset(); // the events reach the global manager
    InteriorLMManager::init();
    InteriorLMManager::smRelightAfterResurrect = countRelight;
    gRelights = 0;

    // With no interior registered, resurrect does nothing.
    TextureManager::makeZombie();
    TextureManager::resurrect();
    EXPECT_EQ(gRelights, 0u);

    Interior* interior = makeInterior({4});
    gInteriorLMManager.addInterior(interior->mLMHandle, 1, interior);
    int tag = 0;
    U32 inst = 0;
    gInteriorLMManager.addInstance(0, inst, fakeInstance(tag));
    // Gives the base texture a GL name, so that its return to 0 after makeZombie means something.
    gInteriorLMManager.downloadGLTextures();
    ASSERT_NE(gInteriorLMManager.getHandle(0, 0, 0)->getObject()->glName, 0u);
    EXPECT_EQ(InteriorLMManager::getVertexBuffer(0x8704), InteriorLMManager::getVertexBuffer(0x8704));
    EXPECT_EQ(InteriorLMManager::getVertexBuffer(0x1234), -1);

    TextureManager::makeZombie();
    EXPECT_EQ(gInteriorLMManager.getHandle(0, 0, 0)->getObject()->glName, 0u);
    EXPECT_NE(gInteriorLMManager.getBitmap(0, 0, 0), nullptr) << "a purge keeps the bitmaps";
    // The kill event also resets the cached vertex buffer to -1.
    EXPECT_EQ(InteriorLMManager::smFTVertexBuffer, -1);
    TextureManager::resurrect();
    EXPECT_EQ(gRelights, 1u);

    gInteriorLMManager.processTextureEvent(7); // ignored
    EXPECT_EQ(gRelights, 1u);

    // TearDown empties just the fixture's manager. The global one outlives this test, so it must
    // let go of inst and the interior here, the instance first.
    gInteriorLMManager.removeInstance(0, inst);
    gInteriorLMManager.removeInterior(0);
    InteriorLMManager::destroy();
    EXPECT_EQ(InteriorLMManager::smTextureCallbackKey, InteriorLMManager::BadHandle);
    // TearDown calls through this pointer, so it must not be left null.
    manager = std::make_unique<InteriorLMManager>();
}

} // namespace
