// Objects whose behaviour is written entirely in script: a plain object and a group. Both link
// the script class and superclass namespaces at registration and call the script callbacks
// onAdd and onRemove.
#pragma once

#include "sim/simSet.h"

class ScriptObject : public SimObject {
    typedef SimObject Parent;

public:
    DECLARE_CLASS_RECORD(ScriptObject)
    static void initPersistFields();

    ScriptObject();
    bool onAdd() override;
    void onRemove() override;
};

class ScriptGroup : public SimGroup {
    typedef SimGroup Parent;

public:
    DECLARE_CLASS_RECORD(ScriptGroup)
    static void initPersistFields();

    ScriptGroup();
    bool onAdd() override;
    void onRemove() override;
};
