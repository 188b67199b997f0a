/*
 * Plays standard MIDI files through a small sine synthesiser. Adding a sequence parses its file
 * into track ranges and links it into a list; each audio frame then plays the events that are due
 * in every running sequence and moves its clock on. Notes become entries in one voice pool shared
 * by all sequences, where each voice remembers its owner so that stopping or changing volume
 * affects that sequence alone. The mixer renders the pool when AX calls the hook set by SYNInit.
 * SEQInit must come first, or no sequence advances.
 */
#include "sdk/midi/seq.h"

#include "sdk/ax/AX.h"
#include "sdk/os/os.h"

#include <cmath>
#include <cstring>

namespace {

// ---- synthesiser: one simple voice per sounding note ----

constexpr U32 kSynVoices = 32;

// Owner, channel and note together identify a voice for its note-off. `phase` is the position
// within one cycle, 0 to 1, and `step` the cycles added per sample.
struct SynVoice {
    bool on = false;
    const SEQSEQUENCE* owner = nullptr;
    U8 channel = 0, note = 0;
    F32 amplitude = 0.0f; // target level, 0..1
    F32 level = 0.0f;     // current level (short attack and release)
    bool releasing = false;
    F64 phase = 0.0, step = 0.0;
};

struct SynState {
    bool init = false;
    SynVoice voices[kSynVoices];
};

SynState& syn() {
    static SynState s;
    return s;
}

// Attack and release in about 2 ms, so notes start and end without clicks.
constexpr F32 kRamp = 1.0f / 64.0f;

void synNoteOn(const SEQSEQUENCE* seq, U8 channel, U8 note, U8 velocity) {
    SynState& s = syn();
    SynVoice* v = nullptr;
    for (SynVoice& c : s.voices)
        if (!c.on) {
            v = &c;
            break;
        }
    if (!v)
        return; // every voice busy: the note is dropped
    *v = SynVoice{};
    v->on = true;
    v->owner = seq;
    v->channel = channel;
    v->note = note;
    v->amplitude = F32(velocity) / 127.0f;
    // Twelve equal semitones per octave around note 69 at 440 Hz: note 81 gives 880 Hz, which at
    // 32 kHz is 0.0275 cycles per sample.
    v->step = 440.0 * std::pow(2.0, (S32(note) - 69) / 12.0) / AX_OUTPUT_RATE;
}

void synNoteOff(const SEQSEQUENCE* seq, U8 channel, U8 note) {
    // Voices already releasing are passed over and only one is released, so a note struck twice
    // needs two note-offs.
    for (SynVoice& v : syn().voices)
        if (v.on && !v.releasing && v.owner == seq && v.channel == channel && v.note == note) {
            v.releasing = true;
            return;
        }
}

void synAllOff(const SEQSEQUENCE* seq, bool now) {
    for (SynVoice& v : syn().voices) {
        if (v.on && v.owner == seq) {
            if (now)
                v.on = false;
            else
                v.releasing = true;
        }
    }
}

// ---- sequencer ----

struct SeqState {
    bool init = false;
    SEQSEQUENCE* head = nullptr;
};

SeqState& seqs() {
    static SeqState s;
    return s;
}

U32 be32(const U8* p) {
    return U32(p[0]) << 24 | U32(p[1]) << 16 | U32(p[2]) << 8 | p[3];
}

// A variable-length quantity; false when it runs past `end` or is longer than four bytes.
bool readVarLen(const U8* data, U32& pos, U32 end, U32& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= end)
            return false;
        U8 b = data[pos++];
        // Seven bits per byte, highest group first; a set top bit means more follow. 0x81 0x48
        // gives 1 * 128 + 72 = 200.
        out = (out << 7) | (b & 0x7F);
        if (!(b & 0x80))
            return true;
    }
    return false;
}

