/*
 * Sends remote commands from script and checks what the handler on the other end received. SetUp()
 * defines the handlers and joins a local pair; a test then evaluates a command, calls exchange()
 * to carry the packets, and reads the script variables the handlers wrote. Two tests skip the
 * script side of one end and read or write the event's bits by hand. The others cover loss,
 * commands too large for one packet, the script functions for tagged strings, and a handler that
 * deletes its own connection.
 */
#include "netTestSupport.h"

#include "console/console.h"
#include "core/bitStream.h"
#include "math/mRandom.h"
#include "net/netInterface.h"
#include "net/netStringTable.h"
#include "net/remoteCommand.h"
#include "platform/platformTime.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Remote commands run through the script interpreter, as a disc's scripts meet them.
class RemoteCommandTest : public LocalPairTest {
protected:
    void SetUp() override {
        LocalPairTest::SetUp();
        // $log is appended to, so a command that runs twice or out of order shows up in it. $said
        // and $shown keep only the last call.
        Con::evaluate("$log = \"\";"
                      "function serverCmdMove(%client, %from, %to) { $log = $log @ \"[\" @ %client @ \" \" @ %from @ "
                      "\" \" @ %to @ \"]\"; }"
                      "function serverCmdSay(%client, %text) { $said = %text; }"
                      "function clientCmdShow(%a, %b) { $shown = %a @ \"|\" @ %b; }");
        makePair();
    }
    static std::string var(const char* name) { return Con::getVariable(name); }
};

} // namespace

TEST_F(RemoteCommandTest, ServerFunctionGetsTheClientIdAndExpandedTags) {
    Con::evaluate("commandToServer('Say', 'Good game %1', \"Anna\");");
    exchange(3);
    // Adding the same text again finds the entry the script's tag made, so its index is the id
    // expected in the argument.
    const StringHandle format("Good game %1");
    const std::string expected =
        std::string(1, StringTagPrefixByte) + std::to_string(format.getIndex()) + " Good game Anna";
    EXPECT_EQ(var("$said"), expected);

    Con::evaluate("commandToServer('Move', \"e2\", \"e4\");");
    exchange(3);
    // The %client a handler gets is the id of the server's end of the connection, not the
    // client's.
    EXPECT_EQ(var("$log"), "[" + std::string(mServer->getIdString()) + " e2 e4]");
}

TEST_F(RemoteCommandTest, ClientFunctionGetsNoId) {
    Con::evaluate(("commandToClient(" + std::string(mServer->getIdString()) + ", 'Show', 12, \"b\");").c_str());
    // No connection has this id. The command must go nowhere, so $shown still holds the values of
    // the call before it.
    Con::evaluate("commandToClient(999999, 'Show', 1, 2);");
    exchange(3);
    EXPECT_EQ(var("$shown"), "12|b");
}

TEST_F(RemoteCommandTest, CommandsOfOneFrameRunOnceInOrderUnderLoss) {
    // A fixed seed makes the same packets get lost on each run.
    gRandGen.setSeed(7);
    mClient->setSimulatedNetParams(0.5f, 0);
    mServer->setSimulatedNetParams(0.5f, 0);
    Con::evaluate("commandToServer('Move', \"d2\", \"d4\"); commandToServer('Move', \"g1\", \"f3\");");
    // 200 steps are 6.4 seconds of simulated time, room for many resends when half the packets are
    // lost in each direction.
    exchange(200);
    const std::string id = mServer->getIdString();
    EXPECT_EQ(var("$log"), "[" + id + " d2 d4][" + id + " g1 f3]");
}

TEST_F(RemoteCommandTest, CommandThatIsNotATagIsRefused) {
    // The next event number tells whether anything was queued. It must not move when the command
    // is refused.
    const U32 before = U32(mClient->getNextSendEventSeq());
    // Double quotes make a plain string; the single quotes used elsewhere make a tag.
    Con::evaluate("commandToServer(\"Move\", \"e2\", \"e4\");");
    EXPECT_TRUE(netTestConsoleHas("Remote Command Error - command must be a tag."));
    EXPECT_EQ(U32(mClient->getNextSendEventSeq()), before);
    exchange(3);
    EXPECT_EQ(var("$log"), "");
}

TEST_F(RemoteCommandTest, TrailingEmptyArgumentsAreDropped) {
    Con::evaluate("commandToServer('Move', \"e2\", \"\", \"\");");
    // The tag's string event, then the command with two arguments.
    EXPECT_EQ(mClient->getNextSendEventSeq(), 2);
    U8 buffer[512];
    BitStream out(buffer, sizeof(buffer));
    NetConnection::PacketNotify notify;
    // Writes the waiting events into a local buffer instead of sending them, so the layout can be
    // read back bit by bit. The notify record keeps track of which events went in.
    mClient->eventWritePacket(&out, &notify);
    BitStream in(buffer, S32(out.getPosition()));
    const U32 classBits = AbstractClassRep::NetClassBitSize[0][AbstractClassRep::NetClassTypeEvent];
    // The list of unordered events comes first; it is empty, so a single flag closes it.
    in.readFlag();
    // Skip the string event: flag, explicit number, class id, slot, text.
    in.readFlag();
    in.readFlag();
    in.readInt(7);
    in.readInt(S32(classBits));
    in.readInt(5);
    char text[256];
    in.readString(text);
    // One flag says another event follows, the next that its number comes straight after the
    // previous one, so no 7-bit number is written this time.
    EXPECT_TRUE(in.readFlag());
    EXPECT_TRUE(in.readFlag());
    EXPECT_EQ(U32(in.readInt(S32(classBits))),
              U32(RemoteCommandEvent::getStaticClassRep()->getClassId(AbstractClassRep::NetClassGroupGame)));
    // The count includes the command's tag: 'Move' and "e2" remain of the four arguments, the two
    // empty ones at the end being cut.
    EXPECT_EQ(in.readInt(5), 2);
    // The packet was never sent, so it is reported as dropped to settle the events that notify
    // still holds.
    mClient->eventPacketDropped(&notify);
}

