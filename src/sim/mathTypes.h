// Console types of the math values (points, rectangles, boxes, matrix position and rotation)
// and the vector, matrix, random and scalar script functions that work on their text forms.
#pragma once

#include "platform/types.h"

extern S32 TypePoint2I;
extern S32 TypePoint2F;
extern S32 TypePoint3F;
extern S32 TypePoint4F;
extern S32 TypeRectI;
extern S32 TypeRectF;
extern S32 TypeMatrixPosition;
extern S32 TypeMatrixRotation;
extern S32 TypeBox3F;

namespace MathTypes {
// Registers the nine types in their fixed order and links the script functions in. Call
// before the class registry is initialised; later calls do nothing.
void registerTypes();
} // namespace MathTypes
