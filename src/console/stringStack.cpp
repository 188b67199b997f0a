#include "console/stringStack.h"
#include "platform/loadScope.h"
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

// Doubling keeps a long run of appends, or of calls on a growing text, to a few copies and a few
// retired blocks: together no more than the buffer in use.
U32 StringStack::grownSize(U32 current, U32 needed) {
    U64 size = U64(needed) + 2048;
    if (size < U64(current) * 2)
        size = U64(current) * 2;
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : U32(size);
}

void StringStack::retire(char* block, U32 holder) {
    // A block no one took a pointer into is still read by the operation that replaced it (a text
    // copied from it): it goes at the next release.
    if (holder > mNativeDepth + 1)
        holder = mNativeDepth + 1;
    mRetired.push_back({block, holder});
    if (holder > mRetiredAbove)
        mRetiredAbove = holder;
}

void StringStack::installBuffer(char* fresh, U32 size) {
    std::memcpy(fresh, mBuffer, mBufferSize);
    std::memset(fresh + mBufferSize, 0, size - mBufferSize);
    retire(mBuffer, mBufferHolder);
    mBuffer = fresh;
    mBufferSize = size;
    mBufferHolder = kNoHolder;
}

void StringStack::installArgBuffer(char* fresh, U32 size) {
    std::memcpy(fresh, mArgBuffer, mArgBufferSize);
    retire(mArgBuffer, mArgBufferHolder);
    mArgBuffer = fresh;
    mArgBufferSize = size;
    mArgBufferHolder = kNoHolder;
}

void StringStack::growBuffer(U32 size) {
    U32 newSize = grownSize(mBufferSize, size);
    Memory::EngineOwned own("the interpreter's string stack, grown by what the script itself builds",
                            U64(newSize) + 2 * sizeof(mRetired[0]) * (mRetired.size() + 1));
    installBuffer((char*)dMalloc(newSize), newSize);
}

void StringStack::validateArgBufferSize(U32 size) {
    if (size <= mArgBufferSize)
        return;
    U32 newSize = grownSize(mArgBufferSize, size);
    Memory::EngineOwned own("the interpreter's argument buffer, grown by what the script itself builds",
                            U64(newSize) + 2 * sizeof(mRetired[0]) * (mRetired.size() + 1));
    installArgBuffer((char*)dMalloc(newSize), newSize);
}

void StringStack::releaseRetired() {
    for (const Retired& r : mRetired)
        dFree(r.block);
    mRetired.clear();
    mRetiredAbove = 0;
}

void StringStack::releaseRetiredAbove(U32 depth) {
    U32 above = 0;
    size_t kept = 0;
    for (const Retired& r : mRetired) {
        if (r.holder > depth) {
            dFree(r.block);
            continue;
        }
        mRetired[kept++] = r;
        if (r.holder > above)
            above = r.holder;
    }
    mRetired.resize(kept);
    mRetiredAbove = above;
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
        if (mNativeDepth < mArgBufferHolder)
            mArgBufferHolder = mNativeDepth;
        return mArgBuffer;
    }
    validateBufferSize(mStart + size);
    if (mNativeDepth < mBufferHolder)
        mBufferHolder = mNativeDepth;
    return mBuffer + mStart;
}

char* StringStack::tryGetReturnBuffer(U32 size) {
    // The interpreter copies a native's result to the current string and may push it from there.
    U64 textRoom = U64(mStart) + size + 16;
    U32 argRoom = size > ReturnAreaSize ? size : 0;
    if (textRoom > 0xFFFFFFFFu)
        return nullptr;
    char* freshText = nullptr;
    char* freshArg = nullptr;
    U32 textSize = mBufferSize;
    U32 argSize = mArgBufferSize;
    bool taken = Memory::tryLoad([&] {
        if (textRoom > mBufferSize) {
            textSize = grownSize(mBufferSize, U32(textRoom));
            freshText = (char*)dMalloc(textSize);
        }
        if (argRoom > mArgBufferSize) {
            argSize = grownSize(mArgBufferSize, argRoom);
            freshArg = (char*)dMalloc(argSize);
        }
    });
    if (!taken) {
        dFree(freshText);
        return nullptr;
    }
    if (freshText)
        installBuffer(freshText, textSize);
    if (freshArg)
        installArgBuffer(freshArg, argSize);
    return getReturnBuffer(size);
}

char* StringStack::getArgBuffer(U32 size) {
    mHasNumber = false;
    if (mNativeDepth < mBufferHolder)
        mBufferHolder = mNativeDepth;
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
