// A long, seeded sequence of random operations on objects, sets and groups, checking after every
// step that memberships and dictionaries still agree. Run under the address sanitizer it also
// shows any use of an object after it was freed.
#include "simTestSupport.h"

#include "sim/simEvent.h"
#include "sim/simSet.h"

#include <algorithm>
#include <memory>
#include <random>

namespace {

// Every object of the test that is still allocated; each removes itself when destroyed.
std::vector<SimObject*> gLive;

void forget(SimObject* object) {
    gLive.erase(std::remove(gLive.begin(), gLive.end(), object), gLive.end());
}

class ChurnSet : public SimSet {
public:
    ~ChurnSet() override { forget(this); }
};

class ChurnGroup : public SimGroup {
public:
    ~ChurnGroup() override { forget(this); }
};

// Runs a script-style callback on its target; the target may be gone by then.
class PokeEvent : public SimEvent {
public:
    static int ran;
    void process(SimObject* object) override {
        ran++;
        if (object->isDeleted())
            ADD_FAILURE() << "an event ran on a deleted object";
    }
};
int PokeEvent::ran = 0;

// Deletes another object when told that one it watches went away. It holds its victim through
// a registered reference, so the pointer clears itself when the victim goes first.
class Avenger : public SimObject {
    SimObject* victim = nullptr;

public:
    void setVictim(SimObject* object) {
        if (victim)
            victim->unregisterReference(&victim);
        victim = object;
        if (victim)
            victim->registerReference(&victim);
    }
    void onDeleteNotify(SimObject*) override {
        if (SimObject* v = victim) {
            setVictim(nullptr);
            v->deleteObject();
        }
    }
    ~Avenger() override {
        setVictim(nullptr);
        forget(this);
    }
};

} // namespace

class SimChurnTest : public simtest::SimTest {};

TEST_F(SimChurnTest, RandomOperationsKeepTheModelConsistent) {
    std::mt19937 rng(1);
    std::vector<SimObject*>& live = gLive;
    live.clear();
    auto pick = [&]() -> SimObject* { return live.empty() ? nullptr : live[rng() % live.size()]; };

    for (int step = 0; step < 20000; step++) {
        SimObject* a = pick();
        SimObject* b = pick();
        switch (rng() % 11) {
        case 0: {
            SimObject* made = (rng() % 3 == 0) ? new ChurnGroup
                                               : (rng() % 2 ? static_cast<SimObject*>(new ChurnSet)
                                                            : static_cast<SimObject*>(new Avenger));
            std::string name = "Obj" + std::to_string(rng() % 50);
            ASSERT_TRUE(made->registerObject(name.c_str()));
            live.push_back(made);
            break;
        }
        case 1:
            // Groups refuse to take in a group that holds them.
            if (SimSet* set = dynamic_cast<SimSet*>(a); set && b && b != a)
                set->addObject(b);
            break;
        case 2:
            if (SimSet* set = dynamic_cast<SimSet*>(a); set && b)
                set->removeObject(b);
            break;
        case 3:
            if (a)
                a->deleteObject();
            break;
        case 4:
            if (a && b && a != b)
                a->deleteNotify(b);
            break;
        case 5:
            if (Avenger* avenger = dynamic_cast<Avenger*>(a); avenger && b && b != a)
                avenger->setVictim(b);
            break;
        case 6:
            if (SimSet* set = dynamic_cast<SimSet*>(a); set && b && b != a) {
                set->pushObject(b);
            } else if (set) {
                set->popObject();
            }
            break;
        case 7:
            if (a)
                a->assignName(("Obj" + std::to_string(rng() % 50)).c_str());
            break;
        case 8:
            if (SimSet* set = dynamic_cast<SimSet*>(a); set && b)
                set->reOrder(b, set->empty() ? nullptr : set->first());
            break;
        case 9:
            if (a)
                Sim::postEvent(a, new PokeEvent, Sim::getCurrentTime() + rng() % 20);
            break;
        case 10:
            if (a && a->isProperlyAdded() && rng() % 2) {
                a->unregisterObject();
                if (std::find(live.begin(), live.end(), a) != live.end()) {
                    ASSERT_TRUE(a->registerObject());
                }
            } else {
                Sim::advanceTime(rng() % 10);
            }
            break;
        }

        for (SimObject* object : live) {
            if (object->isProperlyAdded()) {
                ASSERT_EQ(Sim::findObject(object->getId()), object);
            }
            if (SimGroup* group = object->getGroup()) {
                ASSERT_TRUE(group->isMember(object));
                ASSERT_FALSE(dynamic_cast<SimGroup*>(object) && group->isChildOfGroup(static_cast<SimGroup*>(object)));
            }
            if (SimSet* set = dynamic_cast<SimSet*>(object)) {
                for (SimObject* member : *set) {
                    ASSERT_NE(std::find(live.begin(), live.end(), member), live.end());
                }
            }
        }
    }
    EXPECT_GT(PokeEvent::ran, 0);
    // What is left goes with the root group.
    std::vector<SimObject*> left = live;
    for (SimObject* object : left)
        if (!object->getGroup())
            Sim::getRootGroup()->addObject(object);
}
