// The server-query protocol's shared pieces (packet types, header, string forms, the configured
// master servers, the query number) and its answering side: a hosting server replies to pings
// and info requests from clients and masters and announces itself to the masters with a
// heartbeat every two minutes.
//
// Datagrams: U8 type (even), U8 flags, U32 key, then the payload; integers little-endian on
// byte boundaries up to the first compressed string. Strings: short = U8 length and bytes,
// long = U16 length and bytes, compressed = the bit stream's own string form.
#pragma once

#include "net/gameProtocol.h"
#include "platform/platformNet.h"
#include "platform/platformTime.h"

#include <string>
#include <vector>

class BitStream;

namespace ServerQuery {

enum PacketType : U8 {
    MasterServerGameTypesRequest = 2,
    MasterServerGameTypesResponse = 4,
    MasterServerListRequest = 6,
    MasterServerListResponse = 8,
    GameMasterInfoRequest = 10,
    GameMasterInfoResponse = 12,
    GamePingRequest = 14,
    GamePingResponse = 16,
    GameInfoRequest = 18,
    GameInfoResponse = 20,
    GameHeartbeat = 22,
};

enum RequestFlags : U8 {
    NoAnswer = 0x1,     // the server does not answer a ping or info request
    ShortStrings = 0x2, // texts go as short strings instead of compressed ones
};

constexpr const char* VersionString = "VER1";
constexpr U32 ServerNameLength = 24;
constexpr U32 HeartbeatIntervalMs = 120000;

// What the protocol needs of the socket layer and the game; the platform's by default.
struct Host {
    Net::Error (*sendto)(const NetAddress* address, const U8* data, S32 size) = Net::sendto;
    bool (*stringToAddress)(const char* text, NetAddress* address) = Net::stringToAddress;
    void (*addressToString)(const NetAddress* address, char text[256]) = Net::addressToString;
    U32 (*virtualMilliseconds)() = Platform::getVirtualMilliseconds;
    U32 versionNumber = 1500;
    U32 cpuMhz = 350;
};
Host& host();

struct MasterInfo {
    NetAddress address;
    U32 region = 0;
};
// The masters of `Pref::Master0` to `Pref::Master9` ("region:address"), re-read on every call.
std::vector<MasterInfo> getMasterServerList();

// The query number: advanced by every new query, the high half of every key.
U32 getPingSession();
void advancePingSession();

// Packet pieces. Short strings longer than 255 characters are cut at 255.
void writeHeader(BitStream* stream, U8 type, U8 flags, U32 key);
void writeShortString(BitStream* stream, const char* text);
void writeLongString(BitStream* stream, const char* text);
// Reads a short string into `out` (255 characters at most).
void readShortString(BitStream* stream, std::string& out);
// Reads a long string, keeping at most `limit` bytes and skipping the rest.
void readLongString(BitStream* stream, std::string& out, U32 limit);
// Sends the written bits, rounded up to whole bytes.
void sendStream(BitStream* stream, const NetAddress* address);

// The answering side; `allowConnections` is the network interface's own flag, without which
// no request is answered.
void handleGamePingRequest(const NetAddress* address, U32 key, U8 flags, bool allowConnections);
void handleGameInfoRequest(const NetAddress* address, U32 key, U8 flags, bool allowConnections);
void handleGameMasterInfoRequest(const NetAddress* address, U32 key, U8 flags, bool allowConnections);
void sendHeartbeat(U8 flags);
void startHeartbeat();
void stopHeartbeat();
U32 getHeartbeatSequence();

// The querying side: finds servers on the local network, through a master server, among the
// favourites or one by one, and keeps what they report in the server list.
enum ServerStatus : U32 {
    Dedicated = 1u << 0,
    Passworded = 1u << 1,
    Querying = 1u << 28,
    Updating = 1u << 29,
    Responded = 1u << 30,
    TimedOut = 1u << 31,
};

struct ServerInfo {
    U8 numPlayers = 0;
    U8 maxPlayers = 0;
    U8 numBots = 0;
    std::string name, gameType, missionName, missionType, statusString, infoString;
    NetAddress address;
    U32 version = 0;
    U32 ping = 0;
    U32 cpuSpeed = 0;
    bool isFavorite = false;
    U32 status = 0;
    bool isDedicated() const { return status & Dedicated; }
    bool isPassworded() const { return status & Passworded; }
    bool isQuerying() const { return status & Querying; }
    bool isUpdating() const { return status & Updating; }
};

enum FilterFlags : U8 {
    FilterDedicated = 0x01,
    FilterNotPassworded = 0x02,
    FilterCurrentVersion = 0x80,
};

constexpr U32 StatusTextLimit = 2047;

const std::vector<ServerInfo>& getServerList();
bool isQueryActive();

void queryLanServers(U32 port, U8 flags, const char* gameType, const char* missionType, U8 minPlayers,
                     U8 maxPlayers, U8 maxBots, U32 regionMask, U32 maxPing, U16 minCPU, U8 filterFlags);
void queryMasterServer(U8 flags, const char* gameType, const char* missionType, U8 minPlayers, U8 maxPlayers,
                       U8 maxBots, U32 regionMask, U32 maxPing, U16 minCPU, U8 filterFlags, U8 buddyCount,
                       const U32* buddyList);
void queryFavoriteServers(U8 flags);
void querySingleServer(const NetAddress* address, U8 flags);
void queryMasterGameTypes();
void cancelServerQuery();
void stopServerQuery();
void clearServerList();

// Replies, after the type, flags and key have been read. List and game-type replies are taken
// only from the master they were asked of.
void handleMasterServerGameTypesResponse(const NetAddress* address, BitStream* stream, U32 key, U8 flags);
void handleMasterServerListResponse(const NetAddress* address, BitStream* stream, U32 key, U8 flags);
void handleGamePingResponse(const NetAddress* address, BitStream* stream, U32 key, U8 flags);
void handleGameInfoResponse(const NetAddress* address, BitStream* stream, U32 key, U8 flags);

} // namespace ServerQuery
