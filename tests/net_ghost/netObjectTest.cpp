/*
 * One table of short scenarios checks how an object's dirty mask, its place on the dirty list and
 * its scope flags act on the ghost records of a server connection. The connection has no peer and
 * no packet is sent, so settleRecord stands in for a creation that was sent and acknowledged.
 * Changes gather on the object first and reach the records when a scenario calls
 * collapseDirtyList, so many scenarios check both before and after it. Every scenario runs in a
 * newly built sim, because the dirty list and the ghost-always set are shared by all objects.
 */
#include "ghostTestSupport.h"

#include "console/console.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

class NetObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ghostTestStartUp();
        Sim::init();
        consoleLines().clear();
        server = new TestConnection;
        // Script finds the connection by this name in the scopeToClient scenarios.
        ASSERT_TRUE(server->registerObject("ServerSide"));
        Sim::gClientGroup->addObject(server);
        // Without ghosting started there would be no records, and the scenarios could not see what
        // an object's changes do to them.
        server->setGhostFrom(true);
        server->startGhostingByHand();
    }
    void TearDown() override { Sim::shutdown(); }

    // With always set, registering the object already puts it in scope and gives it a record.
    // Otherwise it has none until a scenario scopes it.
    TestGhost* makeGhost(bool always = false) {
        TestGhost* object = always ? new TestAlwaysGhost : new TestGhost;
        EXPECT_TRUE(object->registerObject());
        Sim::getRootGroup()->addObject(object);
        return object;
    }
    // Walks the links rather than trusting a counter, so it also shows whether an entry has really
    // been unlinked.
    static int dirtyListLength() {
        int count = 0;
        for (NetObject* walk = NetObject::getDirtyList(); walk; walk = walk->getNextDirty())
            count++;
        return count;
    }

    TestConnection* server = nullptr;
};

} // namespace

