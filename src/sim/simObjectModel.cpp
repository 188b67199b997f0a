/*
 * Carries out the script system's object calls on the simulation. Most methods forward to
 * SimObject, Sim or ConsoleBaseType, narrowing the object with dynamic_cast where a datablock,
 * group or set is needed. Steps that can run out of memory, such as registering an object or
 * adding it to a group, run inside Con::loadOrRefuse and fail by result or by deleting the object.
 * Whole-field access by name shares one small cache of dynamic fields, which readers fill and
 * writers use to store in place. Sim::installObjectModel registers types and classes, then hands
 * the single instance to the script system.
 */
#include "sim/simObjectModel.h"

#include "console/loadBoundary.h"
#include "core/bitStream.h"

#include "sim/consoleTypes.h"
#include "sim/objectLabel.h"
#include "sim/sim.h"
#include "sim/simDataBlock.h"
#include "sim/simEvent.h"
#include "sim/simSet.h"

#include <cstdint>
#include <string>

// Every path sets status, and a null return goes with one of the failure values. The object comes
// back unregistered; registerObject is a separate step.
SimObject* SimObjectModel::createObject(const char* className, bool datablock, CreateStatus& status) {
    ConsoleObject* created = AbstractClassRep::create(className);
    if (!created) {
        status = NoSuchClass;
        return nullptr;
    }
    // The class registry also makes console objects that are not SimObjects. Such an instance is
    // deleted here, since no caller would ever receive it.
    SimObject* object = dynamic_cast<SimObject*>(created);
    if (!object) {
        delete created;
        status = NotSimObject;
        return nullptr;
    }
    if (datablock) {
        // A datablock needs its id before it is handed out. A class that is no datablock and a
        // failed assignId both answer NotDatablock, so the status does not tell them apart.
        SimDataBlock* block = dynamic_cast<SimDataBlock*>(object);
        if (!block || !block->assignId()) {
            delete object;
            status = NotDatablock;
            return nullptr;
        }
    }
    status = Created;
    return object;
}

void SimObjectModel::destroyObject(SimObject* object) {
    if (object)
        object->releaseWhenUnheld();
}

void SimObjectModel::deleteObject(SimObject* object) {
    if (object)
        object->deleteObject();
}

// The object must not be null here or in releaseObject, unlike in destroyObject and deleteObject,
// which ignore null.
void SimObjectModel::holdObject(SimObject* object) {
    object->takeHold();
}

void SimObjectModel::releaseObject(SimObject* object) {
    object->releaseHold();
}

void SimObjectModel::releaseMadeSince(U64 made, SimObject* keep, SimObject* alsoKeep) {
    SimObject::releaseDeletedSince(made, keep, alsoKeep);
}

bool SimObjectModel::processArguments(SimObject* object, S32 argc, const char** argv) {
    return object->processArguments(argc, argv);
}

// The parent copies itself over first and the object then takes the parent's fields, so the second
// step has the last word wherever both write the same member.
void SimObjectModel::assignFieldsFrom(SimObject* object, SimObject* parent) {
    if (!object || !parent)
        return;
    parent->copyTo(object);
    object->assignFieldsFrom(parent);
}

void SimObjectModel::assignName(SimObject* object, const char* name) {
    object->assignName(name);
}

void SimObjectModel::setModFields(SimObject* object) {
    object->setModStaticFields(true);
    object->setModDynamicFields(true);
}

// A script's `new` (and so every object of a mission file) registers inside a load scope: what
// the object's fields size in onAdd is refused by name, the object is taken out again, and the
// declaration fails as for any refused registration.
bool SimObjectModel::registerObject(SimObject* object) {
    // The label is built before the load scope opens, so making it is not part of what the scope
    // can refuse.
    const std::string label = objectLabel(object);
    bool added = false;
    // Two answers are kept apart: loadOrRefuse tells whether the load was let through, and `added`
    // what registerObject itself returned. Both must be true for success.
    if (!Con::loadOrRefuse(label.c_str(), [&] { added = object->registerObject(); }))
        return false;
    return added;
}

void SimObjectModel::watchObject(SimObject* object, SimObject** pointer) {
    object->registerReference(pointer);
}

void SimObjectModel::unwatchObject(SimObject* object, SimObject** pointer) {
    object->unregisterReference(pointer);
}

bool SimObjectModel::isRegistered(SimObject* object) {
    return object && object->isProperlyAdded();
}

// Null answers false, as it does in isRegistered, so false here does not prove that there is a
// live object.
bool SimObjectModel::isDeleted(SimObject* object) {
    return object && object->isDeleted();
}

