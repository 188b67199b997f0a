// Writes Standard MIDI Files (format 0, one track) from notes and tempo changes, for test
// fixtures and sample discs.
#pragma once

#include "platform/types.h"

#include <vector>

struct SmfNote {
    U32 tick;
    U32 duration;
    U8 note;
    U8 velocity;
    U8 channel = 0;
};

struct SmfTempo {
    U32 tick;
    U32 usPerQuarter;
};

std::vector<U8> smfWrite(U16 division, const std::vector<SmfNote>& notes, const std::vector<SmfTempo>& tempos);
