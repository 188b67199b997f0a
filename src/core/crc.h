// CRC-32 with the reflected IEEE 802.3 polynomial 0xEDB88320, through byte tables. The
// start value is used as given and the result returned as is: no inversion on either side.
// Callers start from 0xFFFFFFFF, so a buffer's value is the complement of the usual CRC-32.
#pragma once

#include "platform/types.h"

class Stream;

constexpr U32 kInitialCRC = 0xFFFFFFFFu;

// A length of 0 or less returns crc unchanged.
U32 calculateCRC(const void* buffer, S32 length, U32 crc = kInitialCRC);
// Over a whole stream from its start, read in blocks of up to 4,096 bytes; the position is
// back at 0 afterwards. A read that fails ends the sum there.
U32 calculateCRCStream(Stream* s, U32 crc = kInitialCRC);
void calculateCRCTable();
