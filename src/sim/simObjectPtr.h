// A pointer to an object that reads null once the object is unregistered or deleted.
#pragma once

#include "sim/simObject.h"

template <class T> class SimObjectPtr {
public:
    SimObjectPtr(T* object = nullptr) { set(object); }
    SimObjectPtr(const SimObjectPtr& other) { set(other.get()); }
    ~SimObjectPtr() { set(nullptr); }

    SimObjectPtr& operator=(const SimObjectPtr& other) {
        set(other.get());
        return *this;
    }
    SimObjectPtr& operator=(T* object) {
        set(object);
        return *this;
    }

    T* get() const { return static_cast<T*>(mObject); }
    operator T*() const { return get(); }
    T* operator->() const { return get(); }

private:
    void set(T* object) {
        if (object == mObject)
            return;
        if (mObject)
            mObject->unregisterReference(&mObject);
        mObject = object;
        if (mObject)
            mObject->registerReference(&mObject);
    }

    SimObject* mObject = nullptr;
};
