// FileObject: the script object through which scripts read text files line by line (loose files
// and archive members alike, through the resource manager) and write text files below the
// host's write directory.
#pragma once

#include "sim/simObject.h"

class Stream;

class FileObject : public SimObject {
    typedef SimObject Parent;

public:
    DECLARE_CLASS_RECORD(FileObject)
    // Adds the class to the class registry; before the registry is initialised.
    static void registerClass();

    FileObject() = default;
    ~FileObject() override;
    // A deleted file object's memory waits for the end of the pass; its file is closed at once.
    void onRemove() override;

    bool openForRead(const char* fileName);
    bool openForWrite(const char* fileName, bool append);
    bool isEOF() const { return mReadPosition == mBufferSize; }
    // The next line, in the console's return buffer.
    const char* readLine();
    void writeLine(const char* text);
    void writeObject(SimObject* object, const char* prefix);
    void close();

private:
    // Ends a write that failed, leaving the file as it was.
    void discardWrite();

    // The whole file: in place in the open read stream's memory, or read into mOwnedBytes when the
    // stream produces its bytes as it goes (an archive member).
    const U8* mBytes = nullptr;
    U8* mOwnedBytes = nullptr;
    Stream* mReadStream = nullptr;
    U32 mBufferSize = 0;
    U32 mReadPosition = 0;
    StringTableEntry mReadName = nullptr; // the file being read, for what a line's refusal says
    Stream* mStream = nullptr; // open for writing; the file appears when it is closed
};
