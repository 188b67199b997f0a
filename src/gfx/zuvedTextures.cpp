// Texture objects: names, binding, uploads into the graphics processor's formats, colour tables,
// parameters, deferred release and the loading of bound textures into texture maps at the flush.
// Names are handles with generation counters: a deleted texture's name is refused, never followed.
#include "gfx/zuvEdInternal.h"
#include "platform/loadTripwire.h"

#include "gfx/GDTexture.h"
#include "gfx/zuvedTexFormat.h"
#include "platform/platformMemory.h"
#include "sdk/gx/GXHost.h"
#include "sdk/gx/GXTexture.h"
#include "sdk/os/os.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

// One bound texture per unit. Between zuvedInitTextures and zuvedShutdownTextures the entries are
// not null, because deletion puts the zero texture in place of the deleted one.
TZuvedTexture* g_pActiveTexture[8];
// The texture behind name 0. It is on the texture list but has no slot, and zuvedDeleteTextures
// skips its name.
TZuvedTexture* g_pZeroTexture = nullptr;
// 8 x 8 texels of 16 bits, filled with white at start-up and loaded for textures that have no
// storage.
alignas(32) U16 g_emptyTexture[64];

namespace {

// A name is the generation in the high 16 bits and the slot index in the low 16, so 0x00030005 is
// slot 5 in its third use. The generation outlives the texture, which is what exposes an old name
// after the slot is reused.
struct Slot {
    TZuvedTexture* tex;
    U16 gen;
};
// Entry 0 is a placeholder, since slot 0 would clash with the name 0.
std::vector<Slot> g_slots;
std::vector<U32> g_freeSlots;

// Holds every live texture, the zero texture too, and also deleted ones whose storage is still
// waiting for zuvedPurgeTextures.
TZuvedTexture* g_pTextureList = nullptr;
U32 g_textureCount = 0;
// Counts main and alternate images, not colour tables.
U32 g_textureMemoryUsage = 0;
// Indexed by the main image's format code; the bytes of an alternate image are booked under that
// same code, not under its own.
U32 g_texFormatMemoryUsage[16];
// Set when a deleted texture had to stay on the list, so zuvedPurgeTextures can skip the walk
// otherwise.
bool g_texturesDeleted = false;

enum : U32 { kC = ZUVED_TEX_COLOR, kA = ZUVED_TEX_ALPHA, kCA = ZUVED_TEX_COLOR | ZUVED_TEX_ALPHA };

// Takes ownership and puts the texture at the head of the list. Its prev must still be null, as it
// is in a fresh object, because unlink recognises the head by that.
TZuvedTexture* newTexture(std::unique_ptr<TZuvedTexture> made) {
    TZuvedTexture* t = made.release();
    t->next = g_pTextureList;
    if (g_pTextureList)
        g_pTextureList->prev = t;
    g_pTextureList = t;
    ++g_textureCount;
    return t;
}

// Searches the slots one by one, so the cost grows with the number of names. The result 0 stands
// both for the zero texture and for one that holds no slot.
GLuint nameOf(const TZuvedTexture* t) {
    if (t == g_pZeroTexture)
        return 0;
    for (U32 i = 1; i < g_slots.size(); ++i)
        if (g_slots[i].tex == t)
            return (static_cast<U32>(g_slots[i].gen) << 16) | i;
    return 0;
}

TZuvedTexture* lookup(GLuint name) {
    if (name == 0)
        return g_pZeroTexture;
    const U32 slot = name & 0xFFFF, gen = name >> 16;
    if (slot == 0 || slot >= g_slots.size())
        return nullptr;
    const Slot& s = g_slots[slot];
    // Three separate refusals: the slot is empty, it was reused since the name was given out, or
    // the object is marked as dead.
    if (!s.tex || s.gen != gen || s.tex->magic != ZUVED_TEXTURE_MAGIC)
        return nullptr;
    return s.tex;
}

// Marks the given unit and all above it. zuvedUpdateTextures hands out texture maps by counting
// upwards, so a unit that starts or stops needing two maps shifts those behind it.
void markUnitsFrom(U32 unit, bool bind, bool env, bool gen) {
    for (U32 u = unit; u < 8; ++u) {
        const U8 bit = static_cast<U8>(1u << u);
        if (bind)
            g_dirty.textureUnits |= bit, g_touch.textureUnits |= bit;
        if (env)
            g_dirty.tevUnits |= bit, g_touch.tevUnits |= bit;
        if (gen)
            g_dirty.texGenUnits |= bit, g_touch.texGenUnits |= bit;
    }
}

// The sum goes through a signed 64-bit value so that a negative delta subtracts properly. The
// bytes are booked under the format the texture has now, so the format must not change while it
// still owns storage.
void account(const TZuvedTexture* t, S64 delta) {
    g_textureMemoryUsage = static_cast<U32>(static_cast<S64>(g_textureMemoryUsage) + delta);
    U32& f = g_texFormatMemoryUsage[t->format & 15];
    f = static_cast<U32>(static_cast<S64>(f) + delta);
}

// Leaves the texture's own links as they were. Callers that walk the list must have read next
// beforehand.
void unlink(TZuvedTexture* t) {
    if (t->prev)
        t->prev->next = t->next;
    else
        g_pTextureList = t->next;
    if (t->next)
        t->next->prev = t->prev;
}

void releaseStorage(TZuvedTexture* t) {
    if (t->image)
        _kioFree(t->image);
    if (t->altImage)
        _kioFree(t->altImage);
    if (t->table)
        _kioFree(t->table);
    // Must come before the sizes are cleared, or the totals would keep the freed bytes. Clearing
    // pointers and sizes makes a second call change nothing. The flags and the level mask are left
    // to the caller.
    account(t, -static_cast<S64>(t->imageSize) - static_cast<S64>(t->altSize));
    t->image = t->altImage = nullptr;
    t->table = nullptr;
    t->imageSize = t->altSize = 0;
    t->tableCount = 0;
}

// Grows one storage block to `size`, keeping its contents; false, with the block unchanged, when
// the heaps cannot hold it (the size comes from the image being uploaded). `moved` tells whether
// the block changed.
bool growStorage(TZuvedTexture* t, U8*& block, U32& have, U32 size, bool& moved) {
    // Blocks never shrink: a smaller need keeps the present block and its address.
    if (size <= have)
        return true;
    U8* grown = static_cast<U8*>(_kioTryAllocFromMem2(size, 0, __FILE__, __LINE__));
    if (!grown)
        return false;
    // Zeroed because the converters skip texels outside a level, and levels not yet uploaded would
    // otherwise hold leftovers.
    std::memset(grown, 0, size);
    // The old block is released only after the copy, so for a moment both must fit in memory. The
    // copied levels stay valid in place, because a level's offset depends only on the levels
    // before it.
    if (block) {
        std::memcpy(grown, block, have);
        DCFlushRange(grown, have);
        _kioFree(block);
    }
    account(t, static_cast<S64>(size) - have);
    block = grown;
    have = size;
    moved = true;
    return true;
}

// A texture can be bound to several units at once, and each of them must load the new address or
// table.
void markHolders(const TZuvedTexture* t) {
    for (U32 u = 0; u < 8; ++u)
        if (g_pActiveTexture[u] == t) {
            g_dirty.textureUnits |= static_cast<U8>(1u << u);
            g_touch.textureUnits |= static_cast<U8>(1u << u);
        }
}

// Counts refused storage and refused conversion buffers alike. zuvedInitTextures does not reset
// it.
U32 g_storageFailures = 0;

// An upload whose storage the heaps cannot hold leaves the texture without an image (it draws as
// the stand-in), and the game goes on.
void refuseStorage(TZuvedTexture* t, const char* call, U32 w, U32 h, U64 bytes) {
    ++g_storageFailures;
    // The caller names what it was making (the texture, the file it came from); this says only
    // that the storage was refused.
    zuvedReportError("%s: no room for a %ux%u texture (%llu bytes)", call, w, h,
                     static_cast<unsigned long long>(bytes));
    // Both images go, even when only the alternate one could not grow, so the texture is never
    // left half stored. With the storage flag gone, the next level 0 upload chooses size and
    // format afresh.
    releaseStorage(t);
    t->flags &= ~(ZUVED_TEX_STORAGE | ZUVED_TEX_PALETTE);
    t->levelMask = 0;
    t->maxLevel = 0;
    markHolders(t);
    gdInvalidateTexAll();
}

// Zero is excluded explicitly, as the bit test alone would accept it. For 64 the test is 64 & 63 =
// 0; for 48 it is 48 & 47 = 32.
bool isPow2(U32 v) {
    return v && !(v & (v - 1));
}

// Chooses the GX format from the internal format; false for one the emulation does not take.
bool chooseFormat(GLint internal, GLenum type, U32& format, S32& alt, U32& flags, bool& keepFlags) {
    // On false, format and flags are left unset, so the caller must not read them. The bare
    // component counts 1 to 4 are accepted as well; 1 is grouped with the alpha formats here, not
    // with luminance.
    const U32 i = static_cast<U32>(internal);
    alt = -1;
    keepFlags = false;
    if (i == 1 || i == GL_ALPHA || (i >= GL_ALPHA4 && i <= GL_ALPHA16))
        format = GX_TF_I4, flags = kA;
    else if (i == GL_LUMINANCE || (i >= GL_LUMINANCE4 && i <= GL_LUMINANCE16))
        format = GX_TF_I4, flags = kC;
    else if (i == 2 || i == GL_LUMINANCE_ALPHA || (i >= GL_LUMINANCE4_ALPHA4 && i <= GL_LUMINANCE16_ALPHA16))
        format = GX_TF_IA4, flags = kCA;
    else if (i >= GL_INTENSITY && i <= GL_INTENSITY16)
        format = GX_TF_I4, flags = kCA;
    else if (i == 3 || i == GL_RGB || i == GL_R3_G3_B2 || (i >= GL_RGB4 && i <= GL_RGB16))
        format = GX_TF_CMPR, flags = kC;
    else if (i == 4 || i == GL_RGBA || (i >= GL_RGBA2 && i <= GL_RGBA16)) {
        flags = kCA;
        // Texels with a single alpha bit fit into one RGB5A3 image. Other RGBA uploads are split
        // into a CMPR colour image and an I4 alpha image, which costs a second texture map when
        // drawing.
        if (type == GL_UNSIGNED_SHORT_1_5_5_5_REV) {
            format = GX_TF_RGB5A3;
        } else {
            format = GX_TF_CMPR;
            alt = GX_TF_I4;
        }
    } else if (i == GL_COLOR_INDEX8_EXT)
        format = GX_TF_C8, flags = 0, keepFlags = true;
    else if (i >= ZUVED_TEX_I4 && i <= ZUVED_TEX_CMPR) {
        // Indexed by distance from ZUVED_TEX_I4, so both tables must follow the order of those
        // codes, which is not the order of the GX numbers.
        static const U32 fmts[8] = {GX_TF_I4,     GX_TF_IA4,    GX_TF_I8,    GX_TF_IA8,
                                    GX_TF_RGB565, GX_TF_RGB5A3, GX_TF_RGBA8, GX_TF_CMPR};
        static const U32 fl[8] = {kC, kCA, kC, kCA, kC, kCA, kCA, kCA};
        format = fmts[i - ZUVED_TEX_I4];
        flags = fl[i - ZUVED_TEX_I4];
    } else
        return false;
    return true;
}

// One component as a byte, or false for a type the upload does not take.
bool componentSize(GLenum type, U32& size) {
    // The size is the component's width in bytes, which toRGBA uses as its step through the
    // source. Types refused here never reach readComponent, whose default case would read them as
    // floats.
    switch (type) {
    case GL_UNSIGNED_BYTE:
    case GL_BYTE:
        size = 1;
        return true;
    case GL_UNSIGNED_SHORT:
    case GL_SHORT:
        size = 2;
        return true;
    case GL_UNSIGNED_INT:
    case GL_INT:
    case GL_FLOAT:
        size = 4;
        return true;
    default:
        return false;
    }
}

// Reduces a component to 0..255 by keeping its top byte. Signed types are first shifted up by half
// their range, so a byte of -128 gives 0, 0 gives 128 and 127 gives 255. Wider values go through
// memcpy because the source need not be aligned.
U8 readComponent(const U8* p, GLenum type) {
    switch (type) {
    case GL_UNSIGNED_BYTE:
        return p[0];
    case GL_BYTE:
        return static_cast<U8>(static_cast<S8>(p[0]) + 128);
    case GL_UNSIGNED_SHORT: {
        U16 v;
        std::memcpy(&v, p, 2);
        return static_cast<U8>(v >> 8);
    }
    case GL_SHORT: {
        S16 v;
        std::memcpy(&v, p, 2);
        return static_cast<U8>((v + 0x8000) >> 8);
    }
    case GL_UNSIGNED_INT: {
        U32 v;
        std::memcpy(&v, p, 4);
        return static_cast<U8>(v >> 24);
    }
    case GL_INT: {
        S32 v;
        std::memcpy(&v, p, 4);
        // Widened to 64 bits, as adding half the range would overflow a 32-bit integer.
        return static_cast<U8>((static_cast<S64>(v) + 0x80000000LL) >> 24);
    }
    default: {
        F32 v;
        std::memcpy(&v, p, 4);
        const F32 x = v * 255.0f;
        // Clamped at both ends before the cast: 0.5 gives 127, negative values give 0, and so does
        // a NaN, since it fails both comparisons.
        return x >= 255.0f ? 255 : (x > 0.0f ? static_cast<U8>(x) : 0);
    }
    }
}

// Converts the caller's pixels to RGBA8; false for a format or type the upload does not take.
bool toRGBA(const U8* src, U32 w, U32 h, GLenum format, GLenum type, U8* out) {
    const U32 n = w * h;
    if (type == GL_UNSIGNED_SHORT_5_5_5_1 || type == GL_UNSIGNED_SHORT_1_5_5_5_REV) {
        for (U32 i = 0; i < n; ++i) {
            U16 v;
            std::memcpy(&v, src + 2 * i, 2);
            out[4 * i + 0] = static_cast<U8>(((v >> 10) & 31) << 2);
            out[4 * i + 1] = static_cast<U8>(((v >> 5) & 31) << 2);
            out[4 * i + 2] = static_cast<U8>((v & 31) << 2);
            out[4 * i + 3] = (v & 0x8000) ? 255 : 0;
        }
        return true;
    }
    U32 cs;
    if (!componentSize(type, cs))
        return false;
    // Components per texel in the source. Unknown formats are refused here, before a byte of the
    // output is written.
    U32 comps;
    switch (format) {
    case GL_RED:
    case GL_GREEN:
    case GL_BLUE:
    case GL_ALPHA:
    case GL_LUMINANCE:
    case GL_INTENSITY:
    case GL_COLOR_INDEX:
        comps = 1;
        break;
    case GL_LUMINANCE_ALPHA:
        comps = 2;
        break;
    case GL_RGB:
        comps = 3;
        break;
    case GL_RGBA:
        comps = 4;
        break;
    default:
        return false;
    }
    for (U32 i = 0; i < n; ++i) {
        // Texels are taken as tightly packed, with no padding at the end of rows.
        const U8* p = src + static_cast<size_t>(i) * comps * cs;
        U8* o = out + 4 * i;
        U8 c[4] = {0, 0, 0, 0};
        for (U32 k = 0; k < comps; ++k)
            c[k] = readComponent(p + k * cs, type);
        switch (format) {
        case GL_RED:
        case GL_GREEN:
        case GL_BLUE:
        case GL_ALPHA:
            o[0] = o[1] = o[2] = o[3] = 0;
            // Relies on the GL codes for red, green, blue and alpha being consecutive, so that the
            // difference is the component's position. The other three components stay 0.
            o[format - GL_RED] = c[0];
            break;
        case GL_COLOR_INDEX:
            // The index goes into red, where the C4 and C8 converters and the search for the
            // highest index look for it.
            o[0] = c[0], o[1] = o[2] = o[3] = 0;
            break;
        case GL_LUMINANCE:
            // Formats without alpha are made fully opaque, so they do not count as translucent.
            o[0] = o[1] = o[2] = c[0], o[3] = 255;
            break;
        case GL_LUMINANCE_ALPHA:
            o[0] = o[1] = o[2] = c[0], o[3] = c[1];
            break;
        case GL_INTENSITY:
            o[0] = o[1] = o[2] = o[3] = c[0];
            break;
        case GL_RGB:
            o[0] = c[0], o[1] = c[1], o[2] = c[2], o[3] = 255;
            break;
        default:
            std::memcpy(o, c, 4);
            break;
        }
    }
    return true;
}

// Room for at least 256 entries, zeroed, whatever the count.
U16* allocTable(U32 count) {
    // A table of 20 entries still gets 512 bytes. zuvedTextureLoad rounds the entry count up when
    // it loads a table and reads into this zeroed remainder.
    const U32 bytes = std::max<U32>(count, 256) * 2;
    U16* table = static_cast<U16*>(_kioAllocFromMem2(bytes, 0, __FILE__, __LINE__));
    std::memset(table, 0, bytes);
    return table;
}

// The most entries an index of the format can reach: four bits for C4, eight for C8.
U32 tableEntries(U32 format) {
    return format == GX_TF_C4 ? 16 : 256;
}

} // namespace

