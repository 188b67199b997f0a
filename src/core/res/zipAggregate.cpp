#include "core/res/zipAggregate.h"

#include "console/console.h"
#include "core/stream.h"
#include "platform/disc/fileStream.h"
#include "platform/platformMemory.h"
#include "platform/platformString.h"

#include <cstring>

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

bool ZipAggregate::readDirectory(Stream& stream) {
    U32 start = stream.getPosition();
    U32 size = stream.getStreamSize();
    ZipEOCDRecord end;
    if (size < ZipEOCDRecord::Size || !stream.setPosition(size - ZipEOCDRecord::Size) || !end.readFromStream(stream))
        return fail(stream, start);
    if (end.diskNumber != end.directoryDisk || end.entriesOnDisk != end.totalEntries)
        return fail(stream, start);
    // The directory must lie inside the file, before the end record.
    U64 directoryEnd = U64(end.directoryOffset) + end.directorySize;
    if (directoryEnd > size - ZipEOCDRecord::Size || U64(end.totalEntries) * ZipDirFileHeader::Size > end.directorySize)
        return fail(stream, start);
    if (!stream.setPosition(end.directoryOffset))
        return fail(stream, start);

    // The header's name buffer is large, so it lives on the heap.
    ZipDirFileHeader* header = new ZipDirFileHeader;
    bool ok = true;
    for (U32 i = 0; ok && i < end.totalEntries; i++) {
        ok = header->readFromStream(stream) && stream.getPosition() <= directoryEnd && enterRecord(*header);
    }
    delete header;
    if (!ok) {
        mEntries.clear();
        return fail(stream, start);
    }
    stream.setPosition(U32(directoryEnd));
    return true;
}

bool ZipAggregate::enterRecord(const ZipDirFileHeader& header) {
    U32 length = header.fileNameLength;
    if (length && header.fileName[length - 1] == '/' && header.compressedSize == 0 && header.uncompressedSize == 0)
        return true;
    if (header.compressionMethod != 0 && header.compressionMethod != 8)
        return true;

    // Members appear under a directory named like the archive, at the archive's place.
    char full[1024];
    const char* dot = std::strrchr(mName, '.');
    const char* slash = std::strrchr(mName, '/');
    U32 baseLength = (dot && (!slash || dot > slash)) ? U32(dot - mName) : U32(dStrlen(mName));
    if (baseLength + 1 + length + 1 > sizeof(full))
        return false;
    std::memcpy(full, mName, baseLength);
    full[baseLength] = '/';
    for (U32 i = 0; i < length; i++)
        full[baseLength + 1 + i] = header.fileName[i] == '\\' ? '/' : header.fileName[i];
    full[baseLength + 1 + length] = 0;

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
    return true;
}
