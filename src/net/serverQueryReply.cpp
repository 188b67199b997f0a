/*
 * Answers server queries and announces the server to its masters. The three request handlers build
 * a reply in the packet stream, beginning with writeHeader and the request's own flags and key,
 * and sendStream returns it to the asking address. Heartbeats go out unasked: startHeartbeat sends
 * one to each master from getMasterServerList and posts a HeartbeatEvent, which sends again and
 * posts its successor. gHeartbeatSeq decides which event is still current. The order of the writes
 * in a handler is the wire format, so a reader must follow any change made to it.
 */
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "core/unicode.h"
#include "net/serverQuery.h"
#include "sim/sim.h"
#include "sim/simEvent.h"
#include "sim/simSet.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ServerQuery {

namespace {

// Goes into the upper 16 bits of a heartbeat's key: session 3 is sent as 0x30000, and 65536 gives
// the same key as 0.
U32 gPingSession = 0;
// Raised by both startHeartbeat and stopHeartbeat; a pending event that carries another number is
// stale.
U32 gHeartbeatSeq = 0;

void formatAddress(const NetAddress* address, char text[256]) {
    // The platform may leave the text untouched.
    text[0] = 0;
    host().addressToString(address, text);
    text[255] = 0;
}

bool sameHostAndPort(const NetAddress& a, const NetAddress& b) {
    // Only the address bytes and the port count; other fields of NetAddress are not compared.
    return std::memcmp(a.netNum, b.netNum, sizeof(a.netNum)) == 0 && a.port == b.port;
}

// Texts of ping and info replies: short strings when the request asked for them.
void writeText(BitStream* stream, const char* text, U8 flags) {
    if (flags & ShortStrings)
        writeShortString(stream, text);
    else
        stream->writeString(text, 255);
}

// Bit 0 dedicated, bit 1 password required.
U8 serverStatus() {
    // A dedicated server with a password gives 3. A null or empty password leaves bit 1 clear.
    U8 status = 0;
    if (Con::getBoolVariable("Server::Dedicated"))
        status |= 1;
    const char* password = Con::getVariable("Pref::Server::Password");
    if (password && password[0])
        status |= 2;
    return status;
}

U8 u8Variable(const char* name) {
    // The field on the wire is one byte, so the variable has to stay within 0 to 255; 256 would be
    // sent as 0.
    return U8(Con::getIntVariable(name));
}

// One link of the heartbeat chain. Events are not cancelled: a stale one still fires, finds its
// number outdated and ends without posting another. After two starts in a row from 0, the event
// with 1 ends this way and the one with 2 carries on.
class HeartbeatEvent : public SimEvent {
public:
    explicit HeartbeatEvent(U32 sequence) : mSequence(sequence) {}
    void process(SimObject*) override {
        if (mSequence != gHeartbeatSeq)
            return;
        sendHeartbeat(0);
        // The successor keeps the same number, so a single change of gHeartbeatSeq ends the whole
        // chain.
        Sim::postEvent(Sim::getRootGroup(), new HeartbeatEvent(mSequence), Sim::getCurrentTime() + HeartbeatIntervalMs);
    }

private:
    U32 mSequence;
};

} // namespace

Host& host() {
    static Host instance;
    return instance;
}

// Reads Pref::Master0 to Pref::Master9 anew on each call, so changed settings count from the next
// heartbeat or master info request. Gaps are skipped, and a bad entry is reported without stopping
// the rest.
std::vector<MasterInfo> getMasterServerList() {
    std::vector<MasterInfo> masters;
    for (int i = 0; i < 10; i++) {
        char name[32];
        std::snprintf(name, sizeof(name), "Pref::Master%d", i);
        const char* entry = Con::getVariable(name);
        if (!entry || !entry[0])
            continue;
        // "region:address"; without a leading number the region is 1.
        const char* colon = std::strchr(entry, ':');
        MasterInfo master;
        master.region = 1;
        if (colon && entry[0] >= '0' && entry[0] <= '9')
            master.region = U32(std::strtoul(entry, nullptr, 10));
        // Only the first colon splits: "2:host:28002" gives region 2 and the address "host:28002".
        // The colon test has to come first because colon + 1 is used after it. Region 0 is
        // refused.
        if (!colon || master.region == 0 || !host().stringToAddress(colon + 1, &master.address)) {
            Con::errorf("Bad master server address: %s", entry);
            continue;
        }
        masters.push_back(master);
    }
    if (masters.empty())
        Con::errorf("No master servers found");
    return masters;
}

