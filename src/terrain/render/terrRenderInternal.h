#pragma once
// What the terrain renderer's stages share beyond terrain/terrRender.h; for src/terrain/render only.
#include "platform/frameAllocator.h"
#include "platform/types.h"

#include <cstdint>

namespace TerrainRenderInternal {

// Frame memory comes 4-byte aligned; records holding pointers want 8.
template <class T> T* frameNew(U32 count = 1) {
    constexpr uintptr_t align = alignof(T) > 4 ? alignof(T) : 4;
    void* p = FrameAllocator::alloc(U32(sizeof(T) * count + (align - 4)));
    return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(p) + align - 1) & ~(align - 1));
}

} // namespace TerrainRenderInternal
