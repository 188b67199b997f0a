// Reads a small text file of the disc whole (the game's font descriptors, definitions and
// offsets files are read in one piece, not through the resource manager) and walks its lines.
#pragma once

#include "platform/types.h"

#include <cstddef>
#include <string>

enum class GameTextFileResult { Ok, Missing, TooBig, ReadError };

GameTextFileResult readGameTextFile(const char* path, U32 maxSize, std::string& out, U32* size = nullptr);

// Calls fn(line, length) for each line of the text that ends with a line feed (or, when
// carriageReturnEnds is set, a carriage return), the end not counted. A last line without its
// end is not read, and a line longer than maxLength is skipped whole.
template <class Fn>
void forEachGameTextLine(const char* text, size_t size, bool carriageReturnEnds, size_t maxLength, Fn fn) {
    size_t start = 0;
    for (size_t i = 0; i < size; i++) {
        if (text[i] != '\n' && !(carriageReturnEnds && text[i] == '\r'))
            continue;
        if (i - start <= maxLength)
            fn(text + start, i - start);
        start = i + 1;
    }
}