// ---- names and binding ----

void zuvedGenTextures(GLsizei n, GLuint* names) {
    if (n < 0 || !names) {
        zuvedRefuse("zuvedGenTextures: bad count %d", n);
        return;
    }
    for (GLsizei i = 0; i < n; ++i) {
        // Made before its slot is taken: a refused allocation leaves no slot without a texture.
        auto made = std::make_unique<TZuvedTexture>();
        U32 slot;
        // Freed slots are reused first, the latest one first. A new slot is refused once its index
        // would no longer fit the low 16 bits of a name; that entry of the caller's array becomes
        // 0 and the loop goes on.
        if (!g_freeSlots.empty()) {
            slot = g_freeSlots.back();
            g_freeSlots.pop_back();
        } else {
            if (g_slots.size() > 0xFFFF) {
                zuvedRefuse("zuvedGenTextures: out of texture names");
                names[i] = 0;
                continue;
            }
            slot = static_cast<U32>(g_slots.size());
            g_slots.push_back({nullptr, 0});
        }
        Slot& s = g_slots[slot];
        // Generation 0 is skipped on wrap-around, so the upper half of a name is never 0. The
        // first use of slot 1 gives the name 0x00010001.
        s.gen = static_cast<U16>(s.gen == 0xFFFF ? 1 : s.gen + 1);
        s.tex = newTexture(std::move(made));
        names[i] = (static_cast<U32>(s.gen) << 16) | slot;
    }
}

