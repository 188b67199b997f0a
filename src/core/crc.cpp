#include "core/crc.h"

#include "core/stream.h"
#include "core/tagDictionary.h"
#include "platform/profiler.h"

namespace {

// crcTable[0] is the byte table; crcTable[k] advances a byte k more positions, so eight bytes
// can be folded in per step with the same result as eight single-byte steps.
U32 crcTable[8][256];

bool buildTables() {
    for (U32 i = 0; i < 256; ++i) {
        U32 v = i;
        for (int k = 0; k < 8; ++k)
            v = (v & 1) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
        crcTable[0][i] = v;
    }
    for (U32 i = 0; i < 256; ++i)
        for (U32 k = 1; k < 8; ++k)
            crcTable[k][i] = (crcTable[k - 1][i] >> 8) ^ crcTable[0][crcTable[k - 1][i] & 0xFF];
    return true;
}

void ensureTables() {
    // Built once, on first use, safely from any thread.
    static const bool crcTableValid = buildTables();
    (void)crcTableValid;
}

} // namespace

TagDictionary tagDictionary;

void calculateCRCTable() {
    ensureTables();
}

U32 calculateCRC(const void* buffer, S32 length, U32 crc) {
    ensureTables();
    const U8* p = static_cast<const U8*>(buffer);
    S32 i = 0;
    for (; i + 8 <= length; i += 8, p += 8) {
        crc ^= U32(p[0]) | U32(p[1]) << 8 | U32(p[2]) << 16 | U32(p[3]) << 24;
        crc = crcTable[7][crc & 0xFF] ^ crcTable[6][(crc >> 8) & 0xFF] ^ crcTable[5][(crc >> 16) & 0xFF] ^
              crcTable[4][crc >> 24] ^ crcTable[3][p[4]] ^ crcTable[2][p[5]] ^ crcTable[1][p[6]] ^ crcTable[0][p[7]];
    }
    for (; i < length; ++i, ++p)
        crc = crcTable[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return crc;
}

U32 calculateCRCStream(Stream* s, U32 crc) {
    PROFILE_SCOPE(calculateCRCStream);
    if (!s || !s->setPosition(0))
        return crc;
    const U32 size = s->getStreamSize();
    U8 buffer[4096];
    for (U32 done = 0; done < size;) {
        const U32 block = size - done < sizeof(buffer) ? size - done : U32(sizeof(buffer));
        if (!s->read(block, buffer))
            break;
        crc = calculateCRC(buffer, S32(block), crc);
        done += block;
    }
    s->setPosition(0);
    return crc;
}