// Walks the header and the track chunks; `track` sees each "MTrk" chunk's event range. False when
// the file does not parse or holds no track.
template <class F> bool walkFile(const U8* d, U32 size, U32* division, F&& track) {
    // The tag and length take 8 bytes and the body at least 6, which makes the reads up to d[13]
    // valid.
    if (!d || size < 14 || std::memcmp(d, "MThd", 4) != 0 || be32(d + 4) < 6)
        return false;
    U32 headerLen = be32(d + 4);
    if (headerLen > size - 8)
        return false;
    U32 tracks = U32(d[10] << 8 | d[11]);
    U32 div = U32(d[12] << 8 | d[13]);
    if (div == 0 || (div & 0x8000) || tracks == 0)
        return false; // time-code divisions are not played
    *division = div;
    U32 pos = 8 + headerLen;
    U32 found = 0;
    for (U32 t = 0; t < tracks && pos + 8 <= size; ++t) {
        U32 len = be32(d + pos + 4);
        // The loop condition leaves at least 8 bytes at `pos`, so this subtraction cannot wrap,
        // while adding a huge `len` to `pos` could.
        if (len > size - pos - 8)
            return false;
        if (std::memcmp(d + pos, "MTrk", 4) == 0) {
            track(pos + 8, pos + 8 + len);
            ++found;
        }
        pos += 8 + len;
    }
    return found != 0;
}

// The tracks are gathered before the sequence is touched, so that a parse the heaps cannot hold
// leaves it as it was.
bool parseFile(const U8* d, U32 size, U32* division, std::vector<SEQTrack>* out) {
    std::vector<SEQTrack> tracks;
    // A first pass counts the tracks, so the gathering pass needs no reallocation.
    tracks.reserve(SEQTrackCount(d, size));
    if (!walkFile(d, size, division, [&](U32 start, U32 end) {
            SEQTrack track;
            track.start = start;
            track.end = end;
            tracks.push_back(track);
        }))
        return false;
    out->swap(tracks);
    return true;
}

void rewind(SEQSEQUENCE* seq) {
    seq->tick = 0;
    seq->tickAcc = 0.0;
    // 120 beats per minute, the MIDI default until the file sets a tempo.
    seq->usPerQuarter = 500000;
    for (SEQTrack& t : seq->tracks) {
        t.pos = t.start;
        t.runningStatus = 0;
        t.done = false;
        U32 delta = 0;
        // An empty track has no first delta and counts as ended from the start.
        if (!readVarLen(seq->midi, t.pos, t.end, delta))
            t.done = true;
        t.nextTick = delta;
    }
}

// Plays the events of one track up to the current tick; false when the track has ended.
void runTrack(SEQSEQUENCE* seq, SEQTrack& t) {
    const U8* d = seq->midi;
    // Several events may fall due in one frame, such as the notes of a chord with deltas of 0, so
    // the loop runs until the next event lies in the future.
    while (!t.done && t.nextTick <= seq->tick) {
        if (t.pos >= t.end) {
            t.done = true;
            break;
        }
        U8 status = d[t.pos];
        // Without the top bit this is already the first data byte of an event that reuses the last
        // channel status, so `t.pos` must stay on it. System and meta events do not replace the
        // remembered status.
        if (status & 0x80) {
            ++t.pos;
            if (status < 0xF0)
                t.runningStatus = status;
        } else if (t.runningStatus) {
            status = t.runningStatus;
        } else {
            t.done = true; // data without a status: the track is damaged
            break;
        }
        if (status == 0xFF) {
            if (t.pos >= t.end) {
                t.done = true;
                break;
            }
            U8 type = d[t.pos++];
            U32 len = 0;
            if (!readVarLen(d, t.pos, t.end, len) || len > t.end - t.pos) {
                t.done = true;
                break;
            }
            // Microseconds per quarter note, high byte first: 07 A1 20 is 500000. It is stored in
            // the sequence, so a tempo event in one track governs them all.
            if (type == 0x51 && len == 3)
                seq->usPerQuarter = U32(d[t.pos]) << 16 | U32(d[t.pos + 1]) << 8 | d[t.pos + 2];
            t.pos += len;
            if (type == 0x2F) {
                t.done = true;
                break;
            }
        } else if (status == 0xF0 || status == 0xF7) {
            U32 len = 0;
            if (!readVarLen(d, t.pos, t.end, len) || len > t.end - t.pos) {
                t.done = true;
                break;
            }
            t.pos += len;
        } else {
            U32 kind = status & 0xF0;
            // Program change and channel pressure carry one data byte, the other channel messages
            // two.
            U32 args = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
            if (args > t.end - t.pos) {
                t.done = true;
                break;
            }
            U8 a = d[t.pos] & 0x7F, b = args > 1 ? d[t.pos + 1] & 0x7F : 0;
            t.pos += args;
            U8 channel = status & 0x0F;
            // A note-on with velocity 0 is a note-off by MIDI convention. Other channel messages
            // are stepped over without effect.
            if (kind == 0x90 && b > 0)
                synNoteOn(seq, channel, a, b);
            else if (kind == 0x80 || kind == 0x90)
                synNoteOff(seq, channel, a);
        }
        U32 delta = 0;
        if (t.pos >= t.end || !readVarLen(d, t.pos, t.end, delta)) {
            t.done = true;
            break;
        }
        // Added to the due tick, not to the current one, so an event played late in a frame does
        // not delay those after it.
        t.nextTick += delta;
    }
}

