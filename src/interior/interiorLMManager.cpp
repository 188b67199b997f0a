/*
 * Keeps the light maps of interiors as textures, with one record per interior and, under it, one
 * record per instance. Slot 0 of an interior's instances is the base, whose light maps the other
 * instances fall back on until they hold their own. Handles are plain indices into these lists, so
 * removing a record moves the last one into the gap and rewrites the moved owner's handle field
 * through a stored pointer. An interior is added before its instances. Bitmaps and GL names are
 * dropped and restored separately, so a texture can outlive either one.
 */
#include "interior/interiorLMManager.h"

#include "gfx/gBitmap.h"
#include "gfx/gTexManager.h"
#include "gfx/zuvEd.h"
#include "gfx/zuvedGL.h"
#include "interior/interior.h"

#include <cstdio>
#include <memory>

InteriorLMManager gInteriorLMManager;

// While this hook is null, loadBaseLightmaps cannot bring back bitmaps that have left memory and
// returns false.
InteriorLMManager::ReadLightmapsFn InteriorLMManager::smReadLightmaps = nullptr;
InteriorLMManager::RelightFn InteriorLMManager::smRelightAfterResurrect = nullptr;
U32 InteriorLMManager::smTextureCallbackKey = InteriorLMManager::BadHandle;
// In these three fields -1 means that no buffer has been allocated yet.
S32 InteriorLMManager::smMTVertexBuffer = -1;
S32 InteriorLMManager::smFTVertexBuffer = -1;
S32 InteriorLMManager::smFMTVertexBuffer = -1;

