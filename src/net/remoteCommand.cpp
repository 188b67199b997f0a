/*
 * Carries script commands across a connection and runs them on the other side. sendRemoteCommand
 * checks the tag, gives tagged arguments their slots and posts a RemoteCommandEvent, whose
 * constructor swaps table ids for slot numbers. On arrival, unpack rebuilds the argument texts,
 * and process turns slots back into local strings, expands them and calls the script function. The
 * console functions start commands and let scripts add, drop, read and fill in tagged strings.
 */
#include "net/remoteCommand.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "net/netConnection.h"
#include "platform/platformString.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

IMPLEMENT_CO_NETEVENT(RemoteCommandEvent, NetEvent::DirAny);

namespace {

const char* gMasterAddress = "";

// The id after a leading marker byte, or the whole text read as a number.
U32 idOfTaggedText(const char* text) {
    if (*text == StringTagPrefixByte)
        text++;
    return U32(std::strtoul(text, nullptr, 10));
}

} // namespace

void registerRemoteCommandClasses() {
    AbstractClassRep::registerClassRep(&RemoteCommandEvent::dynClassRep);
}

void netInit() {
    Con::addVariable("MasterServerAddress", TypeString, &gMasterAddress);
}

// argv[i] goes to slot i + 1, as slot 0 is kept for the function name. argc must be at most 20 and
// tagged arguments must already have slots; sendRemoteCommand sees to both.
RemoteCommandEvent::RemoteCommandEvent(S32 argc, const char** argv, NetConnection* connection) {
    mArgc = argc;
    for (S32 i = 0; i < argc; i++) {
        if (argv[i][0] == StringTagPrefixByte) {
            mTagv[i + 1] = StringHandle::fromId(idOfTaggedText(argv[i]));
            char text[16];
            std::snprintf(text, sizeof(text), "%c%u", StringTagPrefixByte, connection->getNetSendId(mTagv[i + 1]));
            setArg(i + 1, text);
        } else {
            setArg(i + 1, argv[i]);
        }
    }
}

RemoteCommandEvent::~RemoteCommandEvent() {
    for (char* arg : mArgv)
        std::free(arg);
}

void RemoteCommandEvent::setArg(S32 slot, const char* text) {
    // The old text is freed before the copy is made, so text must not point into the same slot.
    std::free(mArgv[slot]);
    mArgv[slot] = strdup(text);
}

void RemoteCommandEvent::pack(NetConnection* connection, BitStream* stream) {
    stream->writeInt(mArgc, CommandArgsBits);
    for (S32 i = 0; i < mArgc; i++)
        connection->packString(stream, mArgv[i + 1]);
}

void RemoteCommandEvent::unpack(NetConnection* connection, BitStream* stream) {
    static char buffer[1024];
    // Five bits can carry 0 to 31 but the arrays end at slot 20, so the count is checked before a
    // slot is written.
    mArgc = stream->readInt(CommandArgsBits);
    // The sender never makes more than 20 arguments nor a command without its tag.
    if (mArgc < 1 || mArgc > MaxRemoteCommandArgs) {
        mArgc = 0;
        NetConnection::setLastError("Invalid packet.");
        return;
    }
    for (S32 i = 0; i < mArgc; i++) {
        connection->unpackString(stream, buffer);
        setArg(i + 1, buffer);
    }
    if (mArgv[1][0] != StringTagPrefixByte)
        NetConnection::setLastError("Invalid packet.");
}

void RemoteCommandEvent::process(NetConnection* connection) {
    static char buffer[1024];
    // A refused body leaves no command to run.
    if (!gNetStringTable || mArgc < 1 || !mArgv[1])
        return;
    // Last to first, so each tag expands with the arguments after it already expanded.
    for (S32 i = mArgc; i >= 1; i--) {
        if (mArgv[i][0] != StringTagPrefixByte)
            continue;
        const StringHandle string = connection->translateRemoteStringId(idOfTaggedText(mArgv[i]));
        // Arguments count from the one after the tag: for a tag in slot 1, %1 is slot 2 and %2 is
        // slot 3.
        gNetStringTable->expandString(string.getIndex(), buffer, sizeof(buffer), U32(mArgc - i),
                                      const_cast<const char**>(mArgv + i + 1));
        setArg(i, buffer);
    }
    const char* space = std::strchr(mArgv[1], ' ');
    // This points into slot 1, so the function name has to be built before setArg frees that slot.
    const char* name = space ? space + 1 : "";
    char function[256];
    if (connection->isConnectionToServer()) {
        std::snprintf(function, sizeof(function), "clientCmd%s", name);
        setArg(1, function);
        Con::execute(mArgc, const_cast<const char**>(mArgv + 1));
    } else {
        std::snprintf(function, sizeof(function), "serverCmd%s", name);
        // With a tag and two arguments, mArgc is 3 and the server passes 4 entries: function,
        // client id and the two arguments. The client passes 3, from slot 1 on.
        setArg(0, function);
        setArg(1, connection->getIdString());
        Con::execute(mArgc + 1, const_cast<const char**>(mArgv));
    }
}

