// Classes that exist only in the tests: one with a field of every kind, and a few networked
// classes for the registry's ids.
#pragma once

#include "core/color.h"
#include "sim/simDataBlock.h"
#include "sim/simObject.h"
#include "sim/simObjectPtr.h"

#include <vector>

class FieldsObject : public SimObject {
    typedef SimObject Parent;

public:
    DECLARE_CLASS_RECORD(FieldsObject)
    static void initPersistFields();

    const char* mText = nullptr;
    const char* mPath = nullptr;
    S32 mCount = 0;
    F32 mScale = 0;
    bool mEnabled = false;
    S32 mMode = 0;
    ColorI mTint;
    S32 mSlots[3] = {0, 0, 0};
    S32 mRanged = 0;
    F32 mUnit = 0;
    S32 mScaled = 0;
    SimObjectPtr<SimObject> mTarget;

    std::vector<const char*> modified;
    void onStaticModified(const char* fieldName) override { modified.push_back(fieldName); }
};

// A datablock class with its pointer type, and a class with one field of each object-pointer kind.
class PieceData : public SimDataBlock {
    typedef SimDataBlock Parent;

public:
    DECLARE_CLASS_RECORD(PieceData)
};

extern S32 TypePieceDataPtr;

class PointerHolder : public SimObject {
    typedef SimObject Parent;

public:
    DECLARE_CLASS_RECORD(PointerHolder)
    static void initPersistFields();

    SimObjectPtr<SimObject> mTarget; // "target", TypeSimObjectPtr
    SimObjectPtr<SimObject> mNamed;  // "named", TypeSimObjectName
    SimObjectPtr<PieceData> mPiece;  // "block", TypePieceDataPtr
};

// A class with documented fields for the documentation dump.
class DocumentedObject : public SimObject {
    typedef SimObject Parent;

public:
    DECLARE_CLASS_RECORD(DocumentedObject)
    static void initPersistFields();

    S32 mDepth = 0;
    const char* mLabel = nullptr;
    S32 mOdd = 0;
};

// A class that declares its fields and groups from one buffer whose text changes between
// declarations.
class ReusedTextObject : public SimObject {
    typedef SimObject Parent;

public:
    DECLARE_CLASS_RECORD(ReusedTextObject)
    static void initPersistFields();

    S32 mValue = 0;
};

// Two fields that share one validator object, and a subclass that drops the first of them, so
// the second sits one place earlier in its list.
class SharedLimitsObject : public SimObject {
    typedef SimObject Parent;

public:
    DECLARE_CLASS_RECORD(SharedLimitsObject)
    static void initPersistFields();

    F32 mLow = 0;
    F32 mHigh = 0;
};

class NarrowLimitsObject : public SharedLimitsObject {
    typedef SharedLimitsObject Parent;

public:
    DECLARE_CLASS_RECORD(NarrowLimitsObject)
    static void initPersistFields();
};

class Camera : public SimObject {
    typedef SimObject Parent;

public:
    DECLARE_CLASS_RECORD(Camera)
};

class Item : public SimObject {
    typedef SimObject Parent;

public:
    DECLARE_CLASS_RECORD(Item)
};

class fxLight : public SimObject {
    typedef SimObject Parent;

public:
    DECLARE_CLASS_RECORD(fxLight)
};

class RemoteEvent : public ConsoleObject {
    typedef ConsoleObject Parent;

public:
    DECLARE_CLASS_RECORD(RemoteEvent)
};

// An object that counts the times its memory goes.
class HeldObject : public SimObject {
    typedef SimObject Parent;

public:
    DECLARE_CLASS_RECORD(HeldObject)
    static int sDestroyed;
    ~HeldObject() override { ++sDestroyed; }
    bool onAdd() override;
    void onRemove() override;
};