TEST_F(RemoteCommandTest, ReceivedCommandWithoutATagIsAnInvalidPacket_DecidedDeviation) {
    U8 buffer[256];
    BitStream out(buffer, sizeof(buffer));
    // Builds by hand a packet with one unordered event: a flag, the class id and the argument
    // count, with no event number.
    out.writeFlag(true);
    out.writeClassId(U32(RemoteCommandEvent::getStaticClassRep()->getClassId(AbstractClassRep::NetClassGroupGame)),
                     AbstractClassRep::NetClassTypeEvent, 0);
    out.writeInt(1, 5);
    // "Move" has no prefix byte, so it is packed as ordinary text where the reader expects a tag.
    mServer->packString(&out, "Move");
    out.writeFlag(false);
    out.writeFlag(false);
    // Empties the last error, so the text checked below can only come from this read.
    NetConnection::setLastError("%s", "");
    BitStream in(buffer, S32(out.getPosition()));
    mServer->eventReadPacket(&in);
    EXPECT_STREQ(NetConnection::getLastError(), "Invalid packet.");
    EXPECT_EQ(var("$log"), "");
}

TEST_F(RemoteCommandTest, TaggedStringScriptFunctions) {
    Con::evaluate("$a = addTaggedString(\"pawn storm\"); $b = addTaggedString(\"pawn storm\");");
    EXPECT_EQ(var("$a"), var("$b"));
    // Skips the prefix byte; the rest is the id in decimal.
    const U32 id = U32(std::stoul(var("$a").substr(1)));
    EXPECT_EQ(gNetStringTable->getScriptRefCount(id), 2u);
    EXPECT_EQ(std::string(Con::evaluate("return getTaggedString($a);")), "pawn storm");
    // A bare number is accepted as well as a full tag.
    EXPECT_EQ(std::string(Con::evaluate(("return getTaggedString(" + std::to_string(id) + ");").c_str())),
              "pawn storm");
    // One removal for each of the two adds, after which the entry is gone and its tag gives an
    // empty text.
    Con::evaluate("removeTaggedString($a); removeTaggedString($b);");
    EXPECT_EQ(gNetStringTable->lookupString(id), nullptr);
    EXPECT_EQ(std::string(Con::evaluate("return getTaggedString($a);")), "");
    Con::evaluate("removeTaggedString(\"\\x01999999\");");

    struct Case {
        const char* script;
        const char* expected;
    };
    // A %3 with no argument ends the result there, so " end" is lost from the second case. A
    // percent sign without a digit after it is copied as it stands, and an unknown tag gives an
    // empty text.
    const Case cases[] = {
        {"return buildTaggedString('%1 to %2', \"e2\", \"e4\");", "e2 to e4"},
        {"return buildTaggedString('%1 %2 then %3 end', \"a\", \"b\");", "a b then "},
        {"return buildTaggedString('100%% sure %x', \"a\");", "100%% sure %x"},
        {"return buildTaggedString(\"\\x01999999\", \"a\");", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(Con::evaluate(c.script)), c.expected) << c.script;
}

TEST_F(RemoteCommandTest, FortyLongCommandsOfOneFrameAllRunInOrder) {
    // Two 250-character arguments each, hard to compress: the commands fill several packets.
    std::string text;
    U32 state = 12345;
    // A small generator gives the same text each run, with characters from 33 to 126. Some are
    // quotes or backslashes, so the text is passed as a variable and not written into the script.
    while (text.size() < 250) {
        state = state * 1103515245u + 12345u;
        text.push_back(char(33 + (state >> 16) % 94));
    }
    Con::setVariable("$text", text.c_str());
    // The handler compares each index with the number of commands run so far, so a lost, repeated
    // or swapped command is noted in $bad, as is damaged text.
    Con::evaluate("$ran = 0; $bad = \"\";"
                  "function serverCmdLong(%client, %i, %a, %b) {"
                  "  if (%i != $ran || %a !$= $text || %b !$= $text) $bad = $bad SPC %i; $ran++; }"
                  "function sendLong() { for (%i = 0; %i < 40; %i++) commandToServer('Long', %i, $text, $text); }"
                  "sendLong();");
    // The arguments come to 20,000 characters. One step must deliver some commands but not all 40;
    // the later steps bring the rest.
    exchange(1);
    const int first = Con::getIntVariable("$ran");
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 40);
    exchange(10);
    EXPECT_EQ(Con::getIntVariable("$ran"), 40);
    EXPECT_EQ(var("$bad"), "");
    EXPECT_TRUE(mServer->errors.empty());
}

TEST_F(RemoteCommandTest, CommandThatDeletesItsConnectionEndsThePacket) {
    // The client end holds ghosts, so the packet's ghost section follows the command.
    mClient->setGhostTo(true);
    // The handler deletes the connection whose packet is being read, so reading must stop before
    // the ghost section.
    Con::evaluate(("function clientCmdLeave() { " + std::string(mClient->getIdString()) + ".delete(); }").c_str());
    Con::evaluate(("commandToClient(" + std::string(mServer->getIdString()) + ", 'Leave');").c_str());
    // This pointer clears itself when the object goes. mClient does not, so it must not be used
    // after the exchange.
    SimObjectPtr<NetConnection> client(mClient);
    exchange(3);
    EXPECT_FALSE(client);
}
