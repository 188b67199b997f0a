// The profile manager of this console: each profile in a file of its own in the flash save store.
//
// Profile file, 32,768 bytes:
//
//   offset  size    content
//        0       4  file version, U32 little-endian, 5 (bytes 05 00 00 00)
//        4  30,112  the profile record (CBraskProfiles.h), big-endian fields
//   30,116   2,652  zero bytes, written and never read
#pragma once

#include "zarod/game/CBraskProfiles.h"

class CBraskProfilesKio : public CBraskProfiles {
public:
    static constexpr U32 kFileSize = 32768;

    ~CBraskProfilesKio() override;
    bool ControllerConnected() const override;
    void OnCreate() override;
    // Reads the ten files. A file that is missing, not exactly the full size, of another version
    // or whose record fails its checks is refused with a console error, and its profile keeps
    // what it held.
    void LoadProfiles() override;
    // Writes the active profile's file whole; false when saving is off, when the heaps cannot hold
    // the save (refused by the file's name), or when any write or the final commit failed (the
    // file then keeps its previous contents).
    bool SaveActiveProfile() override;

    // Reads one profile file's bytes into `record`; the reason when they are refused.
    static bool ParseFile(const U8* bytes, U32 size, SProfile& record, const char** error);
    // The bytes of a profile file holding `record`.
    static void BuildFile(const SProfile& record, U8 out[kFileSize]);
};