void sendRemoteCommand(NetConnection* connection, S32 argc, const char** argv) {
    if (argc < 1 || argv[0][0] != StringTagPrefixByte) {
        Con::errorf("Remote Command Error - command must be a tag.");
        return;
    }
    if (argc > RemoteCommandEvent::MaxRemoteCommandArgs)
        argc = RemoteCommandEvent::MaxRemoteCommandArgs;
    // Trailing empty arguments are cut, but the tag stays and an empty one in the middle is kept:
    // tag, "a", "", "" goes out as two.
    while (argc > 1 && !argv[argc - 1][0])
        argc--;
    // Slots are assigned for the whole command before the constructor looks them up. At most 20
    // are needed and a connection has 32, so a later argument can't take an earlier one's slot.
    for (S32 i = 0; i < argc; i++)
        connection->validateSendString(argv[i]);
    connection->postNetEvent(new RemoteCommandEvent(argc, argv, connection));
}

ConsoleFunction(commandToServer, void, 2, RemoteCommandEvent::MaxRemoteCommandArgs + 1, "(tag, ...)") {
    if (NetConnection* server = NetConnection::getConnectionToServer())
        sendRemoteCommand(server, argc - 1, argv + 1);
}

ConsoleFunction(commandToClient, void, 3, RemoteCommandEvent::MaxRemoteCommandArgs + 2, "(client, tag, ...)") {
    NetConnection* client = nullptr;
    if (Sim::findObject(argv[1], client) && client)
        sendRemoteCommand(client, argc - 2, argv + 2);
}

ConsoleFunction(addTaggedString, const char*, 2, 2, "(string)") {
    if (!gNetStringTable)
        return "";
    const StringHandle handle(argv[1]);
    // The handle drops its own reference on return; the script reference taken here keeps the
    // entry alive until removeTaggedString.
    gNetStringTable->incStringRefScript(handle.getIndex());
    char* result = Con::getReturnBuffer(10);
    std::snprintf(result, 10, "%c%u", StringTagPrefixByte, handle.getIndex());
    return result;
}

ConsoleFunction(removeTaggedString, void, 2, 2, "(tag)") {
    if (gNetStringTable)
        gNetStringTable->removeString(idOfTaggedText(argv[1]), true);
}

ConsoleFunction(getTaggedString, const char*, 2, 2, "(tag)") {
    const char* text = gNetStringTable ? gNetStringTable->lookupString(idOfTaggedText(argv[1])) : nullptr;
    return text ? text : "";
}

ConsoleFunction(buildTaggedString, const char*, 2, 11, "(tag, arg1, ... arg9)") {
    constexpr U32 MaxLength = 511;
    const char* format = gNetStringTable ? gNetStringTable->lookupString(idOfTaggedText(argv[1])) : nullptr;
    char* result = Con::getReturnBuffer(MaxLength + 1);
    U32 length = 0;
    result[0] = 0;
    if (!format)
        return result;
    const U32 given = U32(argc - 2);
    // Unlike expandString, this stops at the first missing argument or one that would pass 511
    // characters, and it copies a percent sign that no digit 1 to 9 follows. "%1 has %2" with only
    // "Bob" gives "Bob has ".
    for (const char* walk = format; *walk && length < MaxLength; walk++) {
        if (walk[0] == '%' && walk[1] >= '1' && walk[1] <= '9') {
            const U32 arg = U32(walk[1] - '1');
            if (arg >= given)
                break;
            const char* insert = argv[arg + 2];
            const size_t insertLength = std::strlen(insert);
            if (length + insertLength > MaxLength)
                break;
            std::memcpy(result + length, insert, insertLength);
            length += U32(insertLength);
            walk++;
            continue;
        }
        result[length++] = *walk;
    }
    result[length] = 0;
    return result;
}