bool SimObjectModel::isDatablock(SimObject* object) {
    return dynamic_cast<SimDataBlock*>(object) != nullptr;
}

bool SimObjectModel::preloadDatablock(SimObject* object, char* errorBuffer) {
    // Anything but a datablock, null included, answers false and leaves errorBuffer untouched.
    SimDataBlock* block = dynamic_cast<SimDataBlock*>(object);
    return block ? block->preloadInScope(true, errorBuffer) : false;
}

SimObject* SimObjectModel::findObject(const char* text) {
    return Sim::findObject(text);
}

const U32* SimObjectModel::getLookupGeneration() {
    // Gives the counter's address rather than its value, so a caller can keep the pointer and
    // compare the number again without another call.
    return &Sim::gLookupGeneration;
}

SimObject* SimObjectModel::findObject(U32 id) {
    return Sim::findObject(id);
}

SimObject* SimObjectModel::findDatablock(const char* name) {
    SimDataBlockGroup* group = Sim::getDataBlockGroup();
    if (!group || !name)
        return nullptr;
    // Only the datablock group is searched. The cast turns a member of another class into null,
    // just like a name that is not found.
    SimObject* found = group->findObject(name);
    return dynamic_cast<SimDataBlock*>(found);
}

U32 SimObjectModel::getId(SimObject* object) {
    return object ? object->getId() : 0;
}

const char* SimObjectModel::getName(SimObject* object) {
    return object ? object->getName() : nullptr;
}

const char* SimObjectModel::getClassName(SimObject* object) {
    return object ? object->getClassName() : "";
}

Namespace* SimObjectModel::getNamespace(SimObject* object) {
    return object ? object->getNamespace() : nullptr;
}

bool SimObjectModel::isGroup(SimObject* object) {
    return dynamic_cast<SimGroup*>(object) != nullptr;
}

bool SimObjectModel::isSet(SimObject* object) {
    return dynamic_cast<SimSet*>(object) != nullptr;
}

bool SimObjectModel::hasGroup(SimObject* object) {
    return object && object->getGroup() != nullptr;
}

SimObject* SimObjectModel::getRootGroup() {
    return Sim::getRootGroup();
}

// A group or set that memory cannot grow refuses the new object, which is then deleted: the
// declaration fails as if its registration had.
void SimObjectModel::addToGroup(SimObject* group, SimObject* object) {
    // If the target is not a SimGroup, null included, nothing happens: the object is neither added
    // nor deleted.
    if (SimGroup* g = dynamic_cast<SimGroup*>(group)) {
        const std::string label = objectLabel(object);
        if (!Con::loadOrRefuse(label.c_str(), [&] { g->addObject(object); }))
            object->deleteObject();
    }
}

void SimObjectModel::addToSet(SimObject* set, SimObject* object) {
    if (SimSet* s = dynamic_cast<SimSet*>(set)) {
        const std::string label = objectLabel(object);
        // No result reports a refusal. A caller that goes on using the object must be ready for it
        // to have been deleted here, as in addToGroup.
        if (!Con::loadOrRefuse(label.c_str(), [&] { s->addObject(object); }))
            object->deleteObject();
    }
}

namespace {

// Dynamic fields that scripts reached lately by whole-field name, so that the same fields read
// and written over and over skip the class's field table and the dictionary's buckets. An entry
// holds while no dictionary entry anywhere has been freed since (which covers the field removed
// and the object destroyed) and the object's field-access flags are the ones it was found under.
// Main thread only, like the script system.
struct DynamicFieldCache {
    enum { Size = 16, AccessFlags = SimObject::ModStaticFields | SimObject::ModDynamicFields };
    struct Line {
        // Only compared, never followed, so it may hold the address of an object that is gone. It
        // is null in an unused line, which therefore matches no real object.
        SimObject* object = nullptr;
        StringTableEntry slot = nullptr;
        SimFieldDictionary::Entry* entry = nullptr;
        U32 generation = 0;
        U32 flags = 0;
    };
    Line lines[Size];