// A tempo set by the caller overrides the file's; 0 means the file's own applies.
F64 quarterMicros(const SEQSEQUENCE* seq) {
    return seq->tempo > 0.0f ? 60.0e6 / seq->tempo : F64(seq->usPerQuarter);
}

// Events are played before time advances, so those at tick 0 sound in the first frame.
void runSequence(SEQSEQUENCE* seq) {
    if (!seq->valid || (seq->state != SEQ_STATE_RUN && seq->state != SEQ_STATE_RUNLOOPED))
        return;
    ++seq->framesRun;
    for (SEQTrack& t : seq->tracks)
        runTrack(seq, t);
    bool allDone = true;
    for (const SEQTrack& t : seq->tracks)
        allDone &= t.done;
    if (allDone) {
        synAllOff(seq, false);
        // The rewound sequence plays its first events in the next frame, while the old notes fade
        // out.
        if (seq->state == SEQ_STATE_RUNLOOPED)
            rewind(seq);
        else
            seq->state = SEQ_STATE_STOP;
        return;
    }
    // One frame of time: 96 samples at 32 kHz.
    seq->tickAcc += F64(AX_FRAME_SAMPLES) / AX_OUTPUT_RATE * 1.0e6 / quarterMicros(seq) * seq->division;
    // With 480 ticks per quarter at 120 bpm, a 3 ms frame adds 3000 / 500000 * 480 = 2.88 ticks.
    // Two are taken now and 0.88 is carried over, so the tempo does not drift.
    U64 whole = U64(seq->tickAcc);
    seq->tick += whole;
    seq->tickAcc -= F64(whole);
}

// Adds to what the buffers already hold. The same signal goes to both sides.
void synMix(S32* left, S32* right, U32 samples) {
    for (SynVoice& v : syn().voices) {
        if (!v.on)
            continue;
        const SEQSEQUENCE* seq = v.owner;
        // One voice peaks at a quarter of the 16-bit range. The volume is read on each call, so a
        // change also reaches notes already sounding.
        F32 gain = F32(seq ? seq->volume : 127) / 127.0f * 0.25f * 32767.0f;
        for (U32 i = 0; i < samples; ++i) {
            F32 target = v.releasing ? 0.0f : v.amplitude;
            // Clamping to the target makes a releasing voice land on exactly 0, which the test
            // that frees its slot relies on.
            if (v.level < target)
                v.level = std::fmin(target, v.level + kRamp);
            else if (v.level > target)
                v.level = std::fmax(target, v.level - kRamp);
            S32 x = S32(std::sin(v.phase * 2.0 * M_PI) * v.level * gain);
            v.phase += v.step;
            // One subtraction is enough: the highest note, 127, advances only about 0.39 cycles
            // per sample.
            if (v.phase >= 1.0)
                v.phase -= 1.0;
            left[i] += x;
            right[i] += x;
        }
        if (v.releasing && v.level <= 0.0f)
            v.on = false;
    }
}

} // namespace

void SEQInit() {
    seqs() = SeqState{};
    seqs().init = true;
}

void SEQQuit() {
    BOOL level = OSDisableInterrupts();
    seqs() = SeqState{};
    OSRestoreInterrupts(level);
}

