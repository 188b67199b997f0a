#include "core/res/zipAggregate.h"

#include "console/console.h"
#include "core/stream.h"
#include "platform/disc/fileStream.h"
#include "platform/platformMemory.h"
#include "platform/platformString.h"

#include <cstring>
#include <memory>

namespace {

// Reads `length` name bytes into a kZipMaxNameLength + 1 buffer; longer names fail.
bool readName(Stream& stream, U16 length, char* name) {
    if (length > kZipMaxNameLength)
        return false;
    if (length && !stream.read(length, name))
        return false;
    name[length] = 0;
    return true;
}

bool fail(Stream& stream, U32 start) {
    stream.setPosition(start);
    return false;
}

// Folders and members of other methods are left out of the registry.
bool leftOut(const ZipDirFileHeader& header) {
    const U32 length = header.fileNameLength;
    return (length && header.fileName[length - 1] == '/' && header.compressedSize == 0 &&
            header.uncompressedSize == 0) ||
           (header.compressionMethod != 0 && header.compressionMethod != 8);
}

} // namespace

bool zipMemberSizeIsSound(const char* archive, const char* member, U16 method, U32 compressedSize, U32 claimedSize) {
    archive = archive ? archive : "";
    member = member ? member : "";
    if (claimedSize > kZipMaxMemberSize) {
        Con::errorf("Zip: %s in %s claims %u bytes, more than the %u a member may hold", member, archive, claimedSize,
                    kZipMaxMemberSize);
        return false;
    }
    if (method == 0 && claimedSize != compressedSize) {
        Con::errorf("Zip: %s in %s is stored in %u bytes but claims %u", member, archive, compressedSize, claimedSize);
        return false;
    }
    if (method == 8 && U64(claimedSize) > U64(compressedSize) * kZipMaxInflateRatio) {
        Con::errorf("Zip: %s in %s claims %u bytes, more than its %u compressed bytes can inflate to", member, archive,
                    claimedSize, compressedSize);
        return false;
    }
    return true;
}

bool ZipEOCDRecord::readFromStream(Stream& stream) {
    U32 start = stream.getPosition();
    if (!stream.read(&signature) || signature != Signature || !stream.read(&diskNumber) ||
        !stream.read(&directoryDisk) || !stream.read(&entriesOnDisk) || !stream.read(&totalEntries) ||
        !stream.read(&directorySize) || !stream.read(&directoryOffset) || !stream.read(&commentLength))
        return fail(stream, start);
    stream.setPosition(start + Size + commentLength);
    return true;
}

bool ZipDirFileHeader::readFromStream(Stream& stream) {
    U32 start = stream.getPosition();
    if (!stream.read(&signature) || signature != Signature || !stream.read(&versionMadeBy) ||
        !stream.read(&versionNeeded) || !stream.read(&flags) || !stream.read(&compressionMethod) ||
        !stream.read(&modTime) || !stream.read(&modDate) || !stream.read(&crc32) || !stream.read(&compressedSize) ||
        !stream.read(&uncompressedSize) || !stream.read(&fileNameLength) || !stream.read(&extraFieldLength) ||
        !stream.read(&fileCommentLength) || !stream.read(&diskNumberStart) || !stream.read(&internalAttributes) ||
        !stream.read(&externalAttributes) || !stream.read(&localHeaderOffset) ||
        !readName(stream, fileNameLength, fileName))
        return fail(stream, start);
    U32 next = start + Size + fileNameLength + extraFieldLength + fileCommentLength;
    if (next > stream.getStreamSize())
        return fail(stream, start);
    stream.setPosition(next);
    return true;
}

bool ZipLocalFileHeader::readFromStream(Stream& stream) {
    U32 start = stream.getPosition();
    if (!stream.read(&signature) || signature != Signature || !stream.read(&versionNeeded) || !stream.read(&flags) ||
        !stream.read(&compressionMethod) || !stream.read(&modTime) || !stream.read(&modDate) || !stream.read(&crc32) ||
        !stream.read(&compressedSize) || !stream.read(&uncompressedSize) || !stream.read(&fileNameLength) ||
        !stream.read(&extraFieldLength) || !readName(stream, fileNameLength, fileName))
        return fail(stream, start);
    U32 data = start + Size + fileNameLength + extraFieldLength;
    if (data > stream.getStreamSize())
        return fail(stream, start);
    stream.setPosition(data);
    return true;
}

ZipAggregate::~ZipAggregate() {
    closeAggregate();
}

void ZipAggregate::closeAggregate() {
    mEntries.clear();
    mEntries.compact();
    if (mName) {
        dFree(mName);
        mName = nullptr;
    }
}

bool ZipAggregate::openAggregate(const char* path) {
    closeAggregate();
    if (!path)
        return false;
    FileStream stream;
    if (!stream.open(path, FileStream::Read))
        return false;
    return openAggregate(stream, path);
}

bool ZipAggregate::openAggregate(Stream& stream, const char* name) {
    closeAggregate();
    if (!name)
        return false;
    mName = dStrdup(name);
    if (!readDirectory(stream)) {
        closeAggregate();
        return false;
    }
    return true;
}

