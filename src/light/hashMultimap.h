// The lighting kit's keyed node tree: an unbalanced binary search tree whose lookup inserts a
// zero-filled entry when the key is missing, its nodes also threaded into a list in key order. The
// map object is itself the root node.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/tVector.h"

// What a node stores and compares: the key itself, and a pointer as its whole address, so that two
// live objects whose addresses share their low 32 bits never share an entry.
template <class Key> struct hash_multimap_key { using type = Key; };
template <class T> struct hash_multimap_key<T*> { using type = uintptr_t; };

template <class Key, class Value> class hash_multimap {
public:
    using KeyWord = typename hash_multimap_key<Key>::type;

    KeyWord mKey;
    Value mValue{};
    Vector<Value> mExtraValues;
    hash_multimap* mGreater = nullptr;
    hash_multimap* mLess = nullptr;
    hash_multimap* mPrev = nullptr; // neighbour with the next larger key
    hash_multimap* mNext = nullptr; // neighbour with the next smaller key

    explicit hash_multimap(KeyWord key = KeyWord(0x7FFFFFFF)) : mKey(key) {}
    ~hash_multimap() { clear(); }
    hash_multimap(const hash_multimap&) = delete;
    hash_multimap& operator=(const hash_multimap&) = delete;

    static KeyWord keyOf(const Key& key) {
        if constexpr (std::is_pointer_v<Key>)
            return reinterpret_cast<uintptr_t>(key);
        else
            return key;
    }

    hash_multimap* find(const Key& key) {
        const KeyWord k = keyOf(key);
        hash_multimap* node = this;
        for (;;) {
            if (k == node->mKey)
                return node;
            if (k < node->mKey) {
                if (node->mLess) {
                    node = node->mLess;
                    continue;
                }
                hash_multimap* leaf = new hash_multimap(k);
                node->mLess = leaf;
                relink(node, node->mNext, leaf);
                return leaf;
            }
            if (node->mGreater) {
                node = node->mGreater;
                continue;
            }
            hash_multimap* leaf = new hash_multimap(k);
            node->mGreater = leaf;
            relink(node->mPrev, node, leaf);
            return leaf;
        }
    }

    // Threads node between prev (larger key) and next (smaller key).
    static void relink(hash_multimap* prev, hash_multimap* next, hash_multimap* node) {
        if (prev)
            prev->mNext = node;
        if (next)
            next->mPrev = node;
        node->mPrev = prev;
        node->mNext = next;
    }

    // Every node but the root lies on the root's thread, so the nodes are freed along it rather
    // than by recursion, which a tree degraded to a list would make too deep.
    void clear() {
        freeThread(mPrev, true);
        freeThread(mNext, false);
        mGreater = mLess = nullptr;
        mPrev = mNext = nullptr;
    }

private:
    static void freeThread(hash_multimap* node, bool larger) {
        while (node) {
            hash_multimap* following = larger ? node->mPrev : node->mNext;
            node->mGreater = node->mLess = nullptr;
            node->mPrev = node->mNext = nullptr;
            delete node;
            node = following;
        }
    }
};
