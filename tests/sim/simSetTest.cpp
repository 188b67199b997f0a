// Sets and groups: membership, order, ownership, teardown order, name look-ups, paths and the
// depth-first iterators.
#include "simTestSupport.h"

#include "sim/simSet.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

// Records the order in which objects are taken down.
class Tracked : public SimGroup {
public:
    // Borrowed pointer shared by all Tracked objects. Both hooks below use it without a null
    // check, so a test must point it at a live vector before it unregisters or destroys one.
    static std::vector<std::string>* log;
    // Logs before calling the base, so a group's own line comes ahead of the lines its members
    // write while the base call takes them down.
    void onRemove() override {
        log->push_back("remove " + std::to_string(getId()));
        SimGroup::onRemove();
    }
    // A derived destructor body runs before the base destructor, so the group is logged before the
    // members that go with it. The id is still readable here, even after unregistering.
    ~Tracked() override { log->push_back("destroy " + std::to_string(getId())); }
};
std::vector<std::string>* Tracked::log = nullptr;

// An id of 0 means that registration picks the id. A failed registration is recorded as a test
// failure but the object is still returned, because the ASSERT macros cannot be used in a function
// that returns a value. The caller must delete the object unless a group takes it over.
SimObject* named(const char* name, U32 id = 0) {
    SimObject* object = new SimObject;
    EXPECT_TRUE(id ? object->registerObject(name, id) : object->registerObject(name));
    return object;
}

std::vector<U32> ids(SimSet* set) {
    std::vector<U32> out;
    for (SimObject* o : *set)
        out.push_back(o->getId());
    return out;
}

} // namespace

class SimSetTest : public simtest::SimTest {};

TEST_F(SimSetTest, AddingTwiceKeepsOneEntryAndDeletionStillRemoves) {
    SimSet* set = new SimSet;
    ASSERT_TRUE(set->registerObject());
    SimObject* member = named("Twice");
    set->addObject(member);
    set->addObject(member);
    // pushObject is held to the same rule as addObject: a member already in the set is not entered
    // again, so three calls leave a count of 1.
    set->pushObject(member);
    EXPECT_EQ(set->size(), 1u);
    member->deleteObject();
    EXPECT_EQ(set->size(), 0u);

    // A set destroyed first leaves no watch behind on the object it held twice.
    SimSet* shortLived = new SimSet;
    ASSERT_TRUE(shortLived->registerObject());
    SimObject* survivor = named("Survivor");
    shortLived->addObject(survivor);
    shortLived->addObject(survivor);
    // The set goes first while its member lives on. A watch left on the member would later send
    // its deletion notice to a set that is gone.
    shortLived->deleteObject();
    EXPECT_FALSE(survivor->hasNotify(shortLived, SimObject::Notify::WatchedBy));
    survivor->deleteObject();

    // An unregistered set that is simply destroyed leaves nothing behind either.
    SimObject* other = named("Other");
    {
        // The inner scope ends this set before the object is deleted, so the destructor alone has
        // to undo the membership.
        SimSet local;
        local.addObject(other);
    }
    other->deleteObject();
    set->deleteObject();
}

TEST_F(SimSetTest, DeletedMemberLeavesEverySetAndItsGroup) {
    SimSet* a = new SimSet;
    SimSet* b = new SimSet;
    SimGroup* group = new SimGroup;
    // The casts give the braced list one element type; without them the loop could not deduce it
    // from SimSet and SimGroup pointers.
    for (SimObject* o : {static_cast<SimObject*>(a), static_cast<SimObject*>(b), static_cast<SimObject*>(group)})
        ASSERT_TRUE(o->registerObject());
    SimObject* member = named("Shared");
    a->addObject(member);
    b->addObject(member);
    group->addObject(member);
    // One deletion has to reach three containers. The group must also drop the name from its own
    // dictionary, which the findObject check below covers separately from the list.
    member->deleteObject();
    EXPECT_TRUE(a->empty());
    EXPECT_TRUE(b->empty());
    EXPECT_TRUE(group->empty());
    EXPECT_EQ(group->findObject("Shared"), nullptr);
    a->deleteObject();
    b->deleteObject();
    group->deleteObject();
}

