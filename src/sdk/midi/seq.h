// The console's MIDI sequencer (SEQ) and synthesiser (SYN) on the host. The sequencer plays
// Standard MIDI Files (format 0 or 1) in four states; the synthesiser renders notes with a simple
// voice of its own (the console's wave-table and sample-set formats are not read), mixed into
// the main output of the voice library. Both advance once per audio frame, from the frame callback.
#pragma once

#include "platform/types.h"

#include <vector>

constexpr U32 SEQ_STATE_STOP = 0;
constexpr U32 SEQ_STATE_RUN = 1;
constexpr U32 SEQ_STATE_RUNLOOPED = 2;
constexpr U32 SEQ_STATE_PAUSE = 3;
constexpr U32 SEQ_ALL_TRACKS = 0xFFFFFFFF;

struct SEQTrack {
    U32 start = 0, end = 0; // byte range of the track's events in the file
    U32 pos = 0;
    U64 nextTick = 0; // tick of the next event
    U8 runningStatus = 0;
    bool done = true;
    F32 tempoScale = 1.0f; // the SEQSetTempo factor of this track
};

// One sequence; the client owns the record, the sequencer links it while it is added.
struct SEQSEQUENCE {
    const U8* midi = nullptr;
    U32 midiSize = 0;
    U32 state = SEQ_STATE_STOP;
    S32 volume = 127;
    U32 division = 96;         // ticks per quarter note
    U32 usPerQuarter = 500000; // from the file's tempo events
    std::vector<SEQTrack> tracks;
    F32 tempo = 0.0f;  // beats per minute last set by the client, 0 for the file's own
    F64 tickAcc = 0.0; // fractional ticks carried between frames
    U64 tick = 0;      // ticks played since the start
    U64 framesRun = 0; // audio frames in the RUN or RUNLOOPED state
    SEQSEQUENCE* next = nullptr;
    bool valid = false;
};

void SEQInit();
void SEQQuit();
// True when the file's header and track chunks parse, so that a sequence of it would play.
bool SEQParses(const U8* midi, U32 midiSize);
// The tracks a sequence of the file would hold (0 when it does not parse); each costs a SEQTrack.
U32 SEQTrackCount(const U8* midi, U32 midiSize);
// Parses the file's header and track chunks; a file that does not parse is added but never plays.
void SEQAddSequence(SEQSEQUENCE* seq, const U8* midi, U32 midiSize, const U8* waveTable, const U8* sampleSet,
                    const U8* zeroBuffer, U32 priorityVoiceAlloc, U32 priorityNoteOn, U32 priorityNoteRelease);
void SEQRemoveSequence(SEQSEQUENCE* seq);
void SEQSetState(SEQSEQUENCE* seq, U32 state);
U32 SEQGetState(SEQSEQUENCE* seq);
void SEQSetVolume(SEQSEQUENCE* seq, S32 volume);
S32 SEQGetVolume(SEQSEQUENCE* seq);
// Beats per minute for one track, or SEQ_ALL_TRACKS.
void SEQSetTempo(SEQSEQUENCE* seq, U32 track, F32 bpm);
F32 SEQGetTempo(SEQSEQUENCE* seq, U32 track);
void SEQRunAudioFrame();

void SYNInit();
void SYNQuit();
void SYNRunAudioFrame();
// Notes sounding now (tests watch the synthesiser through this).
U32 SYNHostActiveNotes();