    static Line& lineOf(Line* lines, SimObject* object, StringTableEntry slot) {
        auto key = (reinterpret_cast<std::uintptr_t>(object) >> 4) ^ (reinterpret_cast<std::uintptr_t>(slot) >> 3);
        return lines[(key ^ (key >> 4)) & (Size - 1)];
    }
    // The object must not be null. The generation is checked before the entry is handed out,
    // because the entry may have been freed since; the flags are checked because they can change
    // what the same name reaches.
    SimFieldDictionary::Entry* find(SimObject* object, StringTableEntry slot) {
        Line& line = lineOf(lines, object, slot);
        if (line.object == object && line.slot == slot && line.generation == SimFieldDictionary::getGeneration() &&
            line.flags == (object->getFlags() & AccessFlags))
            return line.entry;
        return nullptr;
    }
    // Overwrites whatever the line held; pairs that share a line push each other out at the cost
    // of a new look-up. The generation is read now, so the entry must have been found just before,
    // with nothing freed in between.
    void remember(SimObject* object, StringTableEntry slot, SimFieldDictionary::Entry* entry) {
        Line& line = lineOf(lines, object, slot);
        line = {object, slot, entry, SimFieldDictionary::getGeneration(), object->getFlags() & AccessFlags};
    }
};

DynamicFieldCache gDynamicFields;

} // namespace

const char* SimObjectModel::getDataField(SimObject* object, StringTableEntry slot, const char* arrayIndex) {
    if (!object)
        return "";
    // A null and an empty index both mean the whole field. A real index bypasses the cache, whose
    // key has no room for one.
    if (arrayIndex && *arrayIndex)
        return object->getDataField(slot, arrayIndex);
    if (SimFieldDictionary::Entry* entry = gDynamicFields.find(object, slot))
        return entry->value;
    SimFieldDictionary::Entry* reached = nullptr;
    const char* value = object->getDataField(slot, nullptr, &reached);
    // `reached` is filled only when the value came from a dictionary entry. Other fields leave it
    // null and are looked up afresh each time.
    if (reached)
        gDynamicFields.remember(object, slot, reached);
    return value;
}

Con::ObjectModel::FieldText SimObjectModel::getDataFieldText(SimObject* object, StringTableEntry slot,
                                                             const char* arrayIndex) {
    if (object && !(arrayIndex && *arrayIndex)) {
        SimFieldDictionary::Entry* entry = gDynamicFields.find(object, slot);
        if (!entry) {
            const char* value = object->getDataField(slot, nullptr, &entry);
            if (!entry) {
                // The field is not a dynamic one, so its length has to be measured, and strlen
                // needs a string even when there is no value. No number is claimed: "12" goes out
                // with length 2 and false.
                value = value ? value : "";
                return {value, U32(std::strlen(value)), false, 0};
            }
            gDynamicFields.remember(object, slot, entry);
        }
        // The entry already knows its length and whether its text is a whole number, so nothing is
        // measured or parsed. The text is the entry's own and not a copy.
        return {entry->value, entry->length, entry->textIsWhole, entry->whole};
    }
    return ObjectModel::getDataFieldText(object, slot, arrayIndex);
}

F32 SimObjectModel::getDataFieldNumber(SimObject* object, StringTableEntry slot, const char* arrayIndex) {
    // Only a cache hit is answered here. A miss, an index or a null object goes to the interface's
    // general version, and this method remembers nothing itself.
    if (object && !(arrayIndex && *arrayIndex))
        if (SimFieldDictionary::Entry* entry = gDynamicFields.find(object, slot))
            return SimFieldDictionary::numberOf(entry);
    return ObjectModel::getDataFieldNumber(object, slot, arrayIndex);
}

Con::FieldCell* SimObjectModel::findFieldCell(SimObject* object, StringTableEntry slot) {
    if (!object)
        return nullptr;
    SimFieldDictionary::Entry* entry = gDynamicFields.find(object, slot);
    // The assignment runs only after a cache miss. Without a dynamic field of that name, nothing
    // is remembered and null is returned.
    if (!entry && (entry = object->findDynamicEntry(slot)))
        gDynamicFields.remember(object, slot, entry);
    return entry;
}

const U32* SimObjectModel::getFieldCellGeneration() {
    // A cell from findFieldCell may be kept while this counter stands still. The counter says
    // nothing about changed access flags, which the cache compares separately.
    return SimFieldDictionary::getGenerationCounter();
}

void SimObjectModel::setDataField(SimObject* object, StringTableEntry slot, const char* arrayIndex, const char* value) {
    // Null becomes the empty text, which setDataFieldText treats as removal of the field.
    if (!value)
        value = "";
    setDataFieldText(object, slot, arrayIndex, {value, U32(std::strlen(value)), false, 0});
}

