/*
 * Defines the records, script-visible fields and registration of the classes the tests work on.
 * Each initPersistFields declares its parent's fields and then adds or removes its own, tying a
 * script name to a console type and a member's offset. registerTestClasses hands the records and
 * the PieceData pointer type to the engine, and has to run before the class registry is
 * initialised.
 */
#include "testClasses.h"

#include "sim/consoleTypes.h"
#include "sim/typeValidators.h"

#include <cstring>

IMPLEMENT_CLASS_RECORD(FieldsObject);
IMPLEMENT_CLASS_RECORD(DocumentedObject);
IMPLEMENT_CLASS_RECORD(ReusedTextObject);
IMPLEMENT_CLASS_RECORD(PieceData);
IMPLEMENT_CLASS_RECORD(PointerHolder);
IMPLEMENT_CLASS_RECORD(SharedLimitsObject);
IMPLEMENT_CLASS_RECORD(NarrowLimitsObject);
IMPLEMENT_NET_CLASS_RECORD(Camera, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(Item, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(fxLight, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(RemoteEvent, 1, AbstractClassRep::NetTypeEvent, 1);

static const EnumTable::Enums gModes[] = {{0, "Off"}, {1, "Slow"}, {2, "Fast"}};
// The count is passed by hand and has to follow when gModes gains or loses an entry.
static EnumTable gModeTable(3, gModes);

void FieldsObject::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Test Values");
    addField("text", TypeString, FIELD_OFFSET(mText, FieldsObject));
    addField("path", TypeFilename, FIELD_OFFSET(mPath, FieldsObject));
    addField("count", TypeS32, FIELD_OFFSET(mCount, FieldsObject));
    addField("scale", TypeF32, FIELD_OFFSET(mScale, FieldsObject));
    addField("enabled", TypeBool, FIELD_OFFSET(mEnabled, FieldsObject));
    // The element count of 1 is spelled out here because the enum table comes after it in the
    // argument list.
    addField("mode", TypeEnum, FIELD_OFFSET(mMode, FieldsObject), 1, &gModeTable);
    addField("tint", TypeColorI, FIELD_OFFSET(mTint, FieldsObject));
    // One declaration covers the whole array, so the 3 has to match the length of mSlots.
    addField("slots", TypeS32, FIELD_OFFSET(mSlots, FieldsObject), 3, nullptr);
    addFieldV("ranged", TypeS32, FIELD_OFFSET(mRanged, FieldsObject), new IRangeValidator(0, 10));
    addFieldV("unit", TypeF32, FIELD_OFFSET(mUnit, FieldsObject), new FRangeValidator(0, 1));
    addFieldV("scaled", TypeS32, FIELD_OFFSET(mScaled, FieldsObject), new IRangeValidatorScaled(10, 0, 100));
    addField("target", TypeSimObjectPtr, FIELD_OFFSET(mTarget, FieldsObject));
    endGroup("Test Values");
}

// Both fields below point at this one object. It is static because the field list still refers to
// it after initPersistFields returns.
static FRangeValidator gSharedUnitValidator(0, 1);

void SharedLimitsObject::initPersistFields() {
    Parent::initPersistFields();
    addFieldV("low", TypeF32, FIELD_OFFSET(mLow, SharedLimitsObject), &gSharedUnitValidator);
    addFieldV("high", TypeF32, FIELD_OFFSET(mHigh, SharedLimitsObject), &gSharedUnitValidator);
}

void NarrowLimitsObject::initPersistFields() {
    Parent::initPersistFields();
    // The parent call has to come first: "low" is inherited and must be in the list before it can
    // be taken out. "high" stays, one place earlier than in the parent's list.
    removeField("low");
}

// The type object below gets this variable's address, whereas PointerHolder reads its value when
// declaring "block". The id therefore has to be assigned before PointerHolder's fields are
// declared.
S32 TypePieceDataPtr = -1;
static DataBlockPtrType<PieceData> gPieceDataPtrType(&TypePieceDataPtr, "TypePieceDataPtr", "PieceData");

void PointerHolder::initPersistFields() {
    Parent::initPersistFields();
    addField("target", TypeSimObjectPtr, FIELD_OFFSET(mTarget, PointerHolder));
    addField("named", TypeSimObjectName, FIELD_OFFSET(mNamed, PointerHolder));
    addField("block", TypePieceDataPtr, FIELD_OFFSET(mPiece, PointerHolder));
}

// A group with documentation, a documented field, an undocumented one, a deprecated one and one
// whose type id names no console type.
void DocumentedObject::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Search", "How deep to look.");
    addField("depth", TypeS32, FIELD_OFFSET(mDepth, DocumentedObject), "Plies to search.");
    endGroup("Search");
    addField("label", TypeString, FIELD_OFFSET(mLabel, DocumentedObject));
    addDepricatedField("oldDepth");
    addField("odd", 9999, FIELD_OFFSET(mOdd, DocumentedObject));
}

void ReusedTextObject::initPersistFields() {
    Parent::initPersistFields();
    // Static and overwritten on each pass, so a field list that kept the pointers instead of the
    // texts would end with three entries reading "ALPHA". The longest text, "beta gamma", needs 11
    // bytes with its terminator.
    static char buffer[32];
    for (const char* text : {"alpha", "beta gamma", "ALPHA"}) {
        std::strcpy(buffer, text);
        addGroup(buffer);
        // The three fields share one member; they differ in name and documentation, and the first
        // and last names differ in case alone.
        addField(buffer, TypeS32, FIELD_OFFSET(mValue, ReusedTextObject), buffer);
        endGroup(buffer);
    }
}

IMPLEMENT_CLASS_RECORD(HeldObject);
int HeldObject::sDestroyed = 0;

bool HeldObject::onAdd() {
    if (!Parent::onAdd())
        return false;
    // Linked after the parent has accepted the object, so a refused one returns false with no link
    // made here.
    linkNamespaces();
    return true;
}

void HeldObject::onRemove() {
    // Takes back what onAdd did in reverse order, before the parent's own removal.
    unlinkNamespaces();
    Parent::onRemove();
}

namespace simtest {
void registerTestClasses() {
    AbstractClassRep::registerClassRep(&FieldsObject::dynClassRep);
    AbstractClassRep::registerClassRep(&Camera::dynClassRep);
    AbstractClassRep::registerClassRep(&Item::dynClassRep);
    AbstractClassRep::registerClassRep(&fxLight::dynClassRep);
    AbstractClassRep::registerClassRep(&DocumentedObject::dynClassRep);
    AbstractClassRep::registerClassRep(&ReusedTextObject::dynClassRep);
    AbstractClassRep::registerClassRep(&PieceData::dynClassRep);
    AbstractClassRep::registerClassRep(&PointerHolder::dynClassRep);
    // Registers the pointer type that the "block" field of PointerHolder is declared with.
    ConsoleBaseType::registerType(&gPieceDataPtrType);
    AbstractClassRep::registerClassRep(&HeldObject::dynClassRep);
    AbstractClassRep::registerClassRep(&SharedLimitsObject::dynClassRep);
    AbstractClassRep::registerClassRep(&NarrowLimitsObject::dynClassRep);
    AbstractClassRep::registerClassRep(&RemoteEvent::dynClassRep);
}
} // namespace simtest