U32 getPingSession() {
    return gPingSession;
}

void advancePingSession() {
    gPingSession++;
}

void writeHeader(BitStream* stream, U8 type, U8 flags, U32 key) {
    stream->write(type);
    stream->write(flags);
    stream->write(key);
}

void writeShortString(BitStream* stream, const char* text) {
    // A null text is sent as an empty one. The count goes first and no terminator follows; a text
    // of 300 bytes is sent as count 255 and its first 255 bytes.
    const size_t length = text ? std::strlen(text) : 0;
    const U8 count = U8(length > 255 ? 255 : length);
    stream->write(count);
    stream->write(U32(count), text ? text : "");
}

void writeLongString(BitStream* stream, const char* text) {
    const size_t length = text ? std::strlen(text) : 0;
    // Same layout as a short string, but the 16-bit count allows up to 65535 bytes.
    const U16 count = U16(length > 0xFFFF ? 0xFFFF : length);
    stream->write(count);
    stream->write(U32(count), text ? text : "");
}

void readShortString(BitStream* stream, std::string& out) {
    U8 count = 0;
    stream->read(&count);
    // One byte larger than the highest possible count, 255.
    char buffer[256];
    stream->read(U32(count), buffer);
    // After a failed read the buffer may hold nothing useful, so the result is empty.
    out.assign(buffer, stream->getError() ? 0 : count);
}

void readLongString(BitStream* stream, std::string& out, U32 limit) {
    U16 count = 0;
    stream->read(&count);
    out.clear();
    // Bytes beyond the limit are still read, only not kept, so that the stream ends up behind the
    // text and the next field is read from the right place. With count 600 and limit 500, 600
    // bytes are read and 500 kept.
    for (U32 i = 0; i < count && !stream->getError(); i++) {
        U8 byte = 0;
        stream->read(&byte);
        if (i < limit && !stream->getError())
            out.push_back(char(byte));
    }
}

void sendStream(BitStream* stream, const NetAddress* address) {
    // The position after the last write is the packet's size, so nothing may move it between
    // writing and sending.
    host().sendto(address, stream->getBuffer(), S32(stream->getPosition()));
}

void handleGamePingRequest(const NetAddress* address, U32 key, U8 flags, bool allowConnections) {
    if (!allowConnections || (flags & NoAnswer))
        return;
    // A single-player game does not answer pings, whatever the letter case of its type.
    const char* serverType = Con::getVariable("Server::ServerType");
    if (serverType && dStricmp(serverType, "SinglePlayer") == 0)
        return;
    BitStream* out = BitStream::getPacketStream();
    writeHeader(out, GamePingResponse, flags, key);
    writeText(out, VersionString, flags);
    out->write(GameProtocol::CurrentProtocolVersion);
    out->write(GameProtocol::MinRequiredProtocolVersion);
    out->write(host().versionNumber);
    char name[ServerNameLength + 1];
    utf8CopyCut(name, sizeof(name), Con::getVariable("Pref::Server::Name"));
    writeText(out, name, flags);
    sendStream(out, address);
}

void handleGameInfoRequest(const NetAddress* address, U32 key, U8 flags, bool allowConnections) {
    if (!allowConnections || (flags & NoAnswer))
        return;
    BitStream* out = BitStream::getPacketStream();
    writeHeader(out, GameInfoResponse, flags, key);
    writeText(out, Con::getVariable("Server::GameType"), flags);
    writeText(out, Con::getVariable("Server::MissionType"), flags);
    writeText(out, Con::getVariable("Server::MissionName"), flags);
    out->write(serverStatus());
    out->write(u8Variable("Server::PlayerCount"));
    out->write(u8Variable("Pref::Server::MaxPlayers"));
    out->write(u8Variable("Server::BotCount"));
    // Cut to 16 bits here, while the master info reply writes the field at its own width.
    out->write(U16(host().cpuMhz));
    writeText(out, Con::getVariable("Pref::Server::Info"), flags);
    // The script may reuse the packet stream's owner; take the text before writing it.
    const std::string state = Con::evaluate("onServerInfoQuery();");
    // Uses a 16-bit count whatever the flags say, since the script's text may be longer than 255
    // bytes.
    writeLongString(out, state.c_str());
    sendStream(out, address);
}

