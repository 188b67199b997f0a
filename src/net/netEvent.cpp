#include "net/netEvent.h"

#include "console/console.h"
#include "core/bitStream.h"
#include "core/dataChunker.h"
#include "net/netConnection.h"

#include <vector>

IMPLEMENT_CO_NETEVENT(ConnectionMessageEvent, NetEvent::DirAny);

namespace {

constexpr S32 OrderedSeqBits = 7;
constexpr S32 OrderedSeqMask = (1 << OrderedSeqBits) - 1;
// Ordered events outstanding at once; the 7-bit numbers stay unambiguous below this. A receiver
// therefore holds only events numbered from its next one up to this many ahead.
constexpr S32 MaxOutstandingOrdered = 126;

FreeListChunker<NetEventNote>& eventNoteChunker() {
    static FreeListChunker<NetEventNote> chunker;
    return chunker;
}

NetEventNote* allocEventNote(NetEvent* event, S32 seq) {
    NetEventNote* note = eventNoteChunker().alloc();
    note->mEvent = event;
    note->mSeqCount = seq;
    note->mNextEvent = nullptr;
    return note;
}

// Inserts `note` into a list kept in sequence order, after every note with a smaller number.
void insertBySequence(NetEventNote** head, NetEventNote* note) {
    NetEventNote** walk = head;
    while (*walk && (*walk)->mSeqCount < note->mSeqCount)
        walk = &(*walk)->mNextEvent;
    note->mNextEvent = *walk;
    *walk = note;
}

// The same for a received event, unless a note with its number is there already: false then.
bool insertBySequence(NetEventNote** head, NetEvent* event, S32 seq) {
    NetEventNote** walk = head;
    while (*walk && (*walk)->mSeqCount < seq)
        walk = &(*walk)->mNextEvent;
    if (*walk && (*walk)->mSeqCount == seq)
        return false;
    NetEventNote* note = allocEventNote(event, seq);
    note->mNextEvent = *walk;
    *walk = note;
    return true;
}

} // namespace

void registerNetEventClasses() {
    AbstractClassRep::registerClassRep(&ConnectionMessageEvent::dynClassRep);
}

void NetConnection::freeEventNote(NetEventNote* note) {
    eventNoteChunker().free(note);
}

// ---- ConnectionMessageEvent ----

void ConnectionMessageEvent::pack(NetConnection*, BitStream* stream) {
    stream->write(mSequence);
    stream->writeInt(S32(mMessage), 3);
    stream->writeInt(S32(mGhostCount), 13);
}

void ConnectionMessageEvent::unpack(NetConnection*, BitStream* stream) {
    stream->read(&mSequence);
    mMessage = U32(stream->readInt(3));
    mGhostCount = U32(stream->readInt(13));
}

void ConnectionMessageEvent::process(NetConnection* connection) {
    connection->handleConnectionMessage(mMessage, mSequence, mGhostCount);
}

// ---- posting ----

bool NetConnection::postNetEvent(NetEvent* event) {
    if (!mSendingEvents) {
        event->incRef();
        event->decRef();
        return false;
    }
    event->incRef();
    if (event->mGuaranteeType == NetEvent::GuaranteedOrdered) {
        NetEventNote* note = allocEventNote(event, mNextSendEventSeq++);
        if (mSendEventQueueTail)
            mSendEventQueueTail->mNextEvent = note;
        else
            mSendEventQueueHead = note;
        mSendEventQueueTail = note;
    } else {
        NetEventNote* note = allocEventNote(event, -1);
        if (mUnorderedSendEventQueueTail)
            mUnorderedSendEventQueueTail->mNextEvent = note;
        else
            mUnorderedSendEventQueueHead = note;
        mUnorderedSendEventQueueTail = note;
    }
    return true;
}

void NetConnection::sendConnectionMessage(U32 message, U32 sequence, U32 ghostCount) {
    postNetEvent(new ConnectionMessageEvent(message, sequence, ghostCount));
}

// ---- the event section of a packet ----

