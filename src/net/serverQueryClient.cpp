/*
 * Finds game servers and keeps what they report in one list, driven by script calls, timed events
 * and incoming replies. A master query first gathers addresses, while local, favourite and
 * single-server queries start straight with pings. An address waits in the ping list; an accepted
 * reply moves it to the query list for an info request, and the answer completes its entry or, in
 * a master query, may filter it out. The steps share file-level state tied to the query number:
 * clearing the lists advances it, so queued steps of an older query do nothing. Progress callbacks
 * may cancel or restart a query.
 */
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "core/unicode.h"
#include "net/serverQuery.h"
#include "platform/platformString.h"
#include "sim/sim.h"
#include "sim/simEvent.h"
#include "sim/simSet.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ServerQuery {

namespace {

// A silent server gets four pings more than 800 ms apart and is given up after the fourth wait, a
// little over 3.2 seconds in all. Info queries use the same two numbers.
constexpr U32 PingRetryMs = 800;
constexpr U32 PingRetries = 4;
// Three requests with a wait after each: a silent master costs a little over six seconds before
// the next one is tried.
constexpr U32 MasterRetryMs = 2000;
constexpr U32 MasterRetries = 3;
// A missing list packet first gets one interval to arrive by itself, then four rerequests with a
// wait after each, so it is given up after about five seconds.
constexpr U32 PacketRetryMs = 1000;
constexpr U32 PacketRetries = 4;
// Delay between two looks at the outstanding list packets; it sets how soon a gap is noticed, not
// how often a packet is rerequested.
constexpr U32 PacketTimerMs = 30;
// How far into the ping list one pass looks. Entries still waiting for an answer count too, so
// this also bounds the pings in flight; later entries move up as earlier ones leave.
constexpr U32 MaxPingsPerRun = 10;
constexpr U32 MaxQueriesPerRun = 2;

// One outstanding request. The ping list, the query list and the request to the current master all
// use it, with `tries` counting the sends that are left.
struct Ping {
    NetAddress address;
    U32 session = 0;
    // Changes with each send; only its low 16 bits reach the wire, through requestKey.
    U32 key = 0;
    U32 time = 0; // 0: never sent
    U32 tries = 0;
    bool broadcast = false;
};

// What the current query asked for. The master gets these values in the list request, and the
// reply handlers test them again, but only for kind 0; for the other kinds no server is dropped
// for its settings.
struct ServerFilter {
    U32 kind = 0; // 0 master, 1 master with buddies, 2 local network, 3 favourites
    std::string gameType, missionType;
    U8 queryFlags = 0;
    U8 minPlayers = 0;
    U8 maxPlayers = 255;
    U8 maxBots = 16;
    U32 regionMask = 0xFFFFFFFF;
    U32 maxPing = 0;
    U8 filterFlags = 0;
    U16 minCPU = 0;
    std::vector<U32> buddies;
};

// A packet of the master's list that has not arrived yet. `key` is that of the latest request
// covering it: the first list request, then its own rerequest.
struct PacketStatus {
    U8 index = 0;
    U32 key = 0;
    U32 time = 0;
    U32 tries = PacketRetries;
};

// Entries are looked up by address. Pointers into this vector die when an entry is added or
// removed, so they must not be kept across such a call or a script callback.
std::vector<ServerInfo> gServerList;
std::vector<MasterInfo> gMasterServerList;
// Addresses whose ping has ended in this query, by an accepted reply, a refusal or a timeout. It
// keeps a server named twice, say by a favourite and by the master, from being pinged again.
std::vector<NetAddress> gFinishedList;
// The first of two phases: no info query goes out while an address is left here.
std::vector<Ping> gPingList;
std::vector<Ping> gQueryList;
std::vector<PacketStatus> gPacketStatusList;
Ping gMasterServerPing;
// Tells whether `gMasterServerPing.address` names a chosen master; without one no list request is
// sent and no list reply is taken.
bool gHaveMaster = false;
// The master that sent the first list packet; rerequests for the rest go to it.
NetAddress gMasterServerQueryAddress;
ServerFilter sActiveFilter;
// Running request number shared by pings, info queries and list requests. It is not reset between
// queries and may pass 65535, since sender and checker both cut it in requestKey.
U32 gKey = 0;
bool gQueryActive = false;
// Separates the two stages of a master query: until it is set the list request is repeated,
// afterwards only missing packets are asked for.
bool gGotFirstListPacket = false;
// Totals for the progress figure. They count what was added, not what is left, and leave out
// broadcasts.
U32 gServerPingCount = 0;
U32 gServerQueryCount = 0;

U32 now() {
    return host().virtualMilliseconds();
}

// A time of 0 is due at once, which is how new entries get their first send. Otherwise the wait
// must exceed the interval: with 800, an age of 800 is not due and 801 is. The unsigned difference
// stays right when the clock wraps.
bool due(U32 time, U32 interval) {
    return time == 0 || now() - time > interval;
}

// Compares field by field, so padding or other members of the structure cannot make equal
// addresses differ.
bool sameAddress(const NetAddress& a, const NetAddress& b) {
    return a.type == b.type && std::memcmp(a.netNum, b.netNum, sizeof(a.netNum)) == 0 && a.port == b.port;
}

// The first terminator covers a conversion that writes nothing, the last one a text that fills the
// buffer.
std::string addressText(const NetAddress& address) {
    char text[256];
    text[0] = 0;
    host().addressToString(&address, text);
    text[255] = 0;
    return text;
}

// The query number fills the high half and the request number the low one: session 3 and request 5
// give 0x00030005, and request 65537 is sent as 1. Replies are compared with a key built here as
// well, so both sides are cut alike.
U32 requestKey(U32 session, U32 request) {
    return (session << 16) | (request & 0xFFFF);
}

// Runs a script function, which may call back into this code and change or clear the lists before
// it returns. The 4 counts the function name along with its three arguments.
void status(const char* state, const char* message, const char* progress) {
    Con::executef(4, "onServerQueryStatus", state, message, progress);
}

void progressStatus(const char* state, const char* message, float progress) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", double(progress));
    status(state, message, text);
}

