#include "core/crc.h"

namespace {

U32 crcTable[256];
bool crcTableValid = false;

} // namespace

void calculateCRCTable() {
    for (U32 i = 0; i < 256; ++i) {
        U32 v = i;
        for (int k = 0; k < 8; ++k)
            v = (v & 1) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
        crcTable[i] = v;
    }
    crcTableValid = true;
}

U32 calculateCRC(const void* buffer, S32 length, U32 crc) {
    if (!crcTableValid)
        calculateCRCTable();
    const U8* p = static_cast<const U8*>(buffer);
    for (S32 i = 0; i < length; ++i)
        crc = crcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}
