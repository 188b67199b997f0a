#include "ghostTestSupport.h"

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
    for (U32 i = 0; i < FieldCount; i++)
        if (stream->readFlag())
            fields[i] = U32(stream->readInt(32));
}

std::string TestGhost::serialise() const {
    char text[96];
    std::snprintf(text, sizeof(text), "%s %u %u %u %u", getClassName(), fields[0], fields[1], fields[2], fields[3]);
    return text;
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
    static bool started = false;
    if (started)
        return;
    started = true;
    MathTypes::registerTypes();
    Sim::installObjectModel();
    registerNetClasses();
    AbstractClassRep::registerClassRep(&TestConnection::dynClassRep);
    AbstractClassRep::registerClassRep(&TestGhost::dynClassRep);
    AbstractClassRep::registerClassRep(&TestAlwaysGhost::dynClassRep);
    Con::addConsumer(captureLine);
    Con::init();
    Sim::initializeClassRegistry();
}
