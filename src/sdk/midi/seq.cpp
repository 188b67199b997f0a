#include "sdk/midi/seq.h"

void SEQInit() {}
void SEQQuit() {}
void SEQAddSequence(SEQSEQUENCE* seq, const U8* midi, U32 midiSize, const U8*, const U8*, const U8*, U32, U32, U32) {
    seq->midi = midi;
    seq->midiSize = midiSize;
}
void SEQRemoveSequence(SEQSEQUENCE*) {}
void SEQSetState(SEQSEQUENCE* seq, U32 state) {
    seq->state = state;
}
U32 SEQGetState(SEQSEQUENCE* seq) {
    return seq->state;
}
void SEQSetVolume(SEQSEQUENCE* seq, S32 volume) {
    seq->volume = volume;
}
S32 SEQGetVolume(SEQSEQUENCE* seq) {
    return seq->volume;
}
void SEQSetTempo(SEQSEQUENCE* seq, U32, F32 bpm) {
    seq->tempo = bpm;
}
F32 SEQGetTempo(SEQSEQUENCE* seq, U32) {
    return seq->tempo;
}
void SEQRunAudioFrame() {}
void SYNInit() {}
void SYNQuit() {}
void SYNRunAudioFrame() {}
U32 SYNHostActiveNotes() {
    return 0;
}