void NetConnection::eventWritePacket(BitStream* stream, PacketNotify* notify) {
    NetEventNote* packetList = nullptr;
    NetEventNote** packetTail = &packetList;
    auto append = [&](NetEventNote* note) {
        note->mNextEvent = nullptr;
        *packetTail = note;
        packetTail = &note->mNextEvent;
    };
    // Every event must leave room for the section's remaining end flags and the ghost section's
    // fixed bits, so that what follows is never cut short.
    const S32 streamBits = S32(stream->getStreamSize() * 8);
    const S32 unorderedLimit = streamBits - 2 - S32(GhostSectionFixedBits);
    const S32 orderedLimit = streamBits - 1 - S32(GhostSectionFixedBits);
    const S32 sectionStart = stream->getCurPos();

    while (mUnorderedSendEventQueueHead) {
        if (stream->getError() || stream->getCurPos() >= unorderedLimit)
            break;
        NetEventNote* note = mUnorderedSendEventQueueHead;
        const S32 start = stream->getCurPos();
        writeEventRecord(stream, note, nullptr);
        if (stream->getError() || stream->getCurPos() > unorderedLimit) {
            // What does not fit is taken back whole and waits for the next packet; an event
            // that fills no packet even alone can never go.
            stream->clearError();
            stream->setCurPos(U32(start));
            if (start == sectionStart && dropUnsendableEvent(note, unorderedLimit - sectionStart))
                continue;
            break;
        }
        mUnorderedSendEventQueueHead = note->mNextEvent;
        if (!mUnorderedSendEventQueueHead)
            mUnorderedSendEventQueueTail = nullptr;
        append(note);
    }
    stream->writeFlag(false);

    const S32 orderedStart = sectionStart + 1;
    S32 prevSeq = -2;
    while (mSendEventQueueHead) {
        if (stream->getError() || stream->getCurPos() >= orderedLimit)
            break;
        NetEventNote* note = mSendEventQueueHead;
        if (note->mSeqCount > mLastAckedEventSeq + MaxOutstandingOrdered)
            break;
        const S32 start = stream->getCurPos();
        writeEventRecord(stream, note, &prevSeq);
        if (stream->getError() || stream->getCurPos() > orderedLimit) {
            stream->clearError();
            stream->setCurPos(U32(start));
            // Unordered events ahead of it may be all that kept it out: try it alone.
            if (prevSeq == -2 &&
                (start == orderedStart || !fitsAlone(note, orderedStart, orderedLimit, stream->getStreamSize())) &&
                dropUnsendableEvent(note, orderedLimit - orderedStart))
                continue;
            break;
        }
        prevSeq = note->mSeqCount;
        mSendEventQueueHead = note->mNextEvent;
        if (!mSendEventQueueHead)
            mSendEventQueueTail = nullptr;
        append(note);
    }
    for (NetEventNote* walk = packetList; walk; walk = walk->mNextEvent)
        walk->mEvent->notifySent(this);
    notify->eventList = packetList;
    stream->writeFlag(false);
}

void NetConnection::writeEventRecord(BitStream* stream, NetEventNote* note, const S32* prevSeq) {
    stream->writeFlag(true);
    if (prevSeq && !stream->writeFlag(note->mSeqCount == *prevSeq + 1))
        stream->writeInt(note->mSeqCount & OrderedSeqMask, OrderedSeqBits);
    stream->writeClassId(U32(note->mEvent->getClassId(mNetClassGroup)), AbstractClassRep::NetClassTypeEvent,
                         mNetClassGroup);
    note->mEvent->pack(this, stream);
}

bool NetConnection::fitsAlone(NetEventNote* note, S32 start, S32 limit, U32 streamBytes) {
    std::vector<U8> scratch(streamBytes);
    BitStream trial(scratch.data(), S32(streamBytes));
    trial.setCurPos(U32(start));
    const S32 first = -2;
    writeEventRecord(&trial, note, &first);
    return !trial.getError() && trial.getCurPos() <= limit;
}

bool NetConnection::dropUnsendableEvent(NetEventNote* note, S32 roomBits) {
    NetEvent* event = note->mEvent;
    if (event->mGuaranteeType == NetEvent::GuaranteedOrdered) {
        // The receiver waits for every number in turn: the events behind this one, none of which
        // has left yet, each take the number before theirs. Should a later number be out already
        // (this event fitted once and has grown since), skipping it would break the order the
        // receiver keeps, so it stays.
        if (orderedNumberHasLeft(note->mSeqCount)) {
            if (mHeldBackEvent == event)
                return false;
            mHeldBackEvent = event;
            Con::errorf("Network event %s does not fit in a packet (%d bits of room); later events are held "
                        "back behind it.",
                        event->getClassName(), roomBits);
            return false;
        }
        mSendEventQueueHead = note->mNextEvent;
        if (!mSendEventQueueHead)
            mSendEventQueueTail = nullptr;
        for (NetEventNote* walk = mSendEventQueueHead; walk; walk = walk->mNextEvent)
            walk->mSeqCount--;
        mNextSendEventSeq--;
    } else {
        mUnorderedSendEventQueueHead = note->mNextEvent;
        if (!mUnorderedSendEventQueueHead)
            mUnorderedSendEventQueueTail = nullptr;
    }
    Con::errorf("Network event %s does not fit in a packet (%d bits of room); it is dropped.", event->getClassName(),
                roomBits);
    freeEventNote(note);
    event->notifyDelivered(this, false);
    event->decRef();
    return true;
}

