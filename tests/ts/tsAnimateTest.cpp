// Threads and the pose of a shape instance: keyframes, wrapping, triggers, transitions, node
// restrictions, blend threads, object states, IFL frames and ground motion; the node transforms of
// a three-level shape against an Eigen hierarchy.
#include "shapeTestUtil.h"
#include "ts/tsShapeInstance.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <memory>

namespace {

struct AnimTest : ::testing::Test {
    void SetUp() override {
        shapetest::mountFixtures();
        shape = shapetest::load("anim.dts");
        ASSERT_NE(shape, nullptr);
        inst = std::make_unique<TSShapeInstance>(shape, false);
    }
    S32 seq(const char* name) const { return shape->findSequence(name); }
    TSShape* shape = nullptr;
    std::unique_ptr<TSShapeInstance> inst;
};

TSShape::Sequence sequenceOf(S32 keys, bool cyclic) {
    TSShape::Sequence s;
    s.numKeyframes = keys;
    s.flags = cyclic ? U32(TSShape::Sequence::Cyclic) : 0u;
    return s;
}

} // namespace

TEST(TSThreadKeyframes, SelectionTable) {
    struct Case {
        bool cyclic;
        F32 pos;
        S32 k1, k2;
        F32 kpos;
    } cases[] = {
        {true, 0.9f, 3, 0, 0.6f}, {false, 0.9f, 2, 3, 0.7f}, {false, 1.0f, 3, 3, 0.0f},
        {true, 0.0f, 0, 1, 0.0f}, {false, 0.5f, 1, 2, 0.5f},
    };
    for (const Case& c : cases) {
        TSShape::Sequence s = sequenceOf(4, c.cyclic);
        S32 k1, k2;
        F32 kp;
        TSThread::selectKeyframes(c.pos, &s, &k1, &k2, &kp);
        EXPECT_EQ(k1, c.k1) << c.pos;
        EXPECT_EQ(k2, c.k2) << c.pos;
        EXPECT_NEAR(kp, c.kpos, 1e-5f) << c.pos;
    }
}

TEST_F(AnimTest, PositionsWrapOrClampAndCountLoops) {
    TSThread* t = inst->addThread();
    ASSERT_NE(t, nullptr);
    inst->setSequence(t, seq("spin"), 0.8f);
    t->advancePos(0.5f);
    EXPECT_NEAR(t->pos, 0.3f, 1e-5f);
    EXPECT_EQ(t->pathLoop, 1);
    inst->setSequence(t, seq("spin"), 0.2f);
    t->advancePos(-0.5f);
    EXPECT_NEAR(t->pos, 0.7f, 1e-5f);
    EXPECT_EQ(t->pathLoop, -1);
    inst->setSequence(t, seq("spin"), 1.0f);
    EXPECT_FLOAT_EQ(t->pos, 0.9999f);
    inst->setSequence(t, seq("bend"), 0.7f);
    t->advancePos(0.6f);
    EXPECT_FLOAT_EQ(t->pos, 1.0f);
    // Time runs through the sequence's duration: 1 s of a 2 s sequence is half of it.
    inst->setSequence(t, seq("spin"), 0.0f);
    inst->advanceTime(1.0f);
    EXPECT_NEAR(t->pos, 0.5f, 1e-5f);
}

TEST_F(AnimTest, TriggersFireForwardAndBackward) {
    TSThread* t = inst->addThread();
    inst->setSequence(t, seq("spin"), 0.1f);
    struct Step {
        F32 from, delta;
        bool bit0;
    } steps[] = {
        {0.1f, 0.4f, true},   // passes 0.25: on
        {0.5f, 0.4f, false},  // passes 0.75: off
        {0.9f, 0.4f, true},   // wraps to 0.3: only 0.25 fires
        {0.5f, -0.4f, true},  // backward over 0.25: on again
    };
    for (const Step& s : steps) {
        inst->triggerStates = s.bit0 ? 0u : 1u;
        inst->setSequence(t, seq("spin"), s.from);
        t->advancePos(s.delta);
        EXPECT_EQ((inst->triggerStates & 1u) != 0, s.bit0) << s.from << " by " << s.delta;
    }
    // A trigger marked to invert on reverse clears the bit when passed backwards.
    shape->triggers[U32(shape->sequences[U32(seq("spin"))].firstTrigger)].state |= TSShape::Trigger::InvertOnReverse;
    inst->triggerStates = 1;
    inst->setSequence(t, seq("spin"), 0.5f);
    t->advancePos(-0.4f);
    EXPECT_EQ(inst->triggerStates & 1u, 0u);
    EXPECT_FALSE(inst->getTriggerState(1, true));
    inst->setTriggerState(5, true);
    EXPECT_TRUE(inst->getTriggerState(5, true));
    EXPECT_FALSE(inst->getTriggerState(5, true));
}

