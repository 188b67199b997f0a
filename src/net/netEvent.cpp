#include "net/netEvent.h"

#include "core/bitStream.h"
#include "core/dataChunker.h"
#include "net/netConnection.h"

IMPLEMENT_CO_NETEVENT(ConnectionMessageEvent, NetEvent::DirAny);

namespace {

constexpr S32 OrderedSeqBits = 7;
constexpr S32 OrderedSeqMask = (1 << OrderedSeqBits) - 1;
// Ordered events outstanding at once; the 7-bit numbers stay unambiguous below this.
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
    const U32 limitBits = stream->getStreamSize() * 8;
    auto append = [&](NetEventNote* note) {
        note->mNextEvent = nullptr;
        *packetTail = note;
        packetTail = &note->mNextEvent;
    };

    while (mUnorderedSendEventQueueHead) {
        if (stream->getError() || U32(stream->getCurPos()) > limitBits)
            break;
        NetEventNote* note = mUnorderedSendEventQueueHead;
        mUnorderedSendEventQueueHead = note->mNextEvent;
        if (!mUnorderedSendEventQueueHead)
            mUnorderedSendEventQueueTail = nullptr;
        stream->writeFlag(true);
        stream->writeClassId(U32(note->mEvent->getClassId(mNetClassGroup)), AbstractClassRep::NetClassTypeEvent,
                             mNetClassGroup);
        note->mEvent->pack(this, stream);
        append(note);
    }
    stream->writeFlag(false);

    S32 prevSeq = -2;
    while (mSendEventQueueHead) {
        if (stream->getError() || U32(stream->getCurPos()) > limitBits)
            break;
        if (mSendEventQueueHead->mSeqCount > mLastAckedEventSeq + MaxOutstandingOrdered)
            break;
        NetEventNote* note = mSendEventQueueHead;
        mSendEventQueueHead = note->mNextEvent;
        if (!mSendEventQueueHead)
            mSendEventQueueTail = nullptr;
        stream->writeFlag(true);
        if (!stream->writeFlag(note->mSeqCount == prevSeq + 1))
            stream->writeInt(note->mSeqCount & OrderedSeqMask, OrderedSeqBits);
        prevSeq = note->mSeqCount;
        stream->writeClassId(U32(note->mEvent->getClassId(mNetClassGroup)), AbstractClassRep::NetClassTypeEvent,
                             mNetClassGroup);
        note->mEvent->pack(this, stream);
        append(note);
    }
    for (NetEventNote* walk = packetList; walk; walk = walk->mNextEvent)
        walk->mEvent->notifySent(this);
    notify->eventList = packetList;
    stream->writeFlag(false);
}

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
        event->incRef();
        const S32 direction = event->getClassRep()->getEventDirection();
        if ((direction == NetEvent::DirServerToClient && !isConnectionToServer()) ||
            (direction == NetEvent::DirClientToServer && isConnectionToServer())) {
            event->decRef();
            setLastError("Invalid Packet.");
            break;
        }
        event->mSourceId = getId();
        event->unpack(this, stream);
        // A body cut short is as bad as one the event refuses.
        if (!getLastError()[0] && stream->getError())
            setLastError("Invalid packet.");
        if (getLastError()[0]) {
            event->decRef();
            break;
        }

        if (unorderedPart) {
            // A handler may delete the connection (a script command); then nothing more is read.
            SimObjectPtr<NetConnection> alive(this);
            event->process(this);
            event->decRef();
            if (!alive)
                return;
            if (getLastError()[0] || isRemoved())
                break;
            continue;
        }

        seq |= mNextRecvEventSeq & ~OrderedSeqMask;
        if (seq < mNextRecvEventSeq)
            seq += OrderedSeqMask + 1;
        insertBySequence(&mWaitSeqEvents, allocEventNote(event, seq));
    }

    SimObjectPtr<NetConnection> alive(this);
    while (mWaitSeqEvents && !getLastError()[0] && !isRemoved() && mWaitSeqEvents->mSeqCount == mNextRecvEventSeq) {
        mNextRecvEventSeq++;
        NetEventNote* note = mWaitSeqEvents;
        mWaitSeqEvents = note->mNextEvent;
        NetEvent* event = note->mEvent;
        freeEventNote(note);
        event->process(this);
        event->decRef();
        if (!alive)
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
