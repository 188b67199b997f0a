// Vector: the engine's growable array. Elements are raw bytes: growing, inserting and erasing move
// memory and never run constructors or destructors, so store plain data (or manage object state
// yourself). Capacity grows in steps of 16 elements.
#pragma once

#include "platform/platform.h"

// Sets the capacity to newCount rounded up to 16 (freeing the array for 0) and the count to newCount.
bool VectorResize(U32* capacity, U32* count, void** array, U32 newCount, U32 elementSize, const char* file, U32 line);

template <class T> class Vector {
public:
    typedef T value_type;
    typedef T* iterator;
    typedef const T* const_iterator;

    Vector() = default;
    explicit Vector(U32 initialSize) { reserve(initialSize); }
    Vector(U32 initialSize, const char* file, U32 line) : mFile(file), mLine(line) { reserve(initialSize); }
    Vector(const char* file, U32 line) : mFile(file), mLine(line) {}
    Vector(const Vector& other) : mFile(other.mFile), mLine(other.mLine) { copyFrom(other); }
    Vector& operator=(const Vector& other) {
        if (this != &other)
            copyFrom(other);
        return *this;
    }
    ~Vector() {
        if (mArray)
            dFree(mArray);
    }

    void setFileAssociation(const char* file, U32 line) {
        mFile = file;
        mLine = line;
    }

    U32 size() const { return mCount; }
    U32 capacity() const { return mCapacity; }
    bool empty() const { return mCount == 0; }
    T* address() const { return mArray; }
    T& operator[](U32 i) { return mArray[i]; }
    const T& operator[](U32 i) const { return mArray[i]; }
    T& first() { return mArray[0]; }
    const T& first() const { return mArray[0]; }
    T& front() { return mArray[0]; }
    const T& front() const { return mArray[0]; }
    T& last() { return mArray[mCount - 1]; }
    const T& last() const { return mArray[mCount - 1]; }
    iterator begin() { return mArray; }
    iterator end() { return mArray + mCount; }
    const_iterator begin() const { return mArray; }
    const_iterator end() const { return mArray + mCount; }

    // Grows first: a growth refused inside a load scope leaves the vector as it was.
    void increment(U32 n = 1) {
        growTo(mCount + n);
        mCount += n;
    }
    void decrement(U32 n = 1) { mCount = n < mCount ? mCount - n : 0; }
    void setSize(U32 n) {
        if (n > mCapacity)
            resizeArray(n);
        else
            mCount = n;
    }
    void resize(U32 n) { resizeArray(n); }
    void reserve(U32 n) {
        if (n > mCapacity) {
            U32 count = mCount;
            resizeArray(n);
            mCount = count;
        }
    }
    void compact() { resizeArray(mCount); }
    void clear() { mCount = 0; }

    void push_back(const T& x) {
        T copy = x; // x may live inside the array that is about to move
        increment();
        dMemcpy(&mArray[mCount - 1], &copy, sizeof(T));
    }
    void push_front(const T& x) {
        T copy = x;
        increment();
        dMemmove(&mArray[1], &mArray[0], (mCount - 1) * sizeof(T));
        dMemcpy(&mArray[0], &copy, sizeof(T));
    }
    // Opens slot i; the caller fills it.
    void insert(U32 i) {
        increment();
        dMemmove(&mArray[i + 1], &mArray[i], (mCount - i - 1) * sizeof(T));
    }
    void erase(U32 i) {
        if (i < mCount)
            dMemmove(&mArray[i], &mArray[i + 1], (mCount - i - 1) * sizeof(T));
        decrement();
    }
    void erase_fast(U32 i) {
        if (i + 1 < mCount)
            dMemcpy(&mArray[i], &mArray[mCount - 1], sizeof(T));
        decrement();
    }
    void pop_front() {
        if (mCount > 1)
            dMemmove(&mArray[0], &mArray[1], (mCount - 1) * sizeof(T));
        decrement();
    }
    void pop_back() { decrement(); }
    void merge(const Vector& v) {
        if (v.mCount == 0)
            return;
        U32 at = mCount;
        U32 n = v.mCount;
        if (&v == this) {
            increment(n);
            dMemcpy(&mArray[at], &mArray[0], n * sizeof(T));
            return;
        }
        increment(n);
        dMemcpy(&mArray[at], v.mArray, n * sizeof(T));
    }

private:
    void growTo(U32 n) {
        if (n > mCapacity) {
            U32 count = mCount;
            resizeArray(n);
            mCount = count;
        }
    }
    void resizeArray(U32 n) {
        void* array = mArray;
        VectorResize(&mCapacity, &mCount, &array, n, sizeof(T), mFile, mLine);
        mArray = static_cast<T*>(array);
    }
    void copyFrom(const Vector& other) {
        resizeArray(other.mCount);
        if (other.mCount)
            dMemcpy(mArray, other.mArray, other.mCount * sizeof(T));
    }

    U32 mCount = 0;
    U32 mCapacity = 0;
    T* mArray = nullptr;
    const char* mFile = nullptr;
    U32 mLine = 0;
};

// A vector of pointers.
template <class T> class VectorPtr : public Vector<T> {
    static_assert(sizeof(T) == sizeof(void*), "VectorPtr holds pointers");

public:
    using Vector<T>::Vector;
};