TEST_F(AnimTest, TransitionRestartsFromThePoseOnScreen) {
    TSThread* a = inst->addThread();
    TSThread* b = inst->addThread();
    inst->setSequence(a, seq("spin"), 0.0f);
    inst->setSequence(b, seq("blink"), 0.0f);
    inst->transitionToSequence(a, seq("bend"), 0.0f, 1.0f, true);
    a->advancePos(0.4f);
    EXPECT_NEAR(a->transitionPos, 0.4f, 1e-5f);
    // A second transition elsewhere restarts the first with its remaining 60 %.
    inst->transitionToSequence(b, seq("walk"), 0.0f, 0.5f, false);
    EXPECT_NEAR(a->transitionDuration, 0.6f, 1e-5f);
    EXPECT_FLOAT_EQ(a->transitionPos, 0.0f);
    EXPECT_EQ(inst->transitionThreads.size(), 2u);
    // A held target does not move while its transition runs; stepping back returns to the old one.
    b->advancePos(0.2f);
    EXPECT_FLOAT_EQ(b->pos, 0.0f);
    b->advancePos(-0.5f);
    EXPECT_FALSE(b->inTransition);
    EXPECT_EQ(inst->getSequence(b), seq("blink"));
    // Finishing the transition forward leaves the thread on its target.
    a->advancePos(1.0f);
    EXPECT_FALSE(a->inTransition);
    EXPECT_EQ(inst->getSequence(a), seq("bend"));
    EXPECT_TRUE(inst->transitionThreads.empty());
}

TEST_F(AnimTest, TransitionBlendsNodesFromTheCapturedPose) {
    TSThread* t = inst->addThread();
    inst->setSequence(t, seq("bend"), 0.0f);
    inst->animate();
    const Point3F before = inst->nodeTransforms[1].getPosition();
    inst->transitionToSequence(t, seq("bend"), 1.0f, 1.0f, false);
    t->advancePos(0.5f);
    inst->animate();
    // Upper node's translation goes from z = 1 to z = 2; halfway through the transition: 1.5.
    EXPECT_NEAR(before.z, 1.0f, 1e-4f);
    EXPECT_NEAR(inst->nodeTransforms[1].getPosition().z, 1.5f, 1e-3f);
}

// Computing the node transforms alone also does a pending re-sort of the threads, so a blend
// thread added first still goes after the others, and clears the re-sort bit (decided).
TEST_F(AnimTest, NodeSubtreesAlsoSortPendingThreads_DecidedDeviation) {
    TSThread* blend = inst->addThread();
    TSThread* plain = inst->addThread();
    inst->setSequence(blend, seq("nudge"), 0.0f);
    inst->setSequence(plain, seq("bend"), 0.0f);
    inst->threads = {blend, plain};
    inst->clearDirty(TSShapeInstance::AllDirty);
    inst->setDirty(TSShapeInstance::ThreadDirty);
    inst->animateNodeSubtrees(true);
    ASSERT_EQ(inst->threads.size(), 2u);
    EXPECT_EQ(inst->threads[0], plain);
    EXPECT_EQ(inst->threads[1], blend);
    for (U32 flags : inst->dirtyFlags)
        EXPECT_EQ(flags & TSShapeInstance::ThreadDirty, 0u);
}