TEST_F(NetObjectTest, ObjectCases) {
    struct Case {
        const char* name;
        // Run after the fixture has been rebuilt. The lambdas reach server through the fixture
        // when they run, so they see the new connection and not the one that existed when the
        // table was made.
        std::function<void()> run;
    };
    const Case cases[] = {
        {"mask union keeps one list entry",
         [&] {
             TestGhost* object = makeGhost();
             // An empty mask is no change and must not put the object on the list.
             object->setMaskBits(0);
             EXPECT_FALSE(object->isOnDirtyList());
             EXPECT_EQ(dirtyListLength(), 0);
             object->setMaskBits(0x1);
             object->setMaskBits(0x4);
             TestGhost* other = makeGhost();
             other->setMaskBits(0x2);
             // Three calls with a mask, two objects: the second call on the first object only
             // merges its bits, 0x1 with 0x4 giving 0x5.
             EXPECT_EQ(dirtyListLength(), 2);
             EXPECT_EQ(object->getDirtyMask(), 0x5u);
             NetObject::collapseDirtyList();
             EXPECT_EQ(dirtyListLength(), 0);
             EXPECT_EQ(object->getDirtyMask(), 0u);
         }},
        {"collapse spreads the mask to an idle record",
         [&] {
             TestGhost* object = makeGhost();
             server->objectInScope(object);
             GhostInfo* info = object->getFirstGhostInfo();
             ASSERT_NE(info, nullptr);
             // A newly scoped record already waits to be sent. Settling it empties its mask, so
             // that what the collapse adds can be seen.
             server->settleRecord(info);
             EXPECT_EQ(server->getGhostUpdateCount(), 0u);
             object->setMaskBits(0x6);
             EXPECT_EQ(info->pendingMask, 0u); // not before the collapse
             NetObject::collapseDirtyList();
             EXPECT_EQ(info->pendingMask, 0x6u);
             EXPECT_EQ(server->getGhostUpdateCount(), 1u);
             object->setMaskBits(0x1);
             NetObject::collapseDirtyList();
             // The new bit joins those not yet sent, 0x6 with 0x1 giving 0x7. The record already
             // counted as waiting, so the update count stays at 1.
             EXPECT_EQ(info->pendingMask, 0x7u);
             EXPECT_EQ(server->getGhostUpdateCount(), 1u);
         }},
        {"deleted while dirty is skipped by the collapse",
         [&] {
             // A second dirty object, there to show that the collapse gets past the deleted one
             // and still serves the rest of the list.
             TestGhost* other = makeGhost();
             server->objectInScope(other);
             GhostInfo* otherInfo = other->getFirstGhostInfo();
             server->settleRecord(otherInfo);
             other->setMaskBits(0x1);

             TestGhost* object = new TestAlwaysGhost;
             // Makes the object mark itself dirty and delete itself while it is being added, so
             // registerObject reports failure with the object still on the list.
             object->dirtyAndDeleteInAdd = true;
             EXPECT_FALSE(object->registerObject());
             EXPECT_TRUE(object->isDeleted());
             EXPECT_TRUE(object->isOnDirtyList());
             EXPECT_EQ(object->getFirstGhostInfo(), nullptr); // its removal detached its record
             EXPECT_EQ(dirtyListLength(), 2);
             NetObject::collapseDirtyList();
             EXPECT_EQ(NetObject::getDirtyList(), nullptr);
             EXPECT_FALSE(object->isOnDirtyList());
             EXPECT_EQ(otherInfo->pendingMask, 0x1u);
             // Registration failed and no group took the object, so the scenario frees it. By now
             // the collapse has taken it off the list.
             delete object;
         }},
        {"destroyed while dirty leaves the list",
         [&] {
             TestGhost* object = makeGhost();
             TestGhost* other = makeGhost();
             other->setMaskBits(1);
             object->setMaskBits(1);
             object->deleteObject();
             // Its memory, and with it its place on the list, goes at the end of the pass.
             Sim::releaseDeferred();
             EXPECT_EQ(dirtyListLength(), 1);
             EXPECT_EQ(NetObject::getDirtyList(), other);
             // Walks the list once more after the memory is gone, which would touch freed memory
             // if the object were still linked.
             NetObject::collapseDirtyList();
         }},
        {"clearMaskBits leaves the update partition only when nothing is pending",
         [&] {
             TestGhost* object = makeGhost();
             server->objectInScope(object);
             GhostInfo* info = object->getFirstGhostInfo();
             server->settleRecord(info);
             object->setMaskBits(0x3);
             NetObject::collapseDirtyList();
             // Marked again after the collapse, so 0x3 now stands both on the object and on the
             // record. clearMaskBits has to remove bits in both places.
             object->setMaskBits(0x3);
             object->clearMaskBits(0x1);
             EXPECT_EQ(object->getDirtyMask(), 0x2u);
             // 0x3 without 0x1 leaves 0x2, so the record still has something to send and stays
             // among the updates.
             EXPECT_EQ(info->pendingMask, 0x2u);
             EXPECT_EQ(server->getGhostUpdateCount(), 1u);
             // Takes the last bit, so the object leaves the dirty list and the record leaves the
             // updates without a collapse.
             object->clearMaskBits(0x2);
             EXPECT_FALSE(object->isOnDirtyList());
             EXPECT_EQ(info->pendingMask, 0u);
             EXPECT_EQ(server->getGhostUpdateCount(), 0u);
         }},
        {"setScopeAlways needs a ghostable server object",
         [&] {
             // Registered like the others but not ghostable, so the request has to be ignored
             // without a trace in the set.
             NetObject* plain = new NetObject;
             ASSERT_TRUE(plain->registerObject());
             Sim::getRootGroup()->addObject(plain);
             plain->setScopeAlways();
             EXPECT_FALSE(plain->isScopeAlways());
             EXPECT_FALSE(Sim::gGhostAlwaysSet->isMember(plain));

             TestGhost* ghost = makeGhost();
             // Turns the object into the client's kind, a ghost with index 5. A ghost mirrors a
             // server object and must not be put in scope itself.
             ghost->makeGhostForTest(5);
             ghost->setScopeAlways();
             EXPECT_FALSE(ghost->isScopeAlways());
             EXPECT_FALSE(Sim::gGhostAlwaysSet->isMember(ghost));

             TestGhost* object = makeGhost();
             object->setScopeAlways();
             EXPECT_TRUE(object->isScopeAlways());
             EXPECT_TRUE(Sim::gGhostAlwaysSet->isMember(object));
             // Scoped at once on the ghosting connection.
             ASSERT_NE(object->getFirstGhostInfo(), nullptr);
             EXPECT_EQ(object->getFirstGhostInfo()->connection, server);

             // Undoes all three effects: the flag, the membership in the set and the record taken
             // at once by setScopeAlways.
             object->clearScopeAlways();
             EXPECT_FALSE(object->isScopeAlways());
             EXPECT_FALSE(Sim::gGhostAlwaysSet->isMember(object));
             EXPECT_EQ(object->getFirstGhostInfo(), nullptr);
         }},
        {"a ghost-always object joins the set when added",
         [&] {
             TestGhost* object = makeGhost(true);
             EXPECT_TRUE(Sim::gGhostAlwaysSet->isMember(object));
             GhostInfo* info = object->getFirstGhostInfo();
             ASSERT_NE(info, nullptr);
             EXPECT_TRUE(info->flags & GhostInfo::AlwaysInScope);
             // From here on only the record may be read. It belongs to the connection's table and
             // outlives the object, so info stays usable.
             object->deleteObject();
             EXPECT_EQ(Sim::gGhostAlwaysSet->size(), 0u);
             EXPECT_TRUE(info->flags & GhostInfo::KillPending);
             // The record must forget the object, whose memory goes later, while it still waits to
             // send the deletion.
             EXPECT_EQ(info->object, nullptr);
         }},
        {"getGhostID is -1 on a server object and the index on a ghost",
         [&] {
             TestGhost* object = makeGhost();
             EXPECT_STREQ(Con::evaluatef("return %u.getGhostID();", object->getId()), "-1");
             // The same object is switched from server object to ghost, so only that state can
             // account for the new answer.
             object->makeGhostForTest(77);
             EXPECT_STREQ(Con::evaluatef("return %u.getGhostID();", object->getId()), "77");
         }},
        {"scopeToClient with a name that is no connection logs and changes nothing",
         [&] {
             TestGhost* object = makeGhost();
             consoleLines().clear();
             Con::evaluatef("%u.scopeToClient(NoSuchConnection);", object->getId());
             ASSERT_FALSE(consoleLines().empty());
             EXPECT_EQ(consoleLines().back(), "NetObject::scopeToClient: Couldn't find connection NoSuchConnection");
             // The object's own id names something that exists but is no connection. It has to be
             // refused with the same message as an unknown name.
             Con::evaluatef("%u.scopeToClient(%u);", object->getId(), object->getId());
             EXPECT_EQ(consoleLines().back(),
                       "NetObject::scopeToClient: Couldn't find connection " + std::to_string(object->getId()));
             EXPECT_EQ(object->getFirstGhostInfo(), nullptr);
             Con::evaluatef("%u.clearScopeToClient(NoSuchConnection);", object->getId());
             EXPECT_EQ(consoleLines().back(),
                       "NetObject::clearScopeToClient: Couldn't find connection NoSuchConnection");
         }},
        {"scopeToClient keeps the object in scope until cleared",
         [&] {
             TestGhost* object = makeGhost();
             Con::evaluatef("%u.scopeToClient(ServerSide);", object->getId());
             GhostInfo* info = object->getFirstGhostInfo();
             ASSERT_NE(info, nullptr);
             EXPECT_TRUE(info->flags & GhostInfo::ScopedToClient);
             Con::evaluatef("%u.clearScopeToClient(ServerSide);", object->getId());
             // Only the flag goes at this point. The object is not detached by the call, and the
             // record can still be read.
             EXPECT_FALSE(info->flags & GhostInfo::ScopedToClient);
         }},
        {"default priority grows with skipped passes",
         [&] {
             TestGhost* object = makeGhost();
             CameraScopeQuery query;
             EXPECT_FLOAT_EQ(object->getUpdatePriority(&query, 1, 0), 0.0f);
             // Each skipped pass adds a tenth, so 7 passes give 0.7. The comparison allows for
             // rounding, as a tenth has no exact float value.
             EXPECT_FLOAT_EQ(object->getUpdatePriority(&query, 1, 7), 0.7f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // gtest has already called SetUp once before the first row, so each row first tears down
        // what is there and then builds anew. The last row is cleaned up by gtest's own TearDown.
        TearDown();
        SetUp();
        c.run();
    }
}
