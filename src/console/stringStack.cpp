#include "console/stringStack.h"
#include "platform/loadTripwire.h"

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
    Memory::EngineOwned own("the interpreter's string stack, grown by what the script itself builds",
                            newSize + 2 * sizeof(char*) * (mRetired.size() + 1));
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
    Memory::EngineOwned own("the interpreter's argument buffer, grown by what the script itself builds", newSize);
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
    mHasNumber = false;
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

// A number that is not a small whole one, or one the buffer has no room for yet.
void StringStack::setFloatValueAnyway(F64 value) {
    validateBufferSize(mStart + 32);
    S32 whole;
    if (scriptFloatIsWhole(value, whole)) {
        mLen = formatScriptInt(mBuffer + mStart, whole);
        mNumber = whole;
        mHasNumber = true;
    } else {
        mLen = formatScriptFloat(mBuffer + mStart, value);
        mHasNumber = false;
    }
}

void StringStack::growThenSetInt(U32 value) {
    validateBufferSize(mStart + 32);
    setIntValue(value);
}

void StringStack::growThenPush() {
    mStartStack.reserve((U32)mStartStack.size() + 1);
    validateBufferSize(mStart + mLen + 16);
    push();
}

void StringStack::pushNumberAnyway(F64 value) {
    setFloatValue(value);
    push();
}

void StringStack::growThenPushFrame() {
    mFrameStack.reserve((U32)mFrameStack.size() + 1);
    mStartStack.reserve((U32)mStartStack.size() + 1);
    validateBufferSize(mStart + ReturnAreaSize + 1);
    pushFrame();
}

StringTableEntry StringStack::getSTValue() {
    return Con::intern(mBuffer + mStart);
}

void StringStack::advance() {
    mStartStack.push_back({mStart, false, 0, 0});
    mStart += mLen;
    mLen = 0;
    mHasNumber = false;
}

void StringStack::advanceChar(char c) {
    mHasNumber = false;
    mStartStack.push_back({mStart, false, 0, 0});
    mStart += mLen;
    validateBufferSize(mStart + 2);
    mBuffer[mStart] = c;
    mBuffer[mStart + 1] = 0;
    mStart += 1;
    mLen = 0;
}

void StringStack::rewind() {
    mHasNumber = false;
    // Code from a damaged file may return more often than it kept: stay where we are then.
    if (!mStartStack.empty()) {
        mStart = mStartStack.back().start;
        mStartStack.pop_back();
    }
    mLen = (U32)std::strlen(mBuffer + mStart);
}

void StringStack::rewindTerminate() {
    mBuffer[mStart] = 0;
    rewind();
}

bool StringStack::compare() {
    mHasNumber = false;
    U32 oldStart = mStart;
    if (!mStartStack.empty()) {
        mStart = mStartStack.back().start;
        mStartStack.pop_back();
    }
    bool equal = dStricmp(mBuffer + mStart, mBuffer + oldStart) == 0;
    mLen = 0;
    mBuffer[mStart] = 0;
    return equal;
}

char* StringStack::getReturnBuffer(U32 size) {
    mHasNumber = false;
    if (size > ReturnAreaSize) {
        validateArgBufferSize(size);
        return mArgBuffer;
    }
    validateBufferSize(mStart + size);
    return mBuffer + mStart;
}

char* StringStack::getArgBuffer(U32 size) {
    mHasNumber = false;
    U32 base = mStart > mFloor ? mStart : mFloor;
    validateBufferSize(base + mFunctionOffset + size);
    char* ret = mBuffer + base + mFunctionOffset;
    mFunctionOffset += size;
    return ret;
}

void StringStack::dropFramesAbove(const ExecMark& mark) {
    if (mFrameStack.size() > mark.frames)
        mFrameStack.resize(mark.frames);
    if (mStartStack.size() > mark.starts)
        mStartStack.resize(mark.starts);
}

const char* StringStack::endUnbalanced(const ExecMark& mark) {
    // Code from a damaged file may leave frames and kept strings behind, and a result elsewhere.
    dropFramesAbove(mark);
    // The result's number stays with it where it does not move.
    if (mStart != mark.begin) {
        const char* result = mBuffer + mStart;
        mStart = mark.begin;
        setStringValue(result);
    }
    const char* result = mBuffer + mark.begin;
    mStart = mark.start;
    if (mark.begin != mark.start) {
        mLen = 0;
        mHasNumber = false;
    }
    mFunctionOffset = mark.functionOffset;
    return result;
}

void StringStack::abortExecution(const ExecMark& mark) {
    dropFramesAbove(mark);
    mHasNumber = false;
    mStart = mark.begin;
    mBuffer[mStart] = 0;
    mLen = 0;
}
