// Pointers to objects that read null once the object is unregistered or deleted. The object keeps
// the pointer's address in its notification list and clears the pointer as it goes, so the pointer
// never outlives its object. Every field that names another object stores one (the object-pointer
// and datablock-pointer console types write through SimObjectRef), and so does every native member
// that keeps an object it does not own.
#pragma once

#include "sim/sim.h"
#include "sim/simObject.h"

#include <type_traits>

// The untyped pointer, which the console types of object-pointer fields store through. It is as
// large as a plain pointer, and the plain pointer is its first member.
class SimObjectRef {
public:
    SimObjectRef() = default;
    SimObjectRef(const SimObjectRef& other) {
        if (other.mObject)
            setObject(other.mObject);
    }
    SimObjectRef& operator=(const SimObjectRef& other) {
        setObject(other.mObject);
        return *this;
    }
    ~SimObjectRef() {
        if (mObject)
            setObject(nullptr);
    }

    SimObject* getObject() const { return mObject; }
    // Points at the object, or at nothing for null.
    void setObject(SimObject* object) { SimObject::retargetReference(&mObject, object); }

protected:
    SimObject* mObject = nullptr;
};

template <class T> class SimObjectPtr : public SimObjectRef {
public:
    SimObjectPtr(T* object = nullptr) {
        if (object)
            setObject(object);
    }
    SimObjectPtr(const SimObjectPtr& other) = default;
    SimObjectPtr& operator=(const SimObjectPtr& other) = default;
    SimObjectPtr& operator=(T* object) {
        setObject(object);
        return *this;
    }

    T* get() const { return static_cast<T*>(mObject); }
    operator T*() const { return get(); }
    T* operator->() const { return get(); }
};

static_assert(sizeof(SimObjectPtr<SimObject>) == sizeof(SimObject*) && std::is_standard_layout_v<SimObjectRef> &&
                  std::is_standard_layout_v<SimObjectPtr<SimObject>>,
              "an object-pointer field is read as a plain pointer");

namespace Sim {

// Look-ups that store into a safe pointer: null when nothing of that class is found.
template <class T> bool findObject(U32 id, SimObjectPtr<T>& out) {
    out = dynamic_cast<T*>(findObject(id));
    return out.get() != nullptr;
}

template <class T> bool findObject(const char* text, SimObjectPtr<T>& out) {
    out = dynamic_cast<T*>(findObject(text));
    return out.get() != nullptr;
}

} // namespace Sim
