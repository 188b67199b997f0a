/*
 * Keeps one shared record for each loaded texture, keyed by interned name, type and clamp, and
 * rebuilds the GL images on demand. A handle asks the manager for an object and counts itself on
 * it; the manager finds it in the dictionary or reads a bitmap, checks that memory can hold it,
 * and uploads it through a table of GL hooks. Large images take a second path that cuts them into
 * chunks, each an ordinary unnamed texture. Zombie and resurrect drop and remake the GL names
 * while objects and handles stay valid. The manager must be created before textures are found by
 * name, and destroyed after chunked objects are released.
 */
#include "gfx/gTexManager.h"
#include "gfx/gTexManagerHooks.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/res/resManager.h"
#include "core/unicode.h"
#include "platform/platformAssert.h"
#include "platform/platformMemory.h"
#include "platform/platformString.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// All GL work goes through this table. Each call site tests its entry first, so an unset hook
// means the step is skipped and the bookkeeping still happens.
TextureManager::GLHooks gHooks;
bool lkResurrect = false;

// The key, not the function pointer, identifies a registration, so the same callback can be
// registered more than once with different user data.
struct CallbackEntry {
    TextureManager::EventCallback callback;
    void* userData;
    U32 key;
};
std::vector<CallbackEntry> lkEventCallbacks;
U32 lkCurrCallbackKey = 0;

// Hashes the pointer, not the characters, so the name must be interned. The shift drops the two
// lowest address bits: 0x1000 and 0x1003 both become 0x400 before the modulo.
U32 bucketOf(StringTableEntry name) {
    return U32((reinterpret_cast<uintptr_t>(name) >> 2) % TextureDictionary::HashTableSize);
}

// Keeps a dimension from being 0, as when a 4 pixel side is shifted right by 3.
U32 atLeast1(U32 v) {
    return v ? v : 1;
}

// A case-sensitive substring test: an entry matches anywhere in the path, so a short entry also
// covers longer names that contain it.
bool contains(const char* name, const char* const* list, size_t count) {
    for (size_t i = 0; i < count; i++)
        if (std::strstr(name, list[i]))
            return true;
    return false;
}

} // namespace

// ---- dictionary ----

TextureObject* TextureDictionary::smTOList = nullptr;
// Null before create and after destroy; insert, remove and find all test for that and leave the
// hash part out.
TextureObject** TextureDictionary::smTable = nullptr;

void TextureDictionary::create() {
    smTOList = nullptr;
    // The trailing parentheses zero the buckets, which the chain walks rely on to end.
    smTable = new TextureObject*[HashTableSize]();
}

void TextureDictionary::destroy() {
    // freeTexture unlinks the head it is given, so the list shrinks until it is empty. Reference
    // counts are not consulted, and the hash table must outlive this loop because remove still
    // walks it.
    while (smTOList)
        TextureManager::freeTexture(smTOList);
    delete[] smTable;
    smTable = nullptr;
}

// Every object goes to the front of the full list, but only a named one enters the hash table.
// Unnamed textures can therefore be walked for zombie and resurrect but not found.
void TextureDictionary::insert(TextureObject* object) {
    object->next = smTOList;
    object->prev = nullptr;
    if (smTOList)
        smTOList->prev = object;
    smTOList = object;
    if (object->name && smTable) {
        U32 key = bucketOf(object->name);
        object->hashNext = smTable[key];
        smTable[key] = object;
    }
}

// The object's name must be the one it was inserted with, since the bucket is computed from it
// again.
void TextureDictionary::remove(TextureObject* object) {
    if (object->next)
        object->next->prev = object->prev;
    // An object without a predecessor is the head or is not linked at all; the test against the
    // head keeps an unlinked object from replacing the list.
    if (object->prev)
        object->prev->next = object->next;
    else if (smTOList == object)
        smTOList = object->next;
    if (object->name && smTable) {
        // The hash chain is singly linked, so the walk holds the address of the link itself and
        // can cut out the first entry like any other.
        for (TextureObject** walk = &smTable[bucketOf(object->name)]; *walk; walk = &(*walk)->hashNext)
            if (*walk == object) {
                *walk = object->hashNext;
                break;
            }
    }
}

// All three parts must match, so one image used both clamped and unclamped has two objects. The
// name is compared by pointer and has to be interned by the caller.
TextureObject* TextureDictionary::find(StringTableEntry name, TextureHandleType type, bool clamp) {
    if (!name || !smTable)
        return nullptr;
    for (TextureObject* walk = smTable[bucketOf(name)]; walk; walk = walk->hashNext)
        if (walk->name == name && walk->type == type && walk->clamp == clamp)
            return walk;
    return nullptr;
}

// Ends the hold on every held texture. One without handles is freed now and counted; one still in
// use just loses the flag and goes when its last handle does.
U32 TextureDictionary::clearHolds() {
    U32 freed = 0;
    for (TextureObject* walk = smTOList; walk;) {
        // Read before the object may be freed below.
        TextureObject* next = walk->next;
        if (walk->held) {
            if (walk->refCount == 0) {
                TextureManager::freeTexture(walk);
                freed++;
            } else {
                walk->held = false;
            }
        }
        walk = next;
    }
    return freed;
}

// ---- handles ----

TextureHandle::TextureHandle(TextureObject* object) : mObject(object) {
    // The manager returns objects without counting a reference, so each constructor must lock what
    // it receives. A failed load gives a null object and an empty handle.
    lock();
}

TextureHandle::TextureHandle(const TextureHandle& other) : mObject(other.mObject) {
    lock();
}

TextureHandle::TextureHandle(const char* name, TextureHandleType type, bool clamp, U32 formatOverride) {
    mObject = TextureManager::loadTexture(name, type, clamp, false, formatOverride);
    lock();
}