U32 SEQTrackCount(const U8* midi, U32 midiSize) {
    U32 division = 0, count = 0;
    return walkFile(midi, midiSize, &division, [&](U32, U32) { ++count; }) ? count : 0;
}

bool SEQParses(const U8* midi, U32 midiSize) {
    return SEQTrackCount(midi, midiSize) != 0;
}

// The file is not copied, so `midi` must stay valid while the sequence is in use, and `seq` must
// not be in the list already. A file that does not parse is still linked, but never runs. The
// unnamed parameters are ignored.
void SEQAddSequence(SEQSEQUENCE* seq, const U8* midi, U32 midiSize, const U8*, const U8*, const U8*, U32, U32, U32) {
    // Parsed before interrupts are held: the tracks' memory may be refused on the way.
    U32 division = seq->division;
    std::vector<SEQTrack> tracks;
    const bool valid = parseFile(midi, midiSize, &division, &tracks);
    BOOL level = OSDisableInterrupts();
    seq->midi = midi;
    seq->midiSize = midiSize;
    // The old tracks move into the local vector and are freed on return, after interrupts are
    // restored.
    seq->tracks.swap(tracks);
    seq->state = SEQ_STATE_STOP;
    seq->valid = valid;
    if (valid)
        seq->division = division;
    if (seq->valid)
        rewind(seq);
    seq->next = seqs().head;
    seqs().head = seq;
    OSRestoreInterrupts(level);
}

void SEQRemoveSequence(SEQSEQUENCE* seq) {
    BOOL level = OSDisableInterrupts();
    for (SEQSEQUENCE** p = &seqs().head; *p; p = &(*p)->next) {
        if (*p == seq) {
            *p = seq->next;
            break;
        }
    }
    // Cut at once, not faded: the mixer reads the volume through a voice's owner, which the caller
    // may destroy after this.
    synAllOff(seq, true);
    seq->next = nullptr;
    OSRestoreInterrupts(level);
}

void SEQSetState(SEQSEQUENCE* seq, U32 state) {
    if (state > SEQ_STATE_PAUSE)
        return;
    BOOL level = OSDisableInterrupts();
    // Pausing keeps the position but releases the held notes; resuming does not strike them again.
    if (state == SEQ_STATE_STOP || state == SEQ_STATE_PAUSE)
        synAllOff(seq, false);
    // Playing from the stop state starts at the beginning; from pause it resumes.
    if ((state == SEQ_STATE_RUN || state == SEQ_STATE_RUNLOOPED) && seq->state == SEQ_STATE_STOP && seq->valid)
        rewind(seq);
    seq->state = state;
    OSRestoreInterrupts(level);
}

U32 SEQGetState(SEQSEQUENCE* seq) {
    return seq->state;
}

void SEQSetVolume(SEQSEQUENCE* seq, S32 volume) {
    seq->volume = volume < 0 ? 0 : volume > 127 ? 127 : volume;
}

S32 SEQGetVolume(SEQSEQUENCE* seq) {
    return seq->volume;
}

void SEQSetTempo(SEQSEQUENCE* seq, U32, F32 bpm) {
    BOOL level = OSDisableInterrupts();
    seq->tempo = bpm > 0.0f ? bpm : 0.0f;
    OSRestoreInterrupts(level);
}

F32 SEQGetTempo(SEQSEQUENCE* seq, U32) {
    return F32(60.0e6 / quarterMicros(seq));
}

void SEQRunAudioFrame() {
    if (!seqs().init)
        return;
    for (SEQSEQUENCE* s = seqs().head; s; s = s->next)
        runSequence(s);
}

void SYNInit() {
    syn() = SynState{};
    syn().init = true;
    AXHostSetSynthMix(synMix);
}

void SYNQuit() {
    // The hook goes first, so the mixer is no longer installed when the voices are reset.
    AXHostSetSynthMix(nullptr);
    syn() = SynState{};
}

// Nothing to do per frame: levels and phases advance in synMix.
void SYNRunAudioFrame() {}

// Notes that are fading out are not counted.
U32 SYNHostActiveNotes() {
    U32 n = 0;
    for (const SynVoice& v : syn().voices)
        n += v.on && !v.releasing;
    return n;
}
