/*
 * Lets scripts play MIDI files through the SEQ sequencer. midiCreate looks up a sequence, a wave
 * table and a sample set by name, each read whole into memory by the resource manager, and joins
 * them in a MidiInstance that registers itself with the sequencer. Instances sit in one global
 * list, and scripts reach them only by the number midiCreate returns. midiSystemInit has to run
 * first, since it tells the resource manager how to build these file types. The sequences advance
 * when the audio-frame callback runs SEQRunAudioFrame.
 */
#include "audio/midiPlayer.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "console/loadBoundary.h"
#include "core/res/resStreamBytes.h"
#include "core/stream.h"
#include "platform/platformMemory.h"
#include "platform/platformString.h"
#include "sim/scriptNumber.h"

#include <cstring>

namespace {

U8 g_zeroBuffer[256] = {};

// The result of readStream is not passed on: after a failed read the instance exists without data,
// and hasData turns it away later.
template <class T> ResourceInstance* constructFrom(Stream& stream) {
    T* r = new T;
    r->readStream(stream);
    return r;
}

// Each file is held whole for as long as its sequence plays; the three together stay well inside
// MEM2.
constexpr U32 kMaxMidiFileSize = 8u << 20;

// The loaded file; an instance without data counts as missing, so it never reaches the sequencer.
// A name that another type has loaded stays that type's and answers nothing.
template <class T> Resource<T> findResource(const char* name) {
    Resource<T> r;
    if (!name || !name[0] || !ResourceManager)
        return r;
    // Tested ahead of the load so that an oversized file is refused before it is read. The limit
    // is 8 << 20 = 8388608 bytes, and readStream applies it again to the actual stream.
    ResourceObject* entry = ResourceManager->find(name);
    if (entry && !entry->isLoaded() && !resWholeFileFits("midiCreate", name, entry->fileSize, kMaxMidiFileSize))
        return r;
    r = ResourceManager->load(name);
    // The file has a path but gave no instance, so an empty one is registered under its name and
    // handed out instead. The isLoaded test keeps this away from a name already loaded as another
    // type. The empty instance is deleted here only if the manager did not take it.
    if (!r && ResourceManager->getPathOf(name) && entry && !entry->isLoaded()) {
        T* empty = new T;
        if (!ResourceManager->add(name, empty, false))
            delete empty;
        r = ResourceManager->load(name);
    }
    return r;
}

template <class T> bool hasData(const Resource<T>& r) {
    return r && r->mData && r->mSize > 0;
}

} // namespace

MidiDataResource::~MidiDataResource() {
    dFree(mData);
}

// May be called again on a filled instance, as the old data is dropped first. mSize is set only
// after a complete read, so a nonzero size means whole data. An empty file succeeds but leaves no
// data.
bool MidiDataResource::readStream(Stream& stream) {
    dFree(mData);
    mData = nullptr;
    mSize = 0;
    U32 size = stream.getStreamSize();
    if (size == 0)
        return true;
    const char* name = owner ? owner->name : resLoadingName();
    if (!resWholeFileFits("MidiDataResource", name, size, kMaxMidiFileSize))
        return false;
    // Kept while the resource lives, after its stream has closed: a copy of its own.
    mData = static_cast<U8*>(dTryMalloc(size));
    if (!mData) {
        Con::errorf("MidiDataResource: %s: not enough memory for its %u bytes", name, size);
        return false;
    }
    if (!stream.read(size, mData)) {
        dFree(mData);
        mData = nullptr;
        return false;
    }
    mSize = size;
    return true;
}

ResourceInstance* MidiResource::construct(Stream& stream) {
    return constructFrom<MidiResource>(stream);
}
ResourceInstance* MidiWaveTableResource::construct(Stream& stream) {
    return constructFrom<MidiWaveTableResource>(stream);
}
ResourceInstance* MidiSampleSetResource::construct(Stream& stream) {
    return constructFrom<MidiSampleSetResource>(stream);
}
Resource<MidiResource> MidiResource::find(const char* name) {
    return findResource<MidiResource>(name);
}
Resource<MidiWaveTableResource> MidiWaveTableResource::find(const char* name) {
    return findResource<MidiWaveTableResource>(name);
}
Resource<MidiSampleSetResource> MidiSampleSetResource::find(const char* name) {
    return findResource<MidiSampleSetResource>(name);
}

// Starts at 1 so that midiCreate can return 0 for failure.
U32 MidiInstance::s_nextID = 1;
MidiInstance* MidiInstance::s_pMidiList = nullptr;

// The sequencer receives raw pointers into the three files, so the handles copied into the members
// must keep them loaded for the instance's whole life. All three must hold data; midiCreate checks
// that beforehand.
MidiInstance::MidiInstance(const Resource<MidiResource>& midi, const Resource<MidiWaveTableResource>& waveTable,
                           const Resource<MidiSampleSetResource>& sampleSet)
    : mMidi(midi), mWaveTable(waveTable), mSampleSet(sampleSet) {
    SEQAddSequence(&mSequence, mMidi->mData, mMidi->mSize, mWaveTable->mData, mSampleSet->mData, g_zeroBuffer, 16, 15,
                   1);
    mId = s_nextID++;
    mNext = s_pMidiList;
    if (mNext)
        mNext->mPrev = this;
    s_pMidiList = this;
}

