// The object model as the script system sees it: the interface that the script system owns and
// the simulation implements, installed at start-up.
#pragma once

#include "console/objectModel.h"

// Holds no data of its own: what is kept between calls, such as the field cache, lives beside the
// implementation. One instance therefore serves the whole script system, and null objects are
// accepted only where a method checks for them.
class SimObjectModel : public Con::ObjectModel {
public:
    // On success the caller has the object to register or destroy; on failure nothing is left to
    // clean up.
    SimObject* createObject(const char* className, bool datablock, CreateStatus& status) override;
    void destroyObject(SimObject* object) override;
    void deleteObject(SimObject* object) override;
    void holdObject(SimObject* object) override;
    void releaseObject(SimObject* object) override;
    void releaseMadeSince(U64 made, SimObject* keep, SimObject* alsoKeep) override;
    bool processArguments(SimObject* object, S32 argc, const char** argv) override;
    void assignFieldsFrom(SimObject* object, SimObject* parent) override;
    void assignName(SimObject* object, const char* name) override;
    void setModFields(SimObject* object) override;
    // False covers both a refused load and a registration that failed by itself.
    bool registerObject(SimObject* object) override;
    // The object stores the address of the caller's pointer, so that variable must stay in place
    // until unwatchObject is called with the same address.
    void watchObject(SimObject* object, SimObject** pointer) override;
    void unwatchObject(SimObject* object, SimObject** pointer) override;
    bool isRegistered(SimObject* object) override;
    bool isDeleted(SimObject* object) override;
    bool isDatablock(SimObject* object) override;
    bool preloadDatablock(SimObject* object, char* errorBuffer) override;

    SimObject* findObject(const char* text) override;
    const U32* getLookupGeneration() override;
    SimObject* findObject(U32 id) override;
    SimObject* findDatablock(const char* name) override;

    U32 getId(SimObject* object) override;
    // Can be null, whereas getClassName answers empty text for a null object.
    const char* getName(SimObject* object) override;
    const char* getClassName(SimObject* object) override;
    Namespace* getNamespace(SimObject* object) override;

    bool isGroup(SimObject* object) override;
    bool isSet(SimObject* object) override;
    bool hasGroup(SimObject* object) override;
    SimObject* getRootGroup() override;
    // The object may be deleted by this call when the group cannot take it.
    void addToGroup(SimObject* group, SimObject* object) override;
    void addToSet(SimObject* set, SimObject* object) override;

    const char* getDataField(SimObject* object, StringTableEntry slot, const char* arrayIndex) override;
    void setDataField(SimObject* object, StringTableEntry slot, const char* arrayIndex, const char* value) override;
    F32 getDataFieldNumber(SimObject* object, StringTableEntry slot, const char* arrayIndex) override;
    FieldText getDataFieldText(SimObject* object, StringTableEntry slot, const char* arrayIndex) override;
    // The text must end in a zero as well as carry its length, because some paths pass on the text
    // alone.
    void setDataFieldText(SimObject* object, StringTableEntry slot, const char* arrayIndex,
                          const FieldText& value) override;
    // Null means that there is no object or no dynamic field of that name; class fields have no
    // cell.
    Con::FieldCell* findFieldCell(SimObject* object, StringTableEntry slot) override;
    const U32* getFieldCellGeneration() override;

    S32 findTypeId(const char* typeName) override;
    const char* getTypeData(S32 typeId, void* address, S32 index, EnumTable* table, U32 flag) override;
    void setTypeData(S32 typeId, void* address, S32 index, S32 argc, const char** argv, EnumTable* table,
                     U32 flag) override;

    // Blocks the calling thread until the main thread has run the call. With onObject, argv[1]
    // names the target.
    const char* executeOnMainThread(S32 argc, const char** argv, bool onObject) override;

    U32 getClassFieldCount(AbstractClassRep* record) override;
    // The type may be a marker rather than a value type, so check it before using it as a type id.
    bool getClassField(AbstractClassRep* record, U32 index, ClassField& field) override;
    const char* getTypeClassName(S32 typeId) override;
};

namespace Sim {
// Registers the object model's console types and classes in their fixed order and installs the
// object model into the script system; called once before Con::init.
void installObjectModel();
} // namespace Sim