bool NetConnection::orderedNumberHasLeft(S32 seq) const {
    for (NetEventNote* walk = mNotifyEventList; walk; walk = walk->mNextEvent)
        if (walk->mSeqCount > seq)
            return true;
    for (PacketNotify* packet = mNotifyQueueHead; packet; packet = packet->nextPacket)
        for (NetEventNote* walk = packet->eventList; walk; walk = walk->mNextEvent)
            if (walk->mSeqCount > seq)
                return true;
    return false;
}

namespace {

// One reference to an event, given back when the holder goes.
class EventRef {
public:
    explicit EventRef(NetEvent* event, bool take = true) : mEvent(event) {
        if (take)
            mEvent->incRef();
    }
    ~EventRef() { reset(); }
    EventRef(const EventRef&) = delete;
    EventRef& operator=(const EventRef&) = delete;
    NetEvent* get() const { return mEvent; }
    void reset() {
        if (mEvent)
            mEvent->decRef();
        mEvent = nullptr;
    }
    void release() { mEvent = nullptr; }

private:
    NetEvent* mEvent;
};

} // namespace

void NetConnection::eventReadPacket(BitStream* stream) {
    S32 prevSeq = -2;
    bool unorderedPart = true;
    for (;;) {
        bool more = stream->readFlag();
        if (unorderedPart && !more) {
            unorderedPart = false;
            more = stream->readFlag();
        }
        if (!more || stream->getError())
            break;

        S32 seq = -1;
        if (!unorderedPart) {
            if (stream->readFlag())
                seq = (prevSeq + 1) & OrderedSeqMask;
            else
                seq = stream->readInt(OrderedSeqBits);
            prevSeq = seq;
        }

        const S32 classId = stream->readClassId(AbstractClassRep::NetClassTypeEvent, mNetClassGroup);
        NetEvent* event = nullptr;
        if (classId >= 0 && !stream->getError())
            event = dynamic_cast<NetEvent*>(
                ConsoleObject::create(mNetClassGroup, AbstractClassRep::NetClassTypeEvent, U32(classId)));
        if (!event) {
            setLastError("Invalid packet.");
            break;
        }
        // The reference this loop holds goes with its frame, also when a load scope refuses
        // the packet while the event is read or run.
        EventRef held(event);
        const S32 direction = event->getClassRep()->getEventDirection();
        if ((direction == NetEvent::DirServerToClient && !isConnectionToServer()) ||
            (direction == NetEvent::DirClientToServer && isConnectionToServer())) {
            setLastError("Invalid Packet.");
            break;
        }
        event->mSourceId = getId();
        event->unpack(this, stream);
        // A body cut short is as bad as one the event refuses.
        if (!getLastError()[0] && stream->getError())
            setLastError("Invalid packet.");
        if (getLastError()[0])
            break;

        if (unorderedPart) {
            // A handler may delete the connection (a script command); then nothing more is read.
            Hold hold(this);
            event->process(this);
            held.reset();
            if (isDeleted())
                return;
            if (getLastError()[0] || isRemoved())
                break;
            continue;
        }

        seq |= mNextRecvEventSeq & ~OrderedSeqMask;
        if (seq < mNextRecvEventSeq)
            seq += OrderedSeqMask + 1;
        // No sender runs further ahead than its window: a number beyond it (an event already
        // run, numbered again) comes from a peer that does not keep the protocol.
        if (seq - mNextRecvEventSeq >= MaxOutstandingOrdered) {
            setLastError("Invalid packet (ordered event out of window).");
            break;
        }
        // A copy of an event already waiting is not kept twice; a kept one takes the reference.
        if (insertBySequence(&mWaitSeqEvents, event, seq))
            held.release();
    }

    Hold hold(this);
    while (mWaitSeqEvents && !getLastError()[0] && !isRemoved() && mWaitSeqEvents->mSeqCount == mNextRecvEventSeq) {
        mNextRecvEventSeq++;
        NetEventNote* note = mWaitSeqEvents;
        mWaitSeqEvents = note->mNextEvent;
        EventRef event(note->mEvent, false);
        freeEventNote(note);
        event.get()->process(this);
        event.reset();
        if (isDeleted())
            return;
    }
}