bool isFinished(const NetAddress& address) {
    for (const NetAddress& done : gFinishedList)
        if (sameAddress(done, address))
            return true;
    return false;
}

void finish(const NetAddress& address) {
    if (!isFinished(address))
        gFinishedList.push_back(address);
}

// Returns null for an unknown address. The pointer is good only until the server list next grows
// or shrinks.
ServerInfo* findServerInfo(const NetAddress& address) {
    for (ServerInfo& info : gServerList)
        if (sameAddress(info.address, address))
            return &info;
    return nullptr;
}

// Adding an entry may move the whole list, so pointers obtained earlier must be looked up again
// after this call.
ServerInfo* findOrCreateServerInfo(const NetAddress& address) {
    if (ServerInfo* info = findServerInfo(address))
        return info;
    gServerList.emplace_back();
    gServerList.back().address = address;
    return &gServerList.back();
}

void removeServerInfo(const NetAddress& address) {
    gServerList.erase(std::remove_if(gServerList.begin(), gServerList.end(),
                                     [&](const ServerInfo& info) { return sameAddress(info.address, address); }),
                      gServerList.end());
}

Ping* findIn(std::vector<Ping>& list, const NetAddress& address) {
    for (Ping& ping : list)
        if (sameAddress(ping.address, address))
            return &ping;
    return nullptr;
}

// `address` must not refer into `list` itself: remove_if moves elements while it is still
// comparing, and the wanted address would change on the way.
void eraseFrom(std::vector<Ping>& list, const NetAddress& address) {
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Ping& p) { return sameAddress(p.address, address); }),
               list.end());
}

// A direct ping, counted for progress; an address already being pinged is not added twice.
void pushPingRequest(const NetAddress& address) {
    if (findIn(gPingList, address))
        return;
    Ping ping;
    ping.address = address;
    ping.session = getPingSession();
    ping.tries = PingRetries;
    gPingList.push_back(ping);
    gServerPingCount++;
}

// Gets a single send and then stays listed until its wait runs out. That keeps the ping list from
// being empty, which is what lets unknown local servers be accepted as they answer.
void pushPingBroadcast(const NetAddress& address) {
    Ping ping;
    ping.address = address;
    ping.session = getPingSession();
    ping.tries = 1;
    ping.broadcast = true;
    gPingList.push_back(ping);
}

// Only while a master is still being asked: a refresh before any master query, or after one
// that found no master or was cancelled, must not wait for a list that never comes.
bool waitingForMaster() {
    return sActiveFilter.kind == 0 && !gGotFirstListPacket && gQueryActive && gHaveMaster;
}

// Queries fill the second half of the bar. With 8 queued so far and 2 left this gives 0.5 + 6/16 =
// 0.875; before the first one is queued it shows 0.5 and avoids a division by zero.
void queryProgress() {
    const U32 left = U32(gQueryList.size());
    char message[64];
    std::snprintf(message, sizeof(message), "Querying servers: %u left...", left);
    const float q = float(gServerQueryCount);
    progressStatus("query", message, q == 0 ? 0.5f : 0.5f + (q - float(left)) / (2 * q));
}

// Pings fill the first half of the bar: 20 added and 5 left give 15/40 = 0.375. Broadcasts are not
// counted, as nobody knows how many servers will answer them. An empty ping list means that the
// query phase has begun.
void pingProgress() {
    if (gPingList.empty()) {
        queryProgress();
        return;
    }
    U32 left = 0;
    for (const Ping& ping : gPingList)
        if (!ping.broadcast)
            left++;
    char message[64];
    if (left)
        std::snprintf(message, sizeof(message), "Pinging servers: %u left...", left);
    else
        std::snprintf(message, sizeof(message), "Waiting for lan servers...");
    const float p = float(gServerPingCount);
    progressStatus("ping", message, p == 0 ? 0.0f : (p - float(left)) / (2 * p));
}

void sendEmpty(U8 type, U32 key, const NetAddress& address) {
    BitStream* out = BitStream::getPacketStream();
    writeHeader(out, type, 0, key);
    sendStream(out, &address);
}

void processPingsAndQueries(U32 session, bool schedule);
void processMasterServerQuery(U32 session);
void processServerListPackets(U32 session);

// One step of the query numbered `session`, run from the event queue; a step of an older query
// does nothing.
template <void (*Step)(U32)> class SessionEvent : public SimEvent {
public:
    explicit SessionEvent(U32 session) : mSession(session) {}
    void process(SimObject*) override { Step(mSession); }

private:
    U32 mSession;
};

// The event template takes a step with one argument, so this supplies the second one.
void scheduledPingsAndQueries(U32 session) {
    processPingsAndQueries(session, true);
}

using ProcessPingEvent = SessionEvent<scheduledPingsAndQueries>;
using ProcessMasterQueryEvent = SessionEvent<processMasterServerQuery>;
using ProcessPacketEvent = SessionEvent<processServerListPackets>;

