// File-system queries on the disc. All paths are disc paths; '/' separates directories. The disc
// is read-only: every operation that would write answers false.
#pragma once

#include "core/stringTable.h"
#include "core/tVector.h"

namespace Platform {

struct FileInfo {
    StringTableEntry pFullPath; // the file's directory without a trailing '/'; "" in the root
    StringTableEntry pFileName;
    U32 fileSize;
};

bool isFile(const char* path);
bool isDirectory(const char* path);
// -1 for a missing file, a directory or an empty path.
S32 getFileSize(const char* path);
// Whether `parent` holds an entry named exactly `name` (file or directory).
bool isSubDirectory(const char* parent, const char* name);
// Appends every file below `path`, skipping excluded directories. depth -1: no limit; otherwise
// the number of directory levels below `path` that are walked.
bool dumpPath(const char* path, Vector<FileInfo>& list, S32 depth = -1);
StringTableEntry getWorkingDirectory();
bool getFileTimes(const char* path, U64* createTime, U64* modifyTime);
S32 compareFileTimes(U64 a, U64 b);
bool createPath(const char* path);

} // namespace Platform

bool dFileDelete(const char* path);
bool dFileTouch(const char* path);
bool dPathCopy(const char* from, const char* to, bool overwrite = true);
