#include "platform/game/gameInterface.h"

#include "core/stream.h"

GameInterface* Game = nullptr;

GameInterface::GameInterface() {
    Game = this;
}

GameInterface::~GameInterface() {
    if (Game == this)
        Game = nullptr;
}

void GameInterface::setJournal(JournalMode mode, Stream* stream) {
    mJournalMode = stream ? mode : JournalOff;
    mJournalStream = stream;
}

void GameInterface::journalWrite(U32 value) {
    const U8 bytes[4] = {U8(value), U8(value >> 8), U8(value >> 16), U8(value >> 24)};
    journalWrite(4, bytes);
}

bool GameInterface::journalRead(U32* value) {
    U8 bytes[4];
    if (!journalRead(4, bytes)) {
        *value = 0;
        return false;
    }
    *value = U32(bytes[0]) | U32(bytes[1]) << 8 | U32(bytes[2]) << 16 | U32(bytes[3]) << 24;
    return true;
}

void GameInterface::journalWrite(U32 size, const void* data) {
    if (mJournalStream && size)
        mJournalStream->write(size, data);
}

bool GameInterface::journalRead(U32 size, void* data) {
    if (!mJournalStream)
        return false;
    // Checked against what is left, so a damaged journal cannot ask for more than it holds.
    U32 position = mJournalStream->getPosition();
    U32 total = mJournalStream->getStreamSize();
    if (position > total || size > total - position)
        return false;
    return size == 0 || mJournalStream->read(size, data);
}