TEST_F(SimSetTest, GroupsOwnAndMoveMembers) {
    SimGroup* a = new SimGroup;
    SimGroup* b = new SimGroup;
    ASSERT_TRUE(a->registerObject("GroupA"));
    ASSERT_TRUE(b->registerObject("GroupB"));
    SimObject* member = named("Mover");
    a->addObject(member);
    // An object has one group at a time, so entering b takes it out of a, both from the list and
    // from the name dictionary.
    b->addObject(member);
    EXPECT_EQ(member->getGroup(), b);
    EXPECT_TRUE(a->empty());
    EXPECT_EQ(a->findObject("Mover"), nullptr);
    EXPECT_EQ(b->findObject("Mover"), member);

    // Emptying the captured console lines first makes the count of 1 below stand for the self-add
    // message alone.
    simtest::clearLines();
    b->addObject(b);
    ASSERT_EQ(simtest::lines().size(), 1u);
    EXPECT_EQ(simtest::lines()[0].text, "SimGroup::addObject - (" + std::to_string(b->getId()) + ") can't add self!");
    EXPECT_EQ(simtest::lines()[0].level, ConsoleLogEntry::Error);
    // Mover is the one member left, so the refused call added nothing.
    EXPECT_EQ(b->size(), 1u);

    // The protected parentGroup field moves the object too, and stores nothing itself.
    member->setDataField(Con::intern("parentGroup"), nullptr, "GroupA");
    EXPECT_EQ(member->getGroup(), a);
    EXPECT_STREQ(member->getDataField(Con::intern("parentGroup"), nullptr), "GroupA");
    // Mover is back in group a by now and is destroyed with it, so it needs no deletion of its
    // own.
    a->deleteObject();
    b->deleteObject();
}

TEST_F(SimSetTest, ReOrder) {
    SimSet* set = new SimSet;
    ASSERT_TRUE(set->registerObject());
    SimObject* x = named("X");
    SimObject* y = named("Y");
    SimObject* z = named("Z");
    SimObject* outsider = named("Outsider");
    set->addObject(x);
    set->addObject(y);
    set->addObject(z);
    // Spells the order as the upper-cased first letters of the names, such as "XYZ". It needs
    // members with a name. The cast to unsigned char matters because toupper is undefined for
    // negative char values.
    auto order = [&] {
        std::string s;
        // Names are interned and keep the letter case the program first saw them in.
        for (SimObject* o : *set)
            s += char(std::toupper(static_cast<unsigned char>(o->getName()[0])));
        return s;
    };
    // Moving a member before itself counts as success and changes nothing.
    EXPECT_TRUE(set->reOrder(y, y));
    EXPECT_EQ(order(), "XYZ");
    // The first argument is placed directly before the second, so XYZ becomes ZXY. With a null
    // second argument, as in the next call, it goes to the end and XYZ returns.
    EXPECT_TRUE(set->reOrder(z, x));
    EXPECT_EQ(order(), "ZXY");
    EXPECT_TRUE(set->reOrder(z, nullptr));
    EXPECT_EQ(order(), "XYZ");
    // Both objects must be members. A stranger in either position makes the call answer false and
    // leaves the order alone.
    EXPECT_FALSE(set->reOrder(x, outsider));
    EXPECT_FALSE(set->reOrder(outsider, x));
    EXPECT_EQ(order(), "XYZ");
    set->bringObjectToFront(z);
    EXPECT_EQ(order(), "ZXY");
    set->pushObjectToBack(z);
    EXPECT_EQ(order(), "XYZ");
    // Popping takes off the last member, Z, and must also end the set's watch on it. Z itself
    // stays alive and is deleted with the others below.
    set->popObject();
    EXPECT_EQ(order(), "XY");
    EXPECT_FALSE(z->hasNotify(set, SimObject::Notify::WatchedBy));
    for (SimObject* o : {x, y, z, outsider})
        o->deleteObject();
    set->deleteObject();
    // Popping an empty set has to be harmless, here on one that was not registered either.
    SimSet empty;
    empty.popObject();
}