void handleGameMasterInfoRequest(const NetAddress* address, U32 key, U8 flags, bool allowConnections) {
    if (!allowConnections)
        return;
    // Both host and port must match a configured master, so a master that asks from another port
    // counts as a plain machine. Either kind of request is logged before the decision to answer.
    bool fromMaster = false;
    for (const MasterInfo& master : getMasterServerList())
        if (sameHostAndPort(master.address, *address))
            fromMaster = true;
    char text[256];
    formatAddress(address, text);
    Con::printf("Received info request from %s [%s].", fromMaster ? "a master server" : "a machine", text);
    // Only a configured master learns the players' ids.
    if (!fromMaster)
        return;

    BitStream* out = BitStream::getPacketStream();
    writeHeader(out, GameMasterInfoResponse, flags, key);
    writeShortString(out, Con::getVariable("Server::GameType"));
    writeShortString(out, Con::getVariable("Server::MissionType"));
    out->write(u8Variable("Pref::Server::MaxPlayers"));
    out->write(U32(Con::getIntVariable("Pref::Server::RegionMask")));
    out->write(host().versionNumber);
    out->write(serverStatus());
    out->write(u8Variable("Server::BotCount"));
    out->write(host().cpuMhz);
    const U8 players = u8Variable("Server::PlayerCount");
    out->write(players);
    const std::string guids = Con::getVariable("Server::GuidList");
    // Writes exactly as many ids as the player count just sent, since the reader relies on that
    // number. The list is split at tabs, and an empty or absent piece becomes 0: with 3 players,
    // "11", tab, tab, "13" gives 11, 0, 13. Once the list is used up, the position lies past its
    // end and the remaining ids are 0.
    size_t at = 0;
    for (U32 i = 0; i < players; i++) {
        U32 id = 0;
        if (at <= guids.size()) {
            const size_t tab = guids.find('\t', at);
            const std::string piece = guids.substr(at, tab == std::string::npos ? std::string::npos : tab - at);
            if (!piece.empty() || tab != std::string::npos)
                id = U32(std::strtoul(piece.c_str(), nullptr, 10));
            at = tab == std::string::npos ? guids.size() + 1 : tab + 1;
        }
        out->write(id);
    }
    sendStream(out, address);
}

void sendHeartbeat(U8 flags) {
    for (const MasterInfo& master : getMasterServerList()) {
        char text[256];
        formatAddress(&master.address, text);
        Con::printf("Sending heartbeat to master server [%s]", text);
        BitStream* out = BitStream::getPacketStream();
        writeHeader(out, GameHeartbeat, flags, gPingSession << 16);
        sendStream(out, &master.address);
    }
}

void startHeartbeat() {
    // Raised before the event is made, so the new event carries the current number and one from an
    // earlier start becomes stale. The first heartbeat goes out at once, not after an interval.
    gHeartbeatSeq++;
    sendHeartbeat(0);
    Sim::postEvent(Sim::getRootGroup(), new HeartbeatEvent(gHeartbeatSeq), Sim::getCurrentTime() + HeartbeatIntervalMs);
}

void stopHeartbeat() {
    // Nothing is taken from the event queue; the pending event ends itself when it fires.
    gHeartbeatSeq++;
}

U32 getHeartbeatSequence() {
    return gHeartbeatSeq;
}

} // namespace ServerQuery

// May be called again while heartbeats run: the old chain ends and a single new one takes over.
ConsoleFunction(startHeartbeat, void, 1, 1, "()") {
    ServerQuery::startHeartbeat();
}

ConsoleFunction(stopHeartbeat, void, 1, 1, "()") {
    ServerQuery::stopHeartbeat();
}
