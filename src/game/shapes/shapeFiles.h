#pragma once
// Steps the shape datablocks and static shapes share while they load a shape file.
#include "core/res/resManager.h"
#include "platform/types.h"

class TSShape;

// CRC of a file's bytes as the resource manager serves them; false when it cannot be read.
bool shapeFileCrc(const char* name, U32* crc);

// Checks a shape file against the server's CRC: the server takes its own file's CRC, a client's
// file must match it. False (with the message in errorBuffer, 256 bytes) on a mismatch.
bool checkShapeCrc(const char* shapeName, bool server, bool haveCrc, U32 crc, U32& shapeCrc, char* errorBuffer);

// Whether a detail name contains the lower-case pattern, ignoring the name's case.
bool detailNameContains(const char* name, const char* pattern);

// Loads a shape file that a datablock field names, on the server as on a client: a shape a client
// cannot load makes it refuse the datablock, which ends its connection, so the server refuses it
// first. `message` holds one "%s" for the file's name; the server's refusal adds the field's name.
// False (with the message in errorBuffer, 256 bytes) when the shape does not load or cannot fit.
bool loadFieldShape(Resource<TSShape>& shape, const char* name, bool server, const char* message, const char* field,
                    char* errorBuffer);