// The sequence leaves the sequencer in this body, before the resource members are destroyed. In
// the other order the sequencer could read freed files.
MidiInstance::~MidiInstance() {
    SEQSetState(&mSequence, SEQ_STATE_STOP);
    SEQRemoveSequence(&mSequence);
    if (mPrev)
        mPrev->mNext = mNext;
    else if (s_pMidiList == this)
        s_pMidiList = mNext;
    if (mNext)
        mNext->mPrev = mPrev;
}

MidiInstance* MidiInstance::getById(U32 id) {
    for (MidiInstance* m = s_pMidiList; m; m = m->mNext)
        if (m->mId == id)
            return m;
    return nullptr;
}

// Each delete unlinks the list head, which is what ends the loop.
void MidiInstance::destroyAll() {
    while (s_pMidiList)
        delete s_pMidiList;
}

void MidiInstance::setState(U32 state) {
    SEQSetState(&mSequence, state);
}
U32 MidiInstance::getState() {
    return SEQGetState(&mSequence);
}
void MidiInstance::setVolume(S32 volume) {
    SEQSetVolume(&mSequence, volume);
}
S32 MidiInstance::getVolume() {
    return SEQGetVolume(&mSequence);
}
void MidiInstance::setTempo(F32 tempo) {
    SEQSetTempo(&mSequence, SEQ_ALL_TRACKS, tempo);
}
F32 MidiInstance::getTempo() {
    return SEQGetTempo(&mSequence, 0);
}

void midiSystemInit() {
    if (!ResourceManager)
        return;
    ResourceManager->registerExtension(".mid", MidiResource::construct);
    ResourceManager->registerExtension(".midi", MidiResource::construct);
    ResourceManager->registerExtension(".pcm", MidiSampleSetResource::construct);
    ResourceManager->registerExtension(".wt", MidiWaveTableResource::construct);
}

// midiSetState hands the index to SEQSetState as the state itself, so the order of kNames must
// match the SEQ_STATE values. A null or unknown name gives -1.
S32 midiGetEnum(const char* name) {
    static const char* const kNames[] = {"SEQ_STATE_STOP", "SEQ_STATE_RUN", "SEQ_STATE_RUNLOOPED", "SEQ_STATE_PAUSE"};
    for (S32 i = 0; i < 4; ++i)
        if (name && std::strcmp(name, kNames[i]) == 0)
            return i;
    return -1;
}

void midiLinkScriptFunctions() {}

ConsoleFunction(midiCreate, S32, 4, 4, "") {
    Resource<MidiResource> midi = MidiResource::find(argv[1]);
    Resource<MidiWaveTableResource> waveTable = MidiWaveTableResource::find(argv[2]);
    Resource<MidiSampleSetResource> sampleSet = MidiSampleSetResource::find(argv[3]);
    // hasData goes first because SEQParses is given the bytes, and the track count below is taken
    // only from a file that parses.
    if (!hasData(midi) || !SEQParses(midi->mData, midi->mSize) || !hasData(waveTable) || !hasData(sampleSet)) {
        Con::warnf("midiPlay: missing file(s) %s, %s, %s", argv[1], argv[2], argv[3]);
        return 0;
    }
    // Each instance keeps a record for every track of the file.
    const U64 trackBytes = U64(SEQTrackCount(midi->mData, midi->mSize)) * sizeof(SEQTrack);
    // The product is 64-bit, so a large track count cannot wrap to a small size and pass this
    // test.
    if (!Memory::fits(trackBytes)) {
        Con::errorf("%s: not enough memory for its %u tracks (%llu bytes)", argv[1],
                    SEQTrackCount(midi->mData, midi->mSize), static_cast<unsigned long long>(trackBytes));
        return 0;
    }
    MidiInstance* instance = nullptr;
    if (!Con::loadOrRefuse(argv[1], [&] { instance = new MidiInstance(midi, waveTable, sampleSet); }))
        return 0;
    Con::printf("midiPlay:: found file %s", argv[1]);
    // The script gets only the id; the instance stays in the list until midiDestroy or
    // midiDestroyAll deletes it.
    return S32(instance->getID());
}

ConsoleFunction(midiDestroyAll, void, 1, 1, "") {
    MidiInstance::destroyAll();
}

// Ids count up from 1, so passing on the 0 of a failed midiCreate finds nothing and returns false.
ConsoleFunction(midiDestroy, bool, 2, 2, "") {
    MidiInstance* m = MidiInstance::getById(U32(dAtoi(argv[1])));
    if (!m)
        return false;
    delete m;
    return true;
}

ConsoleFunction(midiSetState, bool, 3, 3, "") {
    MidiInstance* m = MidiInstance::getById(U32(dAtoi(argv[1])));
    if (!m)
        return false;
    S32 state = midiGetEnum(argv[2]);
    if (state < 0) {
        Con::warnf("midiSetState: invalid state %s", argv[2]);
        return false;
    }
    m->setState(U32(state));
    return true;
}

ConsoleFunction(midiSetVolume, bool, 3, 3, "") {
    MidiInstance* m = MidiInstance::getById(U32(dAtoi(argv[1])));
    if (!m)
        return false;
    m->setVolume(dAtoi(argv[2]));
    return true;
}

ConsoleFunction(midiSetTempo, bool, 3, 3, "") {
    MidiInstance* m = MidiInstance::getById(U32(dAtoi(argv[1])));
    F32 tempo;
    // An unknown id skips the parsing, and tempo, uninitialised until then, is used only once
    // toFloat has succeeded.
    if (!m || !ScriptNumber::toFloat(argv[2], "midiSetTempo tempo", &tempo))
        return false;
    m->setTempo(tempo);
    return true;
}
