// Interfaces that a component object offers to others: each holds its owner through a pointer
// that reads null once the owner is gone.
#pragma once

#include "sim/simObjectPtr.h"
#include "sim/unitTesting.h"

#include <memory>

class ComponentInterface {
public:
    explicit ComponentInterface(SimObject* owner = nullptr) : mOwner(owner) {}
    virtual ~ComponentInterface() = default;
    virtual bool isValid() const { return mOwner.get() != nullptr; }
    SimObject* getOwner() const { return mOwner.get(); }

protected:
    SimObjectPtr<SimObject> mOwner;
};

// A component interface that is itself a unit test of the object it owns.
class UnitTestComponentInterface : public ComponentInterface, public UnitTesting::UnitTest {
public:
    UnitTestComponentInterface(SimObject* owner, ConsoleObject* object) : ComponentInterface(owner), mObject(object) {}
    bool isValid() const override { return ComponentInterface::isValid() && mObject; }
    ConsoleObject* getObject() const { return mObject.get(); }

private:
    std::unique_ptr<ConsoleObject> mObject;
};