void SimObjectModel::setDataFieldText(SimObject* object, StringTableEntry slot, const char* arrayIndex,
                                      const FieldText& value) {
    if (!object)
        return;
    if (arrayIndex && *arrayIndex) {
        object->setDataField(slot, arrayIndex, value.text);
        return;
    }
    // An empty value removes the field, and a new field is entered: both go through the
    // dictionary. Storing into an existing dynamic field runs no script.
    if (value.length) {
        // The cast holds because findFieldCell hands out nothing but dictionary entries. Keep it
        // so if that method ever changes.
        if (SimFieldDictionary::Entry* entry = static_cast<SimFieldDictionary::Entry*>(findFieldCell(object, slot))) {
            // A caller that knows the number passes it along, and it is stored with the text for
            // later reads.
            if (value.hasNumber)
                SimFieldDictionary::storeWholeValue(entry, value.text, value.length, value.number);
            else
                SimFieldDictionary::storeValue(entry, value.text, value.length);
            return;
        }
    }
    // Taken by empty values and by names for which findFieldCell gave no entry.
    object->setDataField(slot, nullptr, value.text);
}

S32 SimObjectModel::findTypeId(const char* typeName) {
    return ConsoleBaseType::findTypeId(typeName);
}

const char* SimObjectModel::getTypeData(S32 typeId, void* address, S32 index, EnumTable* table, U32 flag) {
    return ConsoleBaseType::readElement(typeId, address, index, table, flag);
}

void SimObjectModel::setTypeData(S32 typeId, void* address, S32 index, S32 argc, const char** argv, EnumTable* table,
                                 U32 flag) {
    ConsoleBaseType::writeElement(typeId, address, index, argc, argv, table, flag);
}

// Posts the call to the main thread and waits. A call whose target is missing, or that dies
// before the call runs, answers the empty text.
const char* SimObjectModel::executeOnMainThread(S32 argc, const char** argv, bool onObject) {
    // One string per calling thread, so threads do not overwrite each other's answers. The
    // returned pointer holds until the same thread calls again.
    static thread_local std::string result;
    SimObject* target = nullptr;
    if (onObject)
        target = argc >= 2 ? Sim::findObject(argv[1]) : nullptr;
    else
        target = Sim::getRootGroup();
    if (!target)
        return "";
    // Lives on this stack while the event holds its address, so the function must not return
    // between posting and waitForResult. The main thread must not call this, since it would wait
    // for work that it has to run itself.
    SimConsoleThreadExecCallback callback;
    auto* event = SimConsoleEvent::make<SimConsoleThreadExecEvent>(argc, argv, onObject, &callback);
    if (!event) {
        Con::errorf("not enough memory for a call posted to the main thread");
        return "";
    }
    Sim::postEvent(target, event, Sim::getCurrentTime());
    // Copied out because the callback ends with this function.
    result = callback.waitForResult();
    return result.c_str();
}

static_assert(S32(AbstractClassRep::FieldTypeDeprecated) == S32(Con::ObjectModel::FieldDeprecated) &&
                  S32(AbstractClassRep::FieldTypeGroupEnd) == S32(Con::ObjectModel::FieldGroupEnd) &&
                  S32(AbstractClassRep::FieldTypeGroupBegin) == S32(Con::ObjectModel::FieldGroupBegin),
              "the field markers are passed to the script system as they are");

U32 SimObjectModel::getClassFieldCount(AbstractClassRep* record) {
    // The count includes the marker entries for groups and deprecated fields, which sit in the
    // same list as real fields.
    return record ? U32(record->mFieldList.size()) : 0;
}

bool SimObjectModel::getClassField(AbstractClassRep* record, U32 index, ClassField& field) {
    // An index past the end answers false and leaves `field` as it was, so a caller can also loop
    // until false.
    if (!record || index >= record->mFieldList.size())
        return false;
    const AbstractClassRep::Field& f = record->mFieldList[index];
    field.name = f.fieldName;
    field.group = f.groupName;
    field.doc = f.docText;
    field.type = f.fieldType;
    return true;
}

const char* SimObjectModel::getTypeClassName(S32 typeId) {
    ConsoleBaseType* type = ConsoleBaseType::getType(typeId);
    return type ? type->getTypeClassName() : nullptr;
}

namespace {
SimObjectModel gSimObjectModel;
}

void Sim::installObjectModel() {
    ConsoleBaseType::registerBaseTypes();
    AbstractClassRep::registerSimClasses();
    // Bit streams write and check class ids with the registry's widths and counts.
    BitStream::smNetClassInfo.bitSize = [](U32 group, U32 type) {
        return AbstractClassRep::NetClassBitSize[group][type];
    };
    BitStream::smNetClassInfo.count = [](U32 group, U32 type) { return AbstractClassRep::NetClassCount[group][type]; };
    // Comes last, so that types, classes and stream hooks are in place before the script system
    // can reach the model.
    Con::setObjectModel(&gSimObjectModel);
}