TextureHandle::TextureHandle(const char* name, const GBitmap* bitmap, bool clamp) {
    // This picks the overload for a const bitmap: the caller keeps ownership and must keep the
    // bitmap alive while the texture may be uploaded again.
    mObject = TextureManager::registerTexture(name, bitmap, clamp, 0);
    lock();
}

TextureHandle& TextureHandle::operator=(const TextureHandle& other) {
    // With the same object there is nothing to change, and unlocking first could free it when this
    // is its last handle.
    if (mObject == other.mObject)
        return *this;
    unlock();
    mObject = other.mObject;
    lock();
    return *this;
}

void TextureHandle::lock() {
    if (mObject)
        mObject->refCount++;
}

// Drops the reference and frees the texture at zero, unless it is held: a held one going from 1 to
// 0 stays in the dictionary for the next lookup until clearHolds.
void TextureHandle::unlock() {
    if (!mObject)
        return;
    // Destroying the dictionary frees objects whatever their counts, so a handle that outlives the
    // manager must not touch its object and only forgets the pointer.
    if (TextureManager::isActive()) {
        mObject->refCount--;
        if (!mObject->held && mObject->refCount == 0)
            TextureManager::freeTexture(mObject);
        else if (mObject->held && mObject->refCount < 0)
            AssertWarn(false,
                       avar("Texture holding out of balance: %d (0x%x)", mObject->refCount, unsigned(mObject->type)));
    }
    mObject = nullptr;
}

void TextureHandle::setFilterNearest() {
    if (!mObject)
        return;
    // The flag is stored on the shared object even before there is a GL name; the hook is called
    // only when there is one to change.
    mObject->nearest = true;
    if (mObject->glName && gHooks.setFilterNearest)
        gHooks.setFilterNearest(mObject);
}

void TextureHandle::setClamp(bool clamp) {
    if (!mObject)
        return;
    // Clamp is part of the lookup key, so from here on find matches this object under the new
    // value. Every handle to the object is affected.
    mObject->clamp = clamp;
    if ((mObject->glName || mObject->glNameSmall) && gHooks.setClamp)
        gHooks.setClamp(mObject);
}

void TextureHandle::refresh() {
    if (mObject)
        TextureManager::refresh(mObject);
}

// ---- manager ----

bool TextureManager::smTextureManagerActive = false;
bool TextureManager::smUseSmallTextures = false;

// The small image is chosen only when the switch is on and the texture has one; otherwise the
// normal name is returned, which may be 0 after zombification.
U32 TextureHandle::getGLName() const {
    if (!mObject)
        return 0;
    return TextureManager::smUseSmallTextures && mObject->glNameSmall ? mObject->glNameSmall : mObject->glName;
}
bool TextureManager::smIsZombie = false;
U32 TextureManager::smTextureDetailLevel = 0;
U32 TextureManager::smSkyTextureDetailLevel = 0;
U32 TextureManager::smInteriorTextureDetailLevel = 0;

bool TextureManager::isResurrecting() {
    return lkResurrect;
}

void TextureManager::setGLHooks(const GLHooks& hooks) {
    gHooks = hooks;
}

const TextureManager::GLHooks& textureGLHooks() {
    return gHooks;
}

void TextureManager::create() {
    AssertFatal(!smTextureManagerActive, "TextureManager::create - already created!");
    TextureDictionary::create();
    smTextureManagerActive = true;
}

void TextureManager::destroy() {
    AssertFatal(smTextureManagerActive, "TextureManager::destroy - nothing to destroy!");
    // Chunked objects go first because clearing their handles frees the chunk textures through the
    // manager, which must still be active with its dictionary in place.
    while (ChunkedTextureManager::gChunkedTextureList)
        ChunkedTextureManager::freeTexture(ChunkedTextureManager::gChunkedTextureList);
    TextureDictionary::destroy();
    smTextureManagerActive = false;
    smIsZombie = false;
}

// The result is not what registerTexture goes by: it reads uploadRefused on the object. Without a
// hook the object simply has no GL name.
bool TextureManager::createGLName(GBitmap* bitmap, bool clamp, U32 reduction, TextureHandleType type,
                                  TextureObject* object) {
    if (!gHooks.createGLName)
        return false;
    return gHooks.createGLName(bitmap, clamp, reduction, type, object);
}

// Can be called repeatedly: the names are zeroed each time, even without a hook, and a texture
// without names makes no GL call.
void TextureManager::deleteGLNames(TextureObject* object) {
    if ((object->glName || object->glNameSmall) && gHooks.deleteGLNames)
        gHooks.deleteGLNames(object);
    object->glName = object->glNameSmall = 0;
}

