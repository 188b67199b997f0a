// What the script system needs of the object model.
//
// The object model sits above the script system, so the script system reaches objects only
// through this interface; the object model implements it and installs it with
// Con::setObjectModel before Con::init. Objects are handed around as opaque SimObject pointers.
#pragma once

#include <atomic>
#include <cstring>

#include "console/console.h"
#include "platform/platformString.h"

namespace Con {

// Objects the model has made so far: each takes the count as its birth when it is made. An
// execution of script notes the count when it begins; an object born later was made by that
// execution or by what it called, which has returned, so no frame under the execution can hold
// it, and once deleted its memory may go between the execution's instructions
// (ObjectModel::releaseMadeSince) instead of waiting for the end of the event.
extern std::atomic<U64> gObjectsMade;
// The latest birth among deleted objects whose memory waits; 0 when none waits.
extern std::atomic<U64> gLatestWaitingBirth;

// A dynamic field's value as the object model keeps it, which the interpreter may read and
// rewrite in place.
struct FieldCell {
    char* value = nullptr;
    U32 capacity = 0; // bytes allocated for value
    U32 length = 0;   // of value
    // value read as a number, once asked for or stored along with it; forgotten whenever
    // another text is stored.
    bool numberKnown = false;
    // value is whole's own digits as scripts print them: dAtoi reads whole, dAtof number.
    bool textIsWhole = false;
    F32 number = 0;
    S32 whole = 0;

    F32 readNumber() {
        if (!numberKnown) {
            number = dAtof(value);
            numberKnown = true;
        }
        return number;
    }
    // What is known of text of len bytes, just stored: hasNumber when it is number's own digits.
    void noteStored(U32 len, bool hasNumber, S32 n) {
        length = len;
        textIsWhole = hasNumber;
        numberKnown = hasNumber;
        whole = n;
        number = F32(n);
    }
    // Stores text of len bytes when it fits the buffer as it stands (the same number is the same
    // text: nothing to write); false, with nothing done, when it does not. A text with 16 bytes
    // readable from its start, apart from the buffer, is copied short ones in one go.
    bool storeInPlace(const char* text, U32 len, bool hasNumber, S32 n, U32 readable = 0) {
        if (hasNumber && textIsWhole && whole == n)
            return true;
        if (!value || len >= capacity)
            return false;
        if (len < 16 && readable >= 16 && capacity >= 16)
            std::memcpy(value, text, 16);
        else
            std::memmove(value, text, len + 1);
        noteStored(len, hasNumber, n);
        return true;
    }
};

class ObjectModel {
public:
    virtual ~ObjectModel() = default;

    // Creation of an object declared in script ("new" or "datablock").
    enum CreateStatus {
        Created,
        NoSuchClass,  // the name names no console class
        NotDatablock, // a datablock declaration of a class that is not a datablock
        NotSimObject, // the class is not a SimObject
    };
    // A new, unregistered instance of the class. For a datablock declaration the instance must be
    // a datablock and receives a datablock id. On failure nothing is left allocated.
    virtual SimObject* createObject(const char* className, bool datablock, CreateStatus& status) = 0;
    // Deletes an instance that was never registered (refused arguments or registration).
    virtual void destroyObject(SimObject* object) = 0;
    // Unregisters and deletes a registered object.
    virtual void deleteObject(SimObject* object) = 0;
    // Native code is inside a call on the object (a callback into script, a native method): an
    // object deleted meanwhile keeps its memory until the matching release.
    virtual void holdObject(SimObject* object) = 0;
    virtual void releaseObject(SimObject* object) = 0;
    // Frees the memory of the deleted objects born after `made` (gObjectsMade when the calling
    // execution began) that nothing holds, except the two the interpreter still names.
    virtual void releaseMadeSince(U64 /*made*/, SimObject* /*keep*/, SimObject* /*alsoKeep*/) {}
    // Offers the constructor arguments of a declaration; false refuses the object.
    virtual bool processArguments(SimObject* object, S32 argc, const char** argv) = 0;
    virtual void assignFieldsFrom(SimObject* object, SimObject* parent) = 0;
    virtual void assignName(SimObject* object, const char* name) = 0;
    // Allows static and dynamic fields to be set (the object's modify-field flags).
    virtual void setModFields(SimObject* object) = 0;
    virtual bool registerObject(SimObject* object) = 0;
    // A pointer that becomes null when the object is deleted (script callbacks that registration
    // or grouping runs may delete it), until the watch is ended. By default nothing is deleted
    // behind the script system's back.
    virtual void watchObject(SimObject* /*object*/, SimObject** /*pointer*/) {}
    virtual void unwatchObject(SimObject* /*object*/, SimObject** /*pointer*/) {}
    virtual bool isRegistered(SimObject* object) = 0;
    // After a failed registration: whether a script deleted the object meanwhile rather than the
    // object refusing. Either way the object is still the caller's to destroy.
    virtual bool isDeleted(SimObject* /*object*/) { return false; }
    virtual bool isDatablock(SimObject* object) = 0;
    // Prepares a datablock; on failure writes the reason into errorBuffer (256 bytes).
    virtual bool preloadDatablock(SimObject* object, char* errorBuffer) = 0;