void zuvedDeleteTextures(GLsizei n, const GLuint* names) {
    if (n < 0 || !names)
        return;
    for (GLsizei i = 0; i < n; ++i) {
        // Name 0 and unknown names are passed over silently. A name repeated in the array is
        // refused the second time, because its slot is already empty.
        TZuvedTexture* t = names[i] ? lookup(names[i]) : nullptr;
        if (!t)
            continue;
        bool affected = false;
        for (U32 u = 0; u < 8; ++u)
            if (g_pActiveTexture[u] == t) {
                g_pActiveTexture[u] = g_pZeroTexture;
                affected = true;
            }
        if (affected) {
            // All units are marked, since replacing a two-map texture by the zero texture moves
            // the maps of the units behind it.
            g_dirty.textureUnits = g_dirty.tevUnits = g_dirty.texGenUnits = 0xFF;
        }
        t->flags |= ZUVED_TEX_DELETE;
        // The name dies at once, even if the object must wait. The slot can be handed out again
        // straight away because its next use has another generation.
        t->magic = 0;
        --g_textureCount;
        const U32 slot = names[i] & 0xFFFF;
        g_slots[slot].tex = nullptr;
        g_freeSlots.push_back(slot);
        // Once the processor has run what is queued, nothing reads the storage but a recorded
        // list, which may still be called this frame: only such a texture waits for the swap.
        if (!(t->flags & ZUVED_TEX_LISTED) && gxHostDrain()) {
            unlink(t);
            releaseStorage(t);
            delete t;
        } else {
            // Reached for a texture a display list may use, or when the drain did not succeed. The
            // object stays on the list with its delete flag until the purge.
            g_texturesDeleted = true;
        }
    }
}