// Decides the fullColour flag of a bitmap from its size or name.
bool TextureManager::getForce24bit(const char* name, U32 width, U32 height) {
    static const char* const names[] = {"/comics/",
                                        "/premios/",
                                        "/avatares/",
                                        "fuente_1_s",
                                        "fuente_2_s",
                                        "fuente_3_s",
                                        "big_2",
                                        "big_3",
                                        "big_4",
                                        "GUI_burbuja_nombre",
                                        "GUI_burbuja_nombre_on",
                                        "GUI_comidas_blancas",
                                        "GUI_comidas_negras",
                                        "GUI_fondo",
                                        "GUI_foto_2_der",
                                        "GUI_foto_2_izq",
                                        "GUI_notaciones",
                                        "tablero",
                                        "bandera_",
                                        "boton_2d_3d",
                                        "boton_A",
                                        "boton_B",
                                        "boton_hide",
                                        "boton_largo_blanco",
                                        "boton_largo_blanco_over",
                                        "boton_pequeno_blanco",
                                        "boton_pequeno_blanco_over",
                                        "boton_tutoriales_der",
                                        "boton_tutoriales_izq",
                                        "logo.png",
                                        "opciones_visuales_",
                                        "options_cancelar_1",
                                        "options_config_1",
                                        "options_forzar_1",
                                        "options_interrogante_1",
                                        "options_pause_1",
                                        "options_prohibido_1",
                                        "options_puzzle_1",
                                        "options_rendirse_1",
                                        "options_review_1",
                                        "options_rewind_1",
                                        "options_salir_1",
                                        "options_save_1",
                                        "options_tablas_1",
                                        "promocion_alfil",
                                        "promocion_caballo",
                                        "promocion_reina",
                                        "promocion_torre",
                                        "ready_button",
                                        "ready_button_over",
                                        "selector_rojo_",
                                        "setup_position_",
                                        "trainer_cancelar_1",
                                        "trainer_interrogante_1",
                                        "trainer_rewind_1",
                                        "tutorial_2_trainer",
                                        "tutoriales_coordenadas",
                                        "tutoriales_tablero",
                                        "Icon-HomeButtonMenu_is_not_available"};
    // The size test comes before the name test, so it also holds for an image without a name.
    if (width == 640 && height == 480)
        return true;
    return name && contains(name, names, sizeof(names) / sizeof(names[0]));
}

// Decides whether the chunks of a chunked texture keep their bitmaps after upload; see
// ChunkedTextureManager::refresh.
bool TextureManager::getForceKeep(const char* name) {
    static const char* const names[] = {
        "menus/fondo.png", "fuente_1_s", "fuente_2_s", "fuente_3_s",         "big_3",
        "big_4",           "boton_A",    "boton_B",    "boton_largo_blanco", "boton_largo_blanco_over"};
    return name && contains(name, names, sizeof(names) / sizeof(names[0]));
}

// Tries the name with each suffix in turn and returns the first file that loads as a bitmap, which
// then belongs to the caller. With climb set it retries in shorter directories. The palettedFirst
// hook decides which suffix order applies, so the same name can resolve to another file under
// each.
GBitmap* TextureManager::loadBitmapInstance(const char* name, bool climb) {
    if (!name || !*name || !ResourceManager)
        return nullptr;
    static const char* const normal[] = {"", ".tex", ".jpg", ".png", ".gif", ".bmp", ""};
    static const char* const paletted[] = {"", ".tex", ".bm8", ".bmp", ".jpg", ".png", ".gif"};
    const bool palettedOrder = gHooks.palettedFirst && gHooks.palettedFirst();
    char buffer[1024];
    for (const char* suffix : palettedOrder ? paletted : normal) {
        // Stops instead of looking up a cut name: 1020 characters plus ".tex" make 1024, which
        // leaves no room for the terminator in the buffer.
        if (dSprintf(buffer, sizeof(buffer), "%s%s", name, suffix) >= S32(sizeof(buffer)))
            return nullptr;
        if (!ResourceManager->find(buffer))
            continue;
        // A resource of another class gives null here, and the search goes on with the next
        // suffix.
        GBitmap* bitmap = dynamic_cast<GBitmap*>(ResourceManager->loadInstance(buffer));
        if (!bitmap)
            continue;
        // The alpha companion goes only with the normal order.
        if (!palettedOrder && std::strcmp(suffix, ".jpg") == 0 && bitmap->format == GBitmap::RGB) {
            dSprintf(buffer, sizeof(buffer), "%s.alpha.jpg", name);
            GBitmap* alpha =
                ResourceManager->find(buffer) ? dynamic_cast<GBitmap*>(ResourceManager->loadInstance(buffer)) : nullptr;
            // A companion of another size or with more than one byte per pixel cannot be matched
            // pixel by pixel, so it is ignored and the plain RGB image is returned.
            if (alpha && alpha->width == bitmap->width && alpha->height == bitmap->height &&
                alpha->bytesPerPixel == 1) {
                GBitmap* merged = new GBitmap;
                // If the merged image cannot be allocated, all three bitmaps are released and the
                // load fails, rather than returning the picture without its transparency.
                if (!merged->tryAllocateBitmap(bitmap->width, bitmap->height, false, GBitmap::RGBA, name)) {
                    delete merged;
                    delete alpha;
                    delete bitmap;
                    return nullptr;
                }
                const U8* rgb = bitmap->getBits(0);
                const U8* a = alpha->getBits(0);
                U8* out = merged->getWritableBits(0);
                // Interleaves three colour bytes with one alpha byte: pixel 2 takes rgb[6] to
                // rgb[8] and a[2] into out[8] to out[11].
                for (U32 i = 0, n = bitmap->width * bitmap->height; i < n; i++) {
                    out[i * 4] = rgb[i * 3];
                    out[i * 4 + 1] = rgb[i * 3 + 1];
                    out[i * 4 + 2] = rgb[i * 3 + 2];
                    out[i * 4 + 3] = a[i];
                }
                delete bitmap;
                bitmap = merged;
            }
            delete alpha;
        }
        return bitmap;
    }
    if (climb) {
        // Each recursion drops one directory and tries all the suffixes there again, until
        // removeLastDirectory finds nothing more to remove.
        utf8CopyCut(buffer, sizeof(buffer), name);
        if (removeLastDirectory(buffer))
            return loadBitmapInstance(buffer, true);
    }
    return nullptr;
}

namespace {
// Resurrect relies on this flag: a kept bitmap may be thrown away and read again only if a file
// backs it. A null object passes through.
TextureObject* markFileBacked(TextureObject* object) {
    if (object)
        object->fileBacked = true;
    return object;
}

// A refused registration leaves the bitmap with its caller: one read for it alone goes with the
// refusal.
TextureObject* registerOwned(StringTableEntry name, std::unique_ptr<GBitmap> bitmap, TextureHandleType type, bool clamp,
                             U32 formatOverride) {
    TextureObject* object = TextureManager::registerTexture(name, bitmap.get(), type, clamp, formatOverride);
    // Must follow the call: if that throws, the unique_ptr still deletes the bitmap, but after a
    // normal return registerTexture has settled its ownership and a second delete would be wrong.
    bitmap.release();
    return object;
}
} // namespace

