// The texture manager: textures shared by name, handle type and clamping, loaded from image
// files with a suffix search that climbs out of directories, reference counted through handles,
// dropped and rebuilt as a whole (zombify and resurrect), and large images cut into 256 x 256
// chunks. What reaches the GL emulation goes through GLHooks, installed by the GL side; without
// them textures keep their bitmaps' data and have no GL names.
#pragma once

#include "core/stringTable.h"
#include "gfx/gBitmap.h"

#include <vector>

enum TextureHandleType {
    PlainTexture = 0,
    KeepBitmapTexture = 1,
    BitmapOnlyTexture = 2,
    MippedTexture = 3,
    HeldTexture = 4,
    CallerBitmapTexture = 5,
    SkyMipTexture = 6,
    InteriorMipTexture = 7,
    HalvedMipTexture = 8,
    InvertedHalvedMipTexture = 9,
    FullMipTexture = 10,
    BorderClearedMipTexture = 11,
};

struct TextureObject {
    TextureObject* next = nullptr;
    TextureObject* prev = nullptr;
    TextureObject* hashNext = nullptr;
    U32 glName = 0;
    U32 glNameSmall = 0;
    U32 formatOverride = 0;
    StringTableEntry name = nullptr;
    GBitmap* bitmap = nullptr;
    bool ownsBitmap = true; // false for a caller's constant bitmap
    U32 textureWidth = 0, textureHeight = 0;
    U32 bitmapWidth = 0, bitmapHeight = 0;
    U32 uploadWidth = 0, uploadHeight = 0;
    TextureHandleType type = PlainTexture;
    bool nearest = false;
    bool clamp = false;
    bool held = false;
    // Loaded from a file by its name, so a flush may read it again; a bitmap handed in (a font's
    // sheet) is all there is of it.
    bool fileBacked = false;
    // Set by the GL side when the last upload could not get its storage.
    bool uploadRefused = false;
    S32 refCount = 0;
};

class TextureDictionary {
public:
    enum { HashTableSize = 1023 };
    static TextureObject* smTOList;
    static TextureObject** smTable;

    static void create();
    static void destroy();
    static void insert(TextureObject* object);
    static void remove(TextureObject* object);
    static TextureObject* find(StringTableEntry name, TextureHandleType type, bool clamp);
    // Frees held objects nobody refers to and lets the others go at their last unlock.
    static U32 clearHolds();
};

class TextureHandle {
public:
    TextureHandle() = default;
    TextureHandle(TextureObject* object);
    TextureHandle(const TextureHandle& other);
    TextureHandle(const char* name, TextureHandleType type = PlainTexture, bool clamp = false, U32 formatOverride = 0);
    TextureHandle(const char* name, const GBitmap* bitmap, bool clamp = false);
    ~TextureHandle() { unlock(); }
    TextureHandle& operator=(const TextureHandle& other);

    void lock();
    void unlock();
    TextureObject* getObject() const { return mObject; }
    explicit operator bool() const { return mObject != nullptr; }
    bool operator==(const TextureHandle& o) const { return mObject == o.mObject; }
    const char* getName() const { return mObject ? mObject->name : nullptr; }
    U32 getWidth() const { return mObject ? mObject->bitmapWidth : 0; }
    U32 getHeight() const { return mObject ? mObject->bitmapHeight : 0; }
    GBitmap* getBitmap() const { return mObject ? mObject->bitmap : nullptr; }
    // The reduced copy's name while small textures are requested and the texture has one.
    U32 getGLName() const;
    void setFilterNearest();
    void setClamp(bool clamp);
    void refresh();

private:
    TextureObject* mObject = nullptr;
};

class TextureManager {
public:
    // The GL side of textures. Every hook may be null.
    struct GLHooks {
        // Uploads the bitmap's levels from `reduction` on; true when the object has a GL name.
        bool (*createGLName)(GBitmap* bitmap, bool clamp, U32 reduction, TextureHandleType type,
                             TextureObject* object) = nullptr;
        // Deletes the object's GL names and sets them to 0.
        void (*deleteGLNames)(TextureObject* object) = nullptr;
        // Re-uploads the object from the bitmap.
        void (*refresh)(TextureObject* object, GBitmap* bitmap) = nullptr;
        void (*setFilterNearest)(TextureObject* object) = nullptr;
        void (*setClamp)(TextureObject* object) = nullptr;
        // Whether paletted textures are asked for, supported and not disabled: the image files
        // are then looked for in the paletted order (.bm8 and .bmp before the others).
        bool (*palettedFirst)() = nullptr;
    };
    static void setGLHooks(const GLHooks& hooks);