TEST_F(SimSetTest, GroupTeardownRunsFromHighestIdDown) {
    std::vector<std::string> log;
    // The vector is a local, so the Tracked objects made here must be destroyed before the test
    // returns. Both halves do so by calling releaseDeferred.
    Tracked::log = &log;
    Tracked* group = new Tracked;
    ASSERT_TRUE(group->registerObject(3000));
    // The ids are added out of order, so neither the add order nor its reverse can pass for the
    // expected 3003, 3002, 3001.
    for (U32 id : {3002u, 3001u, 3003u}) {
        Tracked* member = new Tracked;
        ASSERT_TRUE(member->registerObject(id));
        group->addObject(member);
    }
    // Unregistering a group unregisters its members but keeps them.
    group->unregisterObject();
    EXPECT_EQ(log, (std::vector<std::string>{"remove 3000", "remove 3003", "remove 3002", "remove 3001"}));
    // Unregistering also leaves the list sorted by rising id; the takedown then corresponds to a
    // walk from its back.
    EXPECT_EQ(ids(group), (std::vector<U32>{3001, 3002, 3003}));
    for (SimObject* member : *group)
        EXPECT_FALSE(member->isProperlyAdded());
    log.clear();
    // A plain delete is used because the group is already unregistered. Its members were kept in
    // the list and are destroyed with it.
    delete group;
    Sim::releaseDeferred();
    // The group's own destructor body runs first, then its members go, highest id first.
    EXPECT_EQ(log, (std::vector<std::string>{"destroy 3000", "destroy 3003", "destroy 3002", "destroy 3001"}));

    // Deleting a registered group: members unregistered, then destroyed, highest id first.
    log.clear();
    group = new Tracked;
    ASSERT_TRUE(group->registerObject(4000));
    for (U32 id : {4001u, 4002u}) {
        Tracked* member = new Tracked;
        ASSERT_TRUE(member->registerObject(id));
        group->addObject(member);
    }
    group->deleteObject();
    // At this point there are remove lines but no destroy lines: deleteObject unregisters at once,
    // while the destructors wait for releaseDeferred.
    EXPECT_EQ(log, (std::vector<std::string>{"remove 4000", "remove 4002", "remove 4001"}));
    Sim::releaseDeferred();
    EXPECT_EQ(log, (std::vector<std::string>{"remove 4000", "remove 4002", "remove 4001", "destroy 4000",
                                             "destroy 4002", "destroy 4001"}));
    EXPECT_EQ(Sim::findObject(4001), nullptr);
}

TEST_F(SimSetTest, NameDictionaryGrowsAndKeepsEveryMember) {
    SimGroup* group = new SimGroup;
    ASSERT_TRUE(group->registerObject());
    // Fills the dictionary with 29 names, as many as it has buckets, which does not yet make it
    // grow. The thirtieth name takes the table from 29 to 59.
    for (int i = 0; i < 29; i++)
        group->addObject(named(("Square" + std::to_string(i)).c_str()));
    EXPECT_EQ(group->getNameDictionary().getTableSize(), 29u);
    group->addObject(named("Square29"));
    EXPECT_EQ(group->getNameDictionary().getTableSize(), 59u);
    // Looks the names up in lower case although they were entered as "Square". This shows that the
    // look-up ignores case and that the entries from before the growth were carried over.
    for (int i = 0; i < 30; i++)
        EXPECT_NE(group->findObject(("square" + std::to_string(i)).c_str()), nullptr) << i;

    // Two objects with one name: the one entered last is found.
    SimObject* first = named("Twin");
    SimObject* second = named("Twin");
    EXPECT_EQ(Sim::findObject("Twin"), second);
    // Removal has to take out this very object and not just an entry with its name, or the older
    // twin would be lost or the deleted one found.
    second->deleteObject();
    EXPECT_EQ(Sim::findObject("Twin"), first);
    first->deleteObject();
    group->deleteObject();
}