// One pass over both lists: sends what is due, drops what has run out of tries, and posts itself
// again for the next millisecond until nothing is left. Info queries wait until the pings are over
// and no master list is expected.
void processPingsAndQueries(U32 session, bool schedule) {
    if (session != getPingSession())
        return;
    const U32 time = now();
    bool waiting = waitingForMaster();

    // `i` advances only past entries that stay. After an erase the next entry has moved into the
    // same place and is looked at in the same pass.
    for (size_t i = 0; i < gPingList.size() && i < MaxPingsPerRun;) {
        Ping& ping = gPingList[i];
        if (!due(ping.time, PingRetryMs)) {
            i++;
            continue;
        }
        // Reached one interval after the last send, so the final ping gets its full time to be
        // answered.
        if (ping.tries == 0) {
            const NetAddress address = ping.address;
            if (!ping.broadcast)
                Con::printf("Ping to server %s timed out.", addressText(address).c_str());
            // Only servers already in the list, such as favourites or one being refreshed, have an
            // entry to mark; an address that never answered simply disappears.
            if (ServerInfo* info = findServerInfo(address))
                info->status = TimedOut;
            finish(address);
            gPingList.erase(gPingList.begin() + i);
            if (!waiting) {
                // The progress callback may cancel this query or start another: the walk ends with
                // the query it belonged to.
                pingProgress();
                if (session != getPingSession() || !gQueryActive)
                    return;
                waiting = waitingForMaster();
            }
            continue;
        }
        ping.tries--;
        ping.time = time;
        // A fresh key for each try ties the answer to this send, and with it to the time just
        // stored.
        ping.key = gKey++;
        if (ping.broadcast)
            Con::printf("LAN server ping: %s...", addressText(ping.address).c_str());
        else
            Con::printf("Pinging Server %s (%u)...", addressText(ping.address).c_str(), ping.tries);
        sendEmpty(GamePingRequest, requestKey(ping.session, ping.key), ping.address);
        i++;
    }

    if (gPingList.empty() && !waiting) {
        for (size_t i = 0; i < gQueryList.size() && i < MaxQueriesPerRun;) {
            Ping& query = gQueryList[i];
            if (!due(query.time, PingRetryMs)) {
                i++;
                continue;
            }
            ServerInfo* info = findServerInfo(query.address);
            // The entry may be gone while its query was waiting; without one there is nowhere to
            // put the answer.
            if (!info) {
                gQueryList.erase(gQueryList.begin() + i);
                continue;
            }
            if (query.tries == 0) {
                Con::printf("Query to server %s timed out.", addressText(query.address).c_str());
                info->status = TimedOut;
                gQueryList.erase(gQueryList.begin() + i);
                continue;
            }
            query.tries--;
            query.time = time;
            query.key = gKey++;
            Con::printf("Querying Server %s (%u)...", addressText(query.address).c_str(), query.tries);
            sendEmpty(GameInfoRequest, requestKey(query.session, query.key), query.address);
            // Added to the other flags, so that an entry being refreshed keeps its Updating mark
            // until the answer is handled.
            info->status |= Querying;
            i++;
        }
    }

    // While a master is still being asked the pass goes on even with empty lists, so a query does
    // not report its end before the server list has come.
    if (!gPingList.empty() || !gQueryList.empty() || waiting) {
        if (schedule)
            Sim::postEvent(Sim::getRootGroup(), new ProcessPingEvent(session), Sim::getCurrentTime() + 1);
        return;
    }
    char message[64];
    if (gServerList.empty())
        std::snprintf(message, sizeof(message), "No servers found.");
    else if (gServerList.size() == 1)
        std::snprintf(message, sizeof(message), "One server found.");
    else
        std::snprintf(message, sizeof(message), "%u servers found.", U32(gServerList.size()));
    status("done", message, "1");
}

// Chooses the master to ask and resets its tries, returning false when none is left. The search
// starts at a place taken from the clock, which spreads clients over the masters: with 3 masters
// at time 1000 it looks at 1, 2, then 0.
bool pickMasterServer() {
    gMasterServerPing = Ping();
    gMasterServerPing.tries = MasterRetries;
    gMasterServerPing.session = getPingSession();
    gHaveMaster = false;
    if (gMasterServerList.empty())
        return false;
    // Compared for equality with the master's region, not bit by bit.
    const U32 region = U32(Con::getIntVariable("pref::Net::RegionMask", 0));
    const size_t count = gMasterServerList.size();
    const size_t start = Sim::getCurrentTime() % count;
    size_t index = start;
    for (size_t step = 0; step < count; step++) {
        const size_t at = (start + step) % count;
        if (gMasterServerList[at].region == region) {
            index = at;
            gMasterServerPing.address = gMasterServerList[at].address;
            gHaveMaster = true;
            Con::printf("Found master server %s in same region.", addressText(gMasterServerPing.address).c_str());
            return true;
        }
    }
    // No region matched, so `index` still holds the starting place.
    gMasterServerPing.address = gMasterServerList[index].address;
    gHaveMaster = true;
    Con::printf("No master servers found in this region, trying %s.", addressText(gMasterServerPing.address).c_str());
    return true;
}

// The order and width of these writes are the request's wire format. The buddy count must fit the
// single byte written for it, which holds because queryMasterServer takes it as a U8.
void writeListRequest(BitStream* out, U8 index, const ServerFilter& filter, U32 version) {
    out->write(index);
    writeShortString(out, filter.gameType.c_str());
    writeShortString(out, filter.missionType.c_str());
    out->write(filter.minPlayers);
    out->write(filter.maxPlayers);
    out->write(filter.regionMask);
    out->write(version);
    out->write(filter.filterFlags);
    out->write(filter.maxBots);
    out->write(filter.minCPU);
    out->write(U8(filter.buddies.size()));
    for (U32 id : filter.buddies)
        out->write(id);
}