    typedef void (*EventCallback)(U32 eventCode, void* userData);
    enum EventCode { ZombifyEvent = 0, ResurrectEvent = 1 };

    static bool smTextureManagerActive;
    // While set, drawing binds a texture's reduced copy where it has one.
    static bool smUseSmallTextures;
    static bool smIsZombie;
    static U32 smTextureDetailLevel, smSkyTextureDetailLevel, smInteriorTextureDetailLevel;

    static void create();
    static void destroy();
    static bool isActive() { return smTextureManagerActive; }
    // True while resurrect rebuilds the GL textures.
    static bool isResurrecting();

    static TextureObject* loadTexture(const char* name, TextureHandleType type, bool clamp, bool checkOnly = false,
                                      U32 formatOverride = 0);
    // Takes the bitmap (but a CallerBitmapTexture's), also when the heaps cannot hold the texture.
    // A refused load that unwinds through it leaves the bitmap with the caller and no new texture.
    static TextureObject* registerTexture(const char* name, GBitmap* bitmap, TextureHandleType type, bool clamp,
                                          U32 formatOverride = 0);
    static TextureObject* registerTexture(const char* name, const GBitmap* bitmap, bool clamp, U32 formatOverride = 0);
    // The first image the suffix search finds (".jpg" with an ".alpha.jpg" companion becomes
    // RGBA); with `climb`, the search goes on after removing the last directory. Caller owns it.
    static GBitmap* loadBitmapInstance(const char* name, bool climb);
    static void freeTexture(TextureObject* object);
    static void refresh(TextureObject* object);
    static void refresh(TextureObject* object, GBitmap* bitmap);

    static void makeZombie();
    static void resurrect();
    static void flush();

    static U32 registerEventCallback(EventCallback callback, void* userData);
    static void unregisterEventCallback(U32 key);
    static void postTextureEvent(U32 code);

    // What uploading levels [first, last] of the bitmap takes at most, beyond the bitmap itself:
    // four bytes a pixel for the texture's storage (the largest format), and as much again for
    // the conversion of the largest level.
    static U64 uploadCost(const GBitmap* bitmap, U32 first, U32 last);

    // Whether an image keeps full 32-bit colour, and whether its chunks keep their bitmaps.
    static bool getForce24bit(const char* name, U32 width, U32 height);
    static bool getForceKeep(const char* name);

private:
    static bool createGLName(GBitmap* bitmap, bool clamp, U32 reduction, TextureHandleType type, TextureObject* object);
    static void deleteGLNames(TextureObject* object);
};

struct ChunkedTextureObject {
    enum { ChunkSize = 256 };
    ChunkedTextureObject* next = nullptr;
    StringTableEntry name = nullptr;
    U32 texWidthCount = 0, texHeightCount = 0; // chunk columns and rows
    U32 width = 0, height = 0;
    std::vector<TextureHandle> textureHandles; // columns x rows, row-major; empty when dropped
    S32 refCount = 0;
    GBitmap* bitmap = nullptr;
    bool keep = false;
};

class ChunkedTextureManager {
public:
    static ChunkedTextureObject* gChunkedTextureList;
    static ChunkedTextureObject* loadTexture(const char* name);
    static ChunkedTextureObject* registerTexture(const char* name, GBitmap* bitmap, bool keep);
    static void refresh(ChunkedTextureObject* object);
    static void freeTexture(ChunkedTextureObject* object);
    static void makeZombie();
    static void resurrect();
};

class ChunkedTextureHandle {
public:
    ChunkedTextureHandle() = default;
    explicit ChunkedTextureHandle(const char* name);
    ChunkedTextureHandle(const ChunkedTextureHandle& other);
    ChunkedTextureHandle& operator=(const ChunkedTextureHandle& other);
    ~ChunkedTextureHandle() { unlock(); }
    void lock();
    void unlock();
    ChunkedTextureObject* getObject() const { return mObject; }
    U32 getChunkWidthCount() const { return mObject ? mObject->texWidthCount : 0; }
    U32 getChunkHeightCount() const { return mObject ? mObject->texHeightCount : 0; }
    U32 getWidth() const { return mObject ? mObject->width : 0; }
    U32 getHeight() const { return mObject ? mObject->height : 0; }
    TextureHandle getSubTexture(U32 column, U32 row) const;

private:
    ChunkedTextureObject* mObject = nullptr;
};