TEST_F(SimSetTest, PathLookups) {
    SimGroup* board = new SimGroup;
    ASSERT_TRUE(board->registerObject("Board"));
    Sim::getRootGroup()->addObject(board);
    SimSet* pieces = new SimSet;
    ASSERT_TRUE(pieces->registerObject("Pieces"));
    board->addObject(pieces);
    SimObject* king = named("King");
    board->addObject(king);
    // The king is now reachable by two routes, straight under Board and through the plain set
    // Pieces. Only the group owns it; the set merely lists it.
    pieces->addObject(king);
    std::string kingId = king->getIdString();

    // A leading slash is optional for a top-level name. A leading number is read as an id and text
    // right after it is ignored, so the king's id followed by "abc" still finds the king.
    // 4294967295 is the root group's id. A path fails when a step is unknown or, as in
    // "King/Anything", when the object before the slash holds no members.
    const struct {
        std::string text;
        SimObject* expected;
    } rows[] = {
        {"Board", board},
        {"bOaRd", board},
        {"/Board", board},
        {"/board/king", king},
        {"Board/Pieces/KING", king},
        {kingId, king},
        {kingId + "abc", king},
        {std::to_string(board->getId()) + "/King", king},
        {"4294967295", Sim::getRootGroup()},
        {"RootGroup", Sim::getRootGroup()},
        {"/", nullptr},
        {"0", nullptr},
        {"King/Anything", nullptr},
        {"Board/NeverInternedName123", nullptr},
        {"NeverInternedName456", nullptr},
        {"99999/King", nullptr},
        {"", nullptr},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Sim::findObject(row.text.c_str()), row.expected) << row.text;
    EXPECT_EQ(Sim::findObject(static_cast<const char*>(nullptr)), nullptr);

    SimSet* asSet = nullptr;
    EXPECT_TRUE(Sim::findObject("Pieces", asSet));
    EXPECT_EQ(asSet, pieces);
    SimGroup* asGroup = nullptr;
    // Pieces exists but is a plain SimSet, so the typed look-up answers false and hands back null
    // rather than a pointer of the wrong type.
    EXPECT_FALSE(Sim::findObject("Pieces", asGroup));
    EXPECT_EQ(asGroup, nullptr);
    board->deleteObject();
}

TEST_F(SimSetTest, InternalNamesAndIterators) {
    SimGroup* top = new SimGroup;
    SimGroup* inner = new SimGroup;
    SimSet* set = new SimSet;
    SimObject* a = named("");
    SimObject* b = named("");
    SimObject* x = named("");
    for (SimObject* o : {static_cast<SimObject*>(top), static_cast<SimObject*>(inner), static_cast<SimObject*>(set)})
        ASSERT_TRUE(o->registerObject());
    // Builds top with inner, set and x as direct members, a inside inner, and b inside set.
    top->addObject(inner);
    inner->addObject(a);
    top->addObject(set);
    set->addObject(b);
    top->addObject(x);
    b->setInternalName("deep");
    a->setInternalName("nested");
    x->setInternalName("top");
    // Without the second argument just the direct members are searched, which is why "nested" is
    // missed below until the recursive flag is given.
    EXPECT_EQ(top->findObjectByInternalName(Con::intern("top")), x);
    EXPECT_EQ(top->findObjectByInternalName(Con::intern("nested")), nullptr);
    EXPECT_EQ(top->findObjectByInternalName(Con::intern("nested"), true), a);
    // Plain sets are not searched: only member groups are.
    EXPECT_EQ(top->findObjectByInternalName(Con::intern("deep"), true), nullptr);

    std::vector<SimObject*> walk;
    // Each container comes before its contents, top itself is not visited, and a null from the
    // iterator ends the walk.
    for (SimSetIterator it(top); *it; ++it)
        walk.push_back(*it);
    EXPECT_EQ(walk, (std::vector<SimObject*>{inner, a, set, b, x}));
    walk.clear();
    // This iterator lists the plain set as a member but does not descend into it, so b is missing
    // from the walk.
    for (SimGroupIterator it(top); *it; ++it)
        walk.push_back(*it);
    EXPECT_EQ(walk, (std::vector<SimObject*>{inner, a, set, x}));
    // b sits in a plain set and has no group to own it, so deleting top would not take it along.
    b->deleteObject();
    top->deleteObject();
}