// Looks in the dictionary, then for a file at exactly this path, then does the same for each
// shorter path, and last climbs the directories for a bitmap. The checkOnly calls are the
// recursive ones: they neither climb nor warn, so a miss is reported once, by the outermost call.
TextureObject* TextureManager::loadTexture(const char* name, TextureHandleType type, bool clamp, bool checkOnly,
                                           U32 formatOverride) {
    if (!name || !*name)
        return nullptr;
    StringTableEntry interned = StringTable->insert(name);
    if (TextureObject* found = TextureDictionary::find(interned, type, clamp))
        return found;
    if (std::unique_ptr<GBitmap> bitmap{loadBitmapInstance(interned, false)}) {
        // Has to be set before registration, which passes the bitmap to the upload hook and may
        // delete it before returning.
        bitmap->fullColour = getForce24bit(interned, bitmap->width, bitmap->height);
        return markFileBacked(registerOwned(interned, std::move(bitmap), type, clamp, formatOverride));
    }
    char shorter[1024];
    utf8CopyCut(shorter, sizeof(shorter), interned);
    // A texture found here is registered under the shorter path, so names in several
    // subdirectories that fall back to one file share one object.
    if (removeLastDirectory(shorter))
        if (TextureObject* found = loadTexture(shorter, type, clamp, true, 0))
            return found;
    if (checkOnly)
        return nullptr;
    // This bitmap is registered under the full name that was asked for, even if its file came from
    // a directory further up.
    std::unique_ptr<GBitmap> bitmap{loadBitmapInstance(interned, true)};
    if (!bitmap) {
        Con::warnf("Could not locate texture: %s", interned);
        return nullptr;
    }
    bitmap->fullColour = getForce24bit(interned, bitmap->width, bitmap->height);
    return markFileBacked(registerOwned(interned, std::move(bitmap), type, clamp, formatOverride));
}

namespace {

// Tells whether registration builds a mip chain. The types left out upload a single level or bring
// their own data, and the two excluded formats are not extruded for any type.
bool extrudes(const GBitmap* bitmap, TextureHandleType type) {
    if (bitmap->format == GBitmap::Palettized || bitmap->format == GBitmap::KioTexture)
        return false;
    return type == HalvedMipTexture || type == InvertedHalvedMipTexture || type == FullMipTexture ||
           type == MippedTexture || type == HeldTexture || type == SkyMipTexture || type == InteriorMipTexture ||
           type == BorderClearedMipTexture;
}

// Turns the detail setting for this kind of texture into the first level to upload, never past the
// last one: a setting of 5 with 4 levels gives 3. Types without a setting start at level 0.
U32 reductionOf(TextureHandleType type, U32 levels) {
    if (levels <= 1)
        return 0;
    const U32 last = levels - 1;
    U32 wanted = 0;
    if (type == MippedTexture || type == HeldTexture || type == BorderClearedMipTexture)
        wanted = TextureManager::smTextureDetailLevel;
    else if (type == SkyMipTexture)
        wanted = TextureManager::smSkyTextureDetailLevel;
    else if (type == InteriorMipTexture)
        wanted = TextureManager::smInteriorTextureDetailLevel;
    return wanted < last ? wanted : last;
}

// For these types uploadCost is asked about the first level alone.
bool uploadsOneLevel(TextureHandleType type) {
    return type == PlainTexture || type == KeepBitmapTexture || type == BitmapOnlyTexture;
}

// A texture the heaps cannot hold, named by the file being read when it is made inside a reader (a
// font's sheet in its cache file), else by its own name.
void reportRefusedTexture(const char* name, const GBitmap* bitmap, U64 bytes) {
    const char* texture = name && *name ? name : "texture";
    const char* file = resReadingFileName();
    if (*file && std::strcmp(file, texture) != 0)
        Con::errorf("%s: not enough memory for a %u x %u texture (%s, %llu bytes)", file, bitmap->width, bitmap->height,
                    texture, static_cast<unsigned long long>(bytes));
    else
        Con::errorf("%s: not enough memory for a %u x %u texture (%llu bytes)", texture, bitmap->width, bitmap->height,
                    static_cast<unsigned long long>(bytes));
}

// The levels of a full chain for this size, as an extrusion lays them out.
U32 fullChainLevels(U32 w, U32 h) {
    // For 256 x 64 this gives 9 levels, from 256 down to 1 on the longer side, unless MaxMipLevels
    // is lower. The shorter side may reach 0 meanwhile, which does not matter to the count.
    U32 count = 1;
    for (; (w > 1 || h > 1) && count < GBitmap::MaxMipLevels; count++)
        w >>= 1, h >>= 1;
    return count;
}

// Whether the heaps can hold what making this texture takes beyond the bitmap itself: the mip
// chain an extrusion allocates and the upload; otherwise says which texture did not fit.
bool textureFits(const char* name, const GBitmap* bitmap, TextureHandleType type) {
    U64 chain = 0, upload = 0;
    // This format is counted at its stored byte size, with no chain, since it is not extruded.
    if (bitmap->format == GBitmap::KioTexture) {
        upload = type == BitmapOnlyTexture ? 0 : bitmap->pixelBytes;
    } else {
        // A level count of 0 is taken as one level, which keeps levels - 1 below from wrapping.
        U32 levels = bitmap->levelCount ? bitmap->levelCount : 1;
        // The chain is charged only if it has yet to be built. The level count is then the future
        // one, so the reduction below matches what registration will use after extrusion.
        if (extrudes(bitmap, type) && levels == 1) {
            chain = GBitmap::costOf(bitmap->width, bitmap->height, true, bitmap->format);
            levels = fullChainLevels(bitmap->width, bitmap->height);
        }
        if (type != BitmapOnlyTexture) {
            const U32 first = reductionOf(type, levels);
            upload = TextureManager::uploadCost(bitmap, first, uploadsOneLevel(type) ? first : levels - 1);
        }
    }
    if (Memory::fits(chain) && Memory::fits(upload))
        return true;
    reportRefusedTexture(name, bitmap, chain + upload);
    return false;
}

} // namespace

