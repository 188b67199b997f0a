/*
 * Answers file queries from the disc's own directory. Paths are turned into entry numbers, and a
 * negative number means there is no such entry. dumpPath checks its starting directory and then
 * hands over to the recursive walk, which appends one record per file with its strings interned in
 * StringTable. Operations that would write, and the file times, are answered with false.
 */
#include "platform/disc/platformFile.h"
#include "platform/loadTripwire.h"

#include "platform/platformAssert.h"

#include "sdk/dvd/dvd.h"

#include <string>

namespace Platform {

bool isFile(const char* path) {
    if (!path || !*path)
        return false;
    S32 n = DVDConvertPathToEntrynum(path);
    // The sign is tested first because a negative number is no entry to ask about.
    return n >= 0 && !DVDEntryIsDir(n);
}

bool isDirectory(const char* path) {
    if (!path || !*path)
        return false;
    S32 n = DVDConvertPathToEntrynum(path);
    return n >= 0 && DVDEntryIsDir(n);
}

S32 getFileSize(const char* path) {
    if (!path || !*path)
        return -1;
    DVDFileInfo info;
    if (!DVDOpen(path, &info))
        return -1;
    S32 size = S32(info.length);
    DVDClose(&info);
    return size;
}

bool isSubDirectory(const char* parent, const char* name) {
    if (!parent || !*parent || !name)
        return false;
    DVDDir dir;
    if (!DVDOpenDir(parent, &dir))
        return false;
    DVDDirEntry entry;
    bool found = false;
    // Compares the names of this one level only; nothing below a subdirectory is searched.
    while (!found && DVDReadDir(&dir, &entry))
        found = dStrcmp(entry.name, name) == 0;
    DVDCloseDir(&dir);
    return found;
}

namespace {

// `dirText` must end in '/', since its last character is cut for the record: "/" gives "" and
// "/a/" gives "/a". A subdirectory that fails ends the whole walk with false, but records already
// appended stay in `list`. A file that cannot be opened is merely left out.
bool walk(const std::string& dirText, S32 entrynum, Vector<FileInfo>& list, S32 depth) {
    DVDDir dir;
    if (!DVDFastOpenDir(entrynum, &dir))
        return false;
    StringTableEntry dirName = StringTable->insert(dirText.substr(0, dirText.size() - 1).c_str());
    DVDDirEntry entry;
    bool ok = true;
    while (ok && DVDReadDir(&dir, &entry)) {
        if (entry.isDir) {
            if (isExcludedDirectory(entry.name) || depth == 0)
                continue;
            std::string sub = dirText + entry.name;
            S32 n = DVDConvertPathToEntrynum(sub.c_str());
            // Depth 1 walks the subdirectories with depth 0, where further directories are
            // skipped; a negative depth stays -1 and so never runs out.
            if (n < 0 || !walk(sub + "/", n, list, depth < 0 ? -1 : depth - 1))
                ok = false;
            continue;
        }
        DVDFileInfo info;
        if (!DVDFastOpen(entry.entrynum, &info))
            continue;
        list.push_back({dirName, StringTable->insert(entry.name), info.length});
        DVDClose(&info);
    }
    DVDCloseDir(&dir);
    return ok;
}

} // namespace

bool dumpPath(const char* path, Vector<FileInfo>& list, S32 depth) {
    if (!path)
        return false;
    S32 n = DVDConvertPathToEntrynum(path);
    if (n < 0 || !DVDEntryIsDir(n))
        return false;
    Memory::noteOutsideRead("disc directory", 0);
    std::string dirText = path;
    if (dirText != "/")
        dirText += "/";
    return walk(dirText, n, list, depth);
}

StringTableEntry getWorkingDirectory() {
    return StringTable->insert("/");
}

bool getFileTimes(const char*, U64*, U64*) {
    return false;
}

S32 compareFileTimes(U64 a, U64 b) {
    // Compared rather than subtracted, because a 64-bit difference may not fit the S32 result.
    return a > b ? 1 : (a < b ? -1 : 0);
}

bool createPath(const char*) {
    return false;
}

} // namespace Platform

bool dFileDelete(const char*) {
    return false;
}
bool dFileTouch(const char*) {
    return false;
}
bool dPathCopy(const char*, const char*, bool) {
    return false;
}
