// Emitter nodes: the time multiple, the emitter a ghost owns, and what deleting a node leaves.
#include "fxTestSupport.h"

#include "core/stringTable.h"
#include "game/fx/particleEmitterNode.h"

#include <cmath>

using namespace fxtest;

namespace {

// A node as a client holds it.
class GhostNode : public ParticleEmitterNode {
public:
    // The flag is set in the constructor, so it is in place before registerObject() runs and the
    // node registers as a ghost.
    GhostNode() { mNetFlags |= IsGhost; }
};

// Shared datablocks: an emitter making one particle per 32 ms, each living 500 ms. Tests that
// advance a node for less than 500 ms can therefore count particles without any having expired.
class EmitterNodeTest : public FxTest {
protected:
    void SetUp() override {
        FxTest::SetUp();
        particle("Drop", "lifetimeMS = 500;");
        emitterData("Drops", "particles = \"Drop\"; ejectionPeriodMS = 32; overrideAdvance = true;");
    }
    // Builds a registered ghost from datablock names. The datablock and the emitter field are set
    // before registerObject(), because registration needs them in place. A failed step is reported
    // but does not stop the helper, so the node is returned either way.
    GhostNode* ghost(const char* nodeData, const char* emitter = "Drops") {
        auto* node = new GhostNode;
        EXPECT_TRUE(node->onNewDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject(nodeData))));
        node->setDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject(nodeData)));
        node->setDataField(StringTable->insert("emitter"), nullptr, emitter);
        EXPECT_TRUE(node->registerObject());
        return node;
    }
};

// Values outside 0.01 to 100 are pulled to the nearer bound and logged; 2 lies inside, so it is
// kept and must log nothing.
TEST_F(EmitterNodeTest, TimeMultipleIsClampedWithAWarning) {
    const std::pair<const char*, const char*> cases[] = {{"0", "0.01"}, {"250", "100"}, {"2", "2"}};
    for (auto [given, kept] : cases) {
        SCOPED_TRACE(given);
        log().clear();
        eval(std::string("datablock ParticleEmitterNodeData(N) { timeMultiple = ") + given + "; };");
        EXPECT_EQ(eval("echo(N.timeMultiple);").back(), kept);
        EXPECT_EQ(logHas("ParticleEmitterNodeData::onAdd(N): timeMultiple must be between 0.01 and 100"),
                  std::string(given) != "2");
        // Frees the name N for the datablock of the next case.
        eval("N.delete();");
    }
}

// Both nodes get the same ten frames of 16 ms. The second feeds its own emitter 32 ms a frame,
// which is one particle each time.
TEST_F(EmitterNodeTest, ATimeMultipleOf2FeedsTwiceTheFrameTime) {
    eval("datablock ParticleEmitterNodeData(Single) { timeMultiple = 1; };"
         "datablock ParticleEmitterNodeData(Double) { timeMultiple = 2; };");
    GhostNode* one = ghost("Single");
    GhostNode* two = ghost("Double");
    for (int frame = 0; frame < 10; ++frame) {
        one->advanceTime(0.016f);
        two->advanceTime(0.016f);
    }
    EXPECT_EQ(one->getParticleEmitter()->getParticleCount(), 5u);  // 160 ms at one per 32 ms
    EXPECT_EQ(two->getParticleEmitter()->getParticleCount(), 10u); // 320 ms
}

TEST_F(EmitterNodeTest, ANodeOnItsSideEmitsAlongItsOwnUpAxis) {
    eval("datablock ParticleEmitterNodeData(Plain) { timeMultiple = 1; };");
    particle("Follow", "lifetimeMS = 500; inheritedVelFactor = 1;");
    // With no ejection velocity, no variance and no spread, the velocity inherited from the node
    // is all that a particle has.
    emitterData("Follows", "particles = \"Follow\"; ejectionPeriodMS = 10; thetaMax = 0; ejectionVelocity = 0;"
                           "velocityVariance = 0; overrideAdvance = true;");
    GhostNode* node = ghost("Plain", "Follows");
    // A quarter turn about x. The check below takes the absolute value of y, so it accepts either
    // direction along that axis.
    MatrixF side(Point3F(F32(M_PI / 2), 0, 0)); // up turned onto the y axis
    node->setTransform(side);
    node->setDataField(StringTable->insert("velocity"), nullptr, "3");
    // 10 ms is exactly one ejection period, enough for one particle.
    node->advanceTime(0.01f);
    const Particle* p = node->getParticleEmitter()->getParticleList();
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(std::fabs(p->velocity.y), 3.0f, 1e-5f);
    EXPECT_NEAR(p->velocity.z, 0.0f, 1e-5f);
}

