// Feeds arbitrary bytes as a ZIP archive: the directory reader, then every member's local
// header and data through the stored window or the inflating reader, read in small pieces; then
// each member whose claimed size passes the archive's check is read whole into a buffer of that
// size, as the whole-file readers do.
#include <cstddef>
#include <cstdint>

#include "console/console.h"
#include "core/filterStream.h"
#include "core/memStream.h"
#include "core/res/zipAggregate.h"
#include "core/res/zipSubStream.h"

#include <vector>

namespace {
struct Tables {
    Tables() {
        _StringTable::create();
        Con::init();
    }
};

// Opens the member's data where the archive stands, through the stored window or the inflating
// reader, and hands that reader to `use`.
template <class Use>
void readMember(MemStream& archive, const ZipLocalFileHeader& header, const ZipAggregate::FileEntry& entry,
                Use use) {
    if (header.compressionMethod == 0 || entry.fileSize == 0) {
        ResizeFilterStream window;
        if (window.attachStream(&archive) && window.setStreamOffset(archive.getPosition(), entry.fileSize))
            use(window);
        window.detachStream();
    } else if (header.compressionMethod == 8) {
        ZipSubRStream inflater;
        if (!inflater.attachStream(&archive))
            return;
        inflater.setCompressedSize(entry.compressedSize);
        inflater.setUncompressedSize(entry.fileSize);
        inflater.setExpectedCrc(entry.crc);
        use(inflater);
        inflater.detachStream();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Tables tables;
    MemStream archive(U32(size), const_cast<uint8_t*>(data), true, false);
    ZipAggregate directory;
    if (!directory.openAggregate(archive, "fuzz/input.zip"))
        return 0;
    static ZipLocalFileHeader header;
    U8 buffer[777];
    U32 members = 0;
    for (const ZipAggregate::FileEntry& entry : directory) {
        if (++members > 16)
            break;
        if (!archive.setPosition(entry.fileOffset) || !header.readFromStream(archive))
            continue;
        // Keep each input quick: inflate at most 256 KiB of a member.
        U32 limit = entry.fileSize < 262144 ? entry.fileSize : 262144;
        readMember(archive, header, entry, [&](FilterStream& member) {
            for (U32 at = 0; at < limit && member.read(sizeof(buffer), buffer); at += sizeof(buffer)) {
            }
            member.setPosition(limit / 2);
        });
        // Whole, at the claimed size, once the claim is found possible.
        if (!zipMemberSizeIsSound("fuzz/input.zip", entry.name, header.compressionMethod, entry.compressedSize,
                                  entry.fileSize) ||
            !archive.setPosition(entry.fileOffset) || !header.readFromStream(archive))
            continue;
        std::vector<U8> whole(entry.fileSize + size_t(1));
        readMember(archive, header, entry, [&](FilterStream& member) { member.read(entry.fileSize, whole.data()); });
        whole[entry.fileSize] = 0;
    }
    return 0;
}
