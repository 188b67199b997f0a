// Reading a file the program may have written itself (compiled scripts, lighting caches): the
// copy in the host's write directory comes first, the disc's (or an archive's) after it.
#pragma once

#include <string>

// The whole file into `out`. False when neither place has it or it cannot be read.
bool readWrittenOrResource(const char* name, std::string& out);
