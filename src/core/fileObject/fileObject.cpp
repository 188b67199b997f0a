#include "core/fileObject/fileObject.h"
#include "platform/loadTripwire.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "console/loadBoundary.h"
#include "core/res/resManager.h"
#include "core/res/resStreamBytes.h"
#include "core/res/writeFileStream.h"
#include "core/stream.h"
#include "sim/sim.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

IMPLEMENT_CLASS_RECORD(FileObject);

namespace {
// A script reads a file whole, for line reading: a text of this size and its lines fit MEM2.
constexpr U32 kMaxReadSize = 16u << 20;
} // namespace

void FileObject::registerClass() {
    AbstractClassRep::registerClassRep(&FileObject::dynClassRep);
}

FileObject::~FileObject() {
    close();
}

void FileObject::onRemove() {
    close();
    Parent::onRemove();
}

void FileObject::close() {
    delete mStream;
    mStream = nullptr;
    if (mReadStream && ResourceManager)
        ResourceManager->closeStream(mReadStream);
    else
        delete mReadStream;
    mReadStream = nullptr;
    dFree(mOwnedBytes);
    mOwnedBytes = nullptr;
    mBytes = nullptr;
    mBufferSize = 0;
    mReadPosition = 0;
    mReadName = nullptr;
}

bool FileObject::openForRead(const char* fileName) {
    char name[1024];
    Con::expandScriptFilename(name, sizeof(name), fileName);
    close();
    if (!ResourceManager)
        return false;
    // A written file's open reads it whole: its size is checked first, so one past the bound is
    // refused without taking memory for it. Disc files and archive members are bounded by their
    // own opens.
    ResourceObject* entry = ResourceManager->find(name);
    if (!entry || ((entry->flags & ResourceObject::Written) &&
                   !resWholeFileFits("FileObject::openForRead", name, ResourceManager->getSize(name), kMaxReadSize)))
        return false;
    Stream* stream = ResourceManager->openStream(entry);
    if (!stream)
        return false;
    const U32 size = stream->getStreamSize();
    if (!resWholeFileFits("FileObject::openForRead", name, size, kMaxReadSize)) {
        ResourceManager->closeStream(stream);
        return false;
    }
    if (size == 0) {
        ResourceManager->closeStream(stream);
        return true;
    }
    // A disc or written file is in memory already while its stream is open: the lines are read
    // from there. Taking them is a read of the file, so it is inside the open's scope.
    const U8* bytes = nullptr;
    Con::loadOrRefuse(name, [&] { bytes = resReadInPlace(*stream, size); });
    if (bytes) {
        mReadStream = stream;
        mBytes = bytes;
        mBufferSize = size;
        mReadName = Con::intern(name);
        return true;
    }
    // A stream that makes its bytes as it goes (an archive member) is read into one block of its
    // size, inside a load scope: what the heaps cannot hold is refused by name.
    struct Free {
        void operator()(U8* p) const { dFree(p); }
    };
    std::unique_ptr<U8, Free> owned;
    bool ok = false;
    Con::loadOrRefuse(name, [&] {
        owned.reset(static_cast<U8*>(dMalloc(size)));
        ok = stream->read(size, owned.get());
    });
    ResourceManager->closeStream(stream);
    // A short or failed read is a failed open, not a file cut short without notice.
    if (!ok)
        return false;
    mOwnedBytes = owned.release();
    mBytes = mOwnedBytes;
    mBufferSize = size;
    mReadName = Con::intern(name);
    return true;
}

