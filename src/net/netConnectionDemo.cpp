// Demo recording and playback of a client connection.
//
// Demo file, little-endian:
//
//   offset  width  field
//   0       U32    start time (mDemoStartTime of the recording connection)
//   4       U32    n = start block bytes + 1
//   8       n      start block (bit-packed, below), then one padding byte (0)
//   8 + n   ...    blocks: U16 header = type * 4096 + size, then size bytes
//
//   block type 0  a received packet, whole (header included)
//              1  a packet was due to be sent (no data)
//              2  a client move, 64 bytes (game connection)
//
// Start block: protocol state; round-trip time and packet loss (F32); the peer's 32 string slots
// (flag, text); unacknowledged packet count (U32, at most the send window); event start block;
// then what derived connections add.
#include "core/bitStream.h"
#include "core/res/writeFileStream.h"
#include "platform/loadTripwire.h"
#include "core/res/resManager.h"
#include "core/res/resStreamBytes.h"
#include "core/stream.h"
#include "net/netConnection.h"
#include "net/netStringTable.h"

#include "console/console.h"
#include "console/loadBoundary.h"
#include "core/memStream.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr U32 BlockTypeCount = 16;
constexpr U32 BlockSizeMask = 0xFFF;
// Marks "no block follows" after the last header could not be read.
constexpr U32 NoNextBlock = BlockTypeCount;
// A start block is a few kilobytes; anything far larger is not a demo.
constexpr U32 MaxStartBlockSize = 1u << 20;

// A file of the write directory, read whole.
class WrittenFileStream : public MemStream {
public:
    explicit WrittenFileStream(std::vector<U8>&& bytes)
        : MemStream(U32(bytes.size()), bytes.data(), true, false), mBytes(std::move(bytes)) {}

private:
    std::vector<U8> mBytes;
};

// Demos are recorded in the write directory, which need not be part of the disc.
Stream* openWrittenFile(const char* fileName) {
    char path[1024];
    if (!ResManager::resolveWritePath(fileName, path, sizeof(path)))
        return nullptr;
    // A demo is held whole while it plays, as a disc file is when it opens.
    constexpr U32 kMaxDemoFileSize = 32u << 20;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || !resWholeFileFits("Demo", fileName, size, kMaxDemoFileSize))
        return nullptr;
    if (!resCopyFits("Demo", fileName, size))
        return nullptr;
    Memory::noteOutsideRead("demo file", size);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    // Read at its size in one piece: a buffer grown as it is read would need twice the file.
    std::vector<U8> bytes(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
    bytes.resize(size_t(in.gcount()));
    return new WrittenFileStream(std::move(bytes));
}

} // namespace

void (*NetConnection::sWritePathState)(BitStream*) = nullptr;
bool (*NetConnection::sReadPathState)(BitStream*) = nullptr;

U32 NetConnection::getNotifyQueueLength() const {
    U32 count = 0;
    for (PacketNotify* walk = mNotifyQueueHead; walk; walk = walk->nextPacket)
        count++;
    return count;
}

void NetConnection::writeDemoStartBlock(ResizeBitStream* stream) {
    ConnectionProtocol::writeDemoStartBlock(stream);
    BitStream* out = stream;
    out->write(mRoundTripTime);
    out->write(mPacketLoss);
    if (sWritePathState)
        sWritePathState(out);
    else
        out->write(U32(0));
    stream->validate();
    if (mStringTable) {
        mStringTable->writeDemoStartBlock(stream);
    } else {
        for (U32 i = 0; i < ConnectionStringTable::EntryCount; i++)
            out->writeFlag(false);
    }
    out->write(getNotifyQueueLength());
    eventWriteStartBlock(stream);
    ghostWriteStartBlock(stream);
}

bool NetConnection::readDemoStartBlock(BitStream* stream) {
    if (!ConnectionProtocol::readDemoStartBlock(stream))
        return false;
    stream->read(&mRoundTripTime);
    stream->read(&mPacketLoss);
    if (sReadPathState) {
        if (!sReadPathState(stream))
            return false;
    } else {
        U32 paths = 0;
        stream->read(&paths);
        if (paths != 0)
            return false;
    }
    if (!mStringTable)
        setTranslatesStrings(true);
    mStringTable->readDemoStartBlock(stream);
    U32 pending = 0;
    stream->read(&pending);
    // No more packets can be in flight than the send window allows.
    if (stream->getError() || pending > SendWindow)
        return false;
    for (U32 i = 0; i < pending; i++) {
        PacketNotify* notify = allocNotify();
        if (mNotifyQueueTail)
            mNotifyQueueTail->nextPacket = notify;
        else
            mNotifyQueueHead = notify;
        mNotifyQueueTail = notify;
    }
    return eventReadStartBlock(stream) && ghostReadStartBlock(stream) && !stream->getError();
}

