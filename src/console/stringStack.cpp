#include "console/stringStack.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/textConvert.h"
#include "platform/platformMemory.h"

StringStack STR;

StringStack::StringStack() {
    mBufferSize = InitialSize;
    mBuffer = (char*)dMalloc(mBufferSize);
    std::memset(mBuffer, 0, mBufferSize);
    mArgBufferSize = InitialArgSize;
    mArgBuffer = (char*)dMalloc(mArgBufferSize);
    std::memset(mArgBuffer, 0, mArgBufferSize);
    mFrameStack.reserve(64);
    mStartStack.reserve(256);
}

StringStack::~StringStack() {
    releaseRetired();
    dFree(mBuffer);
    dFree(mArgBuffer);
}

void StringStack::growBuffer(U32 size) {
    // Grow geometrically so that a long run of appends retires little memory.
    U32 newSize = size + 2048;
    if (newSize < mBufferSize * 2)
        newSize = mBufferSize * 2;
    char* fresh = (char*)dMalloc(newSize);
    std::memcpy(fresh, mBuffer, mBufferSize);
    std::memset(fresh + mBufferSize, 0, newSize - mBufferSize);
    mRetired.push_back(mBuffer);
    mBuffer = fresh;
    mBufferSize = newSize;
}

void StringStack::validateArgBufferSize(U32 size) {
    if (size <= mArgBufferSize)
        return;
    U32 newSize = size + 2048;
    char* fresh = (char*)dMalloc(newSize);
    std::memcpy(fresh, mArgBuffer, mArgBufferSize);
    mRetired.push_back(mArgBuffer);
    mArgBuffer = fresh;
    mArgBufferSize = newSize;
}

void StringStack::releaseRetired() {
    for (char* p : mRetired)
        dFree(p);
    mRetired.clear();
}

void StringStack::setStringValue(const char* s) {
    if (!s) {
        mLen = 0;
        mBuffer[mStart] = 0;
        return;
    }
    mLen = (U32)std::strlen(s);
    // A callee's result usually lies where it is wanted already.
    if (s == mBuffer + mStart)
        return;
    validateBufferSize(mStart + mLen + 2);
    // The text may lie elsewhere in the buffer, possibly overlapping.
    std::memmove(mBuffer + mStart, s, mLen + 1);
}

void StringStack::setIntValue(U32 value) {
    validateBufferSize(mStart + 32);
    mLen = formatScriptInt(mBuffer + mStart, (S32)value);
}

void StringStack::setFloatValue(F64 value) {
    validateBufferSize(mStart + 32);
    mLen = formatScriptFloat(mBuffer + mStart, value);
}

S32 StringStack::getIntValue() {
    return dAtoi(mBuffer + mStart);
}

F64 StringStack::getFloatValue() {
    return dAtof(mBuffer + mStart);
}

StringTableEntry StringStack::getSTValue() {
    return Con::intern(mBuffer + mStart);
}

void StringStack::advance() {
    mStartStack.push_back(mStart);
    mStart += mLen;
    mLen = 0;
}

void StringStack::advanceChar(char c) {
    mStartStack.push_back(mStart);
    mStart += mLen;
    validateBufferSize(mStart + 2);
    mBuffer[mStart] = c;
    mBuffer[mStart + 1] = 0;
    mStart += 1;
    mLen = 0;
}

void StringStack::rewind() {
    // Code from a damaged file may return more often than it kept: stay where we are then.
    if (!mStartStack.empty()) {
        mStart = mStartStack.back();
        mStartStack.pop_back();
    }
    mLen = (U32)std::strlen(mBuffer + mStart);
}

void StringStack::rewindTerminate() {
    mBuffer[mStart] = 0;
    rewind();
}

bool StringStack::compare() {
    U32 oldStart = mStart;
    if (!mStartStack.empty()) {
        mStart = mStartStack.back();
        mStartStack.pop_back();
    }
    bool equal = dStricmp(mBuffer + mStart, mBuffer + oldStart) == 0;
    mLen = 0;
    mBuffer[mStart] = 0;
    return equal;
}

void StringStack::pushFrame() {
    mFrameStack.push_back((U32)mStartStack.size());
    mStartStack.push_back(mStart);
    mStart += ReturnAreaSize;
    validateBufferSize(mStart + 1);
    mBuffer[mStart] = 0;
    mLen = 0;
}

void StringStack::getArgcArgv(StringTableEntry name, U32* argc, const char*** argv) {
    mArgV[0] = name;
    *argc = 1;
    *argv = mArgV;
    if (mFrameStack.empty() || mFrameStack.back() >= mStartStack.size()) {
        // No frame (code from a damaged file): a call without arguments.
        if (!mFrameStack.empty())
            mFrameStack.pop_back();
        mLen = 0;
        return;
    }
    U32 f = mFrameStack.back();
    mFrameStack.pop_back();
    U32 n = (U32)mStartStack.size() - f - 1;
    if (n > MaxArgs)
        n = MaxArgs;
    mArgV[0] = name;
    for (U32 i = 1; i <= n; i++)
        mArgV[i] = mBuffer + mStartStack[f + i];
    *argc = n + 1;
    *argv = mArgV;
    mStart = mStartStack[f];
    mStartStack.resize(f);
    mLen = 0;
}

char* StringStack::getReturnBuffer(U32 size) {
    if (size > ReturnAreaSize) {
        validateArgBufferSize(size);
        return mArgBuffer;
    }
    validateBufferSize(mStart + size);
    return mBuffer + mStart;
}

char* StringStack::getArgBuffer(U32 size) {
    U32 base = mStart > mFloor ? mStart : mFloor;
    validateBufferSize(base + mFunctionOffset + size);
    char* ret = mBuffer + base + mFunctionOffset;
    mFunctionOffset += size;
    return ret;
}

StringStack::ExecMark StringStack::beginExecution() {
    ExecMark mark;
    mark.start = mStart;
    mark.functionOffset = mFunctionOffset;
    mark.begin = (mStart > mFloor ? mStart : mFloor) + mFunctionOffset;
    mark.frames = getFrameCount();
    mark.starts = getStartDepth();
    mFunctionOffset = 0;
    // Nothing is written yet: the caller's last result may lie there and be an argument of this
    // very execution.
    mStart = mark.begin;
    validateBufferSize(mStart + 1);
    mLen = 0;
    return mark;
}

void StringStack::dropFramesAbove(const ExecMark& mark) {
    if (mFrameStack.size() > mark.frames)
        mFrameStack.resize(mark.frames);
    if (mStartStack.size() > mark.starts)
        mStartStack.resize(mark.starts);
}

const char* StringStack::endExecution(const ExecMark& mark) {
    // Balanced code ends where it began; code from a damaged file may not, and may leave frames
    // and kept strings behind.
    dropFramesAbove(mark);
    if (mStart != mark.begin) {
        const char* result = mBuffer + mStart;
        mStart = mark.begin;
        setStringValue(result);
    }
    const char* result = mBuffer + mark.begin;
    mStart = mark.start;
    if (mark.begin != mark.start)
        mLen = 0;
    mFunctionOffset = mark.functionOffset;
    return result;
}

void StringStack::abortExecution(const ExecMark& mark) {
    dropFramesAbove(mark);
    mStart = mark.begin;
    mBuffer[mStart] = 0;
    mLen = 0;
}
