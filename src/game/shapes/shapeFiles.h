#pragma once
// Steps the shape datablocks and static shapes share while they load a shape file.
#include "platform/types.h"

// CRC of a file's bytes as the resource manager serves them; false when it cannot be read.
bool shapeFileCrc(const char* name, U32* crc);

// Checks a shape file against the server's CRC: the server takes its own file's CRC, a client's
// file must match it. False (with the message in errorBuffer, 256 bytes) on a mismatch.
bool checkShapeCrc(const char* shapeName, bool server, bool haveCrc, U32 crc, U32& shapeCrc, char* errorBuffer);

// Whether a detail name contains the lower-case pattern, ignoring the name's case.
bool detailNameContains(const char* name, const char* pattern);
