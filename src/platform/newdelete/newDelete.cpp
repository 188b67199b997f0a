// The global new and delete of the game: small objects from the unit heaps, the rest from the
// tagged console heaps (see platformMemory.h).
#include "platform/loadScope.h"
#include "platform/platformMemory.h"

#include <cstdlib>
#include <new>

#if BRASK_SYSTEM_MALLOC
// The program's own code, from its first mapped byte to the end of its text (set by the linker).
extern "C" char __executable_start, etext;

// In the builds that share the host's C++ library (the sanitizer builds), the host's own libraries
// (the GL driver's compiler) reach the program's operator new: their blocks are the host's, as what
// they take of malloc is, counted among the live bytes and watched by no tripwire. Null on failure.
void* dHostLibraryMalloc(dsize_t size);
#endif

namespace {

const char* const kPlatformMemory = "platformMemory";

void* allocate(std::size_t size, U32 line) {
    if (size > 0xFFFFFFFFu - 64u)
        throw std::bad_alloc();
    return dMalloc_r(dsize_t(size), kPlatformMemory, line);
}

// The nothrow forms are fallible: null when the heaps cannot hold the request.
void* allocateNoThrow(std::size_t size, U32 line) noexcept {
    if (size > 0xFFFFFFFFu - 64u)
        return nullptr;
    return dTryMalloc_r(dsize_t(size ? size : 1), kPlatformMemory, line);
}

void* taggedNew(std::size_t size, const char* file, U32 line) {
    if (size > 0xFFFFFFFFu - 64u)
        throw std::bad_alloc();
    return dMalloc_r(dsize_t(size), file, line);
}

#if BRASK_SYSTEM_MALLOC
// Whether a call came from outside the program's own code: from one of the host's libraries.
bool fromTheHost(const void* caller) {
    return caller < static_cast<const void*>(&__executable_start) || caller >= static_cast<const void*>(&etext);
}

void* hostLibraryNew(std::size_t size) {
    if (size <= 0xFFFFFFFFu - 64u)
        if (void* p = dHostLibraryMalloc(dsize_t(size)))
            return p;
    throw std::bad_alloc();
}
#endif

struct InstallTaggedNew {
    InstallTaggedNew() { Memory::gTaggedNew = taggedNew; }
} gInstallTaggedNew;

} // namespace

void* operator new(std::size_t size) {
#if BRASK_SYSTEM_MALLOC
    if (fromTheHost(__builtin_return_address(0)))
        return hostLibraryNew(size);
#endif
    return allocate(size, 1);
}
void* operator new[](std::size_t size) {
#if BRASK_SYSTEM_MALLOC
    if (fromTheHost(__builtin_return_address(0)))
        return hostLibraryNew(size);
#endif
    return allocate(size, 2);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocateNoThrow(size, 3);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocateNoThrow(size, 4);
}

void operator delete(void* p) noexcept {
    dFree(p);
}
void operator delete[](void* p) noexcept {
    dFree(p);
}
void operator delete(void* p, std::size_t) noexcept {
    dFree(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    dFree(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    dFree(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    dFree(p);
}

// Over-aligned types come from the console heaps too.
void* operator new(std::size_t size, std::align_val_t align) {
    if (size > 0xFFFFFFFFu - 64u - std::size_t(align))
        throw std::bad_alloc();
    return dAlignedMalloc_r(dsize_t(size), dsize_t(align), kPlatformMemory, 5);
}
void* operator new[](std::size_t size, std::align_val_t align) {
    if (size > 0xFFFFFFFFu - 64u - std::size_t(align))
        throw std::bad_alloc();
    return dAlignedMalloc_r(dsize_t(size), dsize_t(align), kPlatformMemory, 6);
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    if (size > 0xFFFFFFFFu - 64u - std::size_t(align))
        return nullptr;
    return dTryAlignedMalloc_r(dsize_t(size), dsize_t(align), kPlatformMemory, 7);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    if (size > 0xFFFFFFFFu - 64u - std::size_t(align))
        return nullptr;
    return dTryAlignedMalloc_r(dsize_t(size), dsize_t(align), kPlatformMemory, 8);
}
void operator delete(void* p, std::align_val_t align) noexcept {
    dAlignedFree(p, dsize_t(align));
}
void operator delete[](void* p, std::align_val_t align) noexcept {
    dAlignedFree(p, dsize_t(align));
}
void operator delete(void* p, std::size_t, std::align_val_t align) noexcept {
    dAlignedFree(p, dsize_t(align));
}
void operator delete[](void* p, std::size_t, std::align_val_t align) noexcept {
    dAlignedFree(p, dsize_t(align));
}
void operator delete(void* p, std::align_val_t align, const std::nothrow_t&) noexcept {
    dAlignedFree(p, dsize_t(align));
}
void operator delete[](void* p, std::align_val_t align, const std::nothrow_t&) noexcept {
    dAlignedFree(p, dsize_t(align));
}