namespace {

// Light maps keep their bitmaps in the texture object and are uploaded by the manager itself.
constexpr TextureHandleType LightmapTextureType = BitmapOnlyTexture;

// The GL emulation offers no vertex-buffer extension.
bool doesSupportVertexBuffer() {
    return false;
}

// The user data must be the manager pointer that init() registered, since the cast is unchecked.
void interiorLMTextureCallback(U32 eventCode, void* userData) {
    static_cast<InteriorLMManager*>(userData)->processTextureEvent(eventCode);
}

void releaseVertexBuffer(S32& buffer) {
    if (buffer == -1)
        return;
    if (doesSupportVertexBuffer())
        zuvedFreeVertexBufferEXT(GLuint(buffer));
    buffer = -1;
}

// Uploads a light map's bitmap from its first level, filtered linearly, wrapping unless clamped.
void uploadLightmap(TextureObject* object) {
    // The refresh has to come first, as the calls below need a GL name; if it is still zero
    // afterwards there is no texture to set parameters on.
    TextureManager::refresh(object, object->bitmap);
    if (object->glName == 0)
        return;
    zuvedBindTexture(GL_TEXTURE_2D, object->glName);
    // GL's default minifying filter expects mipmaps, so a texture holding only its first level
    // would be incomplete without this setting.
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const GLint wrap = object->clamp ? GL_CLAMP : GL_REPEAT;
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

// Gives null for an empty slot as well as for a handle without an object, so the loops over light
// map slots need just one test.
TextureObject* objectOf(const TextureHandle* handle) {
    return handle ? handle->getObject() : nullptr;
}

GBitmap* bitmapOf(const TextureHandle* handle) {
    TextureObject* object = objectOf(handle);
    return object ? object->bitmap : nullptr;
}

} // namespace

// Removing from the back means no record has to move. Each removal still writes to the interior's
// handle field, so interiors left registered here must still exist.
InteriorLMManager::~InteriorLMManager() {
    while (!mInteriors.empty())
        removeInterior(U32(mInteriors.size() - 1));
}

// The callback receives the address of the global manager, whichever object init() is called on.
void InteriorLMManager::init() {
    smTextureCallbackKey = TextureManager::registerEventCallback(interiorLMTextureCallback, &gInteriorLMManager);
}

void InteriorLMManager::destroy() {
    // Resetting the key makes a second destroy() harmless, and the same goes for the buffers,
    // which return to -1.
    if (smTextureCallbackKey != BadHandle) {
        TextureManager::unregisterEventCallback(smTextureCallbackKey);
        smTextureCallbackKey = BadHandle;
    }
    releaseVertexBuffer(smMTVertexBuffer);
    releaseVertexBuffer(smFTVertexBuffer);
    releaseVertexBuffer(smFMTVertexBuffer);
}

// Returns a new handle that the caller owns and must store in a slot. The caller's bitmap pointer
// is nulled once the texture has taken the bitmap, so it cannot be freed twice.
TextureHandle* InteriorLMManager::registerLightmap(const InteriorLMInfo& info, U32 instanceHandle, U32 index,
                                                   GBitmap*& bitmap) {
    // An instance that moved to a lower slot keeps the textures named after its old slot, so the
    // plain name can already be taken; taking it over would hand one instance's light map to two.
    char name[64];
    // The name is built from the interior's permanent id, not its handle, which can change. With
    // id 7, instance 2 and map 0 it is "7_2_lm_0.png"; if that is taken, the loop tries
    // "7_2_lm_0_1.png", then "7_2_lm_0_2.png", until one is free.
    std::snprintf(name, sizeof(name), "%u_%u_lm_%u.png", info.id, instanceHandle, index);
    for (U32 n = 1; TextureDictionary::find(StringTable->insert(name), LightmapTextureType, false); n++)
        std::snprintf(name, sizeof(name), "%u_%u_lm_%u_%u.png", info.id, instanceHandle, index, n);
    // The handle is made before the texture takes the bitmap, so a refusal leaves the bitmap where
    // it was; from the texture's registration on the bitmap is the texture's.
    auto handle = std::make_unique<TextureHandle>();
    TextureObject* object = TextureManager::registerTexture(name, bitmap, LightmapTextureType, false);
    bitmap = nullptr;
    *handle = TextureHandle(object);
    return handle.release();
}

// Takes the slot by reference and nulls it, so releasing the same slot again does nothing.
void InteriorLMManager::releaseHandle(TextureHandle*& handle) {
    if (!handle)
        return;
    handle->unlock();
    delete handle;
    handle = nullptr;
}

// Registered whole or not at all: the interior's handle names a record only once the record and its
// base instance are in place, so a load refused in between leaves the interior unregistered. Each
// light map leaves the interior as its texture takes it.
void InteriorLMManager::addInterior(U32& interiorHandle, U32 numLightmaps, Interior* interior) {
    auto owned = std::make_unique<InteriorLMInfo>();
    owned->interior = interior;
    // The address of the caller's field is kept, so that field must stay where it is for as long
    // as the interior is registered.
    owned->handleSlot = &interiorHandle;
    owned->numLightmaps = numLightmaps;
    // The unique_ptr lets go only after push_back has succeeded; if the list cannot grow, the
    // record is still freed.
    mInteriors.push_back(owned.get());
    InteriorLMInfo* info = owned.release();
    interiorHandle = U32(mInteriors.size() - 1);
    try {
        // The first instance added lands in slot 0 and so becomes the base. It has no
        // InteriorInstance, and its handle field lives in the interior's own record.
        addInstance(interiorHandle, info->baseInstanceHandle, nullptr);
    } catch (...) {
        mInteriors.pop_back();
        delete info;
        interiorHandle = BadHandle;
        throw;
    }
    // The id must be set before registerLightmap puts it into texture names. Ids are not handed
    // back on removal, unlike handles, which are reused.
    info->id = mNextId++;
    InstanceLMInfo& base = *info->instances[0];
    for (U32 i = 0; i < U32(interior->mLightMaps.size()) && i < numLightmaps; i++)
        if (interior->mLightMaps[i])
            base.lightmapHandles[i] = registerLightmap(*info, 0, i, interior->mLightMaps[i]);
    interior->mLightMaps.setSize(0);
}

void InteriorLMManager::addInstance(U32 interiorHandle, U32& instanceHandle, InteriorInstance* instance) {
    InteriorLMInfo& info = *mInteriors[interiorHandle];
    auto record = std::make_unique<InstanceLMInfo>();
    record->instance = instance;
    // removeInstanceRecord writes through this pointer when the record moves to another slot, so
    // the caller's field must neither move nor die while the instance is registered.
    record->handleSlot = &instanceHandle;
    record->lightmapHandles.setSize(info.numLightmaps);
    // A null slot means "no light map of its own": getHandle then falls back on the base, and
    // releaseHandle skips it.
    for (TextureHandle*& h : record->lightmapHandles)
        h = nullptr;
    info.instances.push_back(record.get());
    instanceHandle = U32(info.instances.size() - 1);
    record.release();
}

// Removes by moving the last record into the gap, so order is not kept. With four instances,
// removing 1 puts record 3 in slot 1 and sets its owner's field to 1. Slot 0 has to remain the
// base, because every fallback reads it.
void InteriorLMManager::removeInstanceRecord(InteriorLMInfo& info, U32 instanceHandle) {
    InstanceLMInfo* record = info.instances[instanceHandle];
    for (TextureHandle*& h : record->lightmapHandles)
        releaseHandle(h);
    if (info.instances.size() == 1)
        *record->handleSlot = BadHandle;
    delete record;
    const U32 last = U32(info.instances.size() - 1);
    if (instanceHandle != last) {
        info.instances[instanceHandle] = info.instances[last];
        *info.instances[instanceHandle]->handleSlot = instanceHandle;
    }
    info.instances.pop_back();
}

void InteriorLMManager::removeInstance(U32 interiorHandle, U32 instanceHandle) {
    removeInstanceRecord(*mInteriors[interiorHandle], instanceHandle);
}

// The handle is taken by value, which matters because the interior's own field is overwritten with
// BadHandle before the index is used again to fill the gap.
void InteriorLMManager::removeInterior(U32 interiorHandle) {
    InteriorLMInfo* info = mInteriors[interiorHandle];
    // The base, and any instance still registered (whose owner should have gone first), lose their
    // textures; no instance's handle field is written, as its owner may be gone.
    for (InstanceLMInfo* record : info->instances) {
        for (TextureHandle*& h : record->lightmapHandles)
            releaseHandle(h);
        delete record;
    }
    info->instances.clear();
    info->baseInstanceHandle = BadHandle;
    *info->handleSlot = BadHandle;
    delete info;
    const U32 last = U32(mInteriors.size() - 1);
    // With interiors 0 to 4, removing 1 moves number 4 into slot 1 and writes 1 to its field;
    // removing 4 itself only shortens the list.
    if (interiorHandle != last) {
        mInteriors[interiorHandle] = mInteriors[last];
        *mInteriors[interiorHandle]->handleSlot = interiorHandle;
    }
    mInteriors.pop_back();
}

// Points each of the instance's slots at the base's texture object, replacing any light maps of
// its own. No bitmap is copied, so a change to a shared object shows in both.
void InteriorLMManager::useBaseTextures(U32 interiorHandle, U32 instanceHandle) {
    loadBaseLightmaps(interiorHandle, instanceHandle);
    InteriorLMInfo& info = *mInteriors[interiorHandle];
    InstanceLMInfo& base = *info.instances[0];
    InstanceLMInfo& inst = *info.instances[instanceHandle];
    for (U32 j = 0; j < U32(base.lightmapHandles.size()); j++) {
        // The new handle is made before the old one is released. For instance 0 both are the same
        // slot, and releasing first would leave nothing to copy.
        TextureHandle* copy = new TextureHandle(objectOf(base.lightmapHandles[j]));
        releaseHandle(inst.lightmapHandles[j]);
        inst.lightmapHandles[j] = copy;
    }
}

// Makes sure the base bitmaps are in memory, reading them through the hook if needed. Returns
// false for the base itself, an unregistered handle, an interior without light maps or a failed
// read.
bool InteriorLMManager::loadBaseLightmaps(U32 interiorHandle, U32 instanceHandle) {
    if (instanceHandle == 0)
        return false;
    // Scene lighting asks for instances whose interiors may never have registered.
    if (interiorHandle >= U32(mInteriors.size()) || instanceHandle >= U32(mInteriors[interiorHandle]->instances.size()))
        return false;
    InteriorLMInfo& info = *mInteriors[interiorHandle];
    if (info.numLightmaps == 0)
        return false;
    // The first light map stands for the whole set: if its bitmap is present, nothing is read.
    if (bitmapOf(info.instances[0]->lightmapHandles[0]))
        return true;
    InteriorInstance* instance = info.instances[instanceHandle]->instance;
    std::vector<Interior*> levels;
    std::vector<std::vector<GBitmap*>> bitmaps;
    if (!smReadLightmaps || !instance || !smReadLightmaps(instance, levels, bitmaps))
        return false;

    // One read covers all the levels the hook returns, so the bases of other registered interiors
    // are filled too, not just the one asked for.
    for (U32 d = 0; d < U32(bitmaps.size()); d++) {
        std::vector<GBitmap*>& maps = bitmaps[d];
        // A missing level becomes BadHandle, which must stay beyond any real index for the range
        // test to reject it.
        const U32 levelHandle = d < U32(levels.size()) && levels[d] ? levels[d]->mLMHandle : BadHandle;
        if (levelHandle < U32(mInteriors.size())) {
            InteriorLMInfo& level = *mInteriors[levelHandle];
            Vector<TextureHandle*>& base = level.instances[0]->lightmapHandles;
            for (U32 j = 0; j < level.numLightmaps && j < U32(maps.size()); j++) {
                if (!maps[j])
                    continue;
                // An existing object gets its bitmap back in place, so instances sharing it
                // through useBaseTextures see the restored bitmap without new handles.
                if (TextureObject* object = objectOf(base[j])) {
                    if (object->bitmap != maps[j] && object->ownsBitmap)
                        delete object->bitmap;
                    object->bitmap = maps[j];
                    object->ownsBitmap = true;
                } else {
                    releaseHandle(base[j]);
                    base[j] = registerLightmap(level, 0, j, maps[j]);
                }
                // Nulling the entry marks it as taken; otherwise the clean-up loop below would
                // free a bitmap the texture now owns.
                maps[j] = nullptr;
            }
        }
        // Whatever was read but has no place (a level not registered, extra maps) is freed.
        for (GBitmap* left : maps)
            delete left;
    }
    return true;
}

// Gives an instance its own copy of a base light map, so that it can be changed without touching
// the base. A slot that already has a bitmap is left alone.
void InteriorLMManager::duplicateBaseLightmap(U32 interiorHandle, U32 instanceHandle, U32 lightmapIndex) {
    InteriorLMInfo& info = *mInteriors[interiorHandle];
    TextureHandle*& slot = info.instances[instanceHandle]->lightmapHandles[lightmapIndex];
    if (bitmapOf(slot))
        return;
    GBitmap* base = bitmapOf(info.instances[0]->lightmapHandles[lightmapIndex]);
    if (!base)
        return; // the base light map is not in memory: nothing to copy
    // Until it is released, the unique_ptr frees the copy if the name lookup or handle allocation
    // throws.
    auto owned = std::make_unique<GBitmap>(*base);
    GBitmap* bitmap = owned.get();
    TextureHandle* copy = registerLightmap(info, instanceHandle, lightmapIndex, bitmap);
    owned.release(); // the texture's now
    releaseHandle(slot);
    slot = copy;
}

void InteriorLMManager::deleteLightmap(U32 interiorHandle, U32 instanceHandle, U32 lightmapIndex) {
    releaseHandle(mInteriors[interiorHandle]->instances[instanceHandle]->lightmapHandles[lightmapIndex]);
}

void InteriorLMManager::clearLightmaps(U32 interiorHandle, U32 instanceHandle) {
    for (TextureHandle*& h : mInteriors[interiorHandle]->instances[instanceHandle]->lightmapHandles)
        releaseHandle(h);
}

// The fallback depends on the handle alone, not on its bitmap: an instance's own handle is
// returned even after its bitmap was dropped. The result is null if the base slot is empty too.
TextureHandle* InteriorLMManager::getHandle(U32 interiorHandle, U32 instanceHandle, U32 lightmapIndex) {
    InteriorLMInfo& info = *mInteriors[interiorHandle];
    TextureHandle* own = info.instances[instanceHandle]->lightmapHandles[lightmapIndex];
    return own ? own : info.instances[0]->lightmapHandles[lightmapIndex];
}

GBitmap* InteriorLMManager::getBitmap(U32 interiorHandle, U32 instanceHandle, U32 lightmapIndex) {
    return bitmapOf(getHandle(interiorHandle, instanceHandle, lightmapIndex));
}

// Gives the instance's raw slots without falling back on the base, so entries can be null. The
// reference dies with the instance record.
Vector<TextureHandle*>& InteriorLMManager::getHandles(U32 interiorHandle, U32 instanceHandle) {
    return mInteriors[interiorHandle]->instances[instanceHandle]->lightmapHandles;
}

U32 InteriorLMManager::getNumLightmaps(U32 interiorHandle) const {
    return mInteriors[interiorHandle]->numLightmaps;
}

void InteriorLMManager::downloadGLTextures() {
    for (U32 i = U32(mInteriors.size()); i-- > 0;)
        downloadGLTextures(i);
}

void InteriorLMManager::downloadGLTextures(U32 interiorHandle) {
    InteriorLMInfo& info = *mInteriors[interiorHandle];
    // Light maps some instance draws from the base: only those base maps are uploaded.
    std::vector<bool> needBase(info.numLightmaps, false);
    // Counting down visits the base last, when needBase is complete. With three maps and one
    // instance holding only map 0, needBase ends as false, true, true, so base maps 1 and 2 are
    // uploaded and 0 is skipped. An interior with no instance besides the base uploads nothing.
    for (U32 i = U32(info.instances.size()); i-- > 0;) {
        Vector<TextureHandle*>& handles = info.instances[i]->lightmapHandles;
        for (U32 j = U32(handles.size()); j-- > 0;) {
            if (i == 0 && !needBase[j])
                continue;
            TextureObject* object = objectOf(handles[j]);
            if (!object || !object->bitmap) {
                needBase[j] = true;
                continue;
            }
            // A texture that already has a GL name is not sent again, which also covers objects
            // shared by several handles.
            if (object->glName == 0)
                uploadLightmap(object);
        }
    }
}

// Frees the GL side only. Bitmaps and handles stay, so downloadGLTextures can upload again
// whatever still has a bitmap.
void InteriorLMManager::purgeGLTextures() {
    std::vector<GLuint> names;
    // This only saves regrowth; it is not a limit.
    names.reserve(4096);
    for (U32 i = U32(mInteriors.size()); i-- > 0;) {
        InteriorLMInfo& info = *mInteriors[i];
        for (U32 k = U32(info.instances.size()); k-- > 0;) {
            Vector<TextureHandle*>& handles = info.instances[k]->lightmapHandles;
            for (U32 j = U32(handles.size()); j-- > 0;) {
                TextureObject* object = objectOf(handles[j]);
                if (object && object->glName) {
                    names.push_back(object->glName);
                    // Zeroing the name at once keeps an object shared by several handles from
                    // being listed twice, and marks it as needing an upload.
                    object->glName = 0;
                }
            }
        }
    }
    if (!names.empty())
        zuvedDeleteTextures(GLsizei(names.size()), names.data());
}

// Frees bitmaps but leaves texture objects and GL names, so uploaded light maps can still be
// drawn.
void InteriorLMManager::destroyBitmaps() {
    for (U32 i = U32(mInteriors.size()); i-- > 0;) {
        InteriorLMInfo& info = *mInteriors[i];
        const Vector<bool>& keep = info.interior->mLightMapKeep;
        for (U32 k = U32(info.instances.size()); k-- > 0;) {
            Vector<TextureHandle*>& handles = info.instances[k]->lightmapHandles;
            for (U32 j = U32(handles.size()); j-- > 0;) {
                TextureObject* object = objectOf(handles[j]);
                if (!object || !object->bitmap)
                    continue;
                // The keep flags go by light map index and apply to every instance alike; an index
                // past their end is not kept. With flags false, true and three maps, only map 1
                // stays.
                if (j < U32(keep.size()) && keep[j])
                    continue;
                if (object->ownsBitmap)
                    delete object->bitmap;
                // Nulled even when not owned, so a shared object is skipped on its next visit
                // rather than freed again.
                object->bitmap = nullptr;
            }
        }
    }
}

// Empties every light map slot but leaves interiors and instances registered, so their handles
// remain valid.
void InteriorLMManager::destroyTextures() {
    for (U32 i = U32(mInteriors.size()); i-- > 0;) {
        InteriorLMInfo& info = *mInteriors[i];
        for (U32 k = U32(info.instances.size()); k-- > 0;) {
            Vector<TextureHandle*>& handles = info.instances[k]->lightmapHandles;
            for (U32 j = U32(handles.size()); j-- > 0;)
                releaseHandle(handles[j]);
        }
    }
}

U32 InteriorLMManager::getLightMapMemoryUsage() const {
    U32 total = 0;
    for (const InteriorLMInfo* info : mInteriors)
        for (const InstanceLMInfo* inst : info->instances)
            for (const TextureHandle* h : inst->lightmapHandles)
                if (const TextureObject* object = objectOf(h))
                    total += object->bitmapWidth * object->bitmapHeight * 3;
    return total;
}

// Buffers are allocated on first request and shared by later callers of the same format until
// released. An unknown format gives -1.
S32 InteriorLMManager::getVertexBuffer(S32 format) {
    S32* buffer = format == 0x8702   ? &smMTVertexBuffer
                  : format == 0x8704 ? &smFTVertexBuffer
                  : format == 0x8705 ? &smFMTVertexBuffer
                                     : nullptr;
    if (!buffer)
        return -1;
    if (*buffer == -1)
        *buffer = S32(zuvedAllocateVertexBufferEXT(512, format, 0));
    return *buffer;
}

void InteriorLMManager::processTextureEvent(U32 eventCode) {
    // GL names and buffers are given up here while bitmaps stay in memory. On resurrection nothing
    // is uploaded directly; the relight hook is called, if one is set and any interior is
    // registered.
    if (eventCode == TextureManager::ZombifyEvent) {
        purgeGLTextures();
        releaseVertexBuffer(smMTVertexBuffer);
        releaseVertexBuffer(smFTVertexBuffer);
        releaseVertexBuffer(smFMTVertexBuffer);
    } else if (eventCode == TextureManager::ResurrectEvent) {
        if (!mInteriors.empty() && smRelightAfterResurrect)
            smRelightAfterResurrect();
    }
}