// Counts four bytes a pixel whatever the bitmap's format, for levels first to last, plus the
// largest level once more. A 4 x 4 image with three levels costs 64 + 16 + 4, plus 64, so 148
// bytes. The sums are 64-bit so that large sizes do not wrap.
U64 TextureManager::uploadCost(const GBitmap* bitmap, U32 first, U32 last) {
    if (!bitmap)
        return 0;
    if (bitmap->format == GBitmap::KioTexture)
        return bitmap->pixelBytes;
    U64 total = 0, largest = 0;
    for (U32 level = first; level <= last && level < GBitmap::MaxMipLevels; level++) {
        // The shorter side of an oblong image stays at 1 while the longer one still shrinks: 8 x 2
        // at level 2 counts as 2 x 1.
        const U64 w = std::max<U64>(bitmap->width >> level, 1), h = std::max<U64>(bitmap->height >> level, 1);
        total += w * h * 4;
        largest = std::max(largest, w * h * 4);
        // Nothing lies below 1 x 1, even if last is larger.
        if (w == 1 && h == 1)
            break;
    }
    return total + largest;
}

// Creates the texture or replaces the image of the existing one, so handles already given out see
// the new image. The bitmap passes to the manager unless the type is CallerBitmapTexture, and the
// caller must not use it after a normal return unless the type keeps it. The result can be null,
// or an existing object left without an image.
TextureObject* TextureManager::registerTexture(const char* name, GBitmap* bitmap, TextureHandleType type, bool clamp,
                                               U32 formatOverride) {
    if (!bitmap)
        return nullptr;
    StringTableEntry interned = name ? StringTable->insert(name) : nullptr;
    TextureObject* object = TextureDictionary::find(interned, type, clamp);
    // A texture the heaps cannot hold is refused before anything changes: an existing one keeps
    // what it had, a new one is not made, and the caller draws without it.
    if (!textureFits(interned, bitmap, type)) {
        // An existing object may already hold this very bitmap, as when resurrect passes it back
        // in; deleting it then would leave the object with a dangling pointer.
        if (type != CallerBitmapTexture && (!object || object->bitmap != bitmap))
            delete bitmap;
        return object;
    }
    // Halves every byte of level 0 in place, inverting first for the inverted type: 200 becomes
    // 100, or 55 and then 27. This comes before the mip chain is extruded.
    if ((type == HalvedMipTexture || type == InvertedHalvedMipTexture) && bitmap->pixels &&
        bitmap->format != GBitmap::KioTexture) {
        U8* bits = bitmap->getWritableBits(0);
        for (U32 i = 0, n = bitmap->getLevelBytes(0); i < n; i++)
            bits[i] = U8((type == InvertedHalvedMipTexture ? bits[i] ^ 0xFF : bits[i]) >> 1);
    }
    const bool made = !object;
    // A refused load unwinding through here gives back what this call made: a new texture leaves
    // the dictionary, an existing one stays without its image, and the bitmap handed in is the
    // caller's again.
    struct Unwind {
        // A reference, because a new object is created only after this guard is set up.
        TextureObject*& object;
        GBitmap* bitmap;
        bool made, done = false;
        ~Unwind() {
            if (done || !object)
                return;
            // Detached first, so that neither freeTexture nor the delete below destroys a bitmap
            // that goes back to the caller.
            if (object->bitmap == bitmap)
                object->bitmap = nullptr;
            if (made) {
                TextureManager::freeTexture(object);
                return;
            }
            TextureManager::deleteGLNames(object);
            if (object->ownsBitmap)
                delete object->bitmap;
            object->bitmap = nullptr;
        }
    } unwind{object, bitmap, made};
    if (!object) {
        object = new TextureObject;
        object->formatOverride = formatOverride;
        object->name = interned;
        object->type = type;
        TextureDictionary::insert(object);
    } else {
        // The old image goes unless it is the bitmap being registered again or belongs to someone
        // else.
        if (object->bitmap && object->bitmap != bitmap && object->ownsBitmap)
            delete object->bitmap;
        object->bitmap = nullptr;
        // This also zeroes glName, which the upload below requires; otherwise the old image would
        // stay in place.
        deleteGLNames(object);
    }
    object->bitmap = bitmap;
    object->ownsBitmap = type != CallerBitmapTexture;
    object->bitmapWidth = object->textureWidth = atLeast1(bitmap->width);
    object->bitmapHeight = object->textureHeight = atLeast1(bitmap->height);
    object->clamp = clamp;
    object->held = type == HeldTexture;

    bool refused = false;
    if (extrudes(bitmap, type) && !bitmap->extrudeMipLevels(type == BorderClearedMipTexture))
        refused = true;
    if (!refused && !object->glName) {
        // Taken after extrusion, since a bitmap with one level would always give 0. With a
        // reduction of 2 a 512 pixel side is uploaded as 128.
        const U32 r = reductionOf(type, bitmap->levelCount);
        object->uploadWidth = atLeast1(object->bitmapWidth >> r);
        object->uploadHeight = atLeast1(object->bitmapHeight >> r);
        // Cleared first, because the hook reports a refusal through this flag and an earlier one
        // must not count again.
        object->uploadRefused = false;
        if (type != BitmapOnlyTexture) {
            createGLName(bitmap, clamp, r, type, object);
            if (object->uploadRefused) {
                refused = true;
                reportRefusedTexture(interned, bitmap,
                                     uploadCost(bitmap, r, uploadsOneLevel(type) ? r : bitmap->levelCount - 1));
            }
        }
    }
    // From here the function cleans up for itself. Left armed, the guard would free a new texture
    // even after success.
    unwind.done = true;
    if (refused) {
        deleteGLNames(object);
        // Nobody holds a new object yet, so it can go entirely, and freeTexture deletes its bitmap
        // with it.
        if (made) {
            freeTexture(object);
            return nullptr;
        }
        // One that others hold stays, without its image.
        if (object->ownsBitmap)
            delete object->bitmap;
        object->bitmap = nullptr;
        return object;
    }
    // Once uploaded, most types drop their pixels and must be read from file again to be rebuilt.
    // A bitmap owned by the caller is only forgotten here, not deleted.
    if (type != KeepBitmapTexture && type != BitmapOnlyTexture) {
        if (type != CallerBitmapTexture)
            delete bitmap;
        object->bitmap = nullptr;
    }
    return object;
}

