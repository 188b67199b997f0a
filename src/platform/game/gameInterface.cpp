#include "platform/game/gameInterface.h"

#include "core/stream.h"
#include "platform/loadScope.h"
#include "platform/loadTripwire.h"
#include "platform/platformAssert.h"
#include "platform/platformMemory.h"

#include "sdk/os/os.h"

#include <cstdio>
#include <cstring>
#include <optional>

GameInterface* Game = nullptr;

namespace {

// Field widths of each kind's fixed payload, in order; a 0 ends the list. What follows the fixed
// fields (addresses, data, text) is copied as bytes.
struct EventLayout {
    U32 minSize;
    bool variable; // true: any size from minSize to MaxEventSize
    U8 widths[10];
};

const EventLayout kLayouts[EventTypeCount] = {
    {24, false, {4, 4, 2, 2, 2, 2, 1, 1, 2, 0}}, // input
    {16, false, {4, 4, 1, 1, 1, 1, 0}},          // pointer move
    {20, true, {0}},                             // packet received
    {8, false, {4, 0}},                          // time
    {4, false, {0}},                             // quit
    {5, true, {0}},                              // console line
    {8, true, {4, 0}},                           // connected receive
    {28, false, {4, 4, 0}},                      // connected accept
    {12, false, {4, 4, 0}},                      // connected notify
};

U32 loadHost(const U8* p, U32 width) {
    switch (width) {
    case 1:
        return *p;
    case 2: {
        U16 v;
        std::memcpy(&v, p, 2);
        return v;
    }
    default: {
        U32 v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

void storeHost(U8* p, U32 width, U32 value) {
    if (width == 1) {
        *p = U8(value);
    } else if (width == 2) {
        U16 v = U16(value);
        std::memcpy(p, &v, 2);
    } else {
        std::memcpy(p, &value, 4);
    }
}

U32 loadLE(const U8* p, U32 width) {
    U32 v = 0;
    for (U32 i = 0; i < width; ++i)
        v |= U32(p[i]) << (8 * i);
    return v;
}

void storeLE(U8* p, U32 width, U32 value) {
    for (U32 i = 0; i < width; ++i)
        p[i] = U8(value >> (8 * i));
}

// Converts the payload of a record between host order and journal order, field by field.
void convert(U16 type, U32 size, const U8* in, U8* out, bool toJournal) {
    U32 offset = EventHeaderSize;
    for (const U8* w = kLayouts[type].widths; *w && offset + *w <= size; ++w) {
        U32 v = toJournal ? loadHost(in + offset, *w) : loadLE(in + offset, *w);
        if (toJournal)
            storeLE(out + offset, *w, v);
        else
            storeHost(out + offset, *w, v);
        offset += *w;
    }
    if (offset < size)
        std::memcpy(out + offset, in + offset, size - offset);
}

const char* checkRecord(U16 type, U32 size, const U8* payloadLastByte) {
    if (size < EventHeaderSize)
        return "record size below its header";
    if (size > MaxEventSize)
        return "record larger than the playback buffer";
    if (type >= EventTypeCount)
        return "unknown event type";
    const EventLayout& layout = kLayouts[type];
    if (size < layout.minSize || (!layout.variable && size != layout.minSize))
        return "record size does not fit its event type";
    if (type == ConsoleEventType && payloadLastByte && *payloadLastByte != 0)
        return "console line without its terminating zero";
    return nullptr;
}

} // namespace

GameInterface::GameInterface() {
    Game = this;
    MRandomLCG::setJournal(this);
}

GameInterface::~GameInterface() {
    for (U32 i = mNext; i < mPending.size(); ++i)
        dFree(mPending[i]);
    mPending.clear();
    if (Game == this)
        Game = nullptr;
    if (MRandomLCG::getJournal() == this)
        MRandomLCG::setJournal(nullptr);
}

S32 GameInterface::main(S32, const char**) {
    return 0;
}

// ---- the event queue ----

void GameInterface::postEvent(const void* record) {
    Event header;
    std::memcpy(&header, record, sizeof header);
    if (mJournalMode == JournalPlay && header.type != QuitEventType)
        return;
    if (header.size < EventHeaderSize || header.size > MaxEventSize)
        return;
    Event* copy = static_cast<Event*>(dMalloc_r(header.size, "gameInterface", 176));
    std::memcpy(copy, record, header.size);
    // Inside a load scope only the event's copy may be refused: once it is made it is queued.
    Memory::ScopeSuspend queued;
    std::lock_guard lock(mQueueLock);
    if (mJournalMode == JournalSave && mJournalStream) {
        alignas(8) U8 stored[MaxEventSize];
        if (encodeEvent(copy, stored))
            mJournalStream->write(header.size, stored);
    }
    mPending.push_back(copy);
    ++mPosted;
}

// Each event leaves the queue before it is dispatched: a loop of its own that a handler runs (a
// message box waiting for its answer) drains the same queue from where this one stands, so every
// event is dispatched once, in posting order, and freed by whoever took it.
void GameInterface::processEvents() {
    U64 last;
    {
        std::lock_guard lock(mQueueLock);
        last = mPosted;
    }
    for (;;) {
        Event* event;
        {
            std::lock_guard lock(mQueueLock);
            if (mTaken >= last || mNext >= mPending.size())
                break;
            event = mPending[mNext++];
            ++mTaken;
            if (mNext == mPending.size()) {
                mPending.clear();
                mNext = 0;
            } else if (mNext >= 64 && mNext * 2 >= mPending.size()) {
                // Posting never stops while a box is up: what was taken goes from the front.
                const U32 left = mPending.size() - mNext;
                std::memmove(mPending.address(), mPending.address() + mNext, left * sizeof(Event*));
                mPending.decrement(mNext);
                mNext = 0;
            }
        }
        dispatchEvent(event);
        dFree(event);
    }
}

void GameInterface::processEvent(Event* event) {
    if (!mRunning || PlatformAssert::processingAssert())
        return;
    switch (event->type) {
    case InputEventType:
        processInputEvent(reinterpret_cast<InputEvent*>(event));
        break;
    case MouseMoveEventType:
        processMouseMoveEvent(reinterpret_cast<MouseMoveEvent*>(event));
        break;
    case PacketReceiveEventType:
        processPacketReceiveEvent(reinterpret_cast<PacketReceiveEvent*>(event));
        break;
    case TimeEventType:
        processTimeEvent(reinterpret_cast<TimeEvent*>(event));
        break;
    case QuitEventType:
        processQuitEvent();
        break;
    case ConsoleEventType:
        processConsoleEvent(reinterpret_cast<ConsoleEvent*>(event));
        break;
    case ConnectedReceiveEventType:
        processConnectedReceiveEvent(reinterpret_cast<ConnectedReceiveEvent*>(event));
        break;
    case ConnectedAcceptEventType:
        processConnectedAcceptEvent(reinterpret_cast<ConnectedAcceptEvent*>(event));
        break;
    case ConnectedNotifyEventType:
        processConnectedNotifyEvent(reinterpret_cast<ConnectedNotifyEvent*>(event));
        break;
    default:
        break;
    }
}

// ---- journal records ----

bool GameInterface::encodeEvent(const Event* event, U8* out) {
    const U8* in = reinterpret_cast<const U8*>(event);
    const U8* last = event->size > EventHeaderSize ? in + event->size - 1 : nullptr;
    if (checkRecord(event->type, event->size, last))
        return false;
    storeLE(out, 2, event->type);
    storeLE(out + 2, 2, event->size);
    convert(event->type, event->size, in, out, true);
    return true;
}

const char* GameInterface::decodeEvent(const U8* in, U32 size, U8* out) {
    if (size < EventHeaderSize)
        return "record size below its header";
    U16 type = U16(loadLE(in, 2));
    U32 stated = loadLE(in + 2, 2);
    if (stated != size)
        return "record size does not match its header";
    if (const char* why = checkRecord(type, size, size > EventHeaderSize ? in + size - 1 : nullptr))
        return why;
    storeHost(out, 2, type);
    storeHost(out + 2, 2, size);
    convert(type, size, in, out, false);
    return nullptr;
}

// ---- the journal ----

void GameInterface::setJournal(JournalMode mode, Stream* stream) {
    mJournalMode = stream ? mode : JournalOff;
    mJournalStream = stream;
}

// Decided: a journal starts with two words of its own (JournalMagic, JournalVersion), where the
// console's journal starts with its first record. Without them a file of any other kind, or of
// another version of the records, would be played as input.
bool GameInterface::recordJournal(Stream* stream) {
    if (!stream)
        return false;
    std::lock_guard lock(mQueueLock);
    setJournal(JournalSave, stream);
    journalWrite(JournalMagic);
    journalWrite(JournalVersion);
    return stream->getStatus() == Stream::Ok;
}

bool GameInterface::playJournal(Stream* stream, bool journalBreak) {
    if (!stream)
        return false;
    mJournalBreak = journalBreak;
    setJournal(JournalPlay, stream);
    Memory::BoundedReads bounded("a journal's header is two words, read one at a time", sizeof(U32));
    U32 magic = 0, version = 0;
    if (!journalRead(&magic) || magic != JournalMagic || !journalRead(&version) || version != JournalVersion) {
        journalError("not a journal of this program");
        setJournal(JournalOff, nullptr);
        journalEnded();
        return false;
    }
    return true;
}

void GameInterface::journalProcess() {
    if (mJournalMode != JournalPlay || !mJournalStream)
        return;
    alignas(8) U8 raw[MaxEventSize];
    alignas(8) U8 record[MaxEventSize];
    char refusal[1100];
    const char* error = nullptr;
    // The record is read into these fixed buffers; what it costs beyond them its dispatch takes.
    std::optional<Memory::BoundedReads> bounded(std::in_place, "a journal record is read into a fixed buffer",
                                                U64(MaxEventSize));
    bool ok = journalRead(EventHeaderSize, raw);
    if (ok) {
        U32 size = loadLE(raw + 2, 2);
        U16 type = U16(loadLE(raw, 2));
        error = checkRecord(type, size, nullptr);
        if (!error && !journalRead(size - EventHeaderSize, raw + EventHeaderSize))
            error = "truncated record";
        if (!error)
            error = decodeEvent(raw, size, record);
        ok = !error;
    }
    bounded.reset();
    if (ok) {
        if (mJournalBreak && mJournalStream->getPosition() == mJournalStream->getStreamSize())
            Platform::debugBreak();
        // A played record that carries data (a console line, a datagram, a stream's bytes) turns
        // into memory as the live event would, so it runs inside a load scope: one the heaps
        // cannot hold stops the playback as a damaged record does, by the journal's name. The
        // other records carry fixed fields and are dispatched as live input is.
        Event* event = reinterpret_cast<Event*>(record);
        const bool carriesData = event->type == ConsoleEventType || event->type == PacketReceiveEventType ||
                                 event->type == ConnectedReceiveEventType;
        if (!carriesData) {
            processEvent(event);
            return;
        }
        U64 bytes = 0;
        if (Memory::tryLoad([&] { processEvent(event); }, &bytes))
            return;
        std::snprintf(refusal, sizeof refusal, "%s: not enough memory for a block of %llu bytes in a record",
                      journalName(), static_cast<unsigned long long>(bytes));
        error = refusal;
    }
    if (error)
        journalError(error);
    if (mJournalBreak)
        mRunning = false;
    setJournal(JournalOff, nullptr);
    journalEnded();
}

void GameInterface::journalError(const char* message) {
    OSReport("journal: %s\n", message);
}

void GameInterface::journalWrite(U32 value) {
    const U8 bytes[4] = {U8(value), U8(value >> 8), U8(value >> 16), U8(value >> 24)};
    journalWrite(4, bytes);
}

bool GameInterface::isPlaying() const {
    return isJournalPlaying();
}

bool GameInterface::isRecording() const {
    return isJournalRecording();
}

bool GameInterface::readSeed(U32& seed) {
    Memory::BoundedReads bounded("a journaled seed is one word", sizeof(U32));
    return journalRead(&seed);
}

void GameInterface::writeSeed(U32 seed) {
    journalWrite(seed);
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
