// Whether a container still holds the objects it held: a value renewed whenever an object joins
// or leaves it, unique across containers, so a list of members gathered under one value still
// names every member while the value stays.
#pragma once

#include "platform/types.h"

class Container;

U32 containerMembership(const Container& container);