// Repeats the list request until the first list packet arrives, going on to another master when
// one stays silent. It polls each millisecond, while the retry interval decides when something is
// sent.
void processMasterServerQuery(U32 session) {
    if (session != getPingSession() || !gQueryActive || gGotFirstListPacket)
        return;
    if (due(gMasterServerPing.time, MasterRetryMs)) {
        if (gMasterServerPing.tries == 0) {
            const NetAddress gone = gMasterServerPing.address;
            Con::printf("Server list request to %s timed out.", addressText(gone).c_str());
            // Removing the silent master means it cannot be picked again in this query, so the
            // switching ends once each has had its turn. The next master query reads the
            // configured list afresh.
            gMasterServerList.erase(std::remove_if(gMasterServerList.begin(), gMasterServerList.end(),
                                                   [&](const MasterInfo& m) { return sameAddress(m.address, gone); }),
                                    gMasterServerList.end());
            if (pickMasterServer())
                status("update", "Switching master servers...", "0");
        }
        // Checked again because picking may have found no master, and because the callback just
        // run may have cancelled the query, which clears the flag.
        if (gHaveMaster) {
            gMasterServerPing.time = now();
            gMasterServerPing.tries--;
            gMasterServerPing.key = gKey++;
            BitStream* out = BitStream::getPacketStream();
            writeHeader(out, MasterServerListRequest, sActiveFilter.queryFlags,
                        requestKey(getPingSession(), gMasterServerPing.key));
            const U32 version = (sActiveFilter.filterFlags & FilterCurrentVersion) ? host().versionNumber : 0;
            writeListRequest(out, 255, sActiveFilter, version);
            sendStream(out, &gMasterServerPing.address);
            Con::printf("Requesting the server list from master server %s (%u tries left)...",
                        addressText(gMasterServerPing.address).c_str(), gMasterServerPing.tries);
            // The count goes from 3 to 2 on the first send, so the message appears with the second
            // and third.
            if (gMasterServerPing.tries < 2)
                status("update", "Retrying the master server...", "0");
        }
    }
    // The status callback may have cancelled this query or started another.
    if (!gQueryActive || session != getPingSession())
        return;
    if (gHaveMaster) {
        Sim::postEvent(Sim::getRootGroup(), new ProcessMasterQueryEvent(session), Sim::getCurrentTime() + 1);
    } else {
        Con::errorf("There are no more master servers to try!");
        status("done", "No master servers found.", "0");
    }
}

// Chases the list packets still missing and starts the pings once none is outstanding, whether
// they arrived or were given up. Addresses from packets received meanwhile already wait in the
// ping list.
void processServerListPackets(U32 session) {
    if (session != getPingSession() || !gQueryActive)
        return;
    for (size_t i = 0; i < gPacketStatusList.size();) {
        PacketStatus& entry = gPacketStatusList[i];
        if (!due(entry.time, PacketRetryMs)) {
            i++;
            continue;
        }
        if (entry.tries == 0) {
            Con::printf("Server list packet #%u timed out.", U32(entry.index) + 1);
            gPacketStatusList.erase(gPacketStatusList.begin() + i);
            continue;
        }
        entry.tries--;
        entry.time = now();
        entry.key = gKey++;
        Con::printf("Rerequesting server list packet #%u...", U32(entry.index) + 1);
        BitStream* out = BitStream::getPacketStream();
        writeHeader(out, MasterServerListRequest, sActiveFilter.queryFlags, requestKey(getPingSession(), entry.key));
        // A rerequest is told apart by its packet index, where the first request carries 255. The
        // filter fields still have to be written to keep the layout, so the defaults that are not
        // zero are cleared.
        ServerFilter empty;
        empty.maxPlayers = 0;
        empty.maxBots = 0;
        empty.regionMask = 0;
        writeListRequest(out, entry.index, empty, 0);
        sendStream(out, &gMasterServerQueryAddress);
        i++;
    }
    if (!gPacketStatusList.empty())
        Sim::postEvent(Sim::getRootGroup(), new ProcessPacketEvent(session), Sim::getCurrentTime() + PacketTimerMs);
    else
        processPingsAndQueries(getPingSession(), true);
}

// Starts a new query number together with the empty lists, so that events still queued for the old
// one stop at their session check. The filter, the chosen master and the active flag are left to
// the caller.
void clearLists() {
    gPacketStatusList.clear();
    gServerList.clear();
    gFinishedList.clear();
    gPingList.clear();
    gQueryList.clear();
    gServerPingCount = 0;
    gServerQueryCount = 0;
    advancePingSession();
}

// Adds the saved favourites to the server list before they answer, so they stay visible even when
// they time out. A value is a name, a tab and an address; entries without a name or a tab, or with
// an address that does not convert, are skipped.
void pushServerFavorites() {
    S32 count = Con::getIntVariable("pref::Client::ServerFavoriteCount");
    if (count < 0) {
        Con::setIntVariable("pref::Client::ServerFavoriteCount", 0);
        return;
    }
    for (S32 i = 0; i < count; i++) {
        char name[64];
        std::snprintf(name, sizeof(name), "Pref::Client::ServerFavorite%d", i);
        const char* value = Con::getVariable(name);
        if (!value || !value[0] || value[0] == '\t')
            continue;
        const char* tab = std::strchr(value, '\t');
        if (!tab)
            continue;
        const std::string addressPart = std::string(tab + 1).substr(0, 255);
        NetAddress address;
        if (!host().stringToAddress(addressPart.c_str(), &address))
            continue;
        ServerInfo* info = findOrCreateServerInfo(address);
        // The text before the tab: for "Alpha", a tab and an address, the tab is at offset 5. It
        // is cut to the length that names in ping replies are cut to.
        const std::string favorite(value, size_t(tab - value));
        info->name = favorite.substr(0, utf8CutLength(favorite.c_str(), ServerNameLength, ServerNameLength));
        info->isFavorite = true;
        if (!isFinished(address))
            pushPingRequest(address);
    }
}

// Cuts at the first ".mis", so "Canyon.mis" becomes "Canyon"; a name without it is returned whole.
std::string cutMission(const std::string& name) {
    const size_t at = name.find(".mis");
    return at == std::string::npos ? name : name.substr(0, at);
}

