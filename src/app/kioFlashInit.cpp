#include "app/kioFlashInit.h"

#include "platform/flash/flashStream.h"
#include "platform/platformShutdown.h"
#include "zarod/game/CBraskProfiles.h"

#include <vector>

namespace {
constexpr U32 ProfileFileSize = 32768;
} // namespace

void kioFlashInit2() {
    if (!g_needFlashInit2)
        return;
    g_needFlashInit2 = 0;
    std::vector<FlashStreamEntry> table;
    for (const char* name : CBraskProfiles::FILENAMES)
        table.push_back({name, ProfileFileSize});
    FlashStream::smSaveableOff = [] { CBraskProfiles::Ref()->SetSaveable(false); };
    FlashStream::init(table);
    CBraskProfiles::Ref()->LoadProfiles();
    g_savingFlash.store(false);
}
