// The string stack: one byte buffer holding the current string, the kept strings (left
// operands of joins and comparisons) and the argument frames of calls in progress.
//
//   buffer: | kept a | kept b ... | frame base | 512-byte return area | arg1\0 arg2\0 ... | current
//
// Concatenation writes the right operand directly after the left one, so joins copy nothing.
// Both buffers grow geometrically. A replaced buffer is retired, not freed: argument vectors and
// buffers handed out earlier keep pointing at valid text. Each buffer remembers the lowest native
// depth that took a pointer into it (a native's argument texts, return and argument buffers, the
// arguments of an object's declaration), and a retired one is freed as soon as every native at or
// above that depth has returned and its result has been taken over. (An execution's result is
// valid until script runs again: its caller takes no hold.)
//
// A native called from script keeps its argument texts, and the argument buffers it takes, below
// mFloor + mFunctionOffset while it runs. Script it runs in turn (an execution nested in the
// native) begins above them and leaves its result where it began, so nothing the native still
// holds is overwritten, whatever the result's length.
//
// The current string may carry the number it reads as (a whole number formatted into it), so
// that converting it back skips parsing; a pushed argument keeps its number for the callee's
// parameter. Every operation that moves or writes the current string drops it.
#pragma once

#include <vector>

#include "console/stringTableEntry.h"
#include "console/textConvert.h"
#include "platform/platformString.h"
#include "platform/types.h"

// A stack of plain values that grows but is pushed and popped inline.
template <typename T>
class GrowStack {
public:
    GrowStack() = default;
    GrowStack(const GrowStack&) = delete;
    GrowStack& operator=(const GrowStack&) = delete;
    ~GrowStack() { delete[] mData; }
    void push_back(const T& value) {
        // On copies: a store through mData could otherwise be taken to change the members.
        U32 size = mSize;
        if (__builtin_expect(size == mCapacity, 0)) {
            // Out of line with the value itself, so that nothing the caller holds in registers
            // has to be saved around a call on the common path.
            growAndPush(value);
            return;
        }
        T* data = mData;
        mSize = size + 1;
        data[size] = value;
    }
    bool hasRoom() const { return mSize != mCapacity; }
    // A push the caller knows has room (hasRoom()).
    void pushInPlace(const T& value) {
        U32 size = mSize;
        T* data = mData;
        mSize = size + 1;
        data[size] = value;
    }
    void pop_back() { mSize--; }
    T& back() { return mData[mSize - 1]; }
    size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    T* data() { return mData; }
    // Only ever shrinks.
    void resize(size_t size) {
        if (size < mSize)
            mSize = (U32)size;
    }
    void reserve(U32 capacity) {
        while (mCapacity < capacity)
            grow();
    }

private:
    T* mData = nullptr;
    U32 mSize = 0;
    U32 mCapacity = 0;
    __attribute__((noinline, cold)) void growAndPush(T value) {
        grow();
        mData[mSize++] = value;
    }
    __attribute__((noinline, cold)) void grow() {
        U32 capacity = mCapacity ? mCapacity * 2 : 64;
        T* fresh = new T[capacity];
        for (U32 i = 0; i < mSize; i++)
            fresh[i] = mData[i];
        delete[] mData;
        mData = fresh;
        mCapacity = capacity;
    }
};

class StringStack {
public:
    enum { ReturnAreaSize = 512, MaxArgs = 20, InitialSize = 10240, InitialArgSize = 4096 };

    char* mBuffer = nullptr;
    U32 mBufferSize = 0;
    const char* mArgV[MaxArgs + 1] = {};
    GrowStack<U32> mFrameStack;
    // A kept string, with the number it reads as when it was pushed as a whole argument.
    struct Kept {
        U32 start;
        bool hasNumber;
        U8 numberLen; // the text's length, when the number is known
        S32 number;
    };
    GrowStack<Kept> mStartStack;
    U32 mStart = 0;
    U32 mLen = 0;
    U32 mFunctionOffset = 0;
    char* mArgBuffer = nullptr;
    U32 mArgBufferSize = 0;
    // Nested executions begin above this offset, so the argument texts of a native call in
    // progress are never overwritten.
    U32 mFloor = 0;
    // The number the current string reads as (dAtoi; dAtof gives it as a float), when known.
    bool mHasNumber = false;
    S32 mNumber = 0;
    // The arguments getArgcArgv handed out last, with their numbers, by argv index.
    Kept mArgKept[MaxArgs + 1] = {};

    StringStack();
    ~StringStack();

    // Most callers have room already: only growing leaves the header.
    void validateBufferSize(U32 size) {
        if (size > mBufferSize)
            growBuffer(size);
    }
    void validateArgBufferSize(U32 size);

