// The registry of every interior's light-map textures. Each registered interior keeps a dense list
// of instances; instance 0 (the base) holds the light maps read from the interior file, every other
// instance either draws with the base maps (null slots) or with copies of its own that scene
// lighting writes into. Handles are indexes into dense lists: removing an entry moves the last one
// into its place and writes the new index through the moved entry's handle slot, so every owner
// always holds its current index. Handles passed in are trusted (the callers own them).
#pragma once

#include "core/tVector.h"
#include "platform/types.h"

#include <vector>

class GBitmap;
class Interior;
class InteriorInstance;
class TextureHandle;

class InteriorLMManager {
public:
    static constexpr U32 BadHandle = 0xFFFFFFFF;

    // What the manager asks of an instance when the base light maps must be read again: the
    // interiors of the instance's resource, one per detail level, and their light maps as freshly
    // read from the interior file (the caller takes the bitmaps). False when the instance has no
    // loaded resource or the file cannot be read again (the instance reports why).
    typedef bool (*ReadLightmapsFn)(InteriorInstance* instance, std::vector<Interior*>& detailLevels,
                                    std::vector<std::vector<GBitmap*>>& lightMaps);
    static ReadLightmapsFn smReadLightmaps;
    // Reloads the light maps from the mission lighting cache after the textures were restored; set
    // by scene lighting, which sits above the interiors.
    typedef void (*RelightFn)();
    static RelightFn smRelightAfterResurrect;

    static U32 smTextureCallbackKey;
    static S32 smMTVertexBuffer;
    static S32 smFTVertexBuffer;
    static S32 smFMTVertexBuffer;

    InteriorLMManager() = default;
    ~InteriorLMManager();
    InteriorLMManager(const InteriorLMManager&) = delete;
    InteriorLMManager& operator=(const InteriorLMManager&) = delete;

    static void init();
    static void destroy();

    void addInterior(U32& interiorHandle, U32 numLightmaps, Interior* interior);
    void removeInterior(U32 interiorHandle);
    void addInstance(U32 interiorHandle, U32& instanceHandle, InteriorInstance* instance);
    void removeInstance(U32 interiorHandle, U32 instanceHandle);

    void useBaseTextures(U32 interiorHandle, U32 instanceHandle);
    bool loadBaseLightmaps(U32 interiorHandle, U32 instanceHandle);
    void duplicateBaseLightmap(U32 interiorHandle, U32 instanceHandle, U32 lightmapIndex);
    void deleteLightmap(U32 interiorHandle, U32 instanceHandle, U32 lightmapIndex);
    void clearLightmaps(U32 interiorHandle, U32 instanceHandle);

    // The instance's own handle, or the base instance's when the instance's slot is empty.
    TextureHandle* getHandle(U32 interiorHandle, U32 instanceHandle, U32 lightmapIndex);
    GBitmap* getBitmap(U32 interiorHandle, U32 instanceHandle, U32 lightmapIndex);
    Vector<TextureHandle*>& getHandles(U32 interiorHandle, U32 instanceHandle);
    U32 getNumLightmaps(U32 interiorHandle) const;

    void downloadGLTextures();
    void downloadGLTextures(U32 interiorHandle);
    void purgeGLTextures();
    void destroyBitmaps();
    void destroyTextures();
    U32 getLightMapMemoryUsage() const;

    static S32 getVertexBuffer(S32 format);
    void processTextureEvent(U32 eventCode);

    U32 getNumInteriors() const { return U32(mInteriors.size()); }
    U32 getNumInstances(U32 interiorHandle) const { return U32(mInteriors[interiorHandle]->instances.size()); }

private:
    struct InstanceLMInfo {
        InteriorInstance* instance = nullptr;
        U32* handleSlot = nullptr;
        Vector<TextureHandle*> lightmapHandles;
    };
    struct InteriorLMInfo {
        Interior* interior = nullptr;
        U32* handleSlot = nullptr;
        U32 numLightmaps = 0;
        U32 baseInstanceHandle = BadHandle;
        // Stands in for the interior's address in texture names: unique for the manager's life.
        U32 id = 0;
        Vector<InstanceLMInfo*> instances;
    };

    // A locked handle on a texture registered from the bitmap under this instance's light-map name.
    TextureHandle* registerLightmap(const InteriorLMInfo& info, U32 instanceHandle, U32 index, GBitmap*& bitmap);
    static void releaseHandle(TextureHandle*& handle);
    void removeInstanceRecord(InteriorLMInfo& info, U32 instanceHandle);

    Vector<InteriorLMInfo*> mInteriors;
    U32 mNextId = 0;
};

extern InteriorLMManager gInteriorLMManager;