TEST_F(AnimTest, NodeStateFlagsAreNormalisedAndMaskChannels) {
    inst->setNodeAnimationState(1, 0x21);
    EXPECT_EQ(inst->getNodeAnimationState(1), 0x30u);
    inst->clearDirty(TSShapeInstance::AllDirty);
    inst->setNodeAnimationState(1, 0x30);
    EXPECT_EQ(inst->dirtyFlags[0], 0u);
    inst->setNodeAnimationState(1, 0x41);
    EXPECT_EQ(inst->getNodeAnimationState(1), 0x50u);
    inst->setNodeAnimationState(1, 0);
    EXPECT_EQ(inst->getNodeAnimationState(1), 0u);

    // A rotation-masked node shows its default rotation; x of a position-masked node stays.
    TSThread* t = inst->addThread();
    inst->setSequence(t, seq("bend"), 1.0f);
    inst->setNodeAnimationState(1, TSShapeInstance::MaskNodePosZ);
    inst->animate();
    EXPECT_NEAR(inst->nodeTransforms[1].getPosition().z, 1.0f, 1e-5f);
    inst->setNodeAnimationState(1, 0);
    inst->animate();
    EXPECT_NEAR(inst->nodeTransforms[1].getPosition().z, 2.0f, 1e-5f);
    // A hand-controlled node keeps the local matrix its owner stored (times its parent).
    inst->setNodeAnimationState(2, TSShapeInstance::MaskNodeHandsOff);
    MatrixF local(true);
    local.setPosition(Point3F(7, 0, 0));
    inst->nodeTransforms[2] = local;
    inst->animate();
    Point3F expect;
    inst->nodeTransforms[1].mulP(Point3F(7, 0, 0), &expect);
    EXPECT_LT((inst->nodeTransforms[2].getPosition() - expect).len(), 1e-4f);
}

TEST_F(AnimTest, BlendThreadsAddOnTopAndCanBeDisabled) {
    TSThread* base = inst->addThread();
    TSThread* blend = inst->addThread();
    inst->setSequence(base, seq("bend"), 0.0f);
    inst->setSequence(blend, seq("nudge"), 0.0f);
    inst->animate();
    // Blend threads sort after the others.
    EXPECT_EQ(inst->threads.back(), blend);
    const MatrixF with = inst->nodeTransforms[2];
    blend->blendDisabled = true;
    inst->setDirty(TSShapeInstance::AllDirty);
    inst->animate();
    const MatrixF without = inst->nodeTransforms[2];
    // Without the blend: lower node at upper's (0, 0, 1) plus its rotated default offset.
    MatrixF delta(true);
    QuatF q(0, 0.3826834f, 0, 0.9238795f);
    TSTransform::setMatrix(q, Point3F(0.5f, 0, 0), &delta);
    MatrixF expect = without * delta;
    for (U32 i = 0; i < 12; ++i)
        EXPECT_NEAR(with[i], expect[i], 0.01f) << i;
    EXPECT_GT((with.getPosition() - without.getPosition()).len(), 0.4f);
}

TEST_F(AnimTest, VisibilityJumpsAtHalfBetweenOnAndOff) {
    TSThread* t = inst->addThread();
    const S32 blink = seq("blink");
    struct Case {
        F32 second, pos, vis;
    } cases[] = {{0.0f, 0.49f, 1.0f}, {0.0f, 0.5f, 0.0f}, {0.5f, 0.25f, 0.875f}, {0.5f, 0.5f, 0.75f}};
    const TSShape::Sequence& s = shape->sequences[U32(blink)];
    for (const Case& c : cases) {
        shape->objectStates[U32(s.baseObjectState + 1)].visibility = c.second;
        inst->setSequence(t, blink, c.pos);
        inst->animate();
        EXPECT_NEAR(inst->meshObjects[1].visibility, c.vis, 1e-4f) << c.second << " at " << c.pos;
    }
}