// A filter text of "any" or none at all (no master query has set one yet: a refresh before
// any query) takes every server.
bool filterAccepts(const std::string& wanted, const char* actual) {
    return wanted.empty() || dStricmp(wanted.c_str(), "any") == 0 || dStricmp(wanted.c_str(), actual) == 0;
}

// Ends a server's ping after a failed check.
void dropPing(const NetAddress& address, bool deleteEntry) {
    // Marked as finished first, so that the same server is not pinged again when another list
    // packet or a broadcast answer names it.
    finish(address);
    eraseFrom(gPingList, address);
    // A server the filter refuses leaves the list. One that speaks another version keeps any entry
    // it has, such as a favourite's, marked as timed out.
    if (deleteEntry)
        removeServerInfo(address);
    else if (ServerInfo* info = findServerInfo(address))
        info->status = TimedOut;
    if (!waitingForMaster())
        pingProgress();
}

// Sets only the numeric limits and flags; kind, type texts and buddies belong to the caller.
void setFilterLimits(U8 queryFlags, U8 minPlayers, U8 maxPlayers, U8 maxBots, U32 regionMask, U32 maxPing,
                     U16 minCPU, U8 filterFlags) {
    ServerFilter& f = sActiveFilter;
    f.queryFlags = queryFlags;
    f.minPlayers = minPlayers;
    f.maxPlayers = maxPlayers;
    f.maxBots = maxBots;
    f.regionMask = regionMask;
    f.maxPing = maxPing;
    f.minCPU = minCPU;
    f.filterFlags = filterFlags;
}

} // namespace

const std::vector<ServerInfo>& getServerList() {
    return gServerList;
}

bool isQueryActive() {
    return gQueryActive;
}

void clearServerList() {
    clearLists();
}

// Pings the favourites directly and the local network by broadcast. The unnamed parameters are not
// used: both type texts are set to "Any" and the query flags to 0.
void queryLanServers(U32 port, U8, const char*, const char*, U8 minPlayers, U8 maxPlayers, U8 maxBots,
                     U32 regionMask, U32 maxPing, U16 minCPU, U8 filterFlags) {
    gQueryActive = true;
    clearLists();
    pushServerFavorites();
    // Set before the first pass, because a kind of 0 left from a master query could make the pass
    // wait for a master list.
    sActiveFilter.kind = 2;
    sActiveFilter.gameType = "Any";
    sActiveFilter.missionType = "Any";
    setFilterLimits(0, minPlayers, maxPlayers, maxBots, regionMask, maxPing, minCPU, filterFlags);
    char text[64];
    std::snprintf(text, sizeof(text), "IP:BROADCAST:%u", port);
    NetAddress address;
    if (host().stringToAddress(text, &address) && !isFinished(address))
        pushPingBroadcast(address);
    status("start", "Querying LAN servers", "0");
    processPingsAndQueries(getPingSession(), true);
}

// Starts by asking one master for its list; pings follow only after handleMasterServerListResponse
// has taken the first packet. With buddies the ids replace the stored ones and the other filter
// values stay as they were.
void queryMasterServer(U8 flags, const char* gameType, const char* missionType, U8 minPlayers, U8 maxPlayers,
                       U8 maxBots, U32 regionMask, U32 maxPing, U16 minCPU, U8 filterFlags, U8 buddyCount,
                       const U32* buddyList) {
    // Cleared before the request step runs, which otherwise stops at once because a list seems to
    // have arrived already.
    gGotFirstListPacket = false;
    gQueryActive = true;
    clearLists();
    status("start", "Querying master server", "0");
    if (buddyCount == 0) {
        sActiveFilter.kind = 0;
        sActiveFilter.gameType = gameType ? gameType : "";
        sActiveFilter.missionType = missionType ? missionType : "";
        setFilterLimits(flags, minPlayers, maxPlayers, maxBots, regionMask, maxPing, minCPU, filterFlags);
        sActiveFilter.buddies.clear();
    } else {
        sActiveFilter.kind = 1;
        sActiveFilter.buddies.assign(buddyList, buddyList + buddyCount);
        clearLists();
    }
    // A working copy, from which masters that do not answer are removed.
    gMasterServerList = getMasterServerList();
    if (!pickMasterServer()) {
        Con::errorf("No master servers found!");
        return;
    }
    processMasterServerQuery(getPingSession());
}

void queryFavoriteServers(U8) {
    gQueryActive = true;
    clearLists();
    sActiveFilter.kind = 3;
    pushServerFavorites();
    status("start", "Query favorites...", "0");
    processPingsAndQueries(getPingSession(), true);
}

// Refreshes one server without clearing the list or advancing the query number. The Updating
// status exempts it from filtering, so a server on display does not vanish because its settings
// changed.
void querySingleServer(const NetAddress* address, U8) {
    gQueryActive = true;
    if (ServerInfo* info = findServerInfo(*address))
        info->status = Updating;
    // The finished mark says that the ping is over, which no longer holds for this address.
    gFinishedList.erase(std::remove_if(gFinishedList.begin(), gFinishedList.end(),
                                       [&](const NetAddress& a) { return sameAddress(a, *address); }),
                        gFinishedList.end());
    status("start", "Refreshing server...", "0");
    // Reset before the push, which counts the new ping, so the progress starts from this one
    // server.
    gServerPingCount = 0;
    gServerQueryCount = 0;
    pushPingRequest(*address);
    processPingsAndQueries(getPingSession(), true);
}

void queryMasterGameTypes() {
    const std::vector<MasterInfo> masters = getMasterServerList();
    if (masters.empty())
        return;
    // The clock picks the master, as in pickMasterServer, but without regard to region. The list
    // is known not to be empty here, so the remainder is defined.
    const MasterInfo& master = masters[Sim::getCurrentTime() % masters.size()];
    Con::printf("Requesting game types from the master server...");
    sendEmpty(MasterServerGameTypesRequest, requestKey(getPingSession(), gKey), master.address);
}