// Name 0 answers true as long as the zero texture exists, unlike in plain GL.
GLboolean zuvedIsTexture(GLuint name) {
    return lookup(name) ? GL_TRUE : GL_FALSE;
}

void zuvedBindTexture(GLenum, GLuint name) {
    const U32 unit = g_activeTextureARB;
    const U8 bit = static_cast<U8>(1u << unit);
    TZuvedTexture* old = g_pActiveTexture[unit];
    TZuvedTexture* t = lookup(name);
    // An unknown name leaves the present binding in place.
    if (!t) {
        zuvedRefuse("zuvedBindTexture: %u is not a texture", name);
        return;
    }
    if (t != old) {
        g_dirty.textureUnits |= bit;
        // The alternate format decides between one map and two, so a difference here affects this
        // unit and those above it. If only the colour or alpha flags differ, the map layout stands
        // and just this unit's environment is marked.
        if (!old || old->altFormat != t->altFormat) {
            markUnitsFrom(unit, true, true, false);
        } else if ((old->flags ^ t->flags) & (ZUVED_TEX_COLOR | ZUVED_TEX_ALPHA)) {
            g_dirty.tevUnits |= bit;
        }
        g_pActiveTexture[unit] = t;
    }
    // Set even when the same texture is bound again, unlike the dirty bits.
    g_touch.textureUnits |= bit;
    g_touch.tevUnits |= bit;
}

// ---- uploads ----