TEST_F(AnimTest, GroundMotionComposesWholeCycles) {
    TSThread* t = inst->addThread();
    inst->setSequence(t, seq("walk"), 0.5f);
    // Ground runs from the identity through (0, 1, 0) at 0.5 to (0, 2, 0) at 1.
    t->advancePos(2.25f);
    EXPECT_EQ(t->pathLoop, 2);
    inst->animateGround();
    // From 0.5 to the end (1 unit), one whole cycle (2), then up to 0.75 (1.5): 4.5 units forward.
    EXPECT_NEAR(inst->getGroundTransform().getPosition().y, 4.5f, 1e-3f);
    inst->animateGround();
    EXPECT_NEAR(inst->getGroundTransform().getPosition().y, 0.0f, 1e-5f);
    MatrixF m;
    inst->deltaGround(t, 0.0f, 0.5f, &m);
    EXPECT_NEAR(m.getPosition().y, 1.0f, 1e-3f);
    inst->transitionToSequence(t, seq("walk"), 0.0f, 1.0f, true);
    inst->deltaGround(t, 0.0f, 0.5f, &m);
    EXPECT_TRUE(m.isIdentity());
    MatrixF acc(true);
    inst->addPath(t, 0.0f, 1.0f, &acc);
    EXPECT_NEAR(acc.getPosition().y, 2.0f, 1e-3f);
}

TEST_F(AnimTest, ZeroDurationHoldsAndKeylessSequencesAreRefused_Deviation) {
    TSThread* t = inst->addThread();
    inst->setSequence(t, seq("spin"), 0.25f);
    shape->sequences[U32(seq("spin"))].duration = 0.0f;
    inst->advanceTime(1.0f);
    EXPECT_FLOAT_EQ(t->pos, 0.25f);
    shape->sequences[U32(seq("bend"))].numKeyframes = 0;
    inst->setSequence(t, seq("bend"), 0.5f);
    EXPECT_EQ(inst->getSequence(t), seq("spin"));
    EXPECT_TRUE(shapetest::logHas("no keyframes"));
}

TEST_F(AnimTest, ThreadsLeaveNothingBehindWhenDestroyedInTransition) {
    TSThread* t = inst->addThread();
    inst->transitionToSequence(t, seq("bend"), 0.0f, 1.0f, true);
    inst->destroyThread(t);
    EXPECT_TRUE(inst->threads.empty());
    EXPECT_TRUE(inst->transitionThreads.empty());
    TSThread* u = inst->addThread();
    inst->transitionToSequence(u, seq("bend"), 0.0f, 1.0f, true);
    inst.reset(); // the destructor destroys threads in transition too
}

// Node transforms of the three-level chain at a position between keyframes, composed in Eigen from
// the stored keys and defaults.
TEST_F(AnimTest, NodeTransformsAgreeWithEigenHierarchy) {
    TSThread* t = inst->addThread();
    const S32 spin = seq("spin");
    inst->setSequence(t, spin, 0.125f); // between keyframes 0 and 1, keyPos 0.5
    inst->animate();
    const TSShape::Sequence& s = shape->sequences[U32(spin)];
    auto eq = [](const QuatF& q) { return Eigen::Quaternionf(q.w, q.x, q.y, q.z).normalized(); };
    QuatF k0, k1, d0, d2;
    shape->nodeRotations[U32(s.baseRotation + 0)].getQuatF(&k0);
    shape->nodeRotations[U32(s.baseRotation + 1)].getQuatF(&k1);
    shape->defaultRotations[0].getQuatF(&d0);
    shape->defaultRotations[2].getQuatF(&d2);
    const Point3F t1 = shape->defaultTranslations[1];
    const Point3F tk0 = shape->nodeTranslations[U32(s.baseTranslation + 0)];
    const Point3F tk1 = shape->nodeTranslations[U32(s.baseTranslation + 1)];
    auto local = [](const Eigen::Quaternionf& q, const Eigen::Vector3f& p) {
        Eigen::Affine3f a = Eigen::Affine3f::Identity();
        a.translate(p);
        // The engine's matrices rotate by the conjugate of Eigen's convention.
        a.rotate(q.conjugate());
        return a;
    };
    const Eigen::Affine3f n0 = local(eq(d0), Eigen::Vector3f(0, 0, 0));
    const Eigen::Affine3f n1 = n0 * local(eq(k0).slerp(0.5f, eq(k1)), Eigen::Vector3f(t1.x, t1.y, t1.z));
    const Eigen::Vector3f mid = (Eigen::Vector3f(tk0.x, tk0.y, tk0.z) + Eigen::Vector3f(tk1.x, tk1.y, tk1.z)) * 0.5f;
    const Eigen::Affine3f n2 = n1 * local(eq(d2), mid);
    const Eigen::Affine3f expect[3] = {n0, n1, n2};
    for (U32 n = 0; n < 3; ++n)
        for (U32 r = 0; r < 3; ++r)
            for (U32 c = 0; c < 4; ++c)
                EXPECT_NEAR(inst->nodeTransforms[n][MatrixF::idx(c, r)], expect[n].matrix()(r, c), 2e-3f)
                    << "node " << n << " row " << r << " col " << c;
}