bool FileObject::openForWrite(const char* fileName, bool append) {
    char name[1024];
    Con::expandScriptFilename(name, sizeof(name), fileName);
    close();
    if (!ResourceManager)
        return false;
    // The write stream replaces the file when it closes, so appending starts with what the file
    // holds now, copied across in pieces: the file is never held whole.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> existing(nullptr, std::fclose);
    if (append) {
        char hostPath[1024];
        if (ResManager::resolveWritePath(name, hostPath, sizeof(hostPath))) {
            std::error_code error;
            const std::uintmax_t size = std::filesystem::file_size(hostPath, error);
            if (!error && !resWholeFileFits("FileObject::openForAppend", name, size, kMaxReadSize))
                return false;
            if (!error)
                existing.reset(std::fopen(hostPath, "rb"));
        }
    }
    mStream = ResourceManager->openFileForWrite(name);
    if (!mStream)
        return false;
    if (existing) {
        U8 piece[16384];
        Memory::BoundedReads bounded("an append copies the file across in one fixed piece at a time", sizeof(piece));
        size_t got;
        while ((got = std::fread(piece, 1, sizeof(piece), existing.get())) > 0) {
            Memory::noteOutsideRead("written file", got);
            if (!mStream->write(U32(got), piece)) {
                discardWrite();
                return false;
            }
        }
        if (std::ferror(existing.get())) {
            Con::errorf("FileObject::openForAppend: %s could not be read", name);
            discardWrite();
            return false;
        }
    }
    return true;
}

void FileObject::discardWrite() {
    // The file stays as it was: the stream's copy never replaces it.
    if (auto* write = dynamic_cast<WriteFileStream*>(mStream))
        write->discard();
    close();
}

const char* FileObject::readLine() {
    if (!mBytes)
        return "";
    const U32 start = mReadPosition;
    U32 end = start;
    while (end < mBufferSize && mBytes[end] != '\r' && mBytes[end] != '\n')
        end++;
    mReadPosition = end;
    if (mReadPosition < mBufferSize && mBytes[mReadPosition++] == '\r' && mReadPosition < mBufferSize &&
        mBytes[mReadPosition] == '\n')
        mReadPosition++;
    // The file's bytes stay as they are (they may be the disc stream's own): the line is copied out,
    // into a buffer taken with the room the interpreter needs to take it over.
    char* line = Con::tryGetReturnBuffer(end - start + 1);
    if (!line) {
        Con::errorf("%s: not enough memory for a line (%u bytes)", mReadName ? mReadName : "FileObject::readLine",
                    end - start);
        return "";
    }
    std::memcpy(line, mBytes + start, end - start);
    line[end - start] = 0;
    return line;
}

void FileObject::writeLine(const char* text) {
    if (!mStream)
        return;
    mStream->write(U32(std::strlen(text)), text);
    mStream->write(2, "\r\n");
}

void FileObject::writeObject(SimObject* object, const char* prefix) {
    if (!mStream)
        return;
    if (prefix)
        mStream->write(U32(std::strlen(prefix)), prefix);
    else
        mStream->write(2, "\r\n");
    object->write(*mStream, 0, 0);
    mStream->write(2, "\r\n");
}

ConsoleMethod(FileObject, openForRead, bool, 3, 3, "") {
    return object->openForRead(argv[2]);
}

ConsoleMethod(FileObject, openForWrite, bool, 3, 3, "") {
    return object->openForWrite(argv[2], false);
}

ConsoleMethod(FileObject, openForAppend, bool, 3, 3, "") {
    return object->openForWrite(argv[2], true);
}

ConsoleMethod(FileObject, isEOF, bool, 2, 2, "") {
    return object->isEOF();
}

ConsoleMethod(FileObject, readLine, const char*, 2, 2, "") {
    return object->readLine();
}

ConsoleMethod(FileObject, writeLine, void, 3, 3, "") {
    object->writeLine(argv[2]);
}

ConsoleMethod(FileObject, close, void, 2, 2, "") {
    object->close();
}

ConsoleMethod(FileObject, writeObject, void, 3, 4, "") {
    SimObject* target = Sim::findObject(argv[2]);
    if (!target) {
        Con::printf("FileObject::writeObject - Invalid Object!");
        return;
    }
    object->writeObject(target, argc > 3 ? argv[3] : nullptr);
}
