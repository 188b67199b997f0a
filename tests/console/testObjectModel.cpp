/*
 * Keeps all objects in one flat vector that owns them; groups and sets hold plain pointers into
 * it. A SimObject pointer here is an Object pointer under another type, converted by cast and
 * handle, so it must never be used as a real SimObject. Objects come out of createObject
 * unregistered, and findObject sees them only once registerObject has succeeded. start must run
 * first, because registering a datablock and clear both go through the two built-in groups it
 * makes.
 */
#include "testObjectModel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "console/consoleInternal.h"

namespace {
// Test classes and their parents: TestObject <- TestSet <- TestGroup; TestDatablock; the
// class "Refuser" refuses registration, "BadData" fails its preload.
const char* parentOf(const std::string& cls) {
    if (cls == "TestSet")
        return "TestObject";
    if (cls == "TestGroup")
        return "TestSet";
    if (cls == "TestDatablock" || cls == "BadData" || cls == "Refuser")
        return "TestObject";
    return nullptr;
}
// NotASimObject counts as known so that createObject gets past its first check and can report
// NotSimObject rather than NoSuchClass.
bool known(const std::string& cls) {
    return cls == "TestObject" || cls == "TestSet" || cls == "TestGroup" || cls == "TestDatablock" ||
           cls == "BadData" || cls == "Refuser" || cls == "NotASimObject";
}
} // namespace

TestObjectModel::TestObjectModel() = default;
TestObjectModel::~TestObjectModel() = default;

void TestObjectModel::start() {
    // TestObject is left out because it has no parent: parentOf would return null for it.
    for (const char* cls : {"TestSet", "TestGroup", "TestDatablock", "BadData", "Refuser"})
        Con::linkNamespaces(parentOf(cls), cls);
    // The two built-in groups do not pass through registerObject, so their id, namespace and
    // registered flag are set by hand. Without the flag findObject would skip them.
    auto root = std::make_unique<Object>();
    root->id = 0xFFFFFFFFu;
    root->className = "TestGroup";
    root->name = Con::intern("RootGroup");
    root->registered = root->isGroup = root->isSet = true;
    root->ns = Con::lookupNamespace("TestGroup");
    // The raw pointer is taken before the move, which leaves root null.
    mRoot = root.get();
    mObjects.push_back(std::move(root));
    auto dbs = std::make_unique<Object>();
    // Datablock ids are handed out from 3, so 2 stays clear of them.
    dbs->id = 2;
    dbs->className = "TestGroup";
    dbs->name = Con::intern("DataBlockGroup");
    dbs->registered = dbs->isGroup = dbs->isSet = true;
    dbs->ns = Con::lookupNamespace("TestGroup");
    mDatablocks = dbs.get();
    mObjects.push_back(std::move(dbs));
}

void TestObjectModel::clear() {
    mObjects.erase(std::remove_if(mObjects.begin(), mObjects.end(),
                                  [&](auto& p) { return p.get() != mRoot && p.get() != mDatablocks; }),
                   mObjects.end());
    // The member lists still point at the objects just freed, so they must be emptied too.
    mRoot->members.clear();
    mDatablocks->members.clear();
    // Both counters go back to the starting values in the class declaration, so ids repeat from
    // one script to the next.
    mNextId = 1000;
    mNextDatablockId = 3;
}

// The checks run from general to specific, and each failure returns null with its own status.
// Asking for a TestSet as a datablock, for example, gives NotDatablock.
SimObject* TestObjectModel::createObject(const char* className, bool datablock, CreateStatus& status) {
    std::string cls = className;
    if (!known(cls)) {
        status = NoSuchClass;
        return nullptr;
    }
    if (cls == "NotASimObject") {
        status = NotSimObject;
        return nullptr;
    }
    bool isData = cls == "TestDatablock" || cls == "BadData";
    if (datablock && !isData) {
        status = NotDatablock;
        return nullptr;
    }
    auto obj = std::make_unique<Object>();
    obj->className = cls;
    obj->datablock = isData;
    obj->isSet = cls == "TestSet" || cls == "TestGroup";
    obj->isGroup = cls == "TestGroup";
    // Only objects created as datablocks get an id here. For the others it stays 0, which
    // registerObject takes as unassigned and replaces with a number from 1000 up.
    if (datablock)
        obj->id = mNextDatablockId++;
    // The handle stays valid when the vector grows, since only the unique_ptrs move and not the
    // objects they own.
    Object* raw = obj.get();
    mObjects.push_back(std::move(obj));
    status = Created;
    return handle(raw);
}