    void setStringValue(const char* s);
    // (The number setters, the pushes and the frame push grow the buffer and the stacks out of
    // line, doing the whole operation there: a value kept across a call on the common path would
    // make the interpreter save its registers around it every time.)
    void setIntValue(U32 value) {
        U32 start = mStart;
        if (__builtin_expect(start + 32 > mBufferSize, 0)) {
            growThenSetInt(value);
            return;
        }
        mLen = formatScriptInt(mBuffer + start, (S32)value);
        mNumber = (S32)value;
        mHasNumber = carriesNumber((S32)value);
    }
    __attribute__((always_inline)) void setFloatValue(F64 value) {
        U32 start = mStart;
        S32 whole;
        if (__builtin_expect(start + 32 <= mBufferSize && scriptFloatIsWhole(value, whole), 1)) {
            mLen = formatScriptInt(mBuffer + start, whole);
            mNumber = whole;
            mHasNumber = true;
        } else {
            setFloatValueAnyway(value);
        }
    }
    // A text of known length from outside the buffer, readable bytes of which may be read;
    // hasNumber as for setIntValue's text. A short text is copied in one go.
    void setKnownText(const char* s, U32 len, U32 readable, bool hasNumber, S32 number) {
        validateBufferSize(mStart + len + 18);
        if (len < 16 && readable >= 16)
            std::memcpy(mBuffer + mStart, s, 16);
        else
            std::memcpy(mBuffer + mStart, s, len + 1);
        mLen = len;
        mHasNumber = hasNumber;
        mNumber = number;
    }
    const char* getStringValue() { return mBuffer + mStart; }
    S32 getIntValue() { return mHasNumber ? mNumber : dAtoi(mBuffer + mStart); }
    F64 getFloatValue() { return mHasNumber ? (F64)(F32)mNumber : (F64)dAtof(mBuffer + mStart); }
    StringTableEntry getSTValue();
    void setLen(U32 len) {
        mLen = len;
        mHasNumber = false;
    }

    void advance();
    void advanceChar(char c);
    // (These work on copies of the members: a store through the buffer could otherwise be
    // taken to change them.)
    void push() {
        // A terminated kept string stays as it is: its number goes with it. Room for 16 bytes
        // from its start lets a parameter copy a number's text in one go.
        U32 start = mStart;
        U32 len = mLen;
        if (__builtin_expect(!mStartStack.hasRoom() || start + len + 16 > mBufferSize, 0)) {
            growThenPush();
            return;
        }
        mStartStack.pushInPlace({start, mHasNumber, (U8)len, mNumber});
        start += len;
        char* at = mBuffer + start;
        at[0] = 0;
        at[1] = 0;
        mStart = start + 1;
        mLen = 0;
        mHasNumber = false;
    }
    // A number pushed as a kept string, as setFloatValue and then push would.
    __attribute__((always_inline)) void pushNumber(F64 value) {
        U32 start = mStart;
        S32 whole;
        if (__builtin_expect(
                mStartStack.hasRoom() && start + 32 + 16 <= mBufferSize && scriptFloatIsWhole(value, whole), 1)) {
            char* at = mBuffer + start;
            U32 len = formatScriptInt(at, whole);
            mStartStack.pushInPlace({start, true, (U8)len, whole});
            at[len + 1] = 0;
            mStart = start + len + 1;
            mLen = 0;
            mNumber = whole;
            mHasNumber = false;
            return;
        }
        pushNumberAnyway(value);
    }
    void rewind();
    void rewindTerminate();
    bool compare();

    __attribute__((always_inline)) void pushFrame() {
        U32 start = mStart;
        if (__builtin_expect(
                !mFrameStack.hasRoom() || !mStartStack.hasRoom() || start + ReturnAreaSize + 1 > mBufferSize, 0)) {
            growThenPushFrame();
            return;
        }
        mHasNumber = false;
        mFrameStack.pushInPlace((U32)mStartStack.size());
        mStartStack.pushInPlace({start, false, 0, 0});
        start += ReturnAreaSize;
        mBuffer[start] = 0;
        mStart = start;
        mLen = 0;
    }
    void getArgcArgv(StringTableEntry name, U32* argc, const char*** argv) {
        mHasNumber = false;
        mLen = 0;
        mArgV[0] = name;
        *argv = mArgV;
        U32 f;
        if (mFrameStack.empty() || (f = mFrameStack.back()) >= mStartStack.size()) {
            // No frame (code from a damaged file): a call without arguments.
            if (!mFrameStack.empty())
                mFrameStack.pop_back();
            *argc = 1;
            return;
        }
        mFrameStack.pop_back();
        U32 n = (U32)mStartStack.size() - f - 1;
        if (n > MaxArgs)
            n = MaxArgs;
        const Kept* kept = mStartStack.data() + f;
        for (U32 i = 1; i <= n; i++) {
            mArgV[i] = mBuffer + kept[i].start;
            mArgKept[i] = kept[i];
        }
        *argc = n + 1;
        mStart = kept[0].start;
        mStartStack.resize(f);
    }
    U32 getFrameCount() const { return (U32)mFrameStack.size(); }
    U32 getStartDepth() const { return (U32)mStartStack.size(); }

