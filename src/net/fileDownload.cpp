// File download: a client that lacks files asks the server for up to 31 at a time; the server
// streams one file at a time in chunks of at most 63 bytes, up to 32 in flight, each acknowledged
// chunk releasing the next; the client saves each file and asks for the next.
//
//   FileDownloadRequestEvent   count (5 bits), then each name (bit-stream string)
//   FileChunkEvent             length (6 bits), then that many raw bytes
//
// The server sends only files its resource manager finds under its roots, named by a relative
// path without ".."; the client writes only through the resource manager's write directory and
// refuses a size above MaxDownloadFileSize. A name the server refuses (uploads switched off, a
// name it will not serve, a file it lacks) is answered by an empty chunk, and the client drops it.
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "core/res/resManager.h"
#include "core/stream.h"
#include "net/netConnection.h"
#include "platform/loadScope.h"
#include "platform/platformMemory.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum FileMessages { NextFileRequest = 4, FileSizeNotice = 5 };
constexpr U32 MaxRequestNames = 31;
constexpr S32 RequestCountBits = 5;
constexpr U32 ChunkSize = 63;
constexpr S32 ChunkSizeBits = 6;
constexpr U32 ChunksInFlight = 32;

} // namespace

bool isRelativeResourceName(const char* name) {
    if (!name || !*name || std::strlen(name) > 255 || name[0] == '/' || std::strchr(name, ':') ||
        std::strchr(name, '\\'))
        return false;
    for (const char* part = name; part;) {
        const char* slash = std::strchr(part, '/');
        const size_t length = slash ? size_t(slash - part) : std::strlen(part);
        if (length == 2 && part[0] == '.' && part[1] == '.')
            return false;
        part = slash ? slash + 1 : nullptr;
    }
    return true;
}

class FileDownloadRequestEvent : public NetEvent {
    typedef NetEvent Parent;

public:
    DECLARE_CLASS_RECORD(FileDownloadRequestEvent)
    FileDownloadRequestEvent() = default;
    explicit FileDownloadRequestEvent(const std::vector<std::string>& names) {
        for (size_t i = 0; i < names.size() && i < MaxRequestNames; i++) {
            Con::printf("Sending request for file %s", names[i].c_str());
            mNames.push_back(names[i]);
        }
    }
    void write(NetConnection* connection, BitStream* stream) override { pack(connection, stream); }
    void pack(NetConnection*, BitStream* stream) override {
        stream->writeInt(S32(mNames.size()), RequestCountBits);
        for (const std::string& name : mNames)
            stream->writeString(name.c_str());
    }
    void unpack(NetConnection*, BitStream* stream) override {
        const S32 count = stream->readInt(RequestCountBits);
        char name[256];
        for (S32 i = 0; i < count && !stream->getError(); i++) {
            stream->readString(name);
            mNames.emplace_back(name);
        }
    }
    void process(NetConnection* connection) override {
        for (const std::string& name : mNames)
            if (connection->startSendingFile(name.c_str()))
                return;
        connection->startSendingFile(nullptr);
    }

    std::vector<std::string> mNames;
};

class FileChunkEvent : public NetEvent {
    typedef NetEvent Parent;

public:
    DECLARE_CLASS_RECORD(FileChunkEvent)
    FileChunkEvent() = default;
    FileChunkEvent(const U8* data, U32 length) : mChunkSize(length) {
        if (length)
            std::memcpy(mData, data, length);
    }
    void write(NetConnection* connection, BitStream* stream) override { pack(connection, stream); }
    void pack(NetConnection*, BitStream* stream) override {
        stream->writeInt(S32(mChunkSize), ChunkSizeBits);
        stream->write(mChunkSize, mData);
    }
    void unpack(NetConnection*, BitStream* stream) override {
        mChunkSize = U32(stream->readInt(ChunkSizeBits));
        stream->read(mChunkSize, mData);
    }
    void process(NetConnection* connection) override { connection->chunkReceived(mData, mChunkSize); }
    void notifyDelivered(NetConnection* connection, bool delivered) override {
        if (delivered && !connection->isRemoved())
            connection->sendFileChunk();
    }

    U32 mChunkSize = 0;
    U8 mData[ChunkSize + 1] = {};
};

IMPLEMENT_CO_NETEVENT(FileDownloadRequestEvent, NetEvent::DirAny);
IMPLEMENT_CO_NETEVENT(FileChunkEvent, NetEvent::DirAny);

void registerFileDownloadEventClasses() {
    AbstractClassRep::registerClassRep(&FileDownloadRequestEvent::dynClassRep);
    AbstractClassRep::registerClassRep(&FileChunkEvent::dynClassRep);
}

void NetConnection::addMissingFile(const char* fileName) {
    mMissingFileList.emplace_back(fileName);
}

void NetConnection::releaseDownload() {
    if (mCurrentDownloadingFile) {
        if (ResourceManager)
            ResourceManager->closeStream(mCurrentDownloadingFile);
        else
            delete mCurrentDownloadingFile;
        mCurrentDownloadingFile = nullptr;
    }
    mCurrentFileBuffer.clear();
    mCurrentFileBuffer.shrink_to_fit();
}

// ---- client ----

