// Profile files and saved games from the flash memory. An input of the profile file's size is
// read as a whole file; any other input is laid over slot 0 of a default profile file. A file
// that is taken must write back to the same record bytes, and its slot 0 is resumed as a game.
#include "sdk/dvd/dvd.h"
#include "zarod/game/CBrask.h"
#include "zarod/game/CBraskProfilesKio.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using P = CBraskProfiles;
    constexpr U32 kFile = CBraskProfilesKio::kFileSize;
    constexpr U32 kSlot0 = 4 + 5110;
    static CBrask* brask = [] {
        // An empty disc: no collections, no opening book.
        const auto disc = std::filesystem::temp_directory_path() / ("brask-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(disc);
        DVDHostMount(disc.c_str());
        return new CBrask;
    }();

    std::vector<U8> file(kFile);
    if (size == kFile) {
        std::memcpy(file.data(), data, kFile);
    } else {
        CBraskProfilesKio::BuildFile(P::SProfile(), file.data());
        std::memcpy(file.data() + kSlot0, data, size < P::kSlotSize ? size : P::kSlotSize);
    }
    P::SProfile record;
    const char* error = nullptr;
    if (!CBraskProfilesKio::ParseFile(file.data(), U32(size == kFile ? size : kFile), record, &error))
        return 0;
    std::vector<U8> again(kFile);
    CBraskProfilesKio::BuildFile(record, again.data());
    if (std::memcmp(again.data() + 4, file.data() + 4, P::kRecordSize) != 0)
        __builtin_trap();

    P::ResetAll();
    P::Ref();
    P::m_Profiles[0] = record;
    CBrask::ResetDefaults();
    brask->ProfileLoadGame(0);
    for (int i = 0; i < brask->GetNumPlys(); ++i)
        brask->GetPlyMove(U32(i));
    brask->ProfileSaveGame(1, "again", 0);
    brask->Quit();
    return 0;
}