    char* getReturnBuffer(U32 size);
    // A return buffer for text from outside data, taken inside a load scope together with the room
    // the interpreter needs to take the result over (at the current string, with room to push it);
    // null, with the buffers as they were, when the heaps cannot hold them.
    char* tryGetReturnBuffer(U32 size);
    char* getArgBuffer(U32 size);
    void clearFunctionOffset() { mFunctionOffset = 0; }

    // Drops every retired buffer: called when no execution is in progress and no native holds
    // argument buffers.
    void releaseRetired();

    // Native calls made by the interpreter that are in progress. A native that returns has its
    // result taken over before nativeReturned, which frees what only it could still reach.
    U32 mNativeDepth = 0;
    void nativeCalled() {
        U32 depth = ++mNativeDepth;
        // Its argument texts lie in the buffer.
        if (depth < mBufferHolder)
            mBufferHolder = depth;
    }
    // The interpreter itself keeps the argument texts it took (an object's declaration, while
    // script its registration runs may call natives).
    void holdArguments() {
        if (mNativeDepth < mBufferHolder)
            mBufferHolder = mNativeDepth;
    }
    void nativeReturned() {
        U32 depth = --mNativeDepth;
        if (__builtin_expect(mRetiredAbove > depth, 0))
            releaseRetiredAbove(depth);
    }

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
    ExecMark beginExecution() {
        ExecMark mark;
        U32 start = mStart;
        U32 offset = mFunctionOffset;
        mHasNumber = false;
        mark.start = start;
        mark.functionOffset = offset;
        mark.begin = (start > mFloor ? start : mFloor) + offset;
        mark.frames = getFrameCount();
        mark.starts = getStartDepth();
        mFunctionOffset = 0;
        // Nothing is written yet: the caller's last result may lie there and be an argument of
        // this very execution.
        mStart = mark.begin;
        validateBufferSize(mark.begin + 1);
        mLen = 0;
        return mark;
    }
    // Ends it: the current string becomes the result at mark.begin, the caller's position and
    // argument buffers come back. Returns the result, valid until script runs again.
    const char* endExecution(const ExecMark& mark) {
        // Balanced code ends where it began, with nothing left kept.
        if (mStart != mark.begin || mFrameStack.size() != mark.frames || mStartStack.size() != mark.starts)
            return endUnbalanced(mark);
        mStart = mark.start;
        if (mark.begin != mark.start) {
            mLen = 0;
            mHasNumber = false;
        }
        mFunctionOffset = mark.functionOffset;
        return mBuffer + mark.begin;
    }
    // Drops what an aborted execution left on the stack; its result is the empty text.
    void abortExecution(const ExecMark& mark);

private:
    // No pointer taken into a buffer yet.
    static constexpr U32 kNoHolder = 0xFFFFFFFFu;
    // The lowest native depth that took a pointer into each live buffer.
    U32 mBufferHolder = kNoHolder;
    U32 mArgBufferHolder = kNoHolder;
    struct Retired {
        char* block;
        U32 holder;
    };
    std::vector<Retired> mRetired;
    // The highest holder among the retired buffers (0 when there are none).
    U32 mRetiredAbove = 0;
    void retire(char* block, U32 holder);
    __attribute__((noinline)) void releaseRetiredAbove(U32 depth);
    static U32 grownSize(U32 current, U32 needed);
    void installBuffer(char* fresh, U32 size);
    void installArgBuffer(char* fresh, U32 size);
    static bool carriesNumber(S32 value) {
        // Whole numbers of up to nine digits read back through the parser's fast path exactly
        // (as an integer, and as a float of that integer).
        return value > -1000000000 && value < 1000000000;
    }
    __attribute__((noinline)) void setFloatValueAnyway(F64 value);
    __attribute__((noinline, cold)) void growThenSetInt(U32 value);
    __attribute__((noinline, cold)) void growThenPush();
    __attribute__((noinline)) void pushNumberAnyway(F64 value);
    __attribute__((noinline, cold)) void growThenPushFrame();
    const char* endUnbalanced(const ExecMark& mark);
    void growBuffer(U32 size);
    void dropFramesAbove(const ExecMark& mark);
};

extern StringStack STR;