TEST_F(SimSetTest, DumpObjectsListsTheTree) {
    SimGroup* board = new SimGroup;
    ASSERT_TRUE(board->registerObject("Board"));
    Sim::gGuiGroup->addObject(board);
    board->addObject(named(""));
    simtest::clearLines();
    // The set passed in is not printed itself. Its members start at the given depth of 1, three
    // spaces, and each level below adds three more.
    Sim::dumpSet(Sim::gGuiGroup, 1);
    EXPECT_EQ(simtest::transcript(), "   SimGroup:Board\n      SimObject:<UNNAMED>\n");
}

namespace {

// The order a set's list keeps, as a plain array: what every operation does to it.
struct ListModel {
    std::vector<SimObject*> list;
    bool contains(SimObject* o) const { return std::find(list.begin(), list.end(), o) != list.end(); }
    // Removing a stranger does nothing. The random run relies on this, since it draws from the
    // whole pool and often picks an object that is not in the list.
    void remove(SimObject* o) {
        auto it = std::find(list.begin(), list.end(), o);
        if (it != list.end())
            list.erase(it);
    }
};

std::vector<SimObject*> members(SimSet* set) {
    std::vector<SimObject*> out;
    for (SimObject* o : *set)
        out.push_back(o);
    return out;
}

} // namespace