// ---- acknowledgement and loss ----

void NetConnection::eventPacketReceived(PacketNotify* notify) {
    NetEventNote* walk = notify->eventList;
    notify->eventList = nullptr;
    while (walk) {
        NetEventNote* next = walk->mNextEvent;
        if (walk->mEvent->mGuaranteeType != NetEvent::GuaranteedOrdered) {
            walk->mEvent->notifyDelivered(this, true);
            walk->mEvent->decRef();
            freeEventNote(walk);
        } else {
            insertBySequence(&mNotifyEventList, walk);
        }
        walk = next;
    }
    while (mNotifyEventList && mNotifyEventList->mSeqCount == mLastAckedEventSeq + 1) {
        mLastAckedEventSeq++;
        NetEventNote* note = mNotifyEventList;
        mNotifyEventList = note->mNextEvent;
        note->mEvent->notifyDelivered(this, true);
        note->mEvent->decRef();
        freeEventNote(note);
    }
}

void NetConnection::eventPacketDropped(PacketNotify* notify) {
    NetEventNote* walk = notify->eventList;
    notify->eventList = nullptr;
    while (walk) {
        NetEventNote* next = walk->mNextEvent;
        switch (walk->mEvent->mGuaranteeType) {
        case NetEvent::GuaranteedOrdered: {
            insertBySequence(&mSendEventQueueHead, walk);
            if (!walk->mNextEvent)
                mSendEventQueueTail = walk;
            break;
        }
        case NetEvent::Guaranteed:
            walk->mNextEvent = mUnorderedSendEventQueueHead;
            mUnorderedSendEventQueueHead = walk;
            if (!walk->mNextEvent)
                mUnorderedSendEventQueueTail = walk;
            break;
        default:
            walk->mEvent->notifyDelivered(this, false);
            walk->mEvent->decRef();
            freeEventNote(walk);
            break;
        }
        walk = next;
    }
}

void NetConnection::eventOnRemove() {
    // Received ordered events still waiting for their predecessors are released as well.
    for (NetEventNote** list :
         {&mNotifyEventList, &mUnorderedSendEventQueueHead, &mSendEventQueueHead, &mWaitSeqEvents}) {
        while (*list) {
            NetEventNote* note = *list;
            *list = note->mNextEvent;
            note->mEvent->decRef();
            freeEventNote(note);
        }
    }
    mUnorderedSendEventQueueTail = nullptr;
    mSendEventQueueTail = nullptr;
}

// ---- demo start block ----

void NetConnection::eventWriteStartBlock(ResizeBitStream* stream) {
    BitStream* out = stream;
    out->write(U32(mNextRecvEventSeq));
    for (NetEventNote* walk = mWaitSeqEvents; walk; walk = walk->mNextEvent) {
        out->writeFlag(true);
        out->writeClassId(U32(walk->mEvent->getClassId(mNetClassGroup)), AbstractClassRep::NetClassTypeEvent,
                          mNetClassGroup);
        walk->mEvent->write(this, out);
    }
    out->writeFlag(false);
}

bool NetConnection::eventReadStartBlock(BitStream* stream) {
    U32 next = 0;
    stream->read(&next);
    mNextRecvEventSeq = S32(next);
    // Restored events keep their stored order; each waits for the number after the previous one.
    S32 seq = mNextRecvEventSeq;
    NetEventNote** tail = &mWaitSeqEvents;
    while (*tail)
        tail = &(*tail)->mNextEvent;
    while (stream->readFlag() && !stream->getError()) {
        const S32 classId = stream->readClassId(AbstractClassRep::NetClassTypeEvent, mNetClassGroup);
        NetEvent* event = classId < 0 ? nullptr
                                      : dynamic_cast<NetEvent*>(ConsoleObject::create(
                                            mNetClassGroup, AbstractClassRep::NetClassTypeEvent, U32(classId)));
        if (!event)
            return false;
        event->incRef();
        event->mSourceId = getId();
        // An event may refuse its body (a command without its tag) without the stream failing;
        // a refused event must never be run.
        setLastError("%s", "");
        event->unpack(this, stream);
        if (stream->getError() || getLastError()[0]) {
            event->decRef();
            if (!getLastError()[0])
                setLastError("%s", "Invalid packet.");
            return false;
        }
        NetEventNote* note = allocEventNote(event, ++seq);
        *tail = note;
        tail = &note->mNextEvent;
    }
    return !stream->getError();
}
