// The string stack: one byte buffer holding the current string, the kept strings (left
// operands of joins and comparisons) and the argument frames of calls in progress.
//
//   buffer: | kept a | kept b ... | frame base | 512-byte return area | arg1\0 arg2\0 ... | current
//
// Concatenation writes the right operand directly after the left one, so joins copy nothing.
// When the buffer must grow, the old buffer is retired, not freed: argument vectors and results
// handed out earlier keep pointing at valid text until the outermost execution ends.
#pragma once

#include <vector>

#include "console/stringTableEntry.h"
#include "platform/types.h"

class StringStack {
public:
    enum { ReturnAreaSize = 512, MaxArgs = 20, InitialSize = 10240, InitialArgSize = 4096 };

    char* mBuffer = nullptr;
    U32 mBufferSize = 0;
    const char* mArgV[MaxArgs + 1] = {};
    std::vector<U32> mFrameStack;
    std::vector<U32> mStartStack;
    U32 mStart = 0;
    U32 mLen = 0;
    U32 mFunctionOffset = 0;
    char* mArgBuffer = nullptr;
    U32 mArgBufferSize = 0;
    // Nested executions begin above this offset, so the argument texts of a native call in
    // progress are never overwritten.
    U32 mFloor = 0;

    StringStack();
    ~StringStack();

    void validateBufferSize(U32 size);
    void validateArgBufferSize(U32 size);

    void setStringValue(const char* s);
    void setIntValue(U32 value);
    void setFloatValue(F64 value);
    const char* getStringValue() { return mBuffer + mStart; }
    S32 getIntValue();
    F64 getFloatValue();
    StringTableEntry getSTValue();
    void setLen(U32 len) { mLen = len; }

    void advance();
    void advanceChar(char c);
    void push() { advanceChar(0); }
    void rewind();
    void rewindTerminate();
    bool compare();

    void pushFrame();
    void getArgcArgv(StringTableEntry name, U32* argc, const char*** argv);
    U32 getFrameCount() const { return (U32)mFrameStack.size(); }
    U32 getStartDepth() const { return (U32)mStartStack.size(); }

    char* getReturnBuffer(U32 size);
    char* getArgBuffer(U32 size);
    void clearFunctionOffset() { mFunctionOffset = 0; }

    // Drops a region of the buffer that no one can still point into: called when no execution
    // is in progress.
    void releaseRetired();
    // Restores a saved depth after an aborted execution.
    void restore(U32 start, U32 frames, U32 starts);

private:
    std::vector<char*> mRetired;
};

extern StringStack STR;