// Registers a bitmap that stays the caller's, as a MippedTexture with no extrusion and no
// reduction. The object keeps the pointer, and refresh and resurrect read from it, so the bitmap
// must live as long as the object uses it.
TextureObject* TextureManager::registerTexture(const char* name, const GBitmap* bitmap, bool clamp,
                                               U32 formatOverride) {
    if (!bitmap)
        return nullptr;
    StringTableEntry interned = name ? StringTable->insert(name) : nullptr;
    TextureObject* object = TextureDictionary::find(interned, MippedTexture, clamp);
    if (!textureFits(interned, bitmap, MippedTexture))
        return object;
    // A new texture that a refused load unwinds through leaves the dictionary; the caller keeps
    // its bitmap.
    struct Unwind {
        TextureObject* made = nullptr;
        ~Unwind() {
            if (made)
                TextureManager::freeTexture(made);
        }
    } unwind;
    if (!object) {
        object = new TextureObject;
        object->formatOverride = formatOverride;
        object->name = interned;
        object->type = MippedTexture;
        TextureDictionary::insert(object);
        unwind.made = object;
    } else {
        // The earlier image may have come through the owning overload, so the flag decides whether
        // it is deleted here.
        if (object->bitmap && object->bitmap != bitmap && object->ownsBitmap)
            delete object->bitmap;
        deleteGLNames(object);
    }
    object->bitmap = const_cast<GBitmap*>(bitmap);
    // Keeps freeTexture and later registrations from deleting the caller's bitmap.
    object->ownsBitmap = false;
    object->held = false;
    object->clamp = clamp;
    object->bitmapWidth = object->textureWidth = object->uploadWidth = atLeast1(bitmap->width);
    object->bitmapHeight = object->textureHeight = object->uploadHeight = atLeast1(bitmap->height);
    createGLName(object->bitmap, clamp, 0, MippedTexture, object);
    // Disarms the guard: the texture is complete and stays in the dictionary.
    unwind.made = nullptr;
    return object;
}

// Frees the object whatever its reference count, so callers must know that no live handle will use
// it. It is unlinked before deletion because remove needs its name and links.
void TextureManager::freeTexture(TextureObject* object) {
    deleteGLNames(object);
    if (object->ownsBitmap)
        delete object->bitmap;
    TextureDictionary::remove(object);
    delete object;
}

// Works only while the object still has a bitmap; for types that dropped theirs after upload this
// does nothing.
void TextureManager::refresh(TextureObject* object) {
    if (object && object->bitmap)
        refresh(object, object->bitmap);
}

void TextureManager::refresh(TextureObject* object, GBitmap* bitmap) {
    if (object && bitmap && gHooks.refresh)
        gHooks.refresh(object, bitmap);
}

void TextureManager::makeZombie() {
    if (smIsZombie)
        return;
    smIsZombie = true;
    // Posted while the GL names still exist, so listeners can let go of their own before the
    // textures lose theirs.
    postTextureEvent(ZombifyEvent);
    ChunkedTextureManager::makeZombie();
    // Objects, counts and bitmaps stay; only the GL names go, so handles remain valid and return
    // name 0 until resurrect.
    for (TextureObject* walk = TextureDictionary::smTOList; walk; walk = walk->next)
        if (walk->type != BitmapOnlyTexture)
            deleteGLNames(walk);
}