void TestObjectModel::destroyObject(SimObject* object) {
    Object* obj = cast(object);
    // Every member list must drop the pointer before the erase below frees the object.
    removeFromGroup(obj);
    mObjects.erase(std::remove_if(mObjects.begin(), mObjects.end(), [&](auto& p) { return p.get() == obj; }),
                   mObjects.end());
}

void TestObjectModel::deleteObject(SimObject* object) {
    destroyObject(object);
}

// Searches the member lists of all objects, sets included, not just the one in obj->group. Since
// addToGroup calls this first, moving an object to a group also takes it out of its sets.
void TestObjectModel::removeFromGroup(Object* obj) {
    for (auto& o : mObjects) {
        auto& m = o->members;
        m.erase(std::remove(m.begin(), m.end(), obj), m.end());
    }
    obj->group = nullptr;
}

bool TestObjectModel::processArguments(SimObject* object, S32 argc, const char** argv) {
    Object* obj = cast(object);
    // Groups take any arguments; other objects take none, except that a TestObject records them.
    if (obj->className == "TestObject") {
        for (S32 i = 0; i < argc; i++)
            obj->fields["arg" + std::to_string(i)] = argv[i];
        // The arguments are recorded before the count is judged: with three, arg0 to arg2 are
        // stored and the result is still false.
        return argc <= 2;
    }
    return obj->isGroup || argc == 0;
}

// Fields the object already has are overwritten when the parent has the same key and kept
// otherwise. Only the field map is copied, not the id, name or group.
void TestObjectModel::assignFieldsFrom(SimObject* object, SimObject* parent) {
    for (auto& f : cast(parent)->fields)
        cast(object)->fields[f.first] = f.second;
}

// A null or empty name is stored as null, which the lookups by name test for and skip.
void TestObjectModel::assignName(SimObject* object, const char* name) {
    cast(object)->name = name && name[0] ? Con::intern(name) : nullptr;
}

bool TestObjectModel::registerObject(SimObject* object) {
    Object* obj = cast(object);
    // Refused before anything changes, so the object keeps id 0 and stays invisible to findObject.
    if (obj->className == "Refuser")
        return false;
    if (!obj->id)
        obj->id = mNextId++;
    obj->registered = true;
    Namespace* classNs = Con::lookupNamespace(obj->className.c_str());
    obj->ns = classNs;
    if (obj->name) {
        Namespace* nameNs = Con::lookupNamespace(obj->name);
        // The object's own namespace is used only if it could be linked to the class namespace;
        // otherwise ns stays that of the class. When both lookups give the same namespace there is
        // nothing to link.
        if (nameNs != classNs && Con::classLinkNamespaces(classNs, nameNs))
            obj->ns = nameNs;
    }
    // findDatablock searches this group alone, so a datablock can be found there only after this
    // step.
    if (obj->datablock)
        addToGroup(handle(mDatablocks), object);
    return true;
}

bool TestObjectModel::isRegistered(SimObject* object) {
    return cast(object)->registered;
}

bool TestObjectModel::isDatablock(SimObject* object) {
    return cast(object)->datablock;
}

// Writes errorBuffer only on failure, and assumes it holds 256 bytes.
bool TestObjectModel::preloadDatablock(SimObject* object, char* errorBuffer) {
    if (cast(object)->className == "BadData") {
        std::snprintf(errorBuffer, 256, "no shape");
        return false;
    }
    return true;
}

SimObject* TestObjectModel::findObject(const char* text) {
    if (!text || !text[0])
        return nullptr;
    // A leading digit always means an id: "12abc" looks up id 12, and an object whose name starts
    // with a digit cannot be found by that name.
    if (text[0] >= '0' && text[0] <= '9')
        return findObject((U32)std::strtoul(text, nullptr, 10));
    for (auto& o : mObjects)
        if (o->registered && o->name && !strcasecmp(o->name, text))
            return handle(o.get());
    return nullptr;
}

// Unregistered objects are passed over, as several of them may still share id 0.
SimObject* TestObjectModel::findObject(U32 id) {
    for (auto& o : mObjects)
        if (o->registered && o->id == id)
            return handle(o.get());
    return nullptr;
}

// Unlike findObject, this does not test name for null, so the caller must pass a real string.
SimObject* TestObjectModel::findDatablock(const char* name) {
    for (Object* o : mDatablocks->members)
        if (o->name && !strcasecmp(o->name, name))
            return handle(o);
    return nullptr;
}

U32 TestObjectModel::getId(SimObject* object) {
    return cast(object)->id;
}

const char* TestObjectModel::getName(SimObject* object) {
    return cast(object)->name;
}

// The text belongs to the object and is valid only as long as the object lives.
const char* TestObjectModel::getClassName(SimObject* object) {
    return cast(object)->className.c_str();
}

