/*
 * Opens and loads shape files through the resource manager, compares their CRCs and searches
 * detail names. The functions keep no state between calls: results go back through the return
 * value, the reference or pointer arguments and the caller's error buffer. The CRC comparison
 * reads no file itself, so its caller has to obtain the CRC first.
 */
#include "game/shapes/shapeFiles.h"

#include "console/console.h"
#include "core/crc.h"
#include "core/res/resManager.h"
#include "core/stream.h"
#include "core/unicode.h"
#include "platform/platformString.h"
#include "ts/tsShapeInstance.h"

bool shapeFileCrc(const char* name, U32* crc) {
    Stream* stream = ResourceManager ? ResourceManager->openStream(name) : nullptr;
    if (!stream)
        return false;
    *crc = calculateCRCStream(stream, kInitialCRC);
    ResourceManager->closeStream(stream);
    return true;
}

// On a client shapeCrc is only compared, so it must already hold the server's value; on the server
// it is overwritten.
bool checkShapeCrc(const char* shapeName, bool server, bool haveCrc, U32 crc, U32& shapeCrc, char* errorBuffer) {
    Con::printf("Validation required for shape: %s", shapeName);
    if (server)
        shapeCrc = crc;
    else if (!haveCrc || crc != shapeCrc) {
        dSprintf(errorBuffer, 256, "Shape \"%s\" does not match version on server.", shapeName);
        return false;
    }
    return true;
}

// Names are copied before lowering: the shape's interned names are shared and stay as they are.
bool detailNameContains(const char* name, const char* pattern) {
    if (!name)
        return false;
    char lower[256];
    utf8CopyCut(lower, sizeof(lower), name);
    dStrlwr(lower);
    return dStrstr(lower, pattern) != nullptr;
}

bool loadFieldShape(Resource<TSShape>& shape, const char* name, bool server, const char* message, const char* field,
                    char* errorBuffer) {
    shape.purge();
    shape = ResourceManager ? ResourceManager->load(name) : nullptr;
    if (shape && TSShapeInstance::fitsInMemory(*shape))
        return true;
    // A shape that loaded but does not fit is dropped too, so a false return never leaves the
    // caller holding a shape.
    shape.purge();
    if (errorBuffer) {
        char text[256];
        dSprintf(text, sizeof(text), message, name);
        if (server)
            dSprintf(errorBuffer, 256, "%s (the datablock's %s)", text, field);
        else
            dSprintf(errorBuffer, 256, "%s", text);
    }
    return false;
}