// Long random runs of every list operation against a plain array: the order, the count, the i-th
// member, first and last, membership and the walk agree after each step, also with many holes
// left by removals and squeezed out again.
TEST_F(SimSetTest, ListOperationsKeepTheOrderOfAPlainArray) {
    for (bool group : {false, true}) {
        SCOPED_TRACE(group ? "group" : "set");
        std::vector<SimObject*> pool;
        for (int i = 0; i < 300; ++i)
            pool.push_back(named(nullptr));
        SimSet* set = group ? new SimGroup : new SimSet;
        ASSERT_TRUE(set->registerObject());
        ListModel model;
        // A fixed seed repeats the same run each time, so a reported step number can be reached
        // again.
        U32 seed = 12345;
        auto next = [&](U32 n) {
            seed = seed * 1103515245u + 12345u;
            // Drops the low eight bits, which repeat with short periods in this kind of generator.
            // n must not be 0.
            return (seed >> 8) % n;
        };
        for (int step = 0; step < 20000; ++step) {
            SimObject* o = pool[next(U32(pool.size()))];
            // The empty check also keeps next from dividing by zero.
            SimObject* target = model.list.empty() ? nullptr : model.list[next(U32(model.list.size()))];
            switch (next(8)) {
            case 0:
            case 1:
                // Adding a member again must leave it in its place, so the model appends strangers
                // only.
                set->addObject(o);
                if (!model.contains(o))
                    model.list.push_back(o);
                break;
            case 2:
            case 3:
                set->removeObject(o);
                model.remove(o);
                break;
            case 4: // to the end
                if (set->reOrder(o, nullptr) != model.contains(o))
                    FAIL() << "reOrder answered wrongly at step " << step;
                if (model.contains(o)) {
                    model.remove(o);
                    model.list.push_back(o);
                }
                break;
            case 5: // before another member
                // A target equal to o is left out: the model removes o first and would then no
                // longer find the target to insert before.
                if (target && model.contains(o) && o != target) {
                    EXPECT_TRUE(set->reOrder(o, target));
                    model.remove(o);
                    model.list.insert(std::find(model.list.begin(), model.list.end(), target), o);
                }
                break;
            case 6:
                if (model.contains(o)) {
                    set->bringObjectToFront(o);
                    model.remove(o);
                    model.list.insert(model.list.begin(), o);
                } else if (!group) {
                    // This branch is reached only when o is not a member, so the model can append
                    // it without a check.
                    set->pushObject(o);
                    model.list.push_back(o);
                }
                break;
            case 7:
                if (next(50) == 0) {
                    // A run of removals from the front leaves holes that must be squeezed out.
                    while (model.list.size() > 3) {
                        // The set is updated first because the model's front is what names the
                        // object to remove.
                        set->removeObject(model.list.front());
                        model.list.erase(model.list.begin());
                    }
                }
                break;
            }
            ASSERT_EQ(set->size(), model.list.size()) << "step " << step;
            // The full comparison is costly, so it runs on every 97th step and whenever fewer than
            // four members remain, which includes the step right after a long run of removals.
            if (step % 97 == 0 || model.list.size() < 4) {
                ASSERT_EQ(members(set), model.list) << "step " << step;
                for (U32 i = 0; i < model.list.size(); ++i)
                    ASSERT_EQ((*set)[i], model.list[i]) << "step " << step << " index " << i;
                for (SimObject* p : pool)
                    ASSERT_EQ(set->isMember(p), model.contains(p)) << "step " << step;
            }
            if (!model.list.empty()) {
                ASSERT_EQ(set->first(), model.list.front()) << "step " << step;
                ASSERT_EQ(set->last(), model.list.back()) << "step " << step;
            }
        }
        // Teardown sorts by id; deleting members empties the set through their notices.
        for (SimObject* p : pool)
            if (!group || p->getGroup() == set)
                p->deleteObject();
        EXPECT_EQ(set->size(), 0u);
        // Reading isDeleted on an object deleted above relies on its memory staying until deferred
        // objects are released, so no release may come between the loops.
        for (SimObject* p : pool)
            if (group && !p->isDeleted())
                p->deleteObject();
        set->deleteObject();
    }
}

// Bringing members to the front over holes, then the sort by id of unregistering a group, keep
// every member reachable by index and by walk.
TEST_F(SimSetTest, SortAndFrontInsertAfterHoles) {
    SimGroup* group = new SimGroup;
    ASSERT_TRUE(group->registerObject());
    std::vector<SimObject*> made;
    for (int i = 0; i < 100; ++i) {
        made.push_back(named(nullptr));
        group->addObject(made.back());
    }
    std::vector<SimObject*> kept;
    for (int i = 0; i < 100; ++i) {
        // Takes out members 0, 3, 6 up to 99, which is 34 of the 100, and leaves gaps throughout
        // the list. The 66 others are kept in creation order.
        if (i % 3 == 0) {
            group->removeObject(made[i]);
            made[i]->deleteObject();
        } else {
            kept.push_back(made[i]);
        }
    }
    // Each brought to the front in turn: the list ends in the reverse order.
    for (SimObject* o : kept)
        group->bringObjectToFront(o);
    std::vector<SimObject*> reversed(kept.rbegin(), kept.rend());
    EXPECT_EQ(members(group), reversed);
    for (U32 i = 0; i < reversed.size(); ++i)
        EXPECT_EQ((*group)[i], reversed[i]);
    // Unregistering sorts by id. Ids were handed out in creation order, so the reversed list must
    // come back as kept.
    group->unregisterObject();
    EXPECT_EQ(members(group), kept);
    for (U32 i = 0; i < kept.size(); ++i)
        EXPECT_EQ((*group)[i], kept[i]);
    delete group;
}