Namespace* TestObjectModel::getNamespace(SimObject* object) {
    return cast(object)->ns;
}

bool TestObjectModel::isGroup(SimObject* object) {
    return cast(object)->isGroup;
}

bool TestObjectModel::isSet(SimObject* object) {
    return cast(object)->isSet;
}

bool TestObjectModel::hasGroup(SimObject* object) {
    return cast(object)->group != nullptr;
}

SimObject* TestObjectModel::getRootGroup() {
    return handle(mRoot);
}

// Removing first keeps an object in at most one group and only once in its list; adding it again
// moves it to the end.
void TestObjectModel::addToGroup(SimObject* group, SimObject* object) {
    Object* obj = cast(object);
    removeFromGroup(obj);
    cast(group)->members.push_back(obj);
    obj->group = cast(group);
}

// Leaves obj->group alone, so set membership does not affect hasGroup. Adding a member twice has
// no effect.
void TestObjectModel::addToSet(SimObject* set, SimObject* object) {
    auto& m = cast(set)->members;
    if (std::find(m.begin(), m.end(), cast(object)) == m.end())
        m.push_back(cast(object));
}

// The two computed fields are matched in exact case before the key is lowered. Other fields are
// looked up by name plus index: slot "arg" with index "1" reads "arg1", the key processArguments
// writes. A missing field reads as empty text, and a found one points into the map, so it lasts
// only until that field changes.
const char* TestObjectModel::getDataField(SimObject* object, StringTableEntry slot, const char* arrayIndex) {
    Object* obj = cast(object);
    std::string key = slot;
    if (key == "id" && !(arrayIndex && arrayIndex[0])) {
        char* buf = Con::getReturnBuffer(16);
        std::snprintf(buf, 16, "%u", obj->id);
        return buf;
    }
    if (key == "memberCount") {
        char* buf = Con::getReturnBuffer(16);
        std::snprintf(buf, 16, "%zu", obj->members.size());
        return buf;
    }
    if (arrayIndex)
        key += arrayIndex;
    // std::tolower is undefined for negative values, hence the cast to unsigned char.
    for (auto& c : key)
        c = (char)std::tolower((unsigned char)c);
    auto it = obj->fields.find(key);
    return it == obj->fields.end() ? "" : it->second.c_str();
}

// Must build the key exactly as getDataField does, or stored values would not be found. Setting
// "id" only adds a map entry; the object's id is unchanged.
void TestObjectModel::setDataField(SimObject* object, StringTableEntry slot, const char* arrayIndex,
                                   const char* value) {
    std::string key = slot;
    if (arrayIndex)
        key += arrayIndex;
    for (auto& c : key)
        c = (char)std::tolower((unsigned char)c);
    cast(object)->fields[key] = value;
}

// Three console types: 0 a 32-bit integer, 1 a bool, 2 a text pointer.
S32 TestObjectModel::findTypeId(const char* typeName) {
    if (!std::strcmp(typeName, "TypeS32"))
        return 0;
    if (!std::strcmp(typeName, "TypeBool"))
        return 1;
    if (!std::strcmp(typeName, "TypeString"))
        return 2;
    return -1;
}

// The index counts elements of the given type, not bytes. Numbers are formatted into a return
// buffer, while a string comes back as the stored pointer itself, with null read as empty text.
const char* TestObjectModel::getTypeData(S32 typeId, void* address, S32 index, EnumTable*, U32) {
    char* buf = Con::getReturnBuffer(64);
    switch (typeId) {
    case 0:
        std::snprintf(buf, 64, "%d", ((S32*)address)[index]);
        return buf;
    case 1:
        std::snprintf(buf, 64, "%d", ((bool*)address)[index] ? 1 : 0);
        return buf;
    case 2: {
        const char* s = ((const char**)address)[index];
        return s ? s : "";
    }
    default:
        return "";
    }
}

void TestObjectModel::setTypeData(S32 typeId, void* address, S32 index, S32 argc, const char** argv, EnumTable*, U32) {
    if (argc != 1)
        return;
    switch (typeId) {
    case 0:
        ((S32*)address)[index] = (S32)std::strtol(argv[0], nullptr, 10);
        break;
    // "TRUE", "1" and "0.5" all give true; "yes" parses as 0 and gives false.
    case 1:
        ((bool*)address)[index] = !strcasecmp(argv[0], "true") || std::strtod(argv[0], nullptr) != 0;
        break;
    // Only a pointer is stored, so the text is interned rather than left in the caller's argv.
    case 2:
        ((const char**)address)[index] = Con::intern(argv[0], true);
        break;
    }
}
