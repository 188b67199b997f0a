/*
 * Implements the ghost and connection classes that the ghosting tests share, along with their
 * start-up and console capture. deliver stands in for the event layer: it takes what one end
 * posted and passes messages to the other end's handler, while objects are packed, unpacked and
 * processed there. TestGhost writes and reads its fields in one fixed order and records which ones
 * arrived.
 */
#include "ghostTestSupport.h"

#include "../net/fakeNetwork.h"
#include "../net_support/netTestStartUp.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

#include <cstdio>

IMPLEMENT_NET_CLASS_RECORD(TestGhost, 1u << AbstractClassRep::NetClassGroupGame, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(TestAlwaysGhost, 1u << AbstractClassRep::NetClassGroupGame, AbstractClassRep::NetTypeObject,
                           0);
IMPLEMENT_CLASS_RECORD(TestConnection);

U32 TestGhost::sUnpackCount = 0;
int TestGhost::failAdds = 0;

// Writes a flag per field, followed by the value if the flag is set, and returns the bits that
// stay pending. With mask 0xF and holdBack 0x4 the flags are 1, 1, 0, 1 and the result is 0x4.
U32 TestGhost::packUpdate(NetConnection*, U32 mask, BitStream* stream) {
    for (U32 i = 0; i < FieldCount; i++) {
        const U32 bit = 1u << i;
        if (stream->writeFlag((mask & bit) && !(holdBack & bit)))
            stream->writeInt(S32(fields[i]), 32);
    }
    return mask & holdBack;
}

void TestGhost::unpackUpdate(NetConnection*, BitStream* stream) {
    sUnpackCount++;
    lastReadBits = 0;
    for (U32 i = 0; i < FieldCount; i++) {
        if (stream->readFlag()) {
            fields[i] = U32(stream->readInt(32));
            lastReadBits |= 1u << i;
        }
    }
    // Only the first read sets firstReadBits, so the fields of the creation stay known after later
    // updates.
    if (readCount++ == 0)
        firstReadBits = lastReadBits;
}

void TestConnection::sendPacket(BitStream* stream) {
    // Checked first, so a dropped packet is lost whichever way it would have gone.
    if (dropCount) {
        dropCount--;
        return;
    }
    if (fakeInterface) {
        fakeInterface->sendto(&peer, stream->getBuffer(), S32(stream->getPosition()));
        return;
    }
    Parent::sendPacket(stream);
}

std::string TestGhost::serialise() const {
    char text[96];
    std::snprintf(text, sizeof(text), "%s %u %u %u %u", getClassName(), fields[0], fields[1], fields[2], fields[3]);
    return text;
}

void TestConnection::deliver(TestConnection* from, TestConnection* to) {
    std::vector<Posted> posted;
    // Taking the whole outbox first keeps the loop valid when a handler posts more to it; new
    // items wait for the next call.
    posted.swap(from->outbox);
    for (const Posted& item : posted) {
        if (!item.object) {
            to->ghostHandleConnectionMessage(item.a, item.b, item.c);
            continue;
        }
        U8 buffer[4096] = {};
        BitStream writer(buffer, sizeof(buffer));
        // Packing happens now and not when the object was posted, so changes or a deletion in
        // between show in what is sent.
        from->packGhostAlwaysObject(&writer, item.a, item.b);
        BitStream reader(buffer, S32(writer.getPosition()));
        U32 index = 0;
        bool valid = false;
        if (NetObject* ghost = to->unpackGhostAlwaysObject(&reader, &index, &valid))
            to->processGhostAlwaysObject(ghost, index);
    }
}

std::vector<std::string>& consoleLines() {
    static std::vector<std::string> lines;
    return lines;
}

namespace {

void captureLine(ConsoleLogEntry::Level, const char* text) {
    consoleLines().push_back(text);
}

} // namespace

void ghostTestStartUp() {
    netTestStartUp(
        [] {
            AbstractClassRep::registerClassRep(&TestConnection::dynClassRep);
            AbstractClassRep::registerClassRep(&TestGhost::dynClassRep);
            AbstractClassRep::registerClassRep(&TestAlwaysGhost::dynClassRep);
        },
        captureLine);
}

BitStreamFields packFields(U8* buffer, S32 size, const std::vector<std::pair<U32, U32>>& fields) {
    BitStream writer(buffer, size);
    for (const auto& [value, bits] : fields)
        writer.writeInt(S32(value), S32(bits));
    return {buffer, S32(writer.getPosition())};
}