// Gives every texture its GL image back, from the bitmap it still has or else from its file. It
// does nothing unless makeZombie ran before.
void TextureManager::resurrect() {
    if (!smIsZombie)
        return;
    smIsZombie = false;
    lkResurrect = true;
    // Drops chunk textures made in the meantime, so the loop does not rebuild chunks that the
    // chunked manager is about to cut anew.
    ChunkedTextureManager::makeZombie();
    for (TextureObject* walk = TextureDictionary::smTOList; walk;) {
        TextureObject* next = walk->next;
        if (walk->type == BitmapOnlyTexture) {
            walk = next;
            continue;
        }
        // Unnamed textures cannot be found again by name; they keep their object.
        if (!walk->name) {
            if (walk->bitmap)
                createGLName(walk->bitmap, walk->clamp, 0, walk->type, walk);
            walk = next;
            continue;
        }
        GBitmap* bitmap = walk->bitmap;
        // A kept bitmap is read again from its file; one that no file backs stays as it is.
        if (bitmap && walk->type == KeepBitmapTexture && walk->fileBacked) {
            delete bitmap;
            // With no bitmap left, control falls through to the file load below.
            walk->bitmap = nullptr;
            bitmap = nullptr;
        } else if (bitmap && walk->type == MippedTexture) {
            // This bitmap belongs to the caller of the const overload. Going through the owning
            // registerTexture would take it over and delete it after the upload, so only the GL
            // name is made.
            createGLName(bitmap, walk->clamp, 0, MippedTexture, walk);
            walk = next;
            continue;
        } else if (bitmap) {
            // The object is found again under the same key and already holds this bitmap, so
            // registration uploads it without deleting it first.
            registerTexture(walk->name, bitmap, walk->type, walk->clamp, 0);
            walk = next;
            continue;
        }
        // Reached by textures whose pixels were dropped after upload and by kept ones just
        // cleared. If the file is gone, the object stays without an image.
        bitmap = loadBitmapInstance(walk->name, true);
        if (!bitmap) {
            AssertWarn(false, "Error resurrecting the texture cache.\n"
                              "Possible cause: a bitmap was deleted during the course of gameplay.");
            walk = next;
            continue;
        }
        // Name, type and clamp lead back to the same object, so existing handles get the new
        // image, at the reduction now set.
        registerTexture(walk->name, bitmap, walk->type, walk->clamp, 0);
        walk = next;
    }
    ChunkedTextureManager::resurrect();
    // Sent last, when the images are back; isResurrecting still returns true inside the callbacks.
    postTextureEvent(ResurrectEvent);
    lkResurrect = false;
}

// Rebuilds all images, which is also how a changed mip reduction reaches textures that are
// reloaded from file.
void TextureManager::flush() {
    makeZombie();
    resurrect();
}

U32 TextureManager::registerEventCallback(EventCallback callback, void* userData) {
    lkEventCallbacks.push_back({callback, userData, lkCurrCallbackKey});
    // Keys come from a running counter starting at 0 and are not handed out again after an
    // unregister.
    return lkCurrCallbackKey++;
}

// An unknown key is ignored, so unregistering twice does no harm.
void TextureManager::unregisterEventCallback(U32 key) {
    for (auto it = lkEventCallbacks.begin(); it != lkEventCallbacks.end(); ++it)
        if (it->key == key) {
            lkEventCallbacks.erase(it);
            return;
        }
}

void TextureManager::postTextureEvent(U32 code) {
    // A callback may unregister itself; walk a copy.
    std::vector<CallbackEntry> entries = lkEventCallbacks;
    // Because the copy is walked, registering or unregistering inside a callback takes effect from
    // the next event.
    for (const CallbackEntry& e : entries)
        e.callback(code, e.userData);
}

// ---- chunked textures ----

ChunkedTextureObject* ChunkedTextureManager::gChunkedTextureList = nullptr;

// Returns the object uncounted; ChunkedTextureHandle adds the reference. The full bitmap is not
// kept here, so resurrect reads the file again.
ChunkedTextureObject* ChunkedTextureManager::loadTexture(const char* name) {
    if (!name)
        return nullptr;
    StringTableEntry interned = StringTable->insert(name);
    for (ChunkedTextureObject* walk = gChunkedTextureList; walk; walk = walk->next)
        if (walk->name == interned)
            return walk;
    GBitmap* bitmap = TextureManager::loadBitmapInstance(interned, true);
    return bitmap ? registerTexture(interned, bitmap, false) : nullptr;
}

// Takes ownership of the bitmap, which must not be null, and deletes it after cutting unless keep
// is set. A named object is reused only while it still has a bitmap; otherwise a new one goes to
// the front of the list.
ChunkedTextureObject* ChunkedTextureManager::registerTexture(const char* name, GBitmap* bitmap, bool keep) {
    StringTableEntry interned = name ? StringTable->insert(name) : nullptr;
    ChunkedTextureObject* object = nullptr;
    for (ChunkedTextureObject* walk = gChunkedTextureList; walk && interned; walk = walk->next)
        if (walk->name == interned && walk->bitmap) {
            object = walk;
            if (walk->bitmap != bitmap)
                delete walk->bitmap;
            break;
        }
    if (!object) {
        object = new ChunkedTextureObject;
        object->name = interned;
        object->next = gChunkedTextureList;
        gChunkedTextureList = object;
    }
    object->bitmap = bitmap;
    object->width = bitmap->width;
    object->height = bitmap->height;
    // Rounds up, so a partial chunk at the edge gets its own column: with a chunk size of 256, a
    // width of 640 gives (640 + 255) / 256 = 3.
    object->texWidthCount = (bitmap->width + ChunkedTextureObject::ChunkSize - 1) / ChunkedTextureObject::ChunkSize;
    object->texHeightCount = (bitmap->height + ChunkedTextureObject::ChunkSize - 1) / ChunkedTextureObject::ChunkSize;
    // Cuts the chunks while the bitmap is still there; the sizes and counts set above remain after
    // it is dropped.
    refresh(object);
    if (!keep) {
        delete object->bitmap;
        object->bitmap = nullptr;
    }
    return object;
}

