// Value checks for numeric fields: run after a field is set by name, they report a value out of
// range and clamp it.
#pragma once

#include "platform/types.h"

class SimObject;

class TypeValidator {
public:
    S32 fieldListIndex = 0;

    virtual ~TypeValidator() = default;
    virtual void validateType(SimObject* object, void* member) = 0;

    // "<class> - <name>(<id>) - invalid value for <field>: <text>" as a warning.
    void consoleError(SimObject* object, const char* format, ...);
};

class FRangeValidator : public TypeValidator {
    F32 minValue, maxValue;

public:
    FRangeValidator(F32 minValue, F32 maxValue) : minValue(minValue), maxValue(maxValue) {}
    void validateType(SimObject* object, void* member) override;
};

class IRangeValidator : public TypeValidator {
    S32 minValue, maxValue;

public:
    IRangeValidator(S32 minValue, S32 maxValue) : minValue(minValue), maxValue(maxValue) {}
    void validateType(SimObject* object, void* member) override;
};

class IRangeValidatorScaled : public TypeValidator {
    S32 minValue, maxValue, divisor;

public:
    IRangeValidatorScaled(S32 divisor, S32 minValue, S32 maxValue)
        : minValue(minValue), maxValue(maxValue), divisor(divisor) {}
    void validateType(SimObject* object, void* member) override;
};