    // Lookup by text (name, id, path) and by id; datablocks by name in the datablock group. A
    // text of decimal digits alone names the object that findObject(U32) finds for its value.
    virtual SimObject* findObject(const char* text) = 0;
    // A counter that changes whenever what a text without a path finds may change (an object
    // entered, removed, renamed or given another id). Null when the model keeps none: lookups are
    // then never remembered.
    virtual const U32* getLookupGeneration() { return nullptr; }
    virtual SimObject* findObject(U32 id) = 0;
    virtual SimObject* findDatablock(const char* name) = 0;

    // Identity.
    virtual U32 getId(SimObject* object) = 0;
    virtual const char* getName(SimObject* object) = 0;
    virtual const char* getClassName(SimObject* object) = 0;
    virtual Namespace* getNamespace(SimObject* object) = 0;

    // Sets and groups.
    virtual bool isGroup(SimObject* object) = 0;
    virtual bool isSet(SimObject* object) = 0;
    virtual bool hasGroup(SimObject* object) = 0;
    virtual SimObject* getRootGroup() = 0;
    // Adds to a group (moving the object out of its previous group) or to a set.
    virtual void addToGroup(SimObject* group, SimObject* object) = 0;
    virtual void addToSet(SimObject* set, SimObject* object) = 0;

    // Fields. arrayIndex is null or empty for the whole field; a missing field answers "" or null.
    virtual const char* getDataField(SimObject* object, StringTableEntry slot, const char* arrayIndex) = 0;
    virtual void setDataField(SimObject* object, StringTableEntry slot, const char* arrayIndex, const char* value) = 0;
    // A field read as a number: dAtof of what getDataField answers.
    virtual F32 getDataFieldNumber(SimObject* object, StringTableEntry slot, const char* arrayIndex) {
        const char* value = getDataField(object, slot, arrayIndex);
        return dAtof(value ? value : "");
    }
    // A field's text with what is known of it: its length and, when hasNumber, the whole number
    // whose own digits (as scripts print them) it is, so that dAtoi reads it back as number.
    struct FieldText {
        const char* text;
        U32 length;
        bool hasNumber;
        S32 number;
    };
    // getDataField (never null), with the number when the model keeps one.
    virtual FieldText getDataFieldText(SimObject* object, StringTableEntry slot, const char* arrayIndex) {
        const char* value = getDataField(object, slot, arrayIndex);
        if (!value)
            value = "";
        return {value, U32(std::strlen(value)), false, 0};
    }
    // setDataField of a text whose length (and number) the caller knows already.
    virtual void setDataFieldText(SimObject* object, StringTableEntry slot, const char* arrayIndex,
                                  const FieldText& value) {
        setDataField(object, slot, arrayIndex, value.text);
    }
    // The cell of a dynamic field that getDataField and setDataField (of a non-empty value) of
    // the whole field read and rewrite, or null. A cell found stays that field's cell as long as
    // the counter getFieldCellGeneration points to keeps its value; null when the model keeps no
    // such counter, and cells are then never handed out.
    virtual FieldCell* findFieldCell(SimObject* /*object*/, StringTableEntry /*slot*/) { return nullptr; }
    virtual const U32* getFieldCellGeneration() { return nullptr; }

    // Console types: the id registered under a type name (-1 when none), and text access to one
    // element of native storage of that type.
    virtual S32 findTypeId(const char* typeName) = 0;
    virtual const char* getTypeData(S32 typeId, void* address, S32 index, EnumTable* table, U32 flag) = 0;
    virtual void setTypeData(S32 typeId, void* address, S32 index, S32 argc, const char** argv, EnumTable* table,
                             U32 flag) = 0;

    // A call made off the main thread: run Con::execute there and wait for the result (an empty
    // text when the call could not be made, for instance because the target object died).
    virtual const char* executeOnMainThread(S32 argc, const char** argv, bool onObject) = 0;

    // The class records as the documentation dump reads them (a namespace's mClassRecord). A
    // field's type is a console type id, or one of the markers below.
    enum ClassFieldType { FieldDeprecated = -1, FieldGroupEnd = -2, FieldGroupBegin = -3 };
    struct ClassField {
        const char* name = nullptr;
        const char* group = nullptr;
        const char* doc = nullptr;
        S32 type = 0;
    };
    // The persistent fields of a class record in their declared order; none by default.
    virtual U32 getClassFieldCount(AbstractClassRep* /*record*/) { return 0; }
    virtual bool getClassField(AbstractClassRep* /*record*/, U32 /*index*/, ClassField& /*field*/) { return false; }
    // The class name of a console type, or null when no type has that id.
    virtual const char* getTypeClassName(S32 /*typeId*/) { return nullptr; }
};

// Remembers what the last few texts without a path found, and the last id looked up, while the
// model's lookup generation stays the same: scripts name the same few objects by the same ids
// over and over. The most recent text is tried first. Main thread only.
class ObjectLookupCache {
    enum { Size = 4, MaxText = 23, MaxIdDigits = 9 };
    struct Entry {
        char text[MaxText + 1];
        SimObject* object;
    };
    Entry mEntries[Size];
    U32 mUsed = 0;
    ObjectModel* mModel = nullptr;
    const U32* mGeneration = nullptr;
    U32 mSeen = 0;
    bool mHaveId = false;
    U32 mLastId = 0;
    SimObject* mLastIdObject = nullptr;
    // mLastId in decimal, to know the id's own text again without parsing it; empty when none.
    char mLastIdText[MaxIdDigits + 2] = {};

