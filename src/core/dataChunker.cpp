#include "core/dataChunker.h"

#include "platform/loadScope.h"

namespace {
const char* const kDataChunker = "dataChunker";
}

DataChunker::DataChunker(const char* file, U32 line) : DataChunker(ChunkSize, file, line) {}

DataChunker::DataChunker(S32 blockSize, const char* file, U32 line)
    : mFile(file ? file : kDataChunker), mLine(file ? line : __LINE__), mBlockSize(blockSize > 0 ? blockSize : 1) {
    mCurBlock = newBlock(mBlockSize);
}

DataChunker::~DataChunker() {
    freeBlocks();
}

// Inside a load scope either request may be refused: the data is taken first, and given back
// when its record cannot be had.
DataChunker::Block* DataChunker::newBlock(S32 dataSize) {
    U8* data = static_cast<U8*>(dMalloc_r(dsize_t(dataSize), mFile, mLine));
    Block* b = nullptr;
    try {
        b = static_cast<Block*>(dMalloc_r(sizeof(Block), mFile, mLine));
    } catch (const Memory::OutOfMemory&) {
        dFree(data);
        throw;
    }
    b->prev = nullptr;
    b->data = data;
    b->used = 0;
    return b;
}

void* DataChunker::alloc(S32 size) {
    if (size < 0)
        size = 0;
    S32 rounded = (size + 3) & ~3;
    if (size > mBlockSize) {
        // A dedicated block, linked behind the current one so that the current one stays in use.
        Block* b = newBlock(size);
        b->used = rounded;
        if (mCurBlock) {
            b->prev = mCurBlock->prev;
            mCurBlock->prev = b;
        } else {
            mCurBlock = b;
        }
        return b->data;
    }
    if (!mCurBlock || size + mCurBlock->used > mBlockSize) {
        Block* b = newBlock(mBlockSize);
        b->prev = mCurBlock;
        mCurBlock = b;
    }
    void* p = mCurBlock->data + mCurBlock->used;
    mCurBlock->used += rounded;
    return p;
}

void DataChunker::freeBlocks() {
    while (mCurBlock) {
        Block* prev = mCurBlock->prev;
        dFree(mCurBlock->data);
        dFree(mCurBlock);
        mCurBlock = prev;
    }
}
