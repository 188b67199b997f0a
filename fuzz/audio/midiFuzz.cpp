// Feeds arbitrary bytes to the MIDI sequencer as a Standard MIDI File and plays it, looped, for a
// few dozen audio frames at a high tempo.
#include "sdk/midi/seq.h"
#include "soundFuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    openSoundOnce();
    std::vector<U8> file(data, data + size); // exactly the bytes given, so reads past them are caught
    static const U8 none[1] = {0};
    SEQSEQUENCE seq;
    SEQAddSequence(&seq, file.data(), U32(file.size()), none, none, none, 16, 15, 1);
    SEQSetTempo(&seq, SEQ_ALL_TRACKS, 6000.0f);
    SEQSetState(&seq, SEQ_STATE_RUNLOOPED);
    AXHostRunFrames(60);
    SEQSetState(&seq, SEQ_STATE_PAUSE);
    AXHostRunFrames(2);
    SEQRemoveSequence(&seq);
    return 0;
}