    static bool sameText(const char* a, const char* b) {
        for (; *a == *b; ++a, ++b)
            if (!*a)
                return true;
        return false;
    }
    // False when the model keeps no generation: nothing may be remembered then.
    bool current(ObjectModel* model) {
        if (model != mModel) {
            mModel = model;
            mGeneration = model->getLookupGeneration();
            mUsed = 0;
            mHaveId = false;
        }
        if (!mGeneration)
            return false;
        if (*mGeneration != mSeen) {
            mSeen = *mGeneration;
            mUsed = 0;
            mHaveId = false;
        }
        return true;
    }

public:
    // The id a text of decimal digits alone names (short enough not to overflow); false for
    // any other text.
    static bool idOfText(const char* text, U32& id) {
        U32 value = 0;
        const char* at = text;
        // Longer runs wrap around, and are refused below.
        for (U32 digit; (digit = U32(*at - '0')) < 10; ++at)
            value = value * 10 + digit;
        if (at == text || *at || at - text > MaxIdDigits)
            return false;
        id = value;
        return true;
    }

    // The last id again, unchanged since, costs a few comparisons.
    __attribute__((always_inline)) SimObject* findId(ObjectModel* model, U32 id) {
        if (mHaveId && mLastId == id && model == mModel && *mGeneration == mSeen)
            return mLastIdObject;
        return findIdSlow(model, id);
    }

    __attribute__((noinline)) SimObject* findIdSlow(ObjectModel* model, U32 id) {
        if (!model)
            return nullptr;
        if (!current(model))
            return model->findObject(id);
        if (mHaveId && mLastId == id)
            return mLastIdObject;
        SimObject* object = model->findObject(id);
        if (*mGeneration == mSeen) {
            mHaveId = true;
            mLastId = id;
            mLastIdObject = object;
            char digits[MaxIdDigits + 2];
            U32 n = 0;
            do {
                digits[n++] = char('0' + id % 10);
                id /= 10;
            } while (id && n <= MaxIdDigits);
            // A longer text is not read as an id: it gets no text here (empty matches nothing).
            if (id || n > MaxIdDigits)
                n = 0;
            for (U32 i = 0; i < n; i++)
                mLastIdText[i] = digits[n - 1 - i];
            mLastIdText[n] = 0;
        }
        return object;
    }

    // The common case first: the text is the last id found, unchanged since.
    SimObject* find(ObjectModel* model, const char* text) {
        if (mHaveId && mLastIdText[0] && model == mModel && text && *mGeneration == mSeen) {
            const char* known = mLastIdText;
            for (const char* at = text; *known == *at; ++known, ++at)
                if (!*known)
                    return mLastIdObject;
        }
        return findText(model, text);
    }

    SimObject* findText(ObjectModel* model, const char* text) {
        if (!model || !text)
            return nullptr;
        U32 id;
        if (idOfText(text, id))
            return findId(model, id);
        if (!current(model))
            return model->findObject(text);
        if (mUsed && sameText(mEntries[0].text, text))
            return mEntries[0].object;
        for (U32 i = 1; i < mUsed; i++) {
            if (sameText(mEntries[i].text, text)) {
                Entry found = mEntries[i];
                for (; i > 0; i--)
                    mEntries[i] = mEntries[i - 1];
                mEntries[0] = found;
                return found.object;
            }
        }
        SimObject* object = model->findObject(text);
        size_t len = std::strlen(text);
        // A path goes through group contents, which the generation does not follow.
        if (len <= MaxText && !std::memchr(text, '/', len) && *mGeneration == mSeen) {
            if (mUsed < Size)
                mUsed++;
            for (U32 i = mUsed - 1; i > 0; i--)
                mEntries[i] = mEntries[i - 1];
            std::memcpy(mEntries[0].text, text, len + 1);
            mEntries[0].object = object;
        }
        return object;
    }
};

// The interpreter's lookups of objects named by text.
inline ObjectLookupCache gObjectLookups;

// Installs the object model (null removes it). Without one, object declarations fail, object
// lookups find nothing and bound variables read as empty text.
void setObjectModel(ObjectModel* model);
// Read by the interpreter on every call: inline.
extern ObjectModel* gObjectModel;
inline ObjectModel* getObjectModel() {
    return gObjectModel;
}

} // namespace Con
