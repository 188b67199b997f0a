/*
 * Keeps bans in memory, each with an id, an address and an end time in seconds, and offers them to
 * scripts under the BanList namespace. Entries are found by id alone; the address is stored and
 * exported with them. An end time of 0 means a ban without end, and expired entries are dropped as
 * isBanned comes across them. exportToFile writes the list as script calls to addAbsolute, so
 * running that file adds the bans again.
 */
#include "game/tools/banList.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/res/resManager.h"
#include "core/res/writeFileStream.h"
#include "core/unicode.h"
#include "platform/platformString.h"
#include "platform/platformTime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

IMPLEMENT_CLASS_RECORD(BanList);

BanList gBanList;

namespace {

U32 (*gClock)() = Platform::getTime;

S32 now() {
    return S32(gClock());
}

// The end second itself still counts as banned: a ban until 100 holds at 100 and is over at 101.
bool isExpired(S32 bannedUntil, S32 at) {
    return bannedUntil != 0 && bannedUntil < at;
}

// End times are signed 32-bit seconds. One beyond that range (a long ban added to the clock, a
// large number in an exported list) stays at the range's end instead of wrapping into the past,
// where it would read as expired and the ban would be dropped.
S32 clampTime(F64 t) {
    // Clamping would let a NaN through to the integer cast, which is undefined for it. The lowest
    // time reads as long expired.
    if (std::isnan(t))
        return std::numeric_limits<S32>::min();
    return S32(std::clamp<F64>(t, std::numeric_limits<S32>::min(), std::numeric_limits<S32>::max()));
}

// A time from script text, which may hold a large number in exponent form.
S32 timeArgument(const char* text) {
    // "1e10" becomes 2147483647, the latest time that fits.
    return clampTime(std::strtod(text, nullptr));
}

// A function of the BanList namespace: called as BanList::name(...), on no object.
#define BanListFunction(name, returnType, minArgs, maxArgs, usage)                                                     \
    static returnType cbl_##name(SimObject*, S32, const char** argv);                                                  \
    CONSOLE_RECORD_PLACE static constexpr ConsoleConstructor gbl_##name##_obj(                                         \
        "BanList", #name, cbl_##name, usage, minArgs, maxArgs, __FILE__, __COUNTER__);                                 \
    static returnType cbl_##name([[maybe_unused]] SimObject*, [[maybe_unused]] S32 argc,                               \
                                 [[maybe_unused]] const char** argv)

} // namespace

void BanList::registerClass() {
    AbstractClassRep::registerClassRep(&BanList::dynClassRep);
}

void BanList::setClock(U32 (*clock)()) {
    // Null brings back the platform clock.
    gClock = clock ? clock : Platform::getTime;
}

void BanList::addBan(S32 uniqueId, const char* transportAddress, S32 banTime) {
    // A ban that is already over is ignored before the search, so it does not touch an existing
    // entry for the same id.
    if (isExpired(banTime, now()))
        return;
    for (BanInfo& info : mList) {
        if (info.uniqueId == uniqueId) {
            // A repeated ban replaces the end time, even with an earlier one, and keeps the
            // address first recorded. This also keeps ids unique in the list.
            info.bannedUntil = banTime;
            return;
        }
    }
    std::string address = transportAddress ? transportAddress : "";
    if (!dStrnicmp(address.c_str(), "ip:", 3)) {
        // The search starts after the prefix's own colon. "ip:host:5000" has its port colon at
        // index 7, is cut to 8 characters and becomes "ip:host:*", which isTAEq matches with any
        // port.
        const size_t port = address.find(':', 3);
        if (port != std::string::npos) {
            address.resize(port + 1);
            address.push_back('*');
        }
    }
    BanInfo info;
    info.uniqueId = uniqueId;
    utf8CopyCut(info.transportAddress, sizeof(info.transportAddress), address.c_str());
    info.bannedUntil = banTime;
    mList.push_back(info);
}

