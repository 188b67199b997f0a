// The string stack: one byte buffer holding the current string, the kept strings (left
// operands of joins and comparisons) and the argument frames of calls in progress.
//
//   buffer: | kept a | kept b ... | frame base | 512-byte return area | arg1\0 arg2\0 ... | current
//
// Concatenation writes the right operand directly after the left one, so joins copy nothing.
// When the buffer must grow, the old buffer is retired, not freed: argument vectors and results
// handed out earlier keep pointing at valid text until the outermost execution ends.
//
// A native called from script keeps its argument texts, and the argument buffers it takes, below
// mFloor + mFunctionOffset while it runs. Script it runs in turn (an execution nested in the
// native) begins above them and leaves its result where it began, so nothing the native still
// holds is overwritten, whatever the result's length.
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

    // Most callers have room already: only growing leaves the header.
    void validateBufferSize(U32 size) {
        if (size > mBufferSize)
            growBuffer(size);
    }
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

    // What an execution saves on entry and gives back on exit.
    struct ExecMark {
        U32 start;          // the caller's current position
        U32 begin;          // where the execution begins, above what a native in progress holds
        U32 functionOffset; // argument buffers handed out to that native
        U32 frames;
        U32 starts;
    };
    // Begins an execution: above the native's argument texts and buffers, with a fresh argument
    // buffer offset.
    ExecMark beginExecution();
    // Ends it: the current string becomes the result at mark.begin, the caller's position and
    // argument buffers come back. Returns the result, valid until script runs again.
    const char* endExecution(const ExecMark& mark);
    // Drops what an aborted execution left on the stack; its result is the empty text.
    void abortExecution(const ExecMark& mark);

private:
    std::vector<char*> mRetired;
    void growBuffer(U32 size);
    void dropFramesAbove(const ExecMark& mark);
};

extern StringStack STR;
