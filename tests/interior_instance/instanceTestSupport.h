// Shared set-up of the placed-interior tests: the interior classes and a disc folder holding the
// generated fixtures, both scene graphs, server objects and ghosts whose updates travel through a
// bit stream by hand, and interiors built in code placed through the resource manager.
#pragma once

#include "../interior/interiorTestSupport.h"
#include "../interior_queries/roomFixture.h"
#include "core/bitStream.h"
#include "game/mission/trigger.h"
#include "gfx/materialList.h"
#include "interior/interiorInstance.h"
#include "interior/interiorSubObject.h"

#include <memory>
#include <string>
#include <vector>

// A trigger that notes every field the object model sets on it by name.
class NotedTrigger : public Trigger {
    typedef Trigger Parent;

public:
    DECLARE_CLASS_RECORD(NotedTrigger)
    void onStaticModified(const char* slotName) override {
        noted.push_back(slotName ? slotName : "");
        Parent::onStaticModified(slotName);
    }
    std::vector<std::string> noted;
};

namespace instancetest {

// An instance made a ghost (a client object) or left a server object, with its dirty bits.
class TestInstance : public InteriorInstance {
public:
    explicit TestInstance(bool ghost = false) {
        if (ghost)
            mNetFlags |= NetObject::IsGhost;
    }
    U32 dirty() const { return mDirtyMask; }
    void clearDirty() { clearMaskBits(0xFFFFFFFF); }
    void setFile(const char* name) { mInteriorFileName = StringTable->insert(name); }
    void setCRC(U32 crc) { mCRC = crc; }
    std::vector<MaterialList*>& materialMaps() { return mMaterialMaps; }
};

class InstanceTest : public interiortest::InteriorTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A registered instance of the file, placed at the transform and scale; null when the add
    // failed (the object is then deleted).
    TestInstance* place(const char* file, bool ghost = false, const MatrixF& at = MatrixF(true),
                        const Point3F& scale = Point3F(1, 1, 1));
    // The update for `mask` written by `from` and read into `to`; the bits written.
    U32 send(InteriorInstance* from, InteriorInstance* to, U32 mask);
    // Registers an interior built in code under `name` in the resource manager.
    void addBuilt(const char* name, roomfixture::Built built);
    // The CRC of a file of the disc folder as the instance computes it.
    U32 fileCRC(const char* name) const;
    void runScript(const std::string& script);

    std::string mRoot;
    std::vector<SimObject*> mOwned;
    bool (*mSavedPrep)(Interior*, const char*) = nullptr;
    U8 mBuffer[16384];
};

} // namespace instancetest
