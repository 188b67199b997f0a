// A long, seeded sequence of random operations on objects, sets and groups, checking after every
// step that memberships and dictionaries still agree. Run under the address sanitizer it also
// shows any use of an object after it was freed.
#include "simTestSupport.h"

#include "sim/simSet.h"

#include <algorithm>
#include <memory>
#include <random>

namespace {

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
    ~Avenger() override { setVictim(nullptr); }
};

} // namespace

class SimChurnTest : public simtest::SimTest {};

TEST_F(SimChurnTest, RandomOperationsKeepTheModelConsistent) {
    std::mt19937 rng(1);
    std::vector<SimObject*> live;
    auto pick = [&]() -> SimObject* { return live.empty() ? nullptr : live[rng() % live.size()]; };
    // Objects leave `live` through a reference that deletion clears.
    std::vector<std::unique_ptr<SimObject*>> refs;
    auto track = [&](SimObject* object) {
        live.push_back(object);
        refs.push_back(std::make_unique<SimObject*>(object));
        object->registerReference(refs.back().get());
    };
    auto sweep = [&] {
        std::vector<SimObject*> still;
        for (auto& ref : refs)
            if (*ref)
                still.push_back(*ref);
        live = still;
    };

    for (int step = 0; step < 20000; step++) {
        SimObject* a = pick();
        SimObject* b = pick();
        switch (rng() % 9) {
        case 0: {
            SimObject* made = (rng() % 3 == 0) ? new SimGroup
                                               : (rng() % 2 ? static_cast<SimObject*>(new SimSet)
                                                            : static_cast<SimObject*>(new Avenger));
            std::string name = "Obj" + std::to_string(rng() % 50);
            ASSERT_TRUE(made->registerObject(name.c_str()));
            track(made);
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
        }
        sweep();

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
    // The references die with the test; the objects go with the root group.
    for (auto& ref : refs)
        if (*ref)
            (*ref)->unregisterReference(ref.get());
    for (SimObject* object : live)
        if (!object->getGroup())
            Sim::getRootGroup()->addObject(object);
}