void BanList::addBanRelative(S32 uniqueId, const char* transportAddress, S32 banLength) {
    // A length of -1 means without end. Other lengths are added as F64, so the sum cannot overflow
    // before it is clamped: 2000000000 + 1000000000 ends at 2147483647.
    const S32 banTime = banLength == -1 ? 0 : clampTime(F64(now()) + F64(banLength));
    addBan(uniqueId, transportAddress, banTime);
}

void BanList::removeBan(S32 uniqueId, const char*) {
    for (auto it = mList.begin(); it != mList.end(); ++it) {
        // The address plays no part, and stopping at the first match is enough because addBan
        // keeps one entry per id.
        if (it->uniqueId == uniqueId) {
            mList.erase(it);
            return;
        }
    }
}

bool BanList::isBanned(S32 uniqueId, const char*) {
    const S32 at = now();
    for (size_t i = 0; i < mList.size();) {
        // Expiry is tested before the id, so a lapsed ban is removed and not reported. After an
        // erase the index stays, as the next entry has moved into its place; entries behind a
        // match wait for a later call.
        if (isExpired(mList[i].bannedUntil, at)) {
            mList.erase(mList.begin() + std::ptrdiff_t(i));
            continue;
        }
        if (mList[i].uniqueId == uniqueId)
            return true;
        ++i;
    }
    return false;
}

bool BanList::exportToFile(const char* fileName) {
    char name[1024];
    if (!fileName || !Con::expandScriptFilename(name, sizeof(name), fileName) || !ResourceManager)
        return false;
    Stream* stream = ResourceManager->openFileForWrite(name);
    if (!stream)
        return false;
    bool ok = true;
    for (const BanInfo& info : mList) {
        // Escapes take at most 4 bytes a character.
        char address[AddressSize * 4 + 1];
        expandEscape(address, info.transportAddress);
        char line[1024];
        const int length = std::snprintf(line, sizeof(line), "BanList::addAbsolute(%d, \"%s\", %d);\r\n", info.uniqueId,
                                         address, info.bannedUntil);
        // snprintf reports the full length even when it had to cut the line, hence the limit. The
        // write comes before "&& ok" so that later lines are still attempted after a failure.
        ok = stream->write(U32(std::min<int>(length, sizeof(line) - 1)), line) && ok;
    }
    WriteFileStream* file = dynamic_cast<WriteFileStream*>(stream);
    // The error is recorded before closing, so the stream is already marked as failed when close
    // runs.
    if (file && !ok)
        file->setStatus(Stream::IOError);
    // close stands first so that it runs even when a write failed; its own failure also makes the
    // export fail.
    ok = (!file || file->close()) && ok;
    delete stream;
    return ok;
}

// The first text is the pattern, and the order matters. "ip:host" matches "IP:host:5000", because
// a pattern may end where the other has a colon, but not the other way round. If the second text
// ends first, the characters differ and the loop stops.
bool BanList::isTAEq(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char ca = *a, cb = *b;
        if (ca == '*')
            return true;
        if (!ca)
            return !cb || cb == ':';
        if (ca >= 'A' && ca <= 'Z')
            ca = char(ca + 32);
        if (cb >= 'A' && cb <= 'Z')
            cb = char(cb + 32);
        if (ca != cb)
            return false;
    }
}

// The form found in exported files: the time is an absolute end, with 0 for no end.
BanListFunction(addAbsolute, void, 4, 4, "(id, transportAddress, banTime)") {
    gBanList.addBan(dAtoi(argv[1]), argv[2], timeArgument(argv[3]));
}

// The length counts seconds from now, with -1 for no end.
BanListFunction(add, void, 4, 4, "(id, transportAddress, banLength)") {
    gBanList.addBanRelative(dAtoi(argv[1]), argv[2], timeArgument(argv[3]));
}

BanListFunction(removeBan, void, 3, 3, "(id, transportAddress)") {
    gBanList.removeBan(dAtoi(argv[1]), argv[2]);
}

BanListFunction(isBanned, bool, 3, 3, "(id, transportAddress)") {
    return gBanList.isBanned(dAtoi(argv[1]), argv[2]);
}

BanListFunction(export, void, 2, 2, "(filename)") {
    gBanList.exportToFile(argv[1]);
}