bool NetConnection::startDemoRecord(const char* fileName) {
    if (!ResourceManager)
        return false;
    Stream* stream = ResourceManager->openFileForWrite(fileName);
    if (!stream)
        return false;
    stopRecording();
    mDemoRecordStream = stream;
    mDemoRecordName = fileName;
    bool written = stream->write(mDemoStartTime);

    ResizeBitStream block;
    writeDemoStartBlock(&block);
    const U32 size = block.getPosition();
    written = written && stream->write(size + 1) && stream->write(size, block.getBuffer()) && stream->write(U8(0));
    // The start is handed to the host at once, so a device that takes nothing refuses the demo here.
    auto* file = dynamic_cast<WriteFileStream*>(stream);
    if (!written || (file && !file->flush())) {
        abandonRecording();
        return false;
    }
    return true;
}

void NetConnection::stopRecording() {
    if (!mDemoRecordStream)
        return;
    // A record that the host did not take whole leaves any earlier file of its name as it was.
    auto* file = dynamic_cast<WriteFileStream*>(mDemoRecordStream);
    if (file && !file->close())
        Con::errorf("%s: the demo could not be written.", mDemoRecordName.c_str());
    delete mDemoRecordStream;
    mDemoRecordStream = nullptr;
}

void NetConnection::abandonRecording() {
    Con::errorf("%s: the demo could not be written; recording stopped.", mDemoRecordName.c_str());
    if (auto* file = dynamic_cast<WriteFileStream*>(mDemoRecordStream))
        file->discard();
    delete mDemoRecordStream;
    mDemoRecordStream = nullptr;
}

void NetConnection::recordBlock(U32 type, U32 size, const void* data) {
    if (!mDemoRecordStream || type >= BlockTypeCount || size >= MaxDemoBlockSize)
        return;
    if (!mDemoRecordStream->write(U16(type << 12 | size)) || (size && !mDemoRecordStream->write(size, data)))
        abandonRecording();
}

bool NetConnection::replayDemoRecord(const char* fileName) {
    if (!ResourceManager)
        return false;
    Stream* stream = ResourceManager->openStream(fileName);
    if (!stream)
        stream = openWrittenFile(fileName);
    if (!stream)
        return false;
    if (replayDemoStream(stream))
        return true;
    Con::errorf("Demo file %s is damaged and cannot be played.", fileName);
    return false;
}

bool NetConnection::replayDemoStream(Stream* stream) {
    U32 startTime = 0, size = 0;
    bool ok = stream->read(&startTime) && stream->read(&size);
    const U32 left = stream->getStreamSize() - stream->getPosition();
    ok = ok && size >= 1 && size <= left && size <= MaxStartBlockSize;
    std::vector<U8> block;
    if (ok) {
        block.resize(size);
        ok = stream->read(size, block.data());
    }
    if (ok) {
        mDemoStartTime = startTime;
        BitStream blockStream(block.data(), S32(size));
        mDemoPlaybackStream = stream;
        // The start block's datablocks and objects are outside data: one the heaps cannot hold
        // fails the demo as a damaged block does. Each datablock's preload is refused by its own door.
        bool read = false;
        ok = Con::loadOrRefuse("demo start block", [&] { read = readDemoStartBlock(&blockStream); }) && read;
    }
    if (!ok) {
        mDemoPlaybackStream = stream;
        closePlaybackStream();
        return false;
    }
    mDemoPlaybackStream = stream;
    U16 header = 0;
    if (stream->read(&header)) {
        mDemoNextBlockType = header >> 12;
        mDemoNextBlockSize = header & BlockSizeMask;
    } else {
        mDemoNextBlockType = NoNextBlock;
        mDemoNextBlockSize = 0;
    }
    return true;
}

bool NetConnection::processNextBlock() {
    if (!mDemoPlaybackStream)
        return false;
    U8 data[MaxDemoBlockSize];
    bool ok = mDemoNextBlockType != NoNextBlock;
    if (ok && mDemoNextBlockSize)
        ok = mDemoPlaybackStream->read(mDemoNextBlockSize, data);
    if (ok) {
        Hold hold(this);
        handleRecordedBlock(mDemoNextBlockType, mDemoNextBlockSize, data);
        if (isDeleted())
            return false;
        // The handler may have stopped playback itself.
        if (!mDemoPlaybackStream)
            return false;
        U16 header = 0;
        ok = mDemoPlaybackStream->read(&header);
        mDemoNextBlockType = header >> 12;
        mDemoNextBlockSize = header & BlockSizeMask;
    }
    if (!ok) {
        stopDemoPlayback();
        return false;
    }
    return true;
}

void NetConnection::handleRecordedBlock(U32 type, U32 size, const void* data) {
    switch (type) {
    case BlockTypePacket: {
        BitStream stream(const_cast<void*>(data), S32(size));
        processRawPacket(&stream);
        break;
    }
    case BlockTypeSendPacket:
        checkPacketSend(true);
        break;
    default:
        break;
    }
}

void NetConnection::stopDemoPlayback() {
    if (!mDemoPlaybackStream)
        return;
    demoPlaybackComplete();
    closePlaybackStream();
    deleteObject();
}

void NetConnection::closePlaybackStream() {
    if (!mDemoPlaybackStream)
        return;
    if (ResourceManager)
        ResourceManager->closeStream(mDemoPlaybackStream);
    else
        delete mDemoPlaybackStream;
    mDemoPlaybackStream = nullptr;
}
