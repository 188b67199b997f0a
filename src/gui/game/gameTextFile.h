// Reads a small text file of the disc whole (the game's font descriptors, definitions and
// offsets files are read in one piece, not through the resource manager).
#pragma once

#include "platform/types.h"

#include <string>

enum class GameTextFileResult { Ok, Missing, TooBig, ReadError };

GameTextFileResult readGameTextFile(const char* path, U32 maxSize, std::string& out, U32* size = nullptr);
