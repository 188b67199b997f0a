// The server's list of banned players: each entry bans a unique id until a time in whole seconds
// of the platform clock (0: for ever) and remembers the address the ban was given for. Scripts
// reach the one list, gBanList, through the functions of the BanList namespace; the list can be
// written out as a script that rebuilds it, one line per ban:
//
//   BanList::addAbsolute(<id>, "<address>", <end time>);<CR><LF>
//
// with the address in script string-literal escapes, so that no address can break out of its
// quotes when the file is run.
#pragma once

#include "sim/simObject.h"

#include <vector>

class BanList : public SimObject {
    typedef SimObject Parent;

public:
    DECLARE_CLASS_RECORD(BanList)
    static void registerClass();

    static constexpr U32 AddressSize = 128;

    struct BanInfo {
        S32 uniqueId;
        char transportAddress[AddressSize];
        S32 bannedUntil;
    };

    // An expired end time (not 0 and before now) is not stored. A listed id only takes the new
    // end time. An address is cut at 127 characters; an "ip:" address (any case) bans every port.
    void addBan(S32 uniqueId, const char* transportAddress, S32 banTime);
    // Length -1 bans for ever; otherwise until now + length.
    void addBanRelative(S32 uniqueId, const char* transportAddress, S32 banLength);
    // Bans are matched by id only; the address is not compared.
    void removeBan(S32 uniqueId, const char* transportAddress);
    // Sweeps expired entries on its way and stops at the first match.
    bool isBanned(S32 uniqueId, const char* transportAddress);
    // Writes the list inside the write directory; nothing when the file cannot be opened.
    bool exportToFile(const char* fileName);

    // Case-insensitive address comparison: a '*' in `a` matches the rest of `b`, and an `a`
    // without a port matches `b` with any port.
    static bool isTAEq(const char* a, const char* b);

    const std::vector<BanInfo>& getList() const { return mList; }
    void clear() { mList.clear(); }

    // The clock that bans are measured on: Platform::getTime unless a test replaces it.
    static void setClock(U32 (*now)());

private:
    std::vector<BanInfo> mList;
};

extern BanList gBanList;