void NetConnection::sendNextFileDownloadRequest() {
    const bool neverDownload = Con::getBoolVariable("$NetConnection::neverDownloadFiles", false);
    while (!mMissingFileList.empty() &&
           (neverDownload || (ResourceManager && ResourceManager->find(mMissingFileList.front().c_str()))))
        mMissingFileList.erase(mMissingFileList.begin());
    if (!mMissingFileList.empty())
        postNetEvent(new FileDownloadRequestEvent(mMissingFileList));
    else
        fileDownloadSegmentComplete();
}

void NetConnection::handleConnectionMessage(U32 message, U32 sequence, U32 ghostCount) {
    if (ghostHandleConnectionMessage(message, sequence, ghostCount))
        return;
    switch (message) {
    case NextFileRequest:
        sendNextFileDownloadRequest();
        break;
    case FileSizeNotice:
        if (sequence > MaxDownloadFileSize) {
            setLastError("Invalid file size from server.");
            break;
        }
        // The size is the server's word: the buffer is taken inside a load scope of its own, so a
        // file that memory cannot hold is refused by its name, as a bad size is, and never halts.
        std::vector<U8>().swap(mCurrentFileBuffer);
        if (!Memory::fits(sequence) || !Memory::tryLoad([&] { mCurrentFileBuffer.assign(sequence, 0); })) {
            Con::errorf("%s: not enough memory for a download of %u bytes",
                        mMissingFileList.empty() ? "file download" : mMissingFileList.front().c_str(), sequence);
            setLastError("Not enough memory for a file from the server.");
            break;
        }
        mCurrentFileBufferSize = sequence;
        mCurrentFileBufferOffset = 0;
        mFileSizeAnnounced = true;
        // An empty file has no chunks: it is complete at once.
        if (sequence == 0)
            chunkReceived(nullptr, 0);
        break;
    default:
        break;
    }
}

void NetConnection::chunkReceived(const U8* data, U32 length) {
    if (length == 0 && !(mFileSizeAnnounced && mCurrentFileBufferSize == 0)) {
        // The server will not send the first name; it goes on with the next one asked for.
        mCurrentFileBuffer.clear();
        mFileSizeAnnounced = false;
        if (!mMissingFileList.empty())
            mMissingFileList.erase(mMissingFileList.begin());
        return;
    }
    if (!mFileSizeAnnounced || mMissingFileList.empty() ||
        U64(mCurrentFileBufferOffset) + length > mCurrentFileBufferSize) {
        setLastError("Invalid file chunk from server.");
        return;
    }
    if (length)
        std::memcpy(mCurrentFileBuffer.data() + mCurrentFileBufferOffset, data, length);
    mCurrentFileBufferOffset += length;
    const std::string name = mMissingFileList.front();
    if (mCurrentFileBufferOffset < mCurrentFileBufferSize) {
        char received[16], size[16];
        std::snprintf(received, sizeof(received), "%u", mCurrentFileBufferOffset);
        std::snprintf(size, sizeof(size), "%u", mCurrentFileBufferSize);
        Con::executef(4, "onFileChunkReceived", name.c_str(), received, size);
        return;
    }
    Con::printf("Saving file %s.", name.c_str());
    Stream* stream = ResourceManager ? ResourceManager->openFileForWrite(name.c_str()) : nullptr;
    if (!stream) {
        setLastError("Couldn't open file downloaded by server.");
        return;
    }
    mMissingFileList.erase(mMissingFileList.begin());
    stream->write(mCurrentFileBufferSize, mCurrentFileBuffer.data());
    delete stream;
    mNumDownloadedFiles++;
    mFileSizeAnnounced = false;
    mCurrentFileBuffer.clear();
    mCurrentFileBuffer.shrink_to_fit();
    sendNextFileDownloadRequest();
}

// ---- server ----

bool NetConnection::startSendingFile(const char* fileName) {
    if (!fileName || !*fileName) {
        sendConnectionMessage(NextFileRequest);
        return false;
    }
    if (mCurrentDownloadingFile)
        releaseDownload();
    const bool refused =
        Con::getBoolVariable("$NetConnection::neverUploadFiles", false) || !isRelativeResourceName(fileName);
    Stream* stream = refused || !ResourceManager ? nullptr : ResourceManager->openStream(fileName);
    if (stream && stream->getStreamSize() > MaxDownloadFileSize) {
        ResourceManager->closeStream(stream);
        stream = nullptr;
    }
    if (!stream) {
        if (!refused)
            Con::printf("No such file '%s'.", fileName);
        postNetEvent(new FileChunkEvent(nullptr, 0));
        return false;
    }
    Con::printf("Sending file '%s'.", fileName);
    mCurrentDownloadingFile = stream;
    mCurrentFileBufferSize = stream->getStreamSize();
    mCurrentFileBufferOffset = 0;
    sendConnectionMessage(FileSizeNotice, mCurrentFileBufferSize);
    for (U32 i = 0; i < ChunksInFlight; i++)
        sendFileChunk();
    return true;
}

void NetConnection::sendFileChunk() {
    if (!mCurrentDownloadingFile)
        return;
    U8 buffer[ChunkSize];
    const U32 left = mCurrentFileBufferSize - mCurrentFileBufferOffset;
    const U32 length = left < ChunkSize ? left : ChunkSize;
    if (length == 0 || !mCurrentDownloadingFile->read(length, buffer)) {
        releaseDownload();
        return;
    }
    mCurrentFileBufferOffset += length;
    postNetEvent(new FileChunkEvent(buffer, length));
}