void zuvedTexImage2D(GLenum, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint, GLenum format,
                     GLenum type, const void* pixels) {
    TZuvedTexture* t = g_pActiveTexture[g_activeTextureARB];
    // This also drops the small end of a mip chain: for a 64x32 texture, level 2 is 16x8 and is
    // taken, while level 3, at 8x4, is not.
    if (width < 8 || height < 8 || !t)
        return; // small images are ignored
    if (width > 1024 || height > 1024) {
        OSReport("zuvedTexImage2D: texture too large\n");
        return;
    }
    if (level < 0 || level > 10 || !pixels) {
        zuvedRefuse("zuvedTexImage2D: bad level %d", level);
        return;
    }
    const U32 w = static_cast<U32>(width), h = static_cast<U32>(height), lv = static_cast<U32>(level);
    const bool hasStorage = t->flags & ZUVED_TEX_STORAGE;
    // A further level must have exactly the size that follows from level 0. A 64x64 texture takes
    // only 16x16 at level 2.
    if (lv > 0 && (w != std::max<U32>(t->width >> lv, 1) || h != std::max<U32>(t->height >> lv, 1)))
        return;
    U32 chosen, flags;
    S32 alt;
    bool keepFlags;
    if (!chooseFormat(internalFormat, type, chosen, alt, flags, keepFlags))
        return;
    const bool palette = chosen == GX_TF_C8;
    // All levels share one format. Colour index uploads always ask for C8, but level 0 may have
    // settled on C4, so either one is accepted for them.
    if (lv > 0 && chosen != t->format && !(palette && (t->format == GX_TF_C4 || t->format == GX_TF_C8)))
        return;

    // Releases the converted copy on whichever return is taken from here on.
    struct Converted {
        U8* bytes = nullptr;
        ~Converted() { dFree(bytes); }
    } converted;
    const U8* rgba = static_cast<const U8*>(pixels);
    // Pixels that are already RGBA bytes are used in place. Everything else needs a temporary copy
    // of 4 bytes per texel, 4 MiB for the largest size accepted.
    if (!(format == GL_RGBA && type == GL_UNSIGNED_BYTE)) {
        converted.bytes = static_cast<U8*>(dTryMalloc(static_cast<dsize_t>(w) * h * 4));
        if (!converted.bytes) {
            ++g_storageFailures;
            zuvedReportError("zuvedTexImage2D: no room for a %ux%u texture (%u bytes)", w, h, w * h * 4);
            return;
        }
        if (!toRGBA(rgba, w, h, format, type, converted.bytes))
            return;
        rgba = converted.bytes;
    }
    // The processor may still read this texture's storage for draws already queued.
    GXFlush();
    if (lv == 0 && hasStorage && (w != t->width || h != t->height)) {
        // A new size makes a new image: start again without storage.
        releaseStorage(t);
        t->flags &= ~(ZUVED_TEX_STORAGE | ZUVED_TEX_PALETTE);
        t->levelMask = 0;
        t->maxLevel = 0;
    }
    // Taken after the possible release above, so a changed size counts as fresh. A level 0 upload
    // of the same size is not fresh: it overwrites the texels but keeps format, storage and
    // address.
    const bool fresh = !(t->flags & ZUVED_TEX_STORAGE);
    if (fresh && lv == 0) {
        t->format = chosen;
        t->altFormat = alt;
    }
    // Only a texture without storage takes the new colour and alpha flags: one with storage keeps
    // its format, and the texture environment reads these flags as the kept format's, so new flags
    // (alpha on an RGB565 image) would contradict the texels.
    if (!keepFlags && fresh)
        t->flags = (t->flags & ~kCA) | flags;
    // The highest index decides the format: up to 15 fits four bits and gives C4, 16 or more needs
    // C8. A texture that already has storage keeps its format whatever the new indices are.
    if (format == GL_COLOR_INDEX) {
        U32 maxIndex = 0;
        for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
            maxIndex = std::max<U32>(maxIndex, rgba[4 * i]);
        if (fresh)
            t->format = maxIndex < 16 ? GX_TF_C4 : GX_TF_C8;
    }
    if (lv == 0 && format != GL_COLOR_INDEX) {
        t->flags &= ~ZUVED_TEX_TRANSLUCENT;
        // Only values strictly between 0 and 255 count, so a plain cut-out mask does not make the
        // texture translucent. The first hit ends the scan.
        for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
            if (rgba[4 * i + 3] != 0 && rgba[4 * i + 3] != 255) {
                t->flags |= ZUVED_TEX_TRANSLUCENT;
                break;
            }
    }
    if (fresh) {
        t->width = w;
        t->height = h;
        if (isPow2(w) && isPow2(h))
            t->flags |= ZUVED_TEX_POW2;
        else
            t->flags &= ~ZUVED_TEX_POW2;
    }
    // The highest level is part of what zuvedTextureLoad sets up, so the unit must be loaded again
    // even if the storage does not move.
    if (static_cast<S32>(lv) > t->maxLevel) {
        t->maxLevel = static_cast<S32>(lv);
        g_dirty.textureUnits |= static_cast<U8>(1u << g_activeTextureARB);
    }
    // Needs format, size and maxLevel in their final state. The sizes cover every level up to
    // maxLevel, so levels may arrive one by one and the block grows as needed.
    U32 mainSize = 0, altSize = 0;
    zuvedCalculateTextureSize(t, static_cast<U32>(t->maxLevel), &mainSize, &altSize);
    bool moved = false;
    if (!growStorage(t, t->image, t->imageSize, mainSize, moved) ||
        (t->altFormat >= 0 && !growStorage(t, t->altImage, t->altSize, altSize, moved))) {
        refuseStorage(t, "zuvedTexImage2D", t->width, t->height, U64(mainSize) + altSize);
        return;
    }
    if (moved)
        markHolders(t);
    // Must follow the growth, as it writes straight into the storage. For a texture with a
    // separate alpha image it also leaves both the colour and alpha flags set.
    swizzleTexture(t, rgba, lv);
    if (fresh) {
        if (t->format == GX_TF_C4 || t->format == GX_TF_C8)
            t->flags |= ZUVED_TEX_PALETTE;
        t->flags |= ZUVED_TEX_STORAGE;
        markUnitsFrom(g_activeTextureARB, true, true, true);
    }
    // One bit per uploaded level; the bits of earlier levels are kept.
    t->levelMask |= 1u << lv;
    gdInvalidateTexAll();
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void zuvedGXTexImageZORVIK(GLenum format, GLenum alternateFormat, GLenum tableFormat, GLsizei width, GLsizei height,
                           GLint maxLevel, GLsizei tableCount, const void* image, const void* alternateImage,
                           const void* table) {
    // Takes images already in the GX tile layout and copies them unchanged, with no conversion.
    // The caller's buffers must hold as many bytes as zuvedCalculateTextureSize gives for the
    // format, size and levels. All arguments are checked before the first field is written, so a
    // refused call leaves the texture as it was.
    TZuvedTexture* t = g_pActiveTexture[g_activeTextureARB];
    if (width > 1024 || height > 1024) {
        OSReport("zuvedGXTexImageZORVIK: texture too large\n");
        return;
    }
    if (!t || (t->flags & ZUVED_TEX_STORAGE) || width <= 0 || height <= 0 || maxLevel < 0 || maxLevel > 10 ||
        tableCount < 0 || tableCount > 16384 || !image) {
        zuvedRefuse("zuvedGXTexImageZORVIK: bad arguments");
        return;
    }
    // Both tables are indexed by distance from ZUVED_TEX_I4 and must keep the order of those
    // codes.
    static const U32 fmts[10] = {GX_TF_I4,     GX_TF_IA4,   GX_TF_I8,   GX_TF_IA8, GX_TF_RGB565,
                                 GX_TF_RGB5A3, GX_TF_RGBA8, GX_TF_CMPR, GX_TF_C4,  GX_TF_C8};
    static const U32 fl[10] = {kC, kCA, kC, kCA, kC, kCA, kCA, kCA, kC, kC};
    if (format < ZUVED_TEX_I4 || format > ZUVED_TEX_C8)
        return;
    U32 flags = fl[format - ZUVED_TEX_I4];
    S32 alt = -1;
    // A separate alpha image may only be I4 or I8, and 0 means none. Having one makes the texture
    // carry alpha even if its main format does not.
    if (alternateFormat == ZUVED_TEX_I4 || alternateFormat == ZUVED_TEX_I8) {
        alt = alternateFormat == ZUVED_TEX_I4 ? GX_TF_I4 : GX_TF_I8;
        flags |= kA;
    } else if (alternateFormat != 0) {
        return;
    }
    // The table format overrides the alpha flag: an indexed image has alpha only if its table
    // entries do.
    U32 tfmt = 0;
    if (tableFormat == ZUVED_TEX_RGB5A3) {
        tfmt = GX_TL_RGB5A3;
        flags |= kA;
    } else if (tableFormat == ZUVED_TEX_RGB565) {
        tfmt = GX_TL_RGB565;
        flags &= ~kA;
    } else if (tableFormat != 0) {
        return;
    }
    t->format = fmts[format - ZUVED_TEX_I4];
    t->altFormat = alt;
    t->tableFormat = tfmt;
    t->maxLevel = maxLevel;
    t->width = static_cast<U32>(width);
    t->height = static_cast<U32>(height);
    t->flags = (t->flags & ~kCA) | flags;
    if (isPow2(t->width) && isPow2(t->height))
        t->flags |= ZUVED_TEX_POW2;
    U32 mainSize = 0, altSize = 0;
    zuvedCalculateTextureSize(t, static_cast<U32>(maxLevel), &mainSize, &altSize);
    bool moved = false;
    if (!growStorage(t, t->image, t->imageSize, mainSize, moved) ||
        (alt >= 0 && altSize && alternateImage && !growStorage(t, t->altImage, t->altSize, altSize, moved))) {
        refuseStorage(t, "zuvedGXTexImageZORVIK", t->width, t->height, U64(mainSize) + altSize);
        return;
    }
    std::memcpy(t->image, image, mainSize);
    DCFlushRange(t->image, mainSize);
    if (alt >= 0 && altSize && alternateImage) {
        std::memcpy(t->altImage, alternateImage, altSize);
        DCFlushRange(t->altImage, altSize);
    }
    if (tableCount >= 1 && table) {
        t->table = allocTable(static_cast<U32>(tableCount));
        // Copied as it stands, so the entries must already be big-endian. zuvedColorTableEXT, by
        // contrast, swaps them itself.
        std::memcpy(t->table, table, static_cast<size_t>(tableCount) * 2);
        DCFlushRange(t->table, static_cast<U32>(tableCount) * 2);
        t->tableCount = static_cast<U32>(tableCount);
        t->flags |= ZUVED_TEX_PALETTE;
    }
    t->flags |= ZUVED_TEX_STORAGE;
    // All levels arrive in one call, so the mask is filled at once: maxLevel 3 gives 16 - 1 = 15,
    // bits 0 to 3.
    t->levelMask = (2u << maxLevel) - 1;
    markUnitsFrom(g_activeTextureARB, true, true, true);
    gdInvalidateTexAll();
}

void zuvedCopyTexSubImage2D(GLenum, GLint level, GLint, GLint, GLint x, GLint y, GLsizei width, GLsizei height) {
    TZuvedTexture* t = g_pActiveTexture[g_activeTextureARB];
    if (!t || !(t->flags & ZUVED_TEX_STORAGE) || level < 0 || level > t->maxLevel || width <= 0 || height <= 0 ||
        x < 0 || y < 0) {
        zuvedRefuse("zuvedCopyTexSubImage2D: bad arguments");
        return;
    }
    // Rounded up to even sizes, so 63 copies 64 texels. The size check below uses the rounded
    // values.
    const U32 w = (static_cast<U32>(width) + 1) & ~1u, h = (static_cast<U32>(height) + 1) & ~1u;
    const U32 offset = zuvedGetOffsetToMip(t, static_cast<U32>(level), false);
    const U32 lw = std::max<U32>(t->width >> level, 1), lh = std::max<U32>(t->height >> level, 1);
    // The copy fills the level from its origin; it may not write past the level.
    if (gxTexLevelSize(t->format, w, h) > gxTexLevelSize(t->format, lw, lh) || offset >= t->imageSize) {
        zuvedRefuse("zuvedCopyTexSubImage2D: %ux%u does not fit the level", w, h);
        return;
    }
    // GL counts rows from the bottom, the copy hardware from the top. On a screen 480 high, y = 0
    // with h = 64 starts at row 416. A rectangle reaching above the screen is clamped to row 0.
    const S32 top = static_cast<S32>(g_videoMode.height) - (y + static_cast<S32>(h));
    GXSetTexCopySrc(static_cast<U16>(x), static_cast<U16>(std::max(top, 0)), static_cast<U16>(w), static_cast<U16>(h));
    GXSetTexCopyDst(static_cast<U16>(w), static_cast<U16>(h), static_cast<GXTexFmt>(t->format), GX_FALSE);
    // Writes into the existing block of the main image; an alternate image is not touched. The
    // address stays the same, so the units need not be marked.
    GXCopyTex(t->image + offset, GX_FALSE);
    gdInvalidateTexAll();
    GXPixModeSync();
    zuvedPostCopy();
}

void zuvedColorTableEXT(GLenum, GLenum internalFormat, GLsizei count, GLenum, GLenum, const void* table) {
    TZuvedTexture* t = g_pActiveTexture[g_activeTextureARB];
    if (!t || count <= 0 || count > 16384 || !table) {
        zuvedRefuse("zuvedColorTableEXT: bad arguments");
        return;
    }
    U32 tfmt, bytes;
    // The internal format alone fixes the layout of the entries: four bytes for RGBA, three for
    // RGB. The format and type arguments are ignored.
    if (internalFormat == GL_RGBA)
        tfmt = GX_TL_RGB5A3, bytes = 4;
    else if (internalFormat == GL_RGB)
        tfmt = GX_TL_RGB565, bytes = 3;
    else
        return;
    GXFlush(); // the old table may still be read by queued draws
    if (t->table)
        _kioFree(t->table);
    // For an indexed texture the table determines colour, alpha and translucency, so the earlier
    // flags are dropped and rebuilt from the entries below.
    t->flags &= ~ZUVED_TEX_TRANSLUCENT;
    t->flags = (t->flags & ~kCA) | (tfmt == GX_TL_RGB5A3 ? kCA : kC);
    t->table = allocTable(static_cast<U32>(count));
    const U8* src = static_cast<const U8*>(table);
    for (GLsizei i = 0; i < count; ++i) {
        const U8* e = src + static_cast<size_t>(i) * bytes;
        const U8 a = bytes == 4 ? e[3] : 255;
        const U16 v = tfmt == GX_TL_RGB5A3 ? zuvedPackRGB5A3(e[0], e[1], e[2], a) : zuvedPackRGB565(e[0], e[1], e[2]);
        // On a little-endian host, 0x8123 is stored as 0x2381, which puts byte 81 first in memory.
        t->table[i] = static_cast<U16>((v >> 8) | (v << 8)); // big-endian, as texture memory holds it
        if (a != 0 && a != 255)
            t->flags |= ZUVED_TEX_TRANSLUCENT;
    }
    t->tableFormat = tfmt;
    t->tableCount = static_cast<U32>(count);
    // The table has a new address, so every unit that holds the texture must load it again.
    markHolders(t);
}

void zuvedGetColorTableParameterivEXT(GLenum, GLenum pname, GLint* out) {
    // An unknown pname leaves the output untouched, and a texture without a table format reports
    // 0.
    const TZuvedTexture* t = g_pActiveTexture[g_activeTextureARB];
    if (!out || !t)
        return;
    if (pname == GL_COLOR_TABLE_FORMAT_EXT)
        *out = static_cast<GLint>(t->tableFormat == GX_TL_RGB5A3   ? GLenum{GL_RGBA}
                                  : t->tableFormat == GX_TL_RGB565 ? GLenum{GL_RGB}
                                                                   : GLenum{0});
    else if (pname == GL_COLOR_TABLE_WIDTH_EXT)
        *out = static_cast<GLint>(t->tableCount);
}

void zuvedGetColorTableParameterfvEXT(GLenum target, GLenum pname, GLfloat* out) {
    if (!out)
        return;
    // Starts from the caller's value, so for a pname the integer version does not answer the old
    // value comes back, cut to a whole number.
    GLint v = static_cast<GLint>(*out);
    zuvedGetColorTableParameterivEXT(target, pname, &v);
    *out = static_cast<GLfloat>(v);
}

// ---- parameters ----

void zuvedTexParameterf(GLenum, GLenum pname, GLfloat value) {
    TZuvedTexture* t = g_pActiveTexture[g_activeTextureARB];
    if (!t)
        return;
    const U32 v = static_cast<U32>(value);
    // The filter and wrap choices use the flags as they are now. A later upload that changes the
    // size or adds a palette does not revisit them, so parameters set before the upload may be
    // stored in their reduced form.
    const bool pow2 = t->flags & ZUVED_TEX_POW2, pal = t->flags & ZUVED_TEX_PALETTE;
    U32* field = nullptr;
    U32 stored = 0;
    switch (pname) {
    // The stored numbers are GX filter values, which zuvedTextureLoad casts without translation.
    case GL_TEXTURE_MIN_FILTER:
        field = &t->minFilter;
        switch (v) {
        case GL_NEAREST:
            stored = 0;
            break;
        case GL_LINEAR:
            stored = 1;
            break;
        case GL_NEAREST_MIPMAP_NEAREST:
            stored = 2;
            break;
        case GL_LINEAR_MIPMAP_NEAREST:
            stored = pow2 ? 3 : 1;
            break;
        case GL_NEAREST_MIPMAP_LINEAR:
            // Without power-of-two sides the mip levels are given up altogether. With a palette
            // the nearest level is taken instead of a blend between two.
            stored = !pow2 ? 0 : (pal ? 2 : 4);
            break;
        case GL_LINEAR_MIPMAP_LINEAR:
            stored = pal ? 3 : 5;
            break;
        default:
            return;
        }
        break;
    case GL_TEXTURE_MAG_FILTER:
        field = &t->magFilter;
        if (v == GL_NEAREST)
            stored = 0;
        else if (v == GL_LINEAR)
            stored = 1;
        else
            return;
        break;
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T:
        field = pname == GL_TEXTURE_WRAP_S ? &t->wrapS : &t->wrapT;
        if (v == GL_CLAMP)
            stored = 0;
        else if (v == GL_REPEAT)
            stored = pow2 ? 1 : 0;
        else
            return;
        break;
    default:
        return;
    }
    const U8 bit = static_cast<U8>(1u << g_activeTextureARB);
    // Setting the same value again does not cause a reload, though the touch bit below is still
    // set.
    if (*field != stored) {
        *field = stored;
        g_dirty.textureUnits |= bit;
    }
    g_touch.textureUnits |= bit;
}

void zuvedTexParameteri(GLenum target, GLenum pname, GLint value) {
    zuvedTexParameterf(target, pname, static_cast<GLfloat>(value));
}
// The border colour is the parameter with more than one value; it is ignored, and for the others
// the first value is enough.
void zuvedTexParameterfv(GLenum target, GLenum pname, const GLfloat* values) {
    if (values && pname != GL_TEXTURE_BORDER_COLOR)
        zuvedTexParameterf(target, pname, values[0]);
}
void zuvedTexParameteriv(GLenum target, GLenum pname, const GLint* values) {
    if (values && pname != GL_TEXTURE_BORDER_COLOR)
        zuvedTexParameterf(target, pname, static_cast<GLfloat>(values[0]));
}

void zuvedGetTexParameteriv(GLenum, GLenum pname, GLint* out) {
    const TZuvedTexture* t = g_pActiveTexture[g_activeTextureARB];
    // Answers this one query; for any other pname the output stays as it was.
    if (out && pname == ZUVED_TEX_PARTIAL_ALPHA)
        *out = t && (t->flags & ZUVED_TEX_TRANSLUCENT) ? 1 : 0;
}

void zuvedGetTexParameterfv(GLenum target, GLenum pname, GLfloat* out) {
    if (!out)
        return;
    // Starts from 0, so an unsupported query writes 0 here, whereas the integer version writes
    // nothing.
    GLint v = 0;
    zuvedGetTexParameteriv(target, pname, &v);
    *out = static_cast<GLfloat>(v);
}

U32 zuvedGetTexGXFmtZORVIK(GLenum target) {
    const TZuvedTexture* t = g_pActiveTexture[g_activeTextureARB];
    // 0 is also the code of I4, so the result alone does not tell an I4 texture from a wrong
    // target.
    return target == GL_TEXTURE_2D && t ? t->format : 0;
}

U32 zuvedHostStorageFailures() {
    return g_storageFailures;
}

const void* zuvedGetTexDataZORVIK(GLenum target) {
    const TZuvedTexture* t = g_pActiveTexture[g_activeTextureARB];
    // The texture still owns the block. The pointer goes stale when an upload grows or replaces
    // the storage, or when the texture is deleted.
    return target == GL_TEXTURE_2D && t ? t->image : nullptr;
}

// ---- release ----

void zuvedPurgeTextures() {
    // Does not drain the processor itself, so it belongs at a point where neither queued draws nor
    // recorded lists still read the deleted textures.
    if (!g_texturesDeleted)
        return;
    TZuvedTexture* t = g_pTextureList;
    while (t) {
        // Read before the texture may be deleted.
        TZuvedTexture* next = t->next;
        if (t->flags & ZUVED_TEX_DELETE) {
            unlink(t);
            releaseStorage(t);
            delete t;
        }
        t = next;
    }
    g_texturesDeleted = false;
}

// ---- loading at the flush ----

void zuvedTextureLoad(U32 map, TZuvedTexture* t, bool alternate) {
    // Once set, the flag is not cleared again here, so deleting such a texture always waits for
    // the purge.
    if (g_pCurrentList)
        t->flags |= ZUVED_TEX_LISTED;
    const GXTexMapID id = static_cast<GXTexMapID>(map);
    GDSetTexLookupMode(id, static_cast<GXTexWrapMode>(t->wrapS), static_cast<GXTexWrapMode>(t->wrapT),
                       static_cast<GXTexFilter>(t->minFilter), static_cast<GXTexFilter>(t->magFilter), 0.0f,
                       static_cast<F32>(t->maxLevel), 0.0f, GX_FALSE, GX_TRUE, GX_ANISO_1);
    if (!(t->flags & ZUVED_TEX_STORAGE)) {
        // No image yet: the 8 x 8 white stand-in, whatever the texture's own size and format.
        GDSetTexImgAttr(id, 8, 8, GX_TF_RGB565);
        GDSetTexImgPtr(id, g_emptyTexture);
        GDSetTexCached(id, map * 0x10000, GX_TEXCACHE_32K, 0, GX_TEXCACHE_NONE);
        return;
    }
    const U32 format = alternate ? static_cast<U32>(t->altFormat) : t->format;
    GDSetTexImgAttr(id, static_cast<U16>(t->width), static_cast<U16>(t->height), static_cast<GXTexFmt>(format));
    GDSetTexImgPtr(id, alternate ? t->altImage : t->image);
    const bool mip = t->maxLevel > 0;
    if (!alternate && (t->flags & ZUVED_TEX_PALETTE) && t->table && t->tableCount) {
        // A table longer than the format can index is cut, and the count is then rounded up to a
        // power of two of at least 16: 20 entries load as 32, size class 2, and 100 load as 128,
        // size class 8.
        const U32 entries = std::min(tableEntries(t->format), t->tableCount);
        U32 size = 16;
        while (size < entries)
            size *= 2;
        // Tables are allocated for 256 entries, so a whole size class can always be read.
        const U32 addr = 0xC0000 + map * 0x8000;
        GDLoadTlut(t->table, addr, static_cast<GXTlutSize>(size / 16));
        // Tables start at 0xC0000, just above the second cache regions of unindexed textures: for
        // map 7 those end at 0x80000 + 8 x 0x8000 = 0xC0000. An indexed texture keeps its second
        // region inside the map's own 64 KiB instead.
        GDSetTexTlut(id, addr, static_cast<GXTlutFmt>(t->tableFormat));
        GDSetTexCached(id, map * 0x10000, GX_TEXCACHE_32K, map * 0x10000 + 0x8000,
                       mip ? GX_TEXCACHE_32K : GX_TEXCACHE_NONE);
    } else {
        // RGBA8 needs the second region even without mip levels, because its texels are stored in
        // two halves.
        GDSetTexCached(id, map * 0x10000, GX_TEXCACHE_32K, 0x80000 + map * 0x8000,
                       (mip || format == GX_TF_RGBA8) ? GX_TEXCACHE_32K : GX_TEXCACHE_NONE);
    }
}

void zuvedUpdateTextures() {
    // Maps and coordinates are counted separately. If unit 0 has an alpha image and unit 1 has
    // none, unit 0 takes map 0 for alpha and map 1 for colour, and unit 1 takes map 2.
    U32 map = 0, coord = 0;
    for (U32 u = 0; u < g_state.texUnitsUsed && u < 8; ++u) {
        const U8 bit = static_cast<U8>(1u << u);
        // A disabled unit uses no map. It keeps its dirty bit, so its texture is loaded once the
        // unit is enabled.
        if (!(g_state.texture2DMask & bit))
            continue;
        TZuvedTexture* t = g_pActiveTexture[u];
        const bool alt = t->altFormat >= 0;
        // A unit that borrows another's coordinate must not set the scale, nor does it advance the
        // coordinate counter.
        const bool ownCoord = g_state.texCoordMap[u] == u;
        if (g_dirty.textureUnits & bit) {
            if (ownCoord)
                GDSetTexCoordScale2(static_cast<GXTexCoordID>(coord), static_cast<U16>(t->width), t->wrapS == 1,
                                    static_cast<U16>(t->height), t->wrapT == 1);
            if (alt)
                zuvedTextureLoad(map, t, true);
            zuvedTextureLoad(map + (alt ? 1 : 0), t, false);
            g_dirty.textureUnits &= static_cast<U8>(~bit);
        }
        // Counted for clean units too, since the numbers of later units depend on it.
        map += alt ? 2 : 1;
        if (ownCoord)
            ++coord;
    }
}

// ---- start-up and report ----

void zuvedInitTextures() {
    // Totals and lists are reset without freeing anything, so textures from an earlier run must
    // have gone through zuvedShutdownTextures first.
    std::memset(g_texFormatMemoryUsage, 0, sizeof(g_texFormatMemoryUsage));
    g_textureMemoryUsage = 0;
    g_textureCount = 0;
    g_texturesDeleted = false;
    // Creates the placeholder for slot 0, so real slots start at 1.
    g_slots.assign(1, Slot{nullptr, 0});
    g_freeSlots.clear();
    g_pTextureList = nullptr;
    g_pZeroTexture = newTexture(std::make_unique<TZuvedTexture>());
    // Must come before the upload below, which writes to whatever texture is bound to the active
    // unit.
    for (TZuvedTexture*& t : g_pActiveTexture)
        t = g_pZeroTexture;
    for (U16& v : g_emptyTexture)
        v = 0xFFFF;
    DCFlushRange(g_emptyTexture, sizeof(g_emptyTexture));
    U8 white[8 * 8 * 4];
    std::memset(white, 255, sizeof(white));
    // The upload goes through the normal path with unit 0 active for its duration. It gives the
    // zero texture a white 8x8 image, the smallest size zuvedTexImage2D takes.
    const U32 active = g_activeTextureARB;
    g_activeTextureARB = 0;
    zuvedTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    g_activeTextureARB = active;
}

void zuvedShutdownTextures() {
    // Walks the list rather than the slots, so the zero texture and deleted textures still waiting
    // for the purge are released as well. The caller must make sure nothing queued still reads
    // them.
    for (TZuvedTexture* t = g_pTextureList; t;) {
        TZuvedTexture* next = t->next;
        releaseStorage(t);
        delete t;
        t = next;
    }
    g_pTextureList = nullptr;
    g_pZeroTexture = nullptr;
    for (TZuvedTexture*& t : g_pActiveTexture)
        t = nullptr;
    // With no slots left, lookup refuses every old name, and name 0 yields null until the next
    // start-up.
    g_slots.clear();
    g_freeSlots.clear();
}

void zuvedDumpMemory() {
    extern U32 zuvedListMemoryUsage(U32 * count, U32 * largest);
    U32 lists = 0, largest = 0;
    const U32 listBytes = zuvedListMemoryUsage(&lists, &largest);
    OSReport("*** Zuved Report ***\n");
    OSReport("\tMemory: \n");
    OSReport("\t\tTotal Display List Memory: %d (%d lists)\n", listBytes, lists);
    OSReport("\t\tLargest List: %d\n", largest);
    OSReport("\t\tTotal Texture Memory: %d (%d textures)\n", g_textureMemoryUsage, g_textureCount);
    static const struct {
        U32 code;
        const char* name;
    } names[] = {{0, "GX_TF_I4"},     {1, "GX_TF_I8"},    {2, "GX_TF_IA4"}, {3, "GX_TF_IA8"}, {4, "GX_TF_RGB565"},
                 {5, "GX_TF_RGB5A3"}, {6, "GX_TF_RGBA8"}, {8, "GX_TF_C4"},  {9, "GX_TF_C8"},  {14, "GX_TF_CMPR"}};
    // Deleted textures are left out of the counts, but their bytes stay in the totals until the
    // storage is released, so a format can show memory with 0 textures. The zero texture is
    // counted too.
    for (const auto& n : names) {
        U32 count = 0;
        for (const TZuvedTexture* t = g_pTextureList; t; t = t->next)
            if (!(t->flags & ZUVED_TEX_DELETE) && t->format == n.code)
                ++count;
        OSReport("\t\tTexture Memory %s: %d (%d textures)\n", n.name, g_texFormatMemoryUsage[n.code], count);
    }
}

U32 zuvedTextureMemoryUsage() {
    return g_textureMemoryUsage;
}

// Gives 0 both for the zero texture and for a texture that is not found, so callers cannot tell
// the two apart.
GLuint zuvedTextureName(const TZuvedTexture* t) {
    return nameOf(t);
}

// The result is borrowed: it is valid only until the texture is deleted, and null for a stale
// name.
const TZuvedTexture* zuvedLookupTexture(GLuint name) {
    return lookup(name);
}
