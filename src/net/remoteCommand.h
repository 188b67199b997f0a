// Remote commands: a script calls commandToServer (or commandToClient) with a tagged command name
// and arguments; the other side runs the script function "serverCmd" (or "clientCmd") + name,
// the server's with the client connection's id first. Commands travel as guaranteed, ordered
// events, so they run exactly once and in the order they were issued.
//
// Event body: argument count (5 bits, 1..20), then each argument in the argument coding of
// NetConnection::packString; the first argument is the command tag.
#pragma once

#include "net/netStringTable.h"

class RemoteCommandEvent : public NetEvent {
    typedef NetEvent Parent;

public:
    DECLARE_CLASS_RECORD(RemoteCommandEvent)
    static constexpr S32 MaxRemoteCommandArgs = 20;
    static constexpr S32 CommandArgsBits = 5;

    RemoteCommandEvent() = default;
    RemoteCommandEvent(S32 argc, const char** argv, NetConnection* connection);
    ~RemoteCommandEvent() override;
    RemoteCommandEvent(const RemoteCommandEvent&) = delete;
    RemoteCommandEvent& operator=(const RemoteCommandEvent&) = delete;

    void write(NetConnection* connection, BitStream* stream) override { pack(connection, stream); }
    void pack(NetConnection* connection, BitStream* stream) override;
    void unpack(NetConnection* connection, BitStream* stream) override;
    void process(NetConnection* connection) override;

private:
    void setArg(S32 slot, const char* text);

    S32 mArgc = 0;
    // Slot 0 is the function name when the command runs; slot 1 the tag, then the arguments.
    char* mArgv[MaxRemoteCommandArgs + 1] = {};
    StringHandle mTagv[MaxRemoteCommandArgs + 1];
};

// Sends one command (argv[0] the tag) on the connection; a command that is not a tag is refused
// with an error and nothing is sent.
void sendRemoteCommand(NetConnection* connection, S32 argc, const char** argv);

// Start-up of the network for the game: the master-server variable.
void netInit();

void registerRemoteCommandClasses();
