// Block allocators for many small pieces that are released all at once.
#pragma once

#include "platform/platform.h"

class DataChunker {
public:
    enum { ChunkSize = 16376 };

    explicit DataChunker(const char* file = nullptr, U32 line = 0);
    DataChunker(S32 blockSize, const char* file, U32 line);
    ~DataChunker();
    DataChunker(const DataChunker&) = delete;
    DataChunker& operator=(const DataChunker&) = delete;

    // A piece of `size` bytes, 4-byte aligned relative to its block. A request larger than the
    // block size gets a block of its own, and the current block keeps serving later requests.
    void* alloc(S32 size);
    void freeBlocks();

    S32 getBlockSize() const { return mBlockSize; }

private:
    struct Block {
        Block* prev;
        U8* data;
        S32 used;
    };
    Block* newBlock(S32 dataSize);

    const char* mFile;
    U32 mLine;
    Block* mCurBlock = nullptr;
    S32 mBlockSize;
};

template <class T> class Chunker : private DataChunker {
public:
    explicit Chunker(S32 blockSize = DataChunker::ChunkSize, const char* file = nullptr, U32 line = 0)
        : DataChunker(blockSize, file, line) {}
    T* alloc() { return static_cast<T*>(DataChunker::alloc(S32(sizeof(T)))); }
    void clear() { freeBlocks(); }
};

template <class T> class FreeListChunker {
public:
    explicit FreeListChunker(const char* file = nullptr, U32 line = 0) : mChunker(DataChunker::ChunkSize, file, line) {}

    // Counts the element only once it is had: a block refused inside a load scope leaves the count right.
    T* alloc() {
        T* elem;
        if (mFreeList) {
            FreeNode* n = mFreeList;
            mFreeList = n->next;
            elem = reinterpret_cast<T*>(n);
        } else {
            elem = static_cast<T*>(mChunker.alloc(S32(mElementSize)));
        }
        ++mNumAllocated;
        return elem;
    }

    // Returning the last outstanding element gives every block back.
    void free(T* elem) {
        --mNumAllocated;
        FreeNode* n = reinterpret_cast<FreeNode*>(elem);
        n->next = mFreeList;
        mFreeList = n;
        if (mNumAllocated == 0)
            freeBlocks();
    }

    void freeBlocks() {
        mChunker.freeBlocks();
        mFreeList = nullptr;
    }

private:
    struct FreeNode {
        FreeNode* next;
    };
    // Whole pointer words, so a free element can hold the link on a 64-bit host.
    static constexpr U32 mElementSize = U32((sizeof(T) + sizeof(FreeNode) - 1) & ~(sizeof(FreeNode) - 1));

    DataChunker mChunker;
    S32 mNumAllocated = 0;
    FreeNode* mFreeList = nullptr;
};