TEST(TSAnimateIfl, FramesWrapOverTheListTime) {
    shapetest::mountFixtures();
    TSShape* shape = shapetest::load("sample-v25.dts");
    ASSERT_NE(shape, nullptr);
    ASSERT_FALSE(shape->iflMaterials.empty());
    TSShapeInstance inst(shape, true);
    TSThread* t = inst.addThread();
    ASSERT_NE(t, nullptr);
    TSShape::Sequence& s = shape->sequences[0];
    s.iflSet.set(0);
    const TSShape::IflMaterial& ifl = shape->iflMaterials[0];
    shape->iflFrameEndTimes.resize(U32(ifl.firstFrame + 3));
    const_cast<TSShape::IflMaterial&>(ifl).frameCount = 3;
    shape->iflFrameEndTimes[U32(ifl.firstFrame)] = 0.5f;
    shape->iflFrameEndTimes[U32(ifl.firstFrame + 1)] = 1.0f;
    shape->iflFrameEndTimes[U32(ifl.firstFrame + 2)] = 2.0f;
    s.exportStartTime = 0.0f;
    struct Case {
        F32 time;
        S32 frame;
    } cases[] = {{5.0f, 1}, {0.5f, 0}, {1.5f, 2}};
    for (const Case& c : cases) {
        s.duration = 10.0f;
        t->pos = c.time / 10.0f;
        inst.animateIfls();
        EXPECT_EQ(inst.iflMaterialInstances[0].frame, c.frame) << c.time;
    }
}

TEST(TSSkins, SkinPathsReplaceTheBaseRoot) {
    char buf[256];
    struct Case {
        const char* path;
        const char* name;
        const char* root;
        const char* out;
        bool replaced;
    } cases[] = {
        {"shapes/pawn", "base.body", "red", "shapes/pawn/red.body", true},
        {"shapes/pawn", "trim.base.png", "red", "shapes/pawn/trim.red.png", true},
        {"shapes/pawn", "detail", "red", "shapes/pawn/detail", false},
        {nullptr, "base.hull", "blue", "blue.hull", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TSShapeInstance::makeSkinPath(buf, sizeof buf, c.path, c.name, "base", c.root), c.replaced);
        EXPECT_STREQ(buf, c.out);
    }
}

namespace {
U32 onlyRedHull(const char* name, U32, bool) {
    const std::string n(name);
    return n == "red.hull" ? 7u : n == "base.hull" ? 5u : n == "detail" ? 9u : 0u;
}
} // namespace

TEST(TSSkins, ReSkinLoadsSkinnedTexturesOrFallsBack) {
    shapetest::mountFixtures();
    TSShape* shape = shapetest::load("anim.dts");
    ASSERT_NE(shape, nullptr);
    TSShapeInstance inst(shape, false);
    TSMaterialList ml;
    ml.push_back("base.hull", 3);
    ml.push_back("detail", 3);
    ml.push_back("base.sail", 3);
    inst.setMaterialList(&ml);
    TSMaterialList::smTextureHooks.load = onlyRedHull;
    inst.reSkin("red");
    EXPECT_TRUE(inst.ownMaterialList());
    EXPECT_FALSE(inst.materialListIsShapes);
    EXPECT_EQ(inst.getMaterialList()->getTexture(0), 7u);  // red.hull
    EXPECT_EQ(inst.getMaterialList()->getTexture(1), 9u);  // reloaded as it was
    EXPECT_EQ(inst.getMaterialList()->getTexture(2), 0u);  // neither red.sail nor base.sail exists
    // A name from the network that is not a plain name leaves the skin.
    inst.reSkin("../../etc");
    EXPECT_EQ(inst.getMaterialList()->getTexture(0), 7u);
    EXPECT_TRUE(shapetest::logHas("refused skin name"));
    TSMaterialList::smTextureHooks.load = nullptr;
}