bool ZipAggregate::readEndRecord(Stream& stream, ZipEOCDRecord& end) {
    const U32 start = stream.getPosition();
    const U32 size = stream.getStreamSize();
    if (size < ZipEOCDRecord::Size || !stream.setPosition(size - ZipEOCDRecord::Size) || !end.readFromStream(stream))
        return fail(stream, start);
    if (end.diskNumber != end.directoryDisk || end.entriesOnDisk != end.totalEntries)
        return fail(stream, start);
    // The directory must lie inside the file, before the end record.
    const U64 directoryEnd = U64(end.directoryOffset) + end.directorySize;
    if (directoryEnd > size - ZipEOCDRecord::Size || U64(end.totalEntries) * ZipDirFileHeader::Size > end.directorySize)
        return fail(stream, start);
    stream.setPosition(start);
    return true;
}

namespace {
// What a block of `bytes` takes from a console heap: the tag and block headers, 32-byte grains.
U64 heapBlockCost(U64 bytes) {
    return ((bytes + 32 + 31) & ~U64(31)) + 32;
}
} // namespace

U64 ZipAggregate::directoryCost(const ZipEOCDRecord& end, const char* name) {
    const U64 count = end.totalEntries;
    // The names' bytes are what the directory holds beyond its fixed headers. Each member interns
    // its name and its directory (the archive's own name, then the member's path): a text padded
    // to 8 bytes and a node of 24.
    const U64 nameBytes = end.directorySize - count * ZipDirFileHeader::Size;
    const U64 base = name ? dStrlen(name) : 0;
    U64 interned = 2 * nameBytes + count * (base + 2 + 2 * 8 + 2 * 24);
    // The interned texts come in blocks of the string table's chunker.
    interned += interned / DataChunker::ChunkSize * 64 + heapBlockCost(DataChunker::ChunkSize);
    // The string table's buckets grow by four when it holds twice as many names; a growth takes
    // the new array and a list of bucket ends beside it.
    U64 buckets = StringTable ? StringTable->getBucketCount() : 0;
    U64 grown = 0;
    for (U64 items = (StringTable ? StringTable->getItemCount() : 0) + 2 * count; buckets && items > 2 * buckets;) {
        grown += 2 * heapBlockCost((4 * buckets - 1) * sizeof(void*));
        buckets = 4 * buckets - 1;
    }
    return heapBlockCost(count * sizeof(FileEntry)) + interned + grown;
}

bool ZipAggregate::readDirectory(Stream& stream) {
    const U32 start = stream.getPosition();
    ZipEOCDRecord end;
    if (!readEndRecord(stream, end) || !stream.setPosition(end.directoryOffset))
        return fail(stream, start);
    const U64 directoryEnd = U64(end.directoryOffset) + end.directorySize;

    // The header's name buffer is large, so it lives on the heap. Every record is read and checked
    // first; only a whole directory is entered, its names interned, in one array of the stated size.
    auto header = std::make_unique<ZipDirFileHeader>();
    char full[1024];
    for (U32 i = 0; i < end.totalEntries; i++) {
        if (!header->readFromStream(stream) || stream.getPosition() > directoryEnd ||
            (!leftOut(*header) && !fullName(*header, full)))
            return fail(stream, start);
    }
    mEntries.reserve(end.totalEntries);
    stream.setPosition(end.directoryOffset);
    for (U32 i = 0; i < end.totalEntries; i++) {
        header->readFromStream(stream);
        enterRecord(*header);
    }
    stream.setPosition(U32(directoryEnd));
    return true;
}

bool ZipAggregate::fullName(const ZipDirFileHeader& header, char (&full)[1024]) const {
    // Members appear under a directory named like the archive, at the archive's place.
    const U32 length = header.fileNameLength;
    const char* dot = std::strrchr(mName, '.');
    const char* slash = std::strrchr(mName, '/');
    const U32 baseLength = (dot && (!slash || dot > slash)) ? U32(dot - mName) : U32(dStrlen(mName));
    if (baseLength + 1 + length + 1 > sizeof(full))
        return false;
    std::memcpy(full, mName, baseLength);
    full[baseLength] = '/';
    for (U32 i = 0; i < length; i++)
        full[baseLength + 1 + i] = header.fileName[i] == '\\' ? '/' : header.fileName[i];
    full[baseLength + 1 + length] = 0;
    return true;
}

void ZipAggregate::enterRecord(const ZipDirFileHeader& header) {
    if (leftOut(header))
        return;
    char full[1024];
    fullName(header, full);
    FileEntry entry;
    char* last = std::strrchr(full, '/');
    *last = 0;
    entry.path = StringTable->insert(full, false);
    entry.name = StringTable->insert(last + 1, false);
    entry.fileOffset = header.localHeaderOffset;
    entry.fileSize = header.uncompressedSize;
    entry.compressedSize = header.compressedSize;
    entry.compressed = header.compressionMethod == 8 ? 1 : 0;
    entry.crc = header.crc32;
    mEntries.push_back(entry);
}
