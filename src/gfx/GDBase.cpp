/*
 * Holds the byte count and recording limit that gdEmit consults.
 */
#include "gfx/GDBase.h"

U32 __writeSize = 0;
U8* g_gdRecordEnd = nullptr;
bool g_gdRecordOverflow = false;
