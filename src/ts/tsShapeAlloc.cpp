/*
 * Reads a data block in two passes and lays its values out in one memory block, or collects values
 * of the same three widths for writing. The first pass starts with setRead and clearSize set,
 * which drops the base pointer, so reservations only add up mSize. After doAlloc, a setRead
 * without clearSize keeps the block, and the same calls in the same order now get real addresses.
 * A failure sticks until the next setRead.
 */
#include "ts/tsShapeAlloc.h"

#include <new>

// Offsets are aligned relative to the block's start, so the start itself must meet the largest
// alignment asked for, 32 in align32B.
static const size_t BlockAlign = 32;

void TSShapeAlloc::setRead(const S32* p32, U32 n32, const S16* p16, U32 n16, const S8* p8, U32 n8, bool clearSize) {
    mMode = ReadMode;
    mMem32 = p32;
    mMem16 = p16;
    mMem8 = p8;
    mCount32 = n32;
    mCount16 = n16;
    mCount8 = n8;
    mPos32 = mPos16 = mPos8 = 0;
    mGuard32 = mGuard16 = mGuard8 = 0;
    mSaveGuard32 = 0;
    mSaveGuard16 = 0;
    mSaveGuard8 = 0;
    mMult = 1;
    mFailed = false;
    if (clearSize) {
        mBase = nullptr;
        mSize = 0;
    } else {
        mSize = 0;
    }
}

S32 TSShapeAlloc::get32() {
    if (mPos32 >= mCount32) {
        mFailed = true;
        return 0;
    }
    return mMem32[mPos32++];
}

S16 TSShapeAlloc::get16() {
    if (mPos16 >= mCount16) {
        mFailed = true;
        return 0;
    }
    return mMem16[mPos16++];
}

S8 TSShapeAlloc::get8() {
    if (mPos8 >= mCount8) {
        mFailed = true;
        return 0;
    }
    return mMem8[mPos8++];
}

F32 TSShapeAlloc::getF32() {
    S32 w = get32();
    F32 f;
    std::memcpy(&f, &w, 4);
    return f;
}

bool TSShapeAlloc::get32(S32* dst, S32 n) {
    const S32* src = getPointer32(n);
    if (!src)
        return false;
    if (n > 0)
        std::memcpy(dst, src, size_t(n) * 4);
    return true;
}

// The has check behind ok also rejects a negative n, so the cast below cannot wrap. On failure the
// cursor stays put.
template <class T> static const T* take(const T* mem, U64& pos, bool ok, bool& failed, S32 n) {
    if (!ok) {
        failed = true;
        return nullptr;
    }
    const T* p = mem + pos;
    pos += U64(n);
    return p;
}

const S32* TSShapeAlloc::getPointer32(S32 n) {
    return take(mMem32, mPos32, has32(n), mFailed, n);
}

const S16* TSShapeAlloc::getPointer16(S32 n) {
    return take(mMem16, mPos16, has16(n), mFailed, n);
}

const S8* TSShapeAlloc::getPointer8(S32 n) {
    return take(mMem8, mPos8, has8(n), mFailed, n);
}

void* TSShapeAlloc::reserve(S64 n, size_t width) {
    if (n < 0)
        mFailed = true;
    return allocShapeBytes(size_t(n) * width, width);
}

// Alignment comes before dest, so the returned address is the aligned one: with mSize 5, three
// 32-bit values start at offset 8 and leave mSize at 20. Skip mode adds nothing.
void* TSShapeAlloc::allocShapeBytes(size_t n, size_t a) {
    if (mFailed)
        return nullptr;
    align(a);
    U8* d = dest();
    mSize += n * mMult;
    // Both passes reserve alike; the copy pass never goes past the block the sizing pass measured.
    if (mBase && mSize > mCapacity) {
        mFailed = true;
        return nullptr;
    }
    return mMult ? d : nullptr;
}

void TSShapeAlloc::align(size_t a) {
    if (mMult)
        mSize = (mSize + a - 1) / a * a;
}

// The cursor has already passed src, copied or not. The fallback pointer leads into the input, so
// it lasts only as long as that does.
template <class T> const T* TSShapeAlloc::copyToShape(const T* src, S32 n, bool returnSomething) {
    if (!src)
        return nullptr;
    T* d = static_cast<T*>(reserve(n, sizeof(T)));
    if (d && n)
        std::memcpy(d, src, size_t(n) * sizeof(T));
    if (!d && returnSomething)
        return src;
    return d;
}

const S32* TSShapeAlloc::copyToShape32(S32 n, bool returnSomething) {
    return copyToShape(getPointer32(n), n, returnSomething);
}

const S16* TSShapeAlloc::copyToShape16(S32 n, bool returnSomething) {
    return copyToShape(getPointer16(n), n, returnSomething);
}

const S8* TSShapeAlloc::copyToShape8(S32 n, bool returnSomething) {
    return copyToShape(getPointer8(n), n, returnSomething);
}

// The counter moves only while nothing has failed. The narrower checks cast it as setGuard does,
// so guard 128 is -128 in the byte part on both sides.
bool TSShapeAlloc::checkGuard32() {
    mSaveGuard32 = get32();
    bool ok = !mFailed && mSaveGuard32 == S32(mGuard32++);
    mFailed |= !ok;
    return ok;
}

bool TSShapeAlloc::checkGuard16() {
    mSaveGuard16 = get16();
    bool ok = !mFailed && mSaveGuard16 == S16(mGuard16++);
    mFailed |= !ok;
    return ok;
}

bool TSShapeAlloc::checkGuard8() {
    mSaveGuard8 = get8();
    bool ok = !mFailed && mSaveGuard8 == S8(mGuard8++);
    mFailed |= !ok;
    return ok;
}

bool TSShapeAlloc::checkGuard() {
    bool a = checkGuard32();
    bool b = checkGuard16();
    bool c = checkGuard8();
    return a && b && c;
}

// An empty shape still gets 32 bytes, so mBase is non-null and the sizing pass ends. A size of 100
// gives a capacity of 128.
U8* TSShapeAlloc::doAlloc() {
    size_t size = (mSize + BlockAlign - 1) / BlockAlign * BlockAlign;
    mCapacity = size;
    mBase = static_cast<U8*>(::operator new(size ? size : BlockAlign, std::align_val_t(BlockAlign)));
    std::memset(mBase, 0, size ? size : BlockAlign);
    mSize = 0;
    return mBase;
}

void TSShapeAlloc::freeBlock(U8* block) {
    if (block)
        ::operator delete(block, std::align_val_t(BlockAlign));
}

void TSShapeAlloc::setWrite() {
    mMode = WriteMode;
    mBuf32.clear();
    mBuf16.clear();
    mBuf8.clear();
    mGuard32 = mGuard16 = mGuard8 = 0;
    mMult = 1;
}

void TSShapeAlloc::setGuard() {
    set32(S32(mGuard32++));
    set16(S16(mGuard16++));
    set8(S8(mGuard8++));
}

// Swapping with a temporary gives up the storage, where clear would keep the capacity.
void TSShapeAlloc::releaseWriteBuffers() {
    std::vector<S32>().swap(mBuf32);
    std::vector<S16>().swap(mBuf16);
    std::vector<S8>().swap(mBuf8);
}
