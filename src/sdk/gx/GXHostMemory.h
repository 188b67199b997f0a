// Host memory for the graphics processor's own buffers. The processor is the host's stand-in for
// the graphics chip: what the chip holds in its own memory (decoded textures, the frame buffer,
// vertices in flight, the command ring) is not the console's, so it never takes from the console
// heaps the game's global new draws on, and the heaps hold only what the game allocates.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

template <class T> struct GXHostAllocator {
    using value_type = T;

    GXHostAllocator() noexcept = default;
    template <class U> GXHostAllocator(const GXHostAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        void* p = std::malloc(bytes ? bytes : 1);
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }

    template <class U> bool operator==(const GXHostAllocator<U>&) const noexcept { return true; }
};

template <class T> using GXHostVector = std::vector<T, GXHostAllocator<T>>;
