// Reading a file the program may have written itself (compiled scripts, lighting caches): the
// copy in the host's write directory comes first, the disc's (or an archive's) after it.
#pragma once

#include <string>

#include "platform/types.h"

// The whole file into `out`. False when neither place has it, it cannot be read, or it holds more
// than `limit` bytes (the caller's own bound; reported).
bool readWrittenOrResource(const char* name, std::string& out, U32 limit);

class ResourceObject;

// A resource's whole file into `out`, one block of its size taken inside a load scope: a file over
// `limit` or beyond what the heaps hold is refused by name (`who` says which reader asked).
bool readResourceWhole(const char* who, ResourceObject* entry, const char* name, std::string& out, U32 limit);
