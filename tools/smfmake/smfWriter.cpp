/*
 * Turns notes and tempo changes, given in any order, into the bytes of a complete MIDI file.
 * Everything becomes an event at an absolute tick, is sorted, and is then written as the distance
 * from the event before. The track is built in its own buffer first, because its length has to
 * stand ahead of its data.
 */
#include "smfWriter.h"

#include <algorithm>

namespace {

struct Event {
    U32 tick;
    int order; // tempo first, then note-offs, then note-ons
    std::vector<U8> bytes;
};

// Splits the value into seven-bit groups, lowest first, then emits them reversed with the top bit
// set on all but the last: 200 becomes 0x81 0x48.
void putVarLen(std::vector<U8>& out, U32 v) {
    U8 buf[5];
    int n = 0;
    buf[n++] = v & 0x7F;
    while (v >>= 7)
        buf[n++] = U8(0x80 | (v & 0x7F));
    while (n)
        out.push_back(buf[--n]);
}

void put32(std::vector<U8>& out, U32 v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(U8(v >> s));
}

} // namespace

std::vector<U8> smfWrite(U16 division, const std::vector<SmfNote>& notes, const std::vector<SmfTempo>& tempos) {
    std::vector<Event> events;
    for (const SmfTempo& t : tempos)
        events.push_back({t.tick, 0, {0xFF, 0x51, 0x03, U8(t.usPerQuarter >> 16), U8(t.usPerQuarter >> 8), U8(t.usPerQuarter)}});
    for (const SmfNote& n : notes) {
        events.push_back({n.tick + n.duration, 1, {U8(0x80 | n.channel), n.note, 0}});
        events.push_back({n.tick, 2, {U8(0x90 | n.channel), n.note, n.velocity}});
    }
    // At an equal tick a note's end precedes the next start, so a repeated key isn't cut off at
    // once.
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.tick != b.tick ? a.tick < b.tick : a.order < b.order; });
    std::vector<U8> track;
    U32 last = 0;
    for (const Event& e : events) {
        putVarLen(track, e.tick - last);
        last = e.tick;
        track.insert(track.end(), e.bytes.begin(), e.bytes.end());
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<U8> file = {'M', 'T', 'h', 'd'};
    put32(file, 6);
    file.insert(file.end(), {0, 0, 0, 1, U8(division >> 8), U8(division)});
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    put32(file, U32(track.size()));
    file.insert(file.end(), track.begin(), track.end());
    return file;
}
