// Value checks for numeric fields: run after a field is set by name, they report a value out of
// range and clamp it. A validator may also refuse a text before it is stored (the field then
// keeps its value).
#pragma once

#include "platform/types.h"

#include <memory>
#include <vector>

class SimObject;

class TypeValidator {
public:
    S32 fieldListIndex = 0;

    TypeValidator() = default;
    TypeValidator(const TypeValidator& other) : fieldListIndex(other.fieldListIndex) {}
    TypeValidator& operator=(const TypeValidator&) = delete;
    virtual ~TypeValidator() = default;

    // The validator for the field at `index` of a class's list. A validator names its field by
    // that place, so one object handed to several fields (or to a class and a subclass that
    // dropped an earlier field) would name whichever came last: the first place takes this one,
    // every other place a copy of its own, made once.
    TypeValidator* forField(S32 index);
    // The object the class handed over, of which this may be a copy.
    TypeValidator* origin() { return mOrigin ? mOrigin : this; }

    virtual void validateType(SimObject* object, void* member) = 0;
    // Whether `text` may be stored in the field named by `what`; a refusal reports itself.
    virtual bool acceptsText(SimObject*, const char* /*what*/, const char* /*text*/) { return true; }

    // "<class> - <name>(<id>) - invalid value for <field>: <text>" as a warning.
    void consoleError(SimObject* object, const char* format, ...);

protected:
    virtual TypeValidator* clone() const = 0;

private:
    bool mPlaced = false;
    TypeValidator* mOrigin = nullptr;
    std::vector<std::unique_ptr<TypeValidator>> mCopies;
};

class FRangeValidator : public TypeValidator {
    F32 minValue, maxValue;

public:
    FRangeValidator(F32 minValue, F32 maxValue) : minValue(minValue), maxValue(maxValue) {}
    void validateType(SimObject* object, void* member) override;

protected:
    TypeValidator* clone() const override { return new FRangeValidator(*this); }
};

class IRangeValidator : public TypeValidator {
    S32 minValue, maxValue;

public:
    IRangeValidator(S32 minValue, S32 maxValue) : minValue(minValue), maxValue(maxValue) {}
    void validateType(SimObject* object, void* member) override;

protected:
    TypeValidator* clone() const override { return new IRangeValidator(*this); }
};

class IRangeValidatorScaled : public TypeValidator {
    S32 minValue, maxValue, divisor;

public:
    IRangeValidatorScaled(S32 divisor, S32 minValue, S32 maxValue)
        : minValue(minValue), maxValue(maxValue), divisor(divisor) {}
    void validateType(SimObject* object, void* member) override;

protected:
    TypeValidator* clone() const override { return new IRangeValidatorScaled(*this); }
};

// A float that must lie above a bound (or at it, when `inclusive`): anything else is refused
// whole with a console error rather than clamped, as no nearby value would be meant.
class FLowerBoundValidator : public TypeValidator {
    F32 bound;
    bool inclusive;

public:
    FLowerBoundValidator(F32 bound, bool inclusive) : bound(bound), inclusive(inclusive) {}
    void validateType(SimObject*, void*) override {}
    bool acceptsText(SimObject* object, const char* what, const char* text) override;
    // The same test on a value from elsewhere (the wire).
    bool accepts(F32 value) const { return inclusive ? value >= bound : value > bound; }

protected:
    TypeValidator* clone() const override { return new FLowerBoundValidator(*this); }
};
