// The three-width word buffer through which a shape's data block is read and written.
//
// A data block is three parts laid end to end: 32-bit values (U32/S32/F32), then 16-bit values,
// then bytes; each part is read by its own cursor. In read mode every value is consumed from its
// part and may be copied into the shape's single memory block; in write mode values are appended
// to three growable arrays.
//
// Reads never go past a part: a short part, a negative count or a guard that does not match the
// running counter marks the allocator failed, and the caller gives up on the file.
#pragma once

#include "platform/types.h"

#include <cstring>
#include <vector>

class TSShapeAlloc {
public:
    enum Mode { ReadMode, WriteMode };

    // --- read side ---
    void setRead(const S32* p32, U32 n32, const S16* p16, U32 n16, const S8* p8, U32 n8, bool clearSize);
    bool failed() const { return mFailed; }
    void fail() { mFailed = true; }

    S32 get32();
    S16 get16();
    S8 get8();
    F32 getF32();
    bool get32(S32* dst, S32 n);
    // Cursor positions for n values, then skipped; null (and failed) when the part is too short.
    const S32* getPointer32(S32 n);
    const S16* getPointer16(S32 n);
    const S8* getPointer8(S32 n);
    // Whether n more values are left in a part.
    bool has32(S64 n) const { return n >= 0 && U64(n) <= mCount32 - mPos32; }
    bool has16(S64 n) const { return n >= 0 && U64(n) <= mCount16 - mPos16; }
    bool has8(S64 n) const { return n >= 0 && U64(n) <= mCount8 - mPos8; }

    // Room for n values in the shape block; null in the sizing pass (or in skip mode).
    void* allocShape32(S32 n) { return reserve(n, 4); }
    void* allocShape16(S32 n) { return reserve(n, 2); }
    void* allocShape8(S32 n) { return reserve(n, 1); }
    // Room for n bytes aligned for any object the block holds.
    void* allocShapeBytes(size_t n, size_t align);
    // Reserves n values and copies them from the part. When nothing is copied (sizing pass, skip
    // mode) and returnSomething is set, the cursor is returned so the caller can look at the values.
    const S32* copyToShape32(S32 n, bool returnSomething = false);
    const S16* copyToShape16(S32 n, bool returnSomething = false);
    const S8* copyToShape8(S32 n, bool returnSomething = false);
    void align32() { align(4); }
    void align32B() { align(32); }
    void alignPtr() { align(alignof(void*) > 4 ? alignof(void*) : 4); }
    // Consumes one guard from each part and checks it against the running counters.
    bool checkGuard();
    bool checkGuard32();
    bool checkGuard16();
    bool checkGuard8();

    // Allocates the block of the accumulated size; the caller owns it (freeBlock).
    U8* doAlloc();
    static void freeBlock(U8* block);
    size_t getSize() const { return mSize; }
    U8* getBuffer() const { return mBase; }
    bool inSizingPass() const { return mBase == nullptr; }
    void setSkipMode(bool skip) { mMult = skip ? 0 : 1; }
    bool skipMode() const { return mMult == 0; }
    U32 getPos32() const { return mPos32; }

    // --- write side ---
    void setWrite();
    void set32(S32 v) { mBuf32.push_back(v); }
    void set16(S16 v) { mBuf16.push_back(v); }
    void set8(S8 v) { mBuf8.push_back(v); }
    void setF32(F32 v) {
        S32 w;
        std::memcpy(&w, &v, 4);
        mBuf32.push_back(w);
    }
    void copyToBuffer32(const S32* src, S32 n) { mBuf32.insert(mBuf32.end(), src, src + n); }
    void copyToBuffer16(const S16* src, S32 n) { mBuf16.insert(mBuf16.end(), src, src + n); }
    void copyToBuffer8(const S8* src, S32 n) { mBuf8.insert(mBuf8.end(), src, src + n); }
    void setGuard();
    const std::vector<S32>& getBuffer32() const { return mBuf32; }
    const std::vector<S16>& getBuffer16() const { return mBuf16; }
    const std::vector<S8>& getBuffer8() const { return mBuf8; }
    void releaseWriteBuffers();

private:
    void* reserve(S64 n, size_t width);
    template <class T> const T* copyToShape(const T* src, S32 n, bool returnSomething);
    void align(size_t a);
    U8* dest() const { return mBase ? mBase + mSize : nullptr; }

    Mode mMode = ReadMode;
    const S32* mMem32 = nullptr;
    const S16* mMem16 = nullptr;
    const S8* mMem8 = nullptr;
    U64 mCount32 = 0, mCount16 = 0, mCount8 = 0;
    U64 mPos32 = 0, mPos16 = 0, mPos8 = 0;
    U8* mBase = nullptr;
    size_t mSize = 0;
    size_t mCapacity = 0;
    U32 mMult = 1;
    bool mFailed = false;
    U32 mGuard32 = 0, mGuard16 = 0, mGuard8 = 0;
    S32 mSaveGuard32 = 0;
    S16 mSaveGuard16 = 0;
    S8 mSaveGuard8 = 0;

    std::vector<S32> mBuf32;
    std::vector<S16> mBuf16;
    std::vector<S8> mBuf8;
};
