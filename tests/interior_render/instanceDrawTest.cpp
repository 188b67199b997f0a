// A placed building drawn as the scene draws it: its light maps registered with the manager and
// uploaded when first drawn.
#include "renderFixture.h"

#include "GoldenImage.h"
#include "glTestSupport.h"

#include "../scene/sceneStartUp.h"

#include "core/crc.h"
#include "core/stringTable.h"
#include "gfx/gTexManager.h"
#include "interior/interiorInstance.h"
#include "interior/interiorLMManager.h"
#include "scene/sceneGraph.h"

using namespace rendertest;

namespace {

// A client copy of a placed building, as a ghost is made.
class Ghost : public InteriorInstance {
public:
    Ghost(const char* file, U32 crc) {
        mNetFlags |= NetObject::IsGhost;
        mInteriorFileName = StringTable->insert(file);
        mCRC = crc;
    }
};

class InstanceDrawTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        writeBuildingTextures();
        mBuilding = loadBuilding();
        ASSERT_TRUE(bool(mBuilding));
        Stream* stream = ResourceManager->openStream("interiors/building.dif");
        ASSERT_NE(stream, nullptr);
        mCRC = calculateCRCStream(stream);
        ResourceManager->closeStream(stream);
    }
    void TearDown() override {
        for (auto it = mPlaced.rbegin(); it != mPlaced.rend(); ++it)
            if (Sim::findObject((*it)->getId()) == *it)
                (*it)->deleteObject();
        mPlaced.clear();
        mBuilding = Resource<InteriorResource>();
        RenderTest::TearDown();
    }

    Ghost* place(const MatrixF& at = MatrixF(true), const Point3F& scale = Point3F(1, 1, 1)) {
        auto* ghost = new Ghost("interiors/building.dif", mCRC);
        ghost->setScale(scale);
        ghost->setTransform(at);
        if (!ghost->registerObject()) {
            delete ghost;
            return nullptr;
        }
        mPlaced.push_back(ghost);
        return ghost;
    }

    Resource<InteriorResource> mBuilding;
    U32 mCRC = 0;
    std::vector<InteriorInstance*> mPlaced;
};

} // namespace

// Every detail level registers with the manager when the first copy is placed; each copy gets
// one instance handle that serves every level and draws with the base light maps; handles stay
// dense as copies go.
TEST_F(InstanceDrawTest, PlacedCopiesRegisterTheirLightMapsAndKeepDenseHandles) {
    Ghost* first = place();
    ASSERT_NE(first, nullptr) << scenetest::transcript();
    ASSERT_EQ(first->getNumDetailLevels(), 2u);
    for (U32 d = 0; d < 2; ++d) {
        const U32 level = first->getDetailLevel(d)->getLMHandle();
        ASSERT_NE(level, Interior::NoLMHandle) << d;
        EXPECT_EQ(gInteriorLMManager.getNumInstances(level), 2u) << "the base and the copy";
    }
    EXPECT_EQ(first->getLMHandle(), 1u);
    const U32 level0 = first->getDetailLevel(0)->getLMHandle();
    ASSERT_GT(gInteriorLMManager.getNumLightmaps(level0), 0u);
    for (U32 j = 0; j < gInteriorLMManager.getNumLightmaps(level0); ++j) {
        EXPECT_EQ(gInteriorLMManager.getHandles(level0, first->getLMHandle())[j], nullptr);
        EXPECT_EQ(gInteriorLMManager.getHandle(level0, first->getLMHandle(), j),
                  gInteriorLMManager.getHandle(level0, 0, j));
        EXPECT_NE(gInteriorLMManager.getBitmap(level0, first->getLMHandle(), j), nullptr);
    }

    Ghost* second = place(MatrixF(true), Point3F(1, 1, 1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getLMHandle(), 2u);
    first->deleteObject();
    EXPECT_EQ(second->getLMHandle(), 1u) << "the last copy moves into the freed slot";
    for (U32 d = 0; d < 2; ++d)
        EXPECT_EQ(gInteriorLMManager.getNumInstances(second->getDetailLevel(d)->getLMHandle()), 2u);
    second->deleteObject();
    EXPECT_EQ(gInteriorLMManager.getNumInstances(level0), 1u) << "only the base is left";
}
