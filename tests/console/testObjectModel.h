// A small object model for the script tests: objects with ids, names, dynamic fields and class
// namespaces; groups and sets; datablocks. Enough for the interpreter's object statements.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/objectModel.h"

class TestObjectModel : public Con::ObjectModel {
public:
    struct Object {
        U32 id = 0;
        std::string className;
        StringTableEntry name = nullptr;
        bool registered = false;
        bool datablock = false;
        bool isGroup = false;
        bool isSet = false;
        Object* group = nullptr;
        std::vector<Object*> members;
        std::map<std::string, std::string> fields; // key: field name, or name + index
        Namespace* ns = nullptr;
    };

    TestObjectModel();
    ~TestObjectModel() override;

    // Registers the class namespaces and the root group; call after Con::init.
    void start();
    // Deletes every object but the root and datablock groups and restarts the ids.
    void clear();

    SimObject* createObject(const char* className, bool datablock, CreateStatus& status) override;
    void destroyObject(SimObject* object) override;
    void deleteObject(SimObject* object) override;
    // No native frame of the script tests outlives a call on its object: nothing to hold.
    void holdObject(SimObject*) override {}
    void releaseObject(SimObject*) override {}
    bool processArguments(SimObject* object, S32 argc, const char** argv) override;
    void assignFieldsFrom(SimObject* object, SimObject* parent) override;
    void assignName(SimObject* object, const char* name) override;
    void setModFields(SimObject*) override {}
    bool registerObject(SimObject* object) override;
    bool isRegistered(SimObject* object) override;
    bool isDatablock(SimObject* object) override;
    bool preloadDatablock(SimObject* object, char* errorBuffer) override;
    SimObject* findObject(const char* text) override;
    SimObject* findObject(U32 id) override;
    SimObject* findDatablock(const char* name) override;
    U32 getId(SimObject* object) override;
    const char* getName(SimObject* object) override;
    const char* getClassName(SimObject* object) override;
    Namespace* getNamespace(SimObject* object) override;
    bool isGroup(SimObject* object) override;
    bool isSet(SimObject* object) override;
    bool hasGroup(SimObject* object) override;
    SimObject* getRootGroup() override;
    void addToGroup(SimObject* group, SimObject* object) override;
    void addToSet(SimObject* set, SimObject* object) override;
    const char* getDataField(SimObject* object, StringTableEntry slot, const char* arrayIndex) override;
    void setDataField(SimObject* object, StringTableEntry slot, const char* arrayIndex, const char* value) override;
    S32 findTypeId(const char* typeName) override;
    const char* getTypeData(S32 typeId, void* address, S32 index, EnumTable* table, U32 flag) override;
    void setTypeData(S32 typeId, void* address, S32 index, S32 argc, const char** argv, EnumTable* table,
                     U32 flag) override;
    const char* executeOnMainThread(S32, const char**, bool) override { return ""; }

    static Object* cast(SimObject* o) { return reinterpret_cast<Object*>(o); }
    static SimObject* handle(Object* o) { return reinterpret_cast<SimObject*>(o); }

private:
    std::vector<std::unique_ptr<Object>> mObjects;
    Object* mRoot = nullptr;
    Object* mDatablocks = nullptr;
    U32 mNextId = 1000;
    U32 mNextDatablockId = 3;
    void removeFromGroup(Object* obj);
};
