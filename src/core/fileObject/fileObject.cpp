#include "core/fileObject/fileObject.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/res/resManager.h"
#include "core/stream.h"
#include "sim/sim.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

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
    delete[] mBuffer;
    mBuffer = nullptr;
    mBufferSize = 0;
    mReadPosition = 0;
}

bool FileObject::openForRead(const char* fileName) {
    char name[1024];
    Con::expandScriptFilename(name, sizeof(name), fileName);
    close();
    if (!ResourceManager)
        return false;
    Stream* stream = ResourceManager->openStream(name);
    if (!stream)
        return false;
    const U32 size = stream->getStreamSize();
    if (!resWholeFileFits("FileObject::openForRead", name, size, kMaxReadSize)) {
        ResourceManager->closeStream(stream);
        return false;
    }
    U8* buffer = new U8[size + 1];
    buffer[size] = 0;
    bool ok = size == 0 || stream->read(size, buffer);
    ResourceManager->closeStream(stream);
    // A short or failed read is a failed open, not a file cut short without notice.
    if (!ok) {
        delete[] buffer;
        return false;
    }
    mBuffer = buffer;
    mBufferSize = size;
    return true;
}

bool FileObject::openForWrite(const char* fileName, bool append) {
    char name[1024];
    Con::expandScriptFilename(name, sizeof(name), fileName);
    close();
    if (!ResourceManager)
        return false;
    // The write stream replaces the file when it closes, so appending starts with a copy of
    // what the file holds now.
    std::vector<char> existing;
    if (append) {
        char hostPath[1024];
        if (ResManager::resolveWritePath(name, hostPath, sizeof(hostPath))) {
            std::error_code error;
            const std::uintmax_t size = std::filesystem::file_size(hostPath, error);
            if (!error && !resWholeFileFits("FileObject::openForAppend", name, size, kMaxReadSize))
                return false;
            std::ifstream in(hostPath, std::ios::binary);
            existing.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    mStream = ResourceManager->openFileForWrite(name);
    if (!mStream)
        return false;
    if (!existing.empty() && !mStream->write(U32(existing.size()), existing.data())) {
        close();
        return false;
    }
    return true;
}

const char* FileObject::readLine() {
    if (!mBuffer)
        return "";
    U32 start = mReadPosition;
    while (mReadPosition < mBufferSize) {
        U8 c = mBuffer[mReadPosition];
        if (c == '\r') {
            mBuffer[mReadPosition++] = 0;
            if (mReadPosition < mBufferSize && mBuffer[mReadPosition] == '\n')
                mReadPosition++;
            break;
        }
        if (c == '\n') {
            mBuffer[mReadPosition++] = 0;
            break;
        }
        mReadPosition++;
    }
    return reinterpret_cast<const char*>(mBuffer + start);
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
