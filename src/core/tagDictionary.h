// The tag dictionary of the start-up: two tables of 29 buckets and two counts, built before the
// program starts and freed at exit. Nothing adds a tag to it, so it stays empty.
#pragma once

#include "platform/types.h"

class TagDictionary {
public:
    enum : U32 { BucketCount = 29 };

    // No bucket of either table holds an entry and both counts are 0.
    bool isEmpty() const {
        for (U32 i = 0; i < BucketCount; ++i)
            if (mNameBuckets[i] || mIdBuckets[i])
                return false;
        return mNameCount == 0 && mIdCount == 0;
    }

private:
    struct Entry;
    Entry* mNameBuckets[BucketCount] = {};
    Entry* mIdBuckets[BucketCount] = {};
    U32 mNameCount = 0;
    U32 mIdCount = 0;
};

// Defined beside the CRC, which every program links, so that it is built at every start.
extern TagDictionary tagDictionary;
