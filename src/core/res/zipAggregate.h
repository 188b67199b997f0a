// Reading the directory of a ZIP archive (single volume, no archive comment, methods 0 and 8).
//
// All fields little-endian; offsets from the start of each record.
//
// End of central directory, the last 22 bytes of the file:
//   off size field
//   0   4    signature 0x06054B50 ("PK\5\6")
//   4   2    number of this disk
//   6   2    disk holding the central directory
//   8   2    directory entries on this disk
//   10  2    directory entries in total
//   12  4    directory size in bytes
//   16  4    directory offset from the start of the file
//   20  2    archive comment length
//
// Central directory header, 46 bytes, then name, extra field and comment:
//   0 signature 0x02014B50 ("PK\1\2") 4 | 4 made by 2 | 6 needed 2 | 8 flags 2 | 10 method 2
//   12 time 2 | 14 date 2 | 16 CRC-32 4 | 20 compressed size 4 | 24 uncompressed size 4
//   28 name length 2 | 30 extra length 2 | 32 comment length 2 | 34 disk start 2
//   36 internal attributes 2 | 38 external attributes 4 | 42 local header offset 4 | 46 name
//
// Local header, 30 bytes, then name and extra field, then the member's data:
//   0 signature 0x04034B50 ("PK\3\4") 4 | 4 needed 2 | 6 flags 2 | 8 method 2 | 10 time 2
//   12 date 2 | 14 CRC-32 4 | 18 compressed size 4 | 22 uncompressed size 4
//   26 name length 2 | 28 extra length 2 | 30 name
#pragma once

#include "core/stringTable.h"
#include "core/tVector.h"

class Stream;

// Member names longer than this are refused (the whole directory fails to read).
constexpr U32 kZipMaxNameLength = 1023;

struct ZipEOCDRecord {
    enum { Signature = 0x06054B50, Size = 22 };
    U32 signature = 0;
    U16 diskNumber = 0;
    U16 directoryDisk = 0;
    U16 entriesOnDisk = 0;
    U16 totalEntries = 0;
    U32 directorySize = 0;
    U32 directoryOffset = 0;
    U16 commentLength = 0;

    bool readFromStream(Stream& stream);
};

struct ZipDirFileHeader {
    enum { Signature = 0x02014B50, Size = 46 };
    U32 signature = 0;
    U16 versionMadeBy = 0;
    U16 versionNeeded = 0;
    U16 flags = 0;
    U16 compressionMethod = 0;
    U16 modTime = 0;
    U16 modDate = 0;
    U32 crc32 = 0;
    U32 compressedSize = 0;
    U32 uncompressedSize = 0;
    U16 fileNameLength = 0;
    U16 extraFieldLength = 0;
    U16 fileCommentLength = 0;
    U16 diskNumberStart = 0;
    U16 internalAttributes = 0;
    U32 externalAttributes = 0;
    U32 localHeaderOffset = 0;
    char fileName[kZipMaxNameLength + 1] = {};

    bool readFromStream(Stream& stream);
};

struct ZipLocalFileHeader {
    enum { Signature = 0x04034B50, Size = 30 };
    U32 signature = 0;
    U16 versionNeeded = 0;
    U16 flags = 0;
    U16 compressionMethod = 0;
    U16 modTime = 0;
    U16 modDate = 0;
    U32 crc32 = 0;
    U32 compressedSize = 0;
    U32 uncompressedSize = 0;
    U16 fileNameLength = 0;
    U16 extraFieldLength = 0;
    char fileName[kZipMaxNameLength + 1] = {};

    bool readFromStream(Stream& stream);
};

// The most a member may claim: the largest file any whole-file reader takes, with room to spare;
// a claim sizes buffers, so it must fit the heaps (MEM2 is 64 MiB).
constexpr U32 kZipMaxMemberSize = 32u << 20;
// Deflate gives at most 258 bytes for two bits of input: about 1032 bytes per compressed byte.
constexpr U32 kZipMaxInflateRatio = 1032;

// True when a member's claimed (uncompressed) size can be real: within kZipMaxMemberSize, equal to
// the compressed size for a stored member (method 0), no more than the compressed bytes can inflate
// to for a deflated one (method 8). Otherwise reports the archive and member and answers false.
bool zipMemberSizeIsSound(const char* archive, const char* member, U16 method, U32 compressedSize, U32 claimedSize);

class ZipAggregate {
public:
    struct FileEntry {
        StringTableEntry path = nullptr; // directory as the registry files it
        StringTableEntry name = nullptr;
        U32 fileOffset = 0; // of the local header
        U32 fileSize = 0;
        U32 compressedSize = 0;
        U32 compressed = 0; // 1 for deflate, 0 for stored
        U32 crc = 0;        // CRC-32 of the uncompressed data, from the directory
    };

    ZipAggregate() = default;
    ~ZipAggregate();
    ZipAggregate(const ZipAggregate&) = delete;
    ZipAggregate& operator=(const ZipAggregate&) = delete;

    // Opens the disc file and reads its directory.
    bool openAggregate(const char* path);
    // Reads the directory from an open stream; `name` places the members (its extension dropped).
    // The names are interned only once every record of the directory has been read and checked.
    bool openAggregate(Stream& stream, const char* name);
    // The end record of the archive in `stream`, checked against the stream's size; the position
    // is kept.
    static bool readEndRecord(Stream& stream, ZipEOCDRecord& end);
    // An upper bound on the heap bytes that reading the directory `end` states takes (its entries
    // and the names it interns), for an archive named `name`; figured before anything is read.
    static U64 directoryCost(const ZipEOCDRecord& end, const char* name);
    void closeAggregate();

    const char* getName() const { return mName; }
    const FileEntry* begin() const { return mEntries.begin(); }
    const FileEntry* end() const { return mEntries.end(); }
    U32 size() const { return mEntries.size(); }

private:
    bool readDirectory(Stream& stream);
    // The member's full name as the registry files it, in `full`; false when it is too long.
    bool fullName(const ZipDirFileHeader& header, char (&full)[1024]) const;
    void enterRecord(const ZipDirFileHeader& header);

    char* mName = nullptr;
    Vector<FileEntry> mEntries;
};