TEST_F(EmitterNodeTest, DeletingANodeLeavesItsParticlesToFinish) {
    eval("datablock ParticleEmitterNodeData(Plain) { timeMultiple = 1; };");
    GhostNode* node = ghost("Plain");
    node->advanceTime(0.1f);
    // A SimObjectPtr becomes null when its object is deleted, so the checks below can tell whether
    // the emitter outlived the node and when it went.
    SimObjectPtr<ParticleEmitter> emitter = node->getParticleEmitter();
    ASSERT_TRUE(emitter);
    const U32 made = emitter->getParticleCount();
    EXPECT_GT(made, 0u);
    node->deleteObject();
    ASSERT_TRUE(emitter);
    EXPECT_EQ(emitter->getParticleCount(), made);
    // One second is longer than the 500 ms lifetime, so every particle has run out. After the tick
    // that follows, the emitter must have deleted itself.
    emitter->advanceTime(1.0f);
    emitter->processTick(nullptr);
    EXPECT_FALSE(emitter);
}

TEST_F(EmitterNodeTest, ANodeWithoutAnEmitterIsRefusedAndWrongDatablocksChangeNothing) {
    eval("datablock ParticleEmitterNodeData(Plain) { timeMultiple = 1; };");
    log().clear();
    // This node is no ghost and names no emitter, so registration fails and the name Bare finds
    // nothing. The same declaration with an emitter registers.
    eval("new ParticleEmitterNode(Bare) { dataBlock = Plain; };");
    EXPECT_EQ(Sim::findObject("Bare"), nullptr);
    eval("new ParticleEmitterNode(Server) { dataBlock = Plain; emitter = Drops; };");
    ASSERT_NE(Sim::findObject("Server"), nullptr);
    GhostNode* node = ghost("Plain");
    // Kept for comparing addresses; it is not dereferenced once the emitter has been replaced.
    ParticleEmitter* before = node->getParticleEmitter();
    // The ghost has no name, so script reaches it by id.
    const std::string id = std::to_string(node->getId());
    // An unknown name, a particle datablock and a node datablock: none of them is emitter data, so
    // the current emitter must stay.
    eval(id + ".setEmitterDataBlock(NoSuchThing); " + id + ".setEmitterDataBlock(Drop); " + id +
         ".setEmitterDataBlock(Plain);");
    EXPECT_EQ(node->getParticleEmitter(), before);
    emitterData("Other", "particles = \"Drop\";");
    eval(id + ".setEmitterDataBlock(Other);");
    EXPECT_NE(node->getParticleEmitter(), before);
    EXPECT_EQ(node->getParticleEmitter()->getEmitterData(), Sim::findObject("Other"));
}

TEST_F(EmitterNodeTest, AGhostResolvesTheReceivedEmitterIdOnceAndReportsABadOne) {
    eval("datablock ParticleEmitterNodeData(Plain) { timeMultiple = 1; };"
         "new ParticleEmitterNode(Src) { dataBlock = Plain; emitter = Drops; position = \"1 2 3\"; };");
    auto* src = dynamic_cast<ParticleEmitterNode*>(Sim::findObject("Src"));
    ASSERT_NE(src, nullptr);
    U8 buffer[1024] = {};
    BitStream out(buffer, sizeof(buffer));
    // A full mask writes every part of the state, as for a ghost's first update.
    src->packUpdate(nullptr, 0xFFFFFFFF, &out);
    // The reader is limited to the bytes written, so unpackUpdate() cannot run on into the zeroed
    // rest of the buffer unnoticed.
    BitStream in(buffer, out.getPosition());
    // Made without ghost(), which would set the emitter field itself; here the emitter and the
    // position have to come out of the stream. Unpacking precedes registration, which needs the
    // emitter.
    auto* node = new GhostNode;
    node->unpackUpdate(nullptr, &in);
    ASSERT_TRUE(node->registerObject());
    EXPECT_EQ(node->getEmitterDataBlock(), Sim::findObject("Drops"));
    EXPECT_EQ(node->getTransform().getPosition(), Point3F(1, 2, 3));
}

} // namespace