// Drops the outstanding work but keeps the server list. The query number does not change, so a
// ping step already queued still runs once, finds nothing to do and reports "done" with the
// servers found so far.
void cancelServerQuery() {
    if (!gQueryActive)
        return;
    Con::printf("Server query canceled.");
    gPacketStatusList.clear();
    // Must come before the lists are cleared, since they name the servers still unanswered.
    // Entries with a complete earlier answer keep their status.
    for (std::vector<Ping>* list : {&gPingList, &gQueryList})
        for (const Ping& ping : *list)
            if (ServerInfo* info = findServerInfo(ping.address))
                if (!(info->status & Responded))
                    info->status = TimedOut;
    gPingList.clear();
    gQueryList.clear();
    gQueryActive = false;
    gHaveMaster = false;
}

// Cuts the ping phase short: servers that have already answered are still queried for their info.
// When no ping is left, there is no phase to skip and the whole query is cancelled.
void stopServerQuery() {
    if (!gQueryActive)
        return;
    gPacketStatusList.clear();
    if (gPingList.empty()) {
        cancelServerQuery();
        return;
    }
    // Marked as finished so that a later list packet does not bring these addresses back.
    for (const Ping& ping : gPingList)
        finish(ping.address);
    gPingList.clear();
}

void handleMasterServerGameTypesResponse(const NetAddress* address, BitStream* stream, U32, U8) {
    bool fromMaster = false;
    for (const MasterInfo& master : getMasterServerList())
        fromMaster = fromMaster || sameAddress(master.address, *address);
    if (!fromMaster)
        return;
    std::vector<std::string> gameTypes, missionTypes;
    // Both lists have the same form, a count byte and then that many short strings. They are read
    // completely before any callback runs, so a truncated packet leaves the script's lists
    // untouched.
    for (std::vector<std::string>* list : {&gameTypes, &missionTypes}) {
        U8 count = 0;
        stream->read(&count);
        for (U32 i = 0; i < count && !stream->getError(); i++) {
            list->emplace_back();
            readShortString(stream, list->back());
        }
    }
    if (stream->getError())
        return;
    Con::printf("Received game type list from the master server.");
    Con::executef(1, "onClearGameTypes");
    for (const std::string& name : gameTypes)
        Con::executef(2, "onAddGameType", name.c_str());
    Con::executef(1, "onClearMissionTypes");
    for (const std::string& name : missionTypes)
        Con::executef(2, "onAddMissionType", name.c_str());
}

// Takes one packet of the master's list. The first one fixes how many there are and notes the
// others as missing; later ones strike themselves off that list, which processServerListPackets
// watches.
void handleMasterServerListResponse(const NetAddress* address, BitStream* stream, U32 key, U8) {
    if (!gQueryActive || !gHaveMaster || !sameAddress(*address, gMasterServerPing.address))
        return;
    U8 index = 0;
    stream->read(&index);
    // The master answers one request with several packets under the same key, so that key holds
    // until a packet has been rerequested. From then on only the key of the rerequest is accepted
    // for it.
    U32 expected = gMasterServerPing.key;
    PacketStatus* entry = nullptr;
    if (gGotFirstListPacket)
        for (PacketStatus& status : gPacketStatusList)
            if (status.index == index)
                entry = &status;
    if (entry)
        expected = entry->key;
    if (key != requestKey(getPingSession(), expected))
        return;
    U8 total = 0;
    U16 count = 0;
    stream->read(&total);
    stream->read(&count);
    // Collected first and used only after the whole packet has been read, so a damaged one adds no
    // address and remains outstanding.
    std::vector<std::string> servers;
    for (U32 i = 0; i < count && !stream->getError(); i++) {
        U8 b[4] = {};
        U16 port = 0;
        for (U8& byte : b)
            stream->read(&byte);
        stream->read(&port);
        char text[64];
        std::snprintf(text, sizeof(text), "IP:%u.%u.%u.%u:%u", b[0], b[1], b[2], b[3], port);
        servers.push_back(text);
    }
    // The index counts from 0, so with a total of 3 the values 0 to 2 pass. A total of 0 is
    // refused for any index.
    if (stream->getError() || index >= total)
        return;
    Con::printf("Received server list packet %u of %u from the master server (%u servers).", U32(index) + 1,
                U32(total), U32(count));
    for (const std::string& text : servers) {
        NetAddress server;
        // pushPingRequest checks only the ping list; addresses already dealt with must be held
        // back here.
        if (host().stringToAddress(text.c_str(), &server) && !isFinished(server))
            pushPingRequest(server);
    }
    if (!gGotFirstListPacket) {
        gGotFirstListPacket = true;
        gMasterServerQueryAddress = gMasterServerPing.address;
        for (U32 i = 0; i < total; i++) {
            if (i == index)
                continue;
            PacketStatus missing;
            missing.index = U8(i);
            missing.key = gMasterServerPing.key;
            // Counting from now gives packets that are on their way a full interval before they
            // are asked for again.
            missing.time = now();
            gPacketStatusList.push_back(missing);
        }
        processServerListPackets(getPingSession());
    } else {
        gPacketStatusList.erase(std::remove_if(gPacketStatusList.begin(), gPacketStatusList.end(),
                                               [&](const PacketStatus& s) { return s.index == index; }),
                                gPacketStatusList.end());
    }
}

