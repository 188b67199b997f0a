// MIDI music: the three kinds of files (.mid/.midi sequences, .wt wave tables, .pcm sample sets)
// held whole as resources, and the playing sequences with their script-visible ids.
#pragma once

#include "core/res/resManager.h"
#include "sdk/midi/seq.h"

// One whole file, handed to the sequencer unread.
class MidiDataResource : public ResourceInstance {
  public:
    ~MidiDataResource() override;
    bool readStream(Stream& stream);
    U8* mData = nullptr;
    U32 mSize = 0;
};

class MidiResource : public MidiDataResource {
  public:
    static ResourceInstance* construct(Stream& stream);
    static Resource<MidiResource> find(const char* name);
};

class MidiWaveTableResource : public MidiDataResource {
  public:
    static ResourceInstance* construct(Stream& stream);
    static Resource<MidiWaveTableResource> find(const char* name);
};

class MidiSampleSetResource : public MidiDataResource {
  public:
    static ResourceInstance* construct(Stream& stream);
    static Resource<MidiSampleSetResource> find(const char* name);
};

class MidiInstance {
  public:
    // Holds the three files locked for as long as its sequence exists: the sequencer reads them
    // on every audio frame.
    MidiInstance(const Resource<MidiResource>& midi, const Resource<MidiWaveTableResource>& waveTable,
                 const Resource<MidiSampleSetResource>& sampleSet);
    ~MidiInstance();
    MidiInstance(const MidiInstance&) = delete;
    MidiInstance& operator=(const MidiInstance&) = delete;

    static MidiInstance* getById(U32 id);
    static void destroyAll();

    void setState(U32 state);
    U32 getState();
    void setVolume(S32 volume);
    S32 getVolume();
    void setTempo(F32 tempo);
    F32 getTempo();
    U32 getID() const { return mId; }

    Resource<MidiResource> mMidi;
    Resource<MidiWaveTableResource> mWaveTable;
    Resource<MidiSampleSetResource> mSampleSet;
    SEQSEQUENCE mSequence;
    U32 mId;
    MidiInstance* mNext = nullptr;
    MidiInstance* mPrev = nullptr;

    static U32 s_nextID;
    static MidiInstance* s_pMidiList;
};

// Registers the resource types: .mid and .midi, .pcm, .wt.
void midiSystemInit();
// "SEQ_STATE_STOP", "SEQ_STATE_RUN", "SEQ_STATE_RUNLOOPED", "SEQ_STATE_PAUSE" (exact) to 0..3, else -1.
S32 midiGetEnum(const char* name);
void midiLinkScriptFunctions();