// Cuts the kept bitmap into chunk textures. Without a bitmap, or with a format that has no whole
// bytes per pixel, the existing chunks are left as they are.
void ChunkedTextureManager::refresh(ChunkedTextureObject* object) {
    GBitmap* image = object ? object->bitmap : nullptr;
    if (!image || image->bytesPerPixel == 0)
        return;
    image->fullColour = TextureManager::getForce24bit(object->name, image->width, image->height);
    object->keep = TextureManager::getForceKeep(object->name);
    const U32 size = ChunkedTextureObject::ChunkSize;
    // Filled aside and moved in at the end, so the old chunks stay until the new set is complete.
    // Slots start as empty handles, which is what a failed chunk leaves behind.
    std::vector<TextureHandle> handles(object->texWidthCount * object->texHeightCount);
    for (U32 row = 0; row < object->texHeightCount; row++)
        for (U32 column = 0; column < object->texWidthCount; column++) {
            U32 x = column * size, y = row * size;
            // The last column and row take what is left: with a chunk size of 256 and a width of
            // 640, column 2 starts at 512 and is 128 wide.
            U32 w = image->width - x < size ? image->width - x : size;
            U32 h = image->height - y < size ? image->height - y : size;
            GBitmap* chunk = new GBitmap;
            // A chunk that does not fit is left out: the control draws without it.
            if (!chunk->tryAllocateBitmap(w, h, false, image->format, object->name)) {
                delete chunk;
                continue;
            }
            chunk->fullColour = image->fullColour;
            // Copied line by line because a row of the source spans the whole image and a row of
            // the chunk only its own width.
            for (U32 line = 0; line < h; line++)
                std::memcpy(chunk->getAddress(0, S32(line)), image->getAddress(S32(x), S32(y + line)),
                            w * image->bytesPerPixel);
            // Each chunk gets its own copy, so no two bitmaps share one palette object.
            if (image->palette)
                chunk->setPalette(new GPalette(*image->palette));
            // Registered without a name, so no lookup can return it and every call makes a
            // separate texture. The slot is row by row, as getSubTexture expects.
            handles[row * object->texWidthCount + column] = TextureHandle(
                TextureManager::registerTexture(nullptr, chunk, object->keep ? KeepBitmapTexture : PlainTexture, true));
        }
    object->textureHandles = std::move(handles);
}

// Unlinks the object, then clears its handles, which frees each chunk texture that nobody else
// holds.
void ChunkedTextureManager::freeTexture(ChunkedTextureObject* object) {
    for (ChunkedTextureObject** walk = &gChunkedTextureList; *walk; walk = &(*walk)->next)
        if (*walk == object) {
            *walk = object->next;
            break;
        }
    object->textureHandles.clear();
    delete object->bitmap;
    delete object;
}

// Empties the chunk handles but keeps the object with its size and counts, so getSubTexture
// returns empty handles until resurrect.
void ChunkedTextureManager::makeZombie() {
    for (ChunkedTextureObject* walk = gChunkedTextureList; walk; walk = walk->next)
        walk->textureHandles.clear();
}

void ChunkedTextureManager::resurrect() {
    for (ChunkedTextureObject* walk = gChunkedTextureList; walk; walk = walk->next) {
        // Remembers whether the bitmap was read just for this, in which case it is deleted after
        // cutting; a kept one stays with the object.
        bool loadedHere = !walk->bitmap;
        if (loadedHere)
            walk->bitmap = TextureManager::loadBitmapInstance(walk->name, true);
        refresh(walk);
        if (loadedHere) {
            delete walk->bitmap;
            walk->bitmap = nullptr;
        }
    }
}

ChunkedTextureHandle::ChunkedTextureHandle(const char* name) {
    mObject = ChunkedTextureManager::loadTexture(name);
    lock();
}

ChunkedTextureHandle::ChunkedTextureHandle(const ChunkedTextureHandle& other) : mObject(other.mObject) {
    lock();
}

// The test for the same object matters: unlocking the last handle first would free what is about
// to be locked again.
ChunkedTextureHandle& ChunkedTextureHandle::operator=(const ChunkedTextureHandle& other) {
    if (mObject != other.mObject) {
        unlock();
        mObject = other.mObject;
        lock();
    }
    return *this;
}

void ChunkedTextureHandle::lock() {
    if (mObject)
        mObject->refCount++;
}

void ChunkedTextureHandle::unlock() {
    // The last handle frees the object together with its bitmap and chunks; there is no hold as
    // with plain textures.
    if (mObject && --mObject->refCount == 0)
        ChunkedTextureManager::freeTexture(mObject);
    mObject = nullptr;
}

// Gives an empty handle for an index outside the grid or while the chunks are gone. With 3
// columns, column 1 of row 2 is slot 7.
TextureHandle ChunkedTextureHandle::getSubTexture(U32 column, U32 row) const {
    if (!mObject || mObject->textureHandles.empty() || column >= mObject->texWidthCount ||
        row >= mObject->texHeightCount)
        return TextureHandle();
    return mObject->textureHandles[column + row * mObject->texWidthCount];
}

// ---- script functions ----

namespace {
// Limits the level to 0 to 5: "-2" gives 0 and "9" gives 5. reductionOf limits it further to the
// levels a bitmap has.
U32 mipReduction(const char* text) {
    S32 level = dAtoi(text);
    return U32(level < 0 ? 0 : level > 5 ? 5 : level);
}
} // namespace

// Only stores the setting; a texture already uploaded keeps its level until it is registered
// again, for example by flushTextureCache.
ConsoleFunction(setOpenGLMipReduction, void, 2, 2, "(level)") {
    TextureManager::smTextureDetailLevel = mipReduction(argv[1]);
}

ConsoleFunction(setOpenGLSkyMipReduction, void, 2, 2, "(level)") {
    TextureManager::smSkyTextureDetailLevel = mipReduction(argv[1]);
}

ConsoleFunction(setOpenGLInteriorMipReduction, void, 2, 2, "(level)") {
    TextureManager::smInteriorTextureDetailLevel = mipReduction(argv[1]);
}

// Returns the number of textures freed, not counting those that lost their hold but are still in
// use.
ConsoleFunction(clearTextureHolds, S32, 1, 1, "()") {
    return S32(TextureDictionary::clearHolds());
}

ConsoleFunction(flushTextureCache, void, 1, 1, "()") {
    TextureManager::flush();
}