// Accepts a server's ping reply, checks version and filter, and moves the address from the ping
// list to the query list. With no ping outstanding, replies are ignored, which also ends the time
// for answers to a broadcast.
void handleGamePingResponse(const NetAddress* address, BitStream* stream, U32 key, U8) {
    if (gPingList.empty())
        return;
    Ping* ping = findIn(gPingList, *address);
    if (!ping) {
        // Typically a server answering the broadcast.
        if (!isFinished(*address))
            pushPingRequest(*address);
        return;
    }
    // Each retry replaces both key and send time. An answer to an earlier try therefore fails here
    // instead of being measured against the later send, which would make the ping look too short.
    if (key != requestKey(ping->session, ping->key))
        return;

    char versionText[256];
    char name[256];
    U32 current = 0, minimum = 0, version = 0;
    stream->readString(versionText);
    stream->read(&current);
    stream->read(&minimum);
    stream->read(&version);
    stream->readString(name);
    if (stream->getError())
        return;

    const ServerInfo* existing = findServerInfo(*address);
    // Filters apply to a master query, except for a server the user is refreshing.
    const bool filtering = sActiveFilter.kind == 0 && !(existing && existing->isUpdating());
    const std::string text = addressText(*address);
    if (std::strcmp(versionText, VersionString) != 0) {
        Con::printf("Server %s is a different version.", text.c_str());
        dropPing(*address, false);
        return;
    }
    // This and the next test ask whether the two protocol ranges overlap. If this build took 10 to
    // 12, a server whose newest is 9 fails here and one whose oldest is 13 fails below.
    if (current < GameProtocol::MinRequiredProtocolVersion) {
        Con::printf("Protocol for server %s does not meet minimum protocol.", text.c_str());
        dropPing(*address, false);
        return;
    }
    if (minimum > GameProtocol::CurrentProtocolVersion) {
        Con::printf("You do not meet the minimum protocol for server %s.", text.c_str());
        dropPing(*address, false);
        return;
    }
    const U32 time = now();
    // The signed reading turns a clock that stepped back into 0: sent at 105 and answered at 100
    // gives -5, not a huge unsigned number.
    const U32 pingTime = S32(time - ping->time) > 0 ? time - ping->time : 0;
    if (filtering && sActiveFilter.maxPing != 0 && pingTime > sActiveFilter.maxPing) {
        Con::printf("Server %s filtered out by maximum ping.", text.c_str());
        dropPing(*address, true);
        return;
    }
    if (filtering && (sActiveFilter.filterFlags & FilterCurrentVersion) && version != host().versionNumber) {
        Con::printf("Server %s filtered out by version number.", text.c_str());
        dropPing(*address, true);
        return;
    }

    ServerInfo* info = findOrCreateServerInfo(*address);
    info->ping = pingTime;
    info->version = version;
    // A name saved with a favourite is kept; the server's own name only fills an empty one.
    if (info->name.empty())
        info->name = std::string(name, utf8CutLength(name, ServerNameLength, ServerNameLength));
    finish(*address);
    // Copied before the erase, which ends the life of what `ping` points to. The zero time makes
    // the first info request due at once, and the tries start anew.
    Ping query = *ping;
    query.key = 0;
    query.time = 0;
    query.tries = PingRetries;
    eraseFrom(gPingList, *address);
    if (!findIn(gQueryList, *address)) {
        gQueryList.push_back(query);
        gServerQueryCount++;
    }
    if (!waitingForMaster())
        pingProgress();
}

// Completes an entry from the info reply. In a master query the server can still be removed here,
// since game type, mission, players, bots and CPU speed only become known now.
void handleGameInfoResponse(const NetAddress* address, BitStream* stream, U32, U8) {
    if (gQueryList.empty() || !findIn(gQueryList, *address))
        return;
    char gameType[256], missionType[256], missionName[256], infoText[256];
    U8 statusByte = 0, players = 0, maxPlayers = 0, bots = 0;
    U16 cpu = 0;
    std::string statusText;
    stream->readString(gameType);
    stream->readString(missionType);
    stream->readString(missionName);
    stream->read(&statusByte);
    stream->read(&players);
    stream->read(&maxPlayers);
    stream->read(&bots);
    stream->read(&cpu);
    stream->readString(infoText);
    readLongString(stream, statusText, StatusTextLimit);
    if (stream->getError())
        return;

    // Only a complete reply ends the query; after a truncated one the entry stays listed and is
    // asked again while it has tries left.
    eraseFrom(gQueryList, *address);
    if (gPingList.empty())
        queryProgress();
    // Looked up after the progress callback, which may have cleared the server list.
    ServerInfo* info = findServerInfo(*address);
    if (!info)
        return;
    // Read now, because storing the status byte further down wipes the Updating flag.
    const bool updating = info->isUpdating();
    const bool filtering = sActiveFilter.kind == 0 && !updating;
    const std::string text = addressText(*address);

    // A type that is stored and unchanged has been through this test and is not checked again.
    // After a removal `info` is no longer valid, so the function returns at once.
    if (info->gameType.empty() || dStricmp(info->gameType.c_str(), gameType) != 0) {
        info->gameType = gameType;
        if (filtering && !filterAccepts(sActiveFilter.gameType, gameType)) {
            Con::printf("Server %s filtered out by rules set. (%s:%s)", text.c_str(), sActiveFilter.gameType.c_str(),
                        gameType);
            removeServerInfo(*address);
            return;
        }
    }
    if (info->missionType.empty() || info->missionType != missionType) {
        info->missionType = missionType;
        if (filtering && !filterAccepts(sActiveFilter.missionType, missionType)) {
            Con::printf("Server %s filtered out by mission type. (%s:%s)", text.c_str(),
                        sActiveFilter.missionType.c_str(), missionType);
            removeServerInfo(*address);
            return;
        }
    }
    const std::string mission = cutMission(missionName);
    if (info->missionName.empty() || info->missionName != mission)
        info->missionName = mission;

    // Must be set before the rules are built, since isDedicated and isPassworded read it. The
    // single byte also clears Querying and Updating, which lie in the high bits.
    info->status = statusByte;
    // The first rule the server breaks, in this order, takes it off the list.
    const ServerFilter& f = sActiveFilter;
    // The conditions are all worked out here, but they count only when `filtering` is set.
    const struct {
        bool broken;
        const char* rule;
    } rules[] = {
        {(f.filterFlags & FilterDedicated) && !info->isDedicated(), "dedicated flag"},
        {(f.filterFlags & FilterNotPassworded) && info->isPassworded(), "no-password flag"},
        {players < f.minPlayers || players > f.maxPlayers, "player count"},
        {bots > f.maxBots, "maximum bot count"},
        {cpu < f.minCPU, "minimum CPU speed"},
    };
    for (const auto& r : rules)
        if (filtering && r.broken) {
            Con::printf("Server %s filtered out by %s.", text.c_str(), r.rule);
            removeServerInfo(*address);
            return;
        }
    info->status |= Responded;
    info->numPlayers = players;
    info->maxPlayers = maxPlayers;
    info->numBots = bots;
    info->cpuSpeed = cpu;
    // An existing text is replaced only on a refresh.
    if (info->infoString.empty() || (updating && info->infoString != infoText))
        info->infoString = infoText;
    if (info->statusString.empty() || (updating && info->statusString != statusText))
        info->statusString = statusText;
}

} // namespace ServerQuery

namespace {

// Keeps the low 8 bits only, so 300 becomes 44; scripts must stay within 0 to 255.
U8 u8Arg(const char* text) {
    return U8(dAtoi(text));
}
U16 u16Arg(const char* text) {
    return U16(dAtoi(text));
}
// Reads through 64 bits so that the upper half of the U32 range survives: a region mask of
// 4294967295 arrives whole, and -1 gives the same bits.
U32 u32Arg(const char* text) {
    return U32(std::strtoll(text, nullptr, 10));
}

} // namespace

// The argument limits include the function name in argv[0], so 12 means eleven values.
ConsoleFunction(queryLanServers, void, 12, 12,
                "(port, flags, gameType, missionType, minPlayers, maxPlayers, maxBots, regionMask, maxPing, "
                "minCPU, filterFlags)") {
    ServerQuery::queryLanServers(u32Arg(argv[1]), u8Arg(argv[2]), argv[3], argv[4], u8Arg(argv[5]), u8Arg(argv[6]),
                                 u8Arg(argv[7]), u32Arg(argv[8]), u32Arg(argv[9]), u16Arg(argv[10]), u8Arg(argv[11]));
}

ConsoleFunction(queryMasterServer, void, 11, 11,
                "(flags, gameType, missionType, minPlayers, maxPlayers, maxBots, regionMask, maxPing, minCPU, "
                "filterFlags)") {
    // Scripts cannot pass buddies, so this starts a filtered query of kind 0.
    ServerQuery::queryMasterServer(u8Arg(argv[1]), argv[2], argv[3], u8Arg(argv[4]), u8Arg(argv[5]), u8Arg(argv[6]),
                                   u32Arg(argv[7]), u32Arg(argv[8]), u16Arg(argv[9]), u8Arg(argv[10]), 0, nullptr);
}

ConsoleFunction(querySingleServer, void, 3, 3, "(address, flags)") {
    NetAddress address;
    if (ServerQuery::host().stringToAddress(argv[1], &address))
        ServerQuery::querySingleServer(&address, u8Arg(argv[2]));
}

ConsoleFunction(cancelServerQuery, void, 1, 1, "()") {
    ServerQuery::cancelServerQuery();
}

ConsoleFunction(stopServerQuery, void, 1, 1, "()") {
    ServerQuery::stopServerQuery();
}

// Counts all entries, including favourites that have not answered and servers that timed out.
ConsoleFunction(getServerCount, S32, 1, 1, "()") {
    return S32(ServerQuery::getServerList().size());
}

// Copies one entry into the `ServerInfo::` script variables and returns false, changing none of
// them, for an index outside the list. An index is good only until the list changes, which can
// happen at any time during a query.
ConsoleFunction(setServerInfo, bool, 2, 2, "(index)") {
    const std::vector<ServerQuery::ServerInfo>& list = ServerQuery::getServerList();
    const S32 index = dAtoi(argv[1]);
    // The sign is tested before the cast, which would turn -1 into a very large index.
    if (index < 0 || size_t(index) >= list.size())
        return false;
    const ServerQuery::ServerInfo& info = list[size_t(index)];
    char address[256];
    address[0] = 0;
    ServerQuery::host().addressToString(&info.address, address);
    address[255] = 0;
    // Script integers are signed, so a timed-out server, whose flag is bit 31, shows a negative
    // status.
    Con::setIntVariable("ServerInfo::Status", S32(info.status));
    Con::setVariable("ServerInfo::Address", address);
    Con::setVariable("ServerInfo::Name", info.name.c_str());
    Con::setVariable("ServerInfo::GameType", info.gameType.c_str());
    Con::setVariable("ServerInfo::MissionName", info.missionName.c_str());
    Con::setVariable("ServerInfo::MissionType", info.missionType.c_str());
    Con::setVariable("ServerInfo::State", info.statusString.c_str());
    Con::setVariable("ServerInfo::Info", info.infoString.c_str());
    Con::setIntVariable("ServerInfo::PlayerCount", info.numPlayers);
    Con::setIntVariable("ServerInfo::MaxPlayers", info.maxPlayers);
    Con::setIntVariable("ServerInfo::BotCount", info.numBots);
    Con::setIntVariable("ServerInfo::Version", S32(info.version));
    Con::setIntVariable("ServerInfo::Ping", S32(info.ping));
    Con::setIntVariable("ServerInfo::CPUSpeed", S32(info.cpuSpeed));
    Con::setBoolVariable("ServerInfo::Favorite", info.isFavorite);
    Con::setBoolVariable("ServerInfo::Dedicated", info.isDedicated());
    Con::setBoolVariable("ServerInfo::Password", info.isPassworded());
    return true;
}
